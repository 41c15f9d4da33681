// skedo import against a real agent: real crontab lines whose run times
// after the import match those an independent calculator (systemd-analyze
// calendar, given the same schedule in its own syntax) gives; every refused
// form; --dry-run; and a command that needs cron's shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_skedo.h"

namespace {

const char* const FROM = "2027-01-02 00:00:30";
// systemd counts after its base time; skedo next from the minute of --from,
// which is the first minute after it.
const char* const SKEDO_FROM = "2027-01-02 00:01";

// The next `count` run times that systemd-analyze gives for `expression`
// (UTC), as "Www YYYY-MM-DD HH:MM" lines, the form skedo next prints.
std::string systemd_times(const std::string& expression, int count) {
    const std::string command = "systemd-analyze calendar --iterations=" + std::to_string(count) +
                                " --base-time='" + FROM + " UTC' '" + expression + " UTC' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string times;
    char line[256];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        const std::size_t colon = text.find(": ");
        if (text.find("Next elapse:") == std::string::npos && text.find("Iter. #") == std::string::npos)
            continue;
        times += text.substr(colon + 2, 20) + "\n";  // "Sat 2027-01-02 08:00"
    }
    if (pipe != nullptr) pclose(pipe);
    return times;
}

class ImportTest : public skedo_agent_test {};

TEST_F(ImportTest, RunTimesAreThoseAnIndependentCalculatorGives) {
    struct event_case {
        const char* name;
        const char* systemd;  // the same schedule in systemd's calendar syntax
    };
    struct {
        const char* line;
        std::vector<event_case> events;
    } cases[] = {
        {"30 8 * * 1-5 /usr/bin/standup --team", {{"standup", "Mon..Fri *-*-* 08:30:00"}}},
        {"*/15 * * * * /bin/poll", {{"poll", "*-*-* *:00/15:00"}}},
        {"0 8-18/2 * * * report", {{"report", "*-*-* 08..18/2:00:00"}}},
        {"5 4 * * sun backup --all", {{"backup", "Sun *-*-* 04:05:00"}}},
        {"0 22 * * 7 weekly", {{"weekly", "Sun *-*-* 22:00:00"}}},
        {"0 0 1 jan,JUL * halfyear", {{"halfyear", "*-01,07-01 00:00:00"}}},
        {"0 12 * Feb-apr mon-WED spring", {{"spring", "Mon..Wed *-02..04-* 12:00:00"}}},
        {"10 3 5/10 * * tenth", {{"tenth", "*-*-05,15,25 03:10:00"}}},
        // Both day fields: cron runs on either, so two events.
        {"15 10 1,15 * 1 both", {{"both", "*-*-01,15 10:15:00"}, {"both (weekday)", "Mon *-*-* 10:15:00"}}},
        {"@yearly yearly", {{"yearly", "*-01-01 00:00:00"}}},
        {"@annually annually", {{"annually", "*-01-01 00:00:00"}}},
        {"@monthly monthly", {{"monthly", "*-*-01 00:00:00"}}},
        {"@weekly sunday", {{"sunday", "Sun *-*-* 00:00:00"}}},
        {"@daily daily", {{"daily", "*-*-* 00:00:00"}}},
        {"@midnight midnight", {{"midnight", "*-*-* 00:00:00"}}},
        {"@hourly hourly", {{"hourly", "*-*-* *:00:00"}}},
        // Forms of cron variants that skedo has as its own.
        {"0 0 L * * monthend", {{"monthend", "*-*~01 00:00:00"}}},
        {"0 9 * * 5L lastfriday", {{"lastfriday", "Fri *-*~01..07 09:00:00"}}},
        {"0 9 * * 5#3 thirdfriday", {{"thirdfriday", "Fri *-*-15..21 09:00:00"}}},
    };
    std::string crontab = "# m h dom mon dow command\nSHELL=/bin/sh\n\n";
    for (const auto& c : cases) crontab += std::string(c.line) + "\n";
    const std::string path = home.root + "/crontab";
    write_text_file(path, crontab);
    skedo_result imported = skedo({"import", "--force", path});
    ASSERT_EQ(imported.status, 0) << imported.err;
    for (const auto& c : cases) {
        for (const event_case& e : c.events) {
            SCOPED_TRACE(std::string(c.line) + " -> " + e.name);
            const std::string expected = systemd_times(e.systemd, 4);
            ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 4) << expected;
            EXPECT_EQ(skedo({"next", "-n", "4", "--from", SKEDO_FROM, e.name}).out, expected);
        }
    }
    // Which line became which event, in plain words.
    EXPECT_NE(imported.out.find("line 4: standup: at 08:30, Monday to Friday\n"), std::string::npos)
        << imported.out;
    EXPECT_NE(
        imported.err.find("line 12: both day fields given: cron runs on either, so this is two events\n"),
        std::string::npos)
        << imported.err;
}

