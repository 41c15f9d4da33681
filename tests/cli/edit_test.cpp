// skedo edit against a real agent, with $EDITOR a small script that rewrites
// the file: no change, a good edit (and its backup), bad edits answered on a
// pseudo-terminal or refused without one, and deleting every event.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_skedo.h"

namespace {

const char* const two_events =
    "Event: backup\nAction-spec: /bin/true\nHour: 3\nMin: 15\n"
    "Event: report\nAction-spec: /bin/true\nHour: 4\nMin: 0\n";

struct terminal_result {
    int status;
    std::string output;  // what the terminal showed, standard output and error together
};

// skedo with its standard handles on a pseudo-terminal; each time the
// output ends with a question ("]" and a blank) the next answer is typed.
terminal_result skedo_on_terminal(const agent_home& home, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& answers,
                                  const std::vector<std::string>& env) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("XDG_DATA_HOME", home.data_dir().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.run_dir().c_str(), 1);
        setenv("HOME", home.root.c_str(), 1);
        setenv("TZ", "UTC0", 1);
        for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(SKEDO_BIN_DIR "/skedo")};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string output;
    std::size_t answered = 0, asked_at = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, std::size_t(n));
        const std::size_t question = output.rfind("] ");
        if (question != std::string::npos && question + 2 == output.size() && question > asked_at &&
            answered < answers.size()) {
            asked_at = question;
            const std::string line = answers[answered++] + "\n";
            if (write(master, line.data(), line.size()) < 0) break;
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    close(master);
    return {exit_status_of(wait_status), output};
}

// The file named by "the edited text is kept in "PATH"", or "".
std::string kept_path(const std::string& said) {
    const std::string before = "the edited text is kept in \"";
    const std::size_t kept = said.find(before);
    if (kept == std::string::npos) return "";
    const std::size_t start = kept + before.size();
    return said.substr(start, said.find('"', start) - start);
}

class EditTest : public skedo_agent_test {
  protected:
    void SetUp() override {
        skedo_agent_test::SetUp();
        ASSERT_EQ(skedo({"add"}, two_events).status, 0);
        shown_before = skedo({"show", "backup", "report"}).out;
    }

    // An editor that runs `body` (sh) on the file, "$1".
    std::string editor(const std::string& body) { return "EDITOR=" + script("editor", body); }

    std::string shown() { return skedo({"show", "backup", "report"}).out; }
    std::string listed() { return skedo({"list"}).out; }

    std::string shown_before;
};

