// Long texts through the real binaries: crontab lines of 300 and 4,000 bytes
// imported, run, and read back byte for byte after a rewrite and a restart;
// an edit of every event that holds them; a client of an older tree asking
// for such an event; and a text past 4,096 bytes refused, never cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/raw_requests.h"

namespace {

class LongTextsTest : public skedo_agent_test {
  protected:
    // A crontab line of exactly `size` bytes whose command writes its payload
    // of x's to the file `out`.
    std::string crontab_line(std::size_t size, const std::string& out, std::string* payload) {
        const std::string head = "0 3 * * * echo ";
        const std::string tail = " > " + out;
        *payload = std::string(size - head.size() - tail.size(), 'x');
        return head + *payload + tail;
    }

    std::vector<std::string> names() {
        std::vector<std::string> listed;
        const std::string out = skedo({"list"}).out;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            listed.push_back(out.substr(at, end - at));
        return listed;
    }
};

TEST_F(LongTextsTest, CrontabLinesOf300And4000BytesRunAndComeBackByteForByte) {
    // Noon on the agent's clock: the lines' 03:00 never comes during the test.
    clock.set(utc(2027, 3, 1, 12, 0));
    // Short events on either side, so that listing every event passes them.
    add("a", "/bin/true");
    add("zz", "/bin/true");
    struct long_line {
        std::size_t size;
        std::string out, payload, name, shown;
    } lines[] = {{300, home.root + "/out-300", "", "", ""}, {4000, home.root + "/out-4000", "", "", ""}};
    for (long_line& l : lines) {
        const std::vector<std::string> before = names();
        const std::string crontab = home.root + "/crontab";
        write_text_file(crontab, crontab_line(l.size, l.out, &l.payload) + "\n");
        const skedo_result imported = skedo({"import", crontab});
        ASSERT_EQ(imported.status, 0) << imported.err;
        for (const std::string& name : names())
            if (std::find(before.begin(), before.end(), name) == before.end()) l.name = name;
        ASSERT_FALSE(l.name.empty());
        l.shown = skedo({"show", l.name}).out;
        EXPECT_NE(l.shown.find(l.payload + " > " + l.out), std::string::npos) << l.shown;
        const skedo_result ran = skedo({"run", "--wait", l.name});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(read_text_file(l.out), l.payload + "\n");
        EXPECT_NE(skedo({"history", l.name}).out.find("ok"), std::string::npos);
    }
    // A client of an older tree gets the refusal for the long ones only.
    EXPECT_EQ(raw::ask(home, raw::get(lines[0].name)), "error 0: Event too large for a reply.");
    EXPECT_EQ(raw::ask(home, raw::get("a")), "event a");
    // Every event, long ones among them, through skedo edit: the 4,000-byte
    // line changes, the rest stays.
    const std::string editor = script(
        "editor", "sed -i '/out-4000/s/" + std::string(50, 'x') + "/" + std::string(50, 'y') + "/' \"$1\"");
    const skedo_result edited = run_skedo(home, {"edit"}, "", {"EDITOR=" + editor});
    ASSERT_EQ(edited.status, 0) << edited.err;
    std::string changed = lines[1].shown;
    changed.replace(changed.find(std::string(50, 'x')), 50, std::string(50, 'y'));
    EXPECT_EQ(skedo({"show", lines[1].name}).out, changed);
    // The first stays as it was, and both come back so after a restart.
    agent.stop();
    ASSERT_TRUE(agent.start({}, {clock.env()}));
    EXPECT_EQ(skedo({"show", lines[0].name}).out, lines[0].shown);
    EXPECT_EQ(skedo({"show", lines[1].name}).out, changed);
    EXPECT_EQ(names().size(), 4u);
    const std::string all = skedo({"show", "--all"}).out;
    EXPECT_NE(all.find(lines[0].shown), std::string::npos) << all;
    EXPECT_NE(all.find(changed), std::string::npos) << all;
}

TEST_F(LongTextsTest, TextsPast4096BytesAreRefusedNeverCut) {
    const std::string crontab = home.root + "/crontab";
    write_text_file(crontab, "0 3 * * * echo " + std::string(EVENT_TEXT_MOST, 'x') + "\n");
    const skedo_result imported = skedo({"import", crontab});
    EXPECT_NE(imported.status, 0);
    EXPECT_NE(imported.err.find("too long for an action of 4096 characters; left out"), std::string::npos)
        << imported.err;
    const std::string block =
        "Event: e\nHour: 3\nMin: 0\nAction-spec: \"/bin/echo " + std::string(EVENT_TEXT_MOST, 'x') + "\"\n";
    const skedo_result added = skedo({"add"}, block);
    EXPECT_NE(added.status, 0);
    EXPECT_NE(added.err.find("action string longer than 4096 bytes; line ignored."), std::string::npos)
        << added.err;
    EXPECT_EQ(skedo({"list"}).out, "");
}

}  // namespace