TEST_F(ImportTest, LinesThatCannotComeOverStopTheImportUnlessForced) {
    const std::string crontab =
        "MAILTO=me@example.org\n"
        "SHELL=/bin/bash\n"
        "CRON_TZ=Europe/Paris\n"
        "TZ=UTC\n"
        "PATH=/usr/local/bin:/usr/bin\n"
        "@reboot /usr/bin/startup\n"
        "0 5 * * * /usr/bin/mail -s report me%body\n"
        "0 5 15W * * /usr/bin/payroll\n"
        "61 5 * * * /usr/bin/late\n"
        "0 5 * * * /usr/bin/good > /tmp/out 2>&1\n";
    struct {
        int line;
        const char* text;
    } notices[] = {
        {1, "MAILTO=: cron's setting has no skedo form"},
        {2, "SHELL=: cron's setting has no skedo form"},
        {3, "CRON_TZ=: cron's setting has no skedo form"},
        {4, "TZ=: cron's setting has no skedo form"},
        {6, "@reboot: skedo runs events at times only"},
        {7, "a % in the command (cron's line feed or standard input) has no skedo form"},
        {8, "\"15W\": the nearest working day (W) has no skedo form"},
        {9, "bad minute field \"61\""},
    };
    skedo_result r = skedo({"import", "-"}, crontab);
    EXPECT_EQ(r.status, 1);
    for (const auto& n : notices)
        EXPECT_NE(r.err.find("skedo: line " + std::to_string(n.line) + ": " + n.text + "; left out\n"),
                  std::string::npos)
            << n.text << "\n"
            << r.err;
    EXPECT_NE(
        r.err.find(
            "skedo: line 5: PATH=/usr/local/bin:/usr/bin: an Environment row of the events of the lines "
            "after it\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("skedo: 8 lines left out; nothing imported (--force imports the others)\n"),
              std::string::npos);
    EXPECT_EQ(skedo({"list"}).out, "");
    r = skedo({"import", "--force", "-"}, crontab);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(skedo({"list"}).out, "good\n");
    // The command runs through the shell, as cron runs it.
    const std::string good = skedo({"show", "good"}).out;
    EXPECT_NE(good.find("Action-spec: \"/bin/sh -c \\\"/usr/bin/good > /tmp/out 2>&1\\\"\"\n"),
              std::string::npos)
        << good;
    // The settings before it are its environment.
    EXPECT_NE(good.find("PATH=/usr/local/bin:/usr/bin"), std::string::npos) << good;
}

TEST_F(ImportTest, DryRunPrintsTheEventsAsShowWouldAndAddsNothing) {
    add("backup", "/bin/true");
    const std::string crontab =
        "0 3 * * * backup\n30 3 * * * backup\n0 * * * * sh -c 'echo $HOME > " + home.root + "/ran'\n";
    skedo_result dry = skedo({"import", "--dry-run", "-"}, crontab);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("# line 1: backup: at 03:00 every day\nEvent: \"backup\"\n"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("# line 2: backup (2): at 03:30 every day\n"), std::string::npos) << dry.out;
    EXPECT_EQ(skedo({"check"}, dry.out).status, 0);
    EXPECT_EQ(skedo({"list"}).out, "backup\n");
    // The real import finds the agent's backup and names around it; the
    // shell's own syntax works, since the command runs through it.
    skedo_result real = skedo({"import", "-"}, crontab);
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(skedo({"list"}).out, "backup\nbackup (2)\nbackup (3)\nsh\n");
    EXPECT_EQ(skedo({"run", "--wait", "sh"}).status, 0);
    EXPECT_EQ(read_text_file(home.root + "/ran"), home.root + "\n");
}

}  // namespace
