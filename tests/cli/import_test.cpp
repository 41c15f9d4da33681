// skedo import against a real agent: real crontab lines whose run times
// after the import match those an independent calculator (systemd-analyze
// calendar, given the same schedule in its own syntax) gives; every refused
// form; --dry-run; and a command that needs cron's shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        "TZ=Nowhere/Land\n"
        "CRON_TZ=Mars/Base\n"
        "SHELL=bash\n"
        "PATH=/usr/local/bin:/usr/bin\n"
        "@reboot\n"
        "0 5 * * * /usr/bin/mail -s report me%body\n"
        "0 5 15W * * /usr/bin/payroll\n"
        "61 5 * * * /usr/bin/late\n"
        "0 5 * * * /usr/bin/good > /tmp/out 2>&1\n" +
        std::string("0 5 * * * /usr/bin/cut\0here\n", 28) +  // before, the action was cut at the NUL
        "0 5 * * * /usr/bin/bell\x07\n"
        "0 6 * * * /usr/bin/dos\r\n";  // a line end written as CR LF is a line end
    struct {
        int line;
        const char* text;
    } notices[] = {
        {1, "MAILTO=: cron's setting has no skedo form"},
        {2, "TZ=Nowhere/Land: unknown zone"},
        {3, "CRON_TZ=Mars/Base: unknown zone"},
        {4, "SHELL=bash: a shell is named by its absolute path"},
        {6, "unknown \"@reboot\" line"},
        {7, "a % in the command (cron's line feed or standard input) has no skedo form"},
        {8, "\"15W\": the nearest working day (W) has no skedo form"},
        {9, "bad minute field \"61\""},
        {11, "a NUL byte, which would cut the command there"},
        {12, "the control character \\x07"},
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
    EXPECT_NE(r.err.find("skedo: 10 lines left out; nothing imported (--force imports the others)\n"),
              std::string::npos);
    EXPECT_EQ(skedo({"list"}).out, "");
    r = skedo({"import", "--force", "-"}, crontab);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(skedo({"list"}).out, "dos\ngood\n");
    EXPECT_NE(skedo({"show", "dos"}).out.find("-c \\\"/usr/bin/dos\\\"\"\n"), std::string::npos);
    // The command runs through the shell, as cron runs it.
    const std::string good = skedo({"show", "good"}).out;
    EXPECT_NE(good.find("Action-spec: \"/bin/sh -c \\\"/usr/bin/good > /tmp/out 2>&1\\\"\"\n"),
              std::string::npos)
        << good;
    // The settings before it are its environment; cron's own never are.
    EXPECT_NE(good.find("Environment: \"PATH=/usr/local/bin:/usr/bin\"\n"), std::string::npos) << good;
    EXPECT_EQ(good.find("MAILTO"), std::string::npos) << good;
}

// Eight jobs, job1 to job8, each at 05:00.
std::string eight_jobs() {
    std::string crontab;
    for (int i = 1; i <= 8; ++i) crontab += "0 5 * * * /usr/bin/job" + std::to_string(i) + "\n";
    return crontab;
}

// An add the agent refuses names the events not added, a few and then a
// count; one it does not answer (here its accept fails, and it takes the
// request only later) may or may not be made, and the message says so
// instead of counting it among those not added.
TEST_F(ImportTest, AnAddThatFailsNamesAFewOfTheEventsNotAddedAndOneNotAnsweredMayBeMade) {
    const std::string database = home.skedo_dir() + "/skedo.db";
    ASSERT_EQ(skedo({"add"}, "Event: other\nMin: 1\n").status, 0);
    chmod(database.c_str(), 0444);
    skedo_result r = skedo({"import", "-"}, eight_jobs());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("skedo: 0 events added before \"job1\"; not added: \"job1\", \"job2\", \"job3\", "
                         "\"job4\", \"job5\" and 3 more\n"),
              std::string::npos)
        << r.err;
    chmod(database.c_str(), 0644);
    agent.stop();
    ASSERT_TRUE(agent.start({}, {clock.env(), "SKEDO_FAULT=accept:2:EMFILE"}));
    r = skedo({"--timeout", "0.5", "import", "-"}, eight_jobs());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("skedo: 0 events added before \"job1\", which the agent did not answer: it may or may "
                   "not be added; not added: \"job2\", \"job3\", \"job4\", \"job5\", \"job6\" and 2 more\n"),
        std::string::npos)
        << r.err;
}