TEST_F(EditTest, AnUnchangedFileChangesNothing) {
    // The file holds what show prints after a header of comment lines, and
    // only its owner may read it.
    skedo_result r =
        run_skedo(home, {"edit"}, "",
                  {editor("stat -c %a \"$1\" > " + home.root + "/mode; cp \"$1\" " + home.root + "/seen")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No changes.\n");
    EXPECT_EQ(read_text_file(home.root + "/mode"), "600\n");
    const std::string seen = read_text_file(home.root + "/seen");
    ASSERT_GT(seen.size(), shown_before.size());
    const std::string header = seen.substr(0, seen.size() - shown_before.size());
    EXPECT_EQ(seen.substr(header.size()), shown_before);
    EXPECT_NE(header.find("Months count from 0 = January"), std::string::npos) << header;
    EXPECT_NE(header.find("Monday = 0"), std::string::npos) << header;
    EXPECT_NE(header.find("/bin/sh -c"), std::string::npos) << header;
    // The header reads as comments only; its example, uncommented, reads as an event.
    EXPECT_EQ(skedo({"check", "--database"}, "SKEDO-Database\n" + header).out, "");
    std::string example;
    for (std::size_t at = header.find("#   "); at != std::string::npos; at = header.find("#   ", at + 1))
        example += header.substr(at + 4, header.find('\n', at) - at - 3);
    EXPECT_EQ(skedo({"check"}, example).status, 0) << example;
}

TEST_F(EditTest, AGoodEditIsSentAsChangesAfterABackup) {
    // Change backup's hour, rename report (sent as a rename, so that its runs
    // go with it), add one, and disable backup, which a modify alone would not.
    ASSERT_EQ(skedo({"run", "--wait", "report"}).status, 0);
    const std::string database_before = read_text_file(home.skedo_dir() + "/skedo.db");
    skedo_result r = run_skedo(
        home, {"edit"}, "",
        {editor(
            "sed -i 's/^Hour: 3/Hour: 5\\nDisabled: yes/; s/\"report\"/\"weekly\"/' \"$1\"; "
            "printf '\\nEvent: fresh\\nAction-spec: /bin/true\\nMonth: 1\\nHour: 8\\nMin: 0\\n' >> \"$1\"")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "changed backup\n"
              "  backup: at 05:15 every day (disabled)\n"
              "renamed report to weekly\n"
              "  weekly: at 04:00 every day\n"
              "added fresh\n"
              "  fresh: at 08:00 every day in February\n");
    EXPECT_EQ(listed(), "backup\nfresh\nweekly\n");
    EXPECT_NE(skedo({"history", "weekly"}).out.find("ok"), std::string::npos);  // report's run, renamed
    EXPECT_NE(skedo({"show", "backup"}).out.find("Hour: 5\nMin: 15\nDisabled: yes\n"), std::string::npos);
    // The database as it stood, kept private beside it.
    const std::string backup = home.skedo_dir() + "/skedo.db.bak";
    EXPECT_EQ(read_text_file(backup), database_before);
    struct stat st;
    ASSERT_EQ(stat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EditTest, ABadEditIsNeverSent) {
    const std::string bad = editor("sed -i 's/^Hour: 3/Hour: 25/' \"$1\"");
    // Without a terminal nobody can be asked: the notices and nothing done.
    skedo_result r = run_skedo(home, {"edit"}, "", {bad});
    EXPECT_EQ(r.status, 1);
    // Line 5 of the events, after the header's ten lines.
    EXPECT_NE(r.err.find("line 15: hour 25 out of range 0 to 23."), std::string::npos) << r.err;
    EXPECT_EQ(shown(), shown_before);
    // Answered n on a terminal: the same.
    terminal_result t = skedo_on_terminal(home, {"edit"}, {"n"}, {bad});
    EXPECT_EQ(t.status, 1) << t.output;
    EXPECT_NE(t.output.find("Edit again? [Y/n] "), std::string::npos) << t.output;
    EXPECT_EQ(shown(), shown_before);
    EXPECT_FALSE(std::filesystem::exists(home.skedo_dir() + "/skedo.db.bak"));
    // Both times the text stays where edit says (it was removed before).
    for (const std::string& said : {r.err, t.output}) {
        const std::string path = kept_path(said);
        EXPECT_NE(read_text_file(path).find("Hour: 25"), std::string::npos) << said;
        std::remove(path.c_str());
    }
}

TEST_F(EditTest, ABadEditFixedOnTheSecondTryIsSent) {
    // The first round breaks the hour; the second, given the broken text,
    // mends it to 6.
    const std::string rounds = editor(
        "if grep -q 'Hour: 25' \"$1\"; then sed -i 's/Hour: 25/Hour: 6/' \"$1\"; "
        "else sed -i 's/^Hour: 3/Hour: 25/' \"$1\"; fi");
    terminal_result t = skedo_on_terminal(home, {"edit"}, {""}, {rounds});
    EXPECT_EQ(t.status, 0) << t.output;
    EXPECT_NE(t.output.find("Edit again? [Y/n] "), std::string::npos) << t.output;
    EXPECT_NE(t.output.find("changed backup"), std::string::npos) << t.output;
    EXPECT_NE(skedo({"show", "backup"}).out.find("Hour: 6\n"), std::string::npos);
}

TEST_F(EditTest, DeletingEveryEventIsAskedFirst) {
    const std::string empty = editor(": > \"$1\"");
    EXPECT_EQ(run_skedo(home, {"edit"}, "", {empty}).status, 1);
    terminal_result no = skedo_on_terminal(home, {"edit"}, {""}, {empty});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.output.find("Delete all 2 events? [y/N] "), std::string::npos) << no.output;
    EXPECT_EQ(listed(), "backup\nreport\n");
    terminal_result yes = skedo_on_terminal(home, {"edit"}, {"y"}, {empty});
    EXPECT_EQ(yes.status, 0) << yes.output;
    EXPECT_EQ(listed(), "");
}

TEST_F(EditTest, AnEditIsSentWhileAProgramRuns) {
    // backup's program runs for longer than the test; the edit does not wait for it.
    ASSERT_EQ(skedo({"modify", "backup"}, "Event: backup\nAction-spec: \"/bin/sleep 30\"\nHour: 3\nMin: 15\n")
                  .status,
              0);
    ASSERT_EQ(skedo({"run", "backup"}).status, 0);
    ASSERT_TRUE(wait_until([&] {
        return skedo({"status", "backup"}).out.find("running") != std::string::npos;
    }));
    skedo_result r = run_skedo(home, {"edit"}, "", {editor("sed -i 's/^Hour: 4/Hour: 6/' \"$1\"")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "changed report\n  report: at 06:00 every day\n");
}

TEST_F(EditTest, ARefusalMidwaySaysWhatWasDoneAndKeepsTheText) {
    // Two adds; the second's name is one the agent will refuse to take twice:
    // the editor adds it to the agent too, behind skedo's back.
    const std::string racing = editor(
        "printf '\\nEvent: one\\nHour: 1\\nEvent: two\\nHour: 2\\n' >> \"$1\"; "
        "printf 'Event: two\\nHour: 9\\n' | " SKEDO_BIN_DIR "/skedo add");
    skedo_result r = run_skedo(home, {"edit"}, "", {racing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "added one");
    EXPECT_NE(r.err.find("skedo: 1 change made; not made: \"two\"\n"), std::string::npos) << r.err;
    const std::string path = kept_path(r.err);
    ASSERT_NE(path, "") << r.err;
    EXPECT_NE(read_text_file(path).find("Event: two\nHour: 2\n"), std::string::npos);
    std::remove(path.c_str());
}

// Another client changes and deletes events while the editor is open: the
// edit's changes of those events are not made (before, edit undid the other
// change), the others are, and the text is kept.
TEST_F(EditTest, ChangesMadeMeanwhileByAnotherClientAreKept) {
    const std::string racing = editor(
        "sed -i 's/^Hour: 3/Hour: 5/; s/^Hour: 4/Hour: 6/' \"$1\"; "
        "printf '\\nEvent: fresh\\nAction-spec: /bin/true\\nHour: 8\\nMin: 0\\n' >> \"$1\"; "
        "printf 'Event: backup\\nAction-spec: /bin/true\\nHour: 3\\nMin: 45\\n' | " SKEDO_BIN_DIR
        "/skedo modify backup; " SKEDO_BIN_DIR "/skedo delete report");
    skedo_result r = run_skedo(home, {"edit"}, "", {racing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "added fresh\n  fresh: at 08:00 every day\n");
    EXPECT_NE(r.err.find("changed by another client while the editor was open, so not changed: "
                         "\"backup\", \"report\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(listed(), "backup\nfresh\n");
    EXPECT_NE(skedo({"show", "backup"}).out.find("Hour: 3\nMin: 45\n"), std::string::npos);
    const std::string path = kept_path(r.err);
    EXPECT_NE(read_text_file(path).find("Hour: 5"), std::string::npos) << r.err;
    std::remove(path.c_str());
}

// A value the agent keeps as written but its reader notes (a month 12) in
// one event does not stop an edit of another: before, every edit failed.
TEST_F(EditTest, NoticesOfAnEventLeftAsItWasDoNotStopTheEdit) {
    agent.stop();
    const std::string database = home.skedo_dir() + "/skedo.db";
    write_text_file(database,
                    read_text_file(database) +
                        "\nEvent: \"odd\"\nAction-spec: \"/bin/true\"\nMonth: 12\nHour: 1\nMin: 0\n");
    ASSERT_TRUE(agent.start({}, {clock.env()}));
    skedo_result r = run_skedo(home, {"edit"}, "", {editor("sed -i 's/^Hour: 4/Hour: 6/' \"$1\"")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "changed report\n  report: at 06:00 every day\n");
    EXPECT_NE(r.err.find("(in an event left as it was)"), std::string::npos) << r.err;
    // The same notice in an event the user changed stops it as before.
    r = run_skedo(home, {"edit"}, "", {editor("sed -i 's/^Hour: 1$/Hour: 2/' \"$1\"")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("(in an event left as it was)"), std::string::npos) << r.err;
    std::remove(kept_path(r.err).c_str());
}

// An agent whose /DB= lies elsewhere, where the client's default folder is
// not: the agent saves the backup beside its own file (before, edit wrote
// it beside the default path and refused when that folder was missing).
TEST(EditElsewhere, TheBackupIsMadeBesideTheAgentsDatabase) {
    agent_home home;
    const std::string elsewhere = home.root + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/DB=" + elsewhere + "/events.db", "/LOG=" + elsewhere + "/events.log"}));
    ASSERT_EQ(run_skedo(home, {"add"}, two_events).status, 0);
    ASSERT_FALSE(std::filesystem::exists(home.skedo_dir()));
    const std::string before = read_text_file(elsewhere + "/events.db");
    const std::string script = home.root + "/editor";
    write_text_file(script, "#!/bin/sh\nsed -i 's/^Hour: 4/Hour: 6/' \"$1\"\n");
    chmod(script.c_str(), 0755);
    skedo_result r = run_skedo(home, {"edit"}, "", {"EDITOR=" + script});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text_file(elsewhere + "/events.db.bak"), before);
}

}  // namespace