// CRON_TZ and TZ give the events after them a Zone row, SHELL the shell of
// their -c; each event is named after the program its command runs.
TEST_F(ImportTest, SettingsAndNamesComeFromWhatCronWouldRun) {
    const std::string crontab =
        "0 1 * * * cd $HOME/src && make nightly\n"
        "CRON_TZ=Europe/Berlin\n"
        "0 2 * * * env LANG=C nice -n 10 /usr/bin/rsync -a src dst\n"
        "SHELL=/bin/bash\n"
        "0 3 * * * sudo -u me timeout -s KILL 5m exec /opt/bin/report --all\n"
        "CRON_TZ=\n"
        "TZ=America/New_York\n"
        "0 4 * * * FOO=1 nohup ./backup.sh; echo done\n"
        "0 5 * * * cd /tmp; ls\n"
        // A test before the program is looked past too.
        "0 6 * * * [ -x /usr/sbin/logwatch ] && /usr/sbin/logwatch --output mail\n"
        "0 7 * * * [[ -f /etc/x ]] || /usr/bin/mkx\n"
        "0 8 * * * test -d /srv/www && cd /srv/www && git pull\n";
    skedo_result r = skedo({"import", "-"}, crontab);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(skedo({"list"}).out, "backup.sh\ngit\nlogwatch\nls\nmake\nmkx\nreport\nrsync\n");
    struct expected_rows {
        const char* name;
        const char* shell;
        const char* zone;  // null: no Zone row
    } rows[] = {
        {"make", "/bin/sh", nullptr},
        {"rsync", "/bin/sh", "Europe/Berlin"},
        {"report", "/bin/bash", "Europe/Berlin"},
        {"backup.sh", "/bin/bash", "America/New_York"},
    };
    for (const expected_rows& e : rows) {
        SCOPED_TRACE(e.name);
        const std::string shown = skedo({"show", e.name}).out;
        EXPECT_NE(shown.find(std::string("Action-spec: \"") + e.shell + " -c \\\""), std::string::npos)
            << shown;
        if (e.zone)
            EXPECT_NE(shown.find(std::string("Zone: \"") + e.zone + "\"\n"), std::string::npos) << shown;
        else
            EXPECT_EQ(shown.find("Zone:"), std::string::npos) << shown;
    }
    // TZ is the programs' zone too; CRON_TZ is not.
    EXPECT_NE(skedo({"show", "backup.sh"}).out.find("Environment: \"TZ=America/New_York\"\n"),
              std::string::npos);
    EXPECT_EQ(skedo({"show", "rsync"}).out.find("Environment:"), std::string::npos);
    // Europe/Berlin is an hour ahead of UTC in winter: 02:00 there is 01:00 here.
    EXPECT_EQ(skedo({"next", "-n", "1", "--from", "2027-01-10 00:00", "rsync"}).out.substr(0, 21),
              "Sun 2027-01-10 01:00\n");
}

// A second import of the same crontab adds nothing: each job the agent has
// (the same schedule and action) is said to be there, by a dry run too.
TEST_F(ImportTest, ASecondImportAddsNothing) {
    add("hello", "/bin/true");  // another schedule: not the crontab's hello
    const std::string crontab =
        "0 3 * * * /usr/bin/hello\n30 3 * * * /usr/bin/hello\n15 * * * * rsync -a a b\n";
    ASSERT_EQ(skedo({"import", "-"}, crontab).status, 0);
    const std::string listed = "hello\nhello (2)\nhello (3)\nrsync\n";
    EXPECT_EQ(skedo({"list"}).out, listed);
    for (const char* mode : {"--dry-run", "--force"}) {
        SCOPED_TRACE(mode);
        skedo_result again = skedo({"import", mode, "-"}, crontab);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.err.find("line 1: already there, as \"hello (2)\""), std::string::npos) << again.err;
        EXPECT_NE(again.err.find("line 2: already there, as \"hello (3)\""), std::string::npos) << again.err;
        EXPECT_NE(again.err.find("line 3: already there, as \"rsync\""), std::string::npos) << again.err;
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(skedo({"list"}).out, listed);
    }
}

// @reboot runs at each start of the agent; RANDOM_DELAY= delays the jobs
// after it, as cron's own settings do.
TEST_F(ImportTest, RebootRunsAtStartAndRandomDelayIsARow) {
    const skedo_result r = skedo({"import", "--dry-run", "-"},
                                 "@reboot /usr/bin/startup\nRANDOM_DELAY=15\n0 5 * * * /usr/bin/late\n"
                                 "RANDOM_DELAY=0\n0 6 * * * /usr/bin/plain\nRANDOM_DELAY=x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("# line 1: startup: at each start\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("At: start\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Hour"), r.out.find("Hour: 5"));
    EXPECT_NE(r.out.find("Hour: 5\nMin: 0\nRandom-delay: 15\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Random-delay", r.out.find("Hour: 6")), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("line 2: RANDOM_DELAY=15: a Random-delay row of the events of the lines after it\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("line 6: RANDOM_DELAY=x: 1 to 1440 minutes; left out\n"), std::string::npos)
        << r.err;
}

TEST_F(ImportTest, DryRunPrintsTheEventsAsShowWouldAndAddsNothing) {
    add("backup", "/bin/true");
    const std::string crontab =
        "0 3 * * * backup\n30 3 * * * backup\n0 * * * * sh -c 'echo $HOME > " + home.root + "/ran'\n";
    skedo_result dry = skedo({"import", "--dry-run", "-"}, crontab);
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The names are those the real import gives, around the agent's backup.
    EXPECT_NE(dry.out.find("# line 1: backup (2): at 03:00 every day\nEvent: \"backup (2)\"\n"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("# line 2: backup (3): at 03:30 every day\n"), std::string::npos) << dry.out;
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
