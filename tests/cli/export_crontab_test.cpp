// skedo export --to crontab: the events cron can say, given to another
// agent's skedo import, come back as the same events; what cron cannot say
// is refused with its reason, and nothing is written.
#include "cli/export_test.h"

namespace {

class ExportCrontab : public export_agent_test {};

TEST_F(ExportCrontab, ImportGivesTheSameEventsBack) {
    const std::time_t from = utc_seconds(2027, 3, 1);
    start(from, "UTC");
    // Named as import names a job: after its command's first word.
    const char* const events =
        "Event: echo\nAction-spec: \"/bin/sh -c \\\"echo 'a % b' | tr a b\\\"\"\nHour: 8-18/2\nMin: */15\n"
        "Event: tar\nAction-spec: \"/usr/bin/tar -czf \\\"/tmp/my backup.tgz\\\" /home\"\n"
        "Day-of: week Mon-Fri\nHour: 1\nMin: 5\n"
        "Event: date\nAction-spec: \"/bin/sh -c \\\"date >> /tmp/dates\\\"\"\nMonth: Jan Jul\n"
        "Day-of: month 1 15 31\nHour: 0\nMin: 0\n"
        "Event: true\nAction-spec: \"/bin/sh -c \\\"true\\\"\"\nDay-of: week Sun\nHour: 23\nMin: 59\n"
        "Event: sleep\nAction-spec: \"/bin/sh -c \\\"sleep 1\\\"\"\nHour: 9\nMin: 0\nZone: "
        "\"America/New_York\"\n"
        // Another shell goes over as the line's SHELL=, as import reads it.
        "Event: make\nAction-spec: \"/bin/bash -c \\\"cd /tmp && make nightly\\\"\"\nHour: 4\nMin: "
        "17\n";
    ASSERT_EQ(skedo({"add"}, events).status, 0);
    // The zone goes over as CRON_TZ=, which not every cron reads.
    skedo_result exported = skedo({"export", "--to", "crontab"});
    ASSERT_EQ(exported.status, 1) << exported.err;
    EXPECT_NE(exported.err.find("sleep: Zone: approximated: CRON_TZ=America/New_York"), std::string::npos);
    exported = skedo({"export", "--to", "crontab", "--force"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("0,15,30,45 8,10,12,14,16,18 * * * echo 'a \\% b' | tr a b\n"),
              std::string::npos)
        << exported.out;

    agent_home other_home;
    agent_process other{other_home};
    ASSERT_TRUE(other.start({"/CLOCK=LOCAL"}, env));
    skedo_result imported = run_skedo(other_home, {"import", "-"}, exported.out, env);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(exported.out.find("SHELL=/bin/bash\n17 4 * * * cd /tmp && make nightly\nSHELL=/bin/sh\n"),
              std::string::npos)
        << exported.out;
    for (const char* name : {"echo", "date", "true", "sleep", "make"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run_skedo(other_home, {"show", name}, "", env).out, skedo({"show", name}).out);
    }
    // A program without a shell comes back run through one, with the same words.
    skedo_result tar = run_skedo(other_home, {"show", "tar"}, "", env);
    EXPECT_NE(
        tar.out.find("Action-spec: \"/bin/sh -c \\\"/usr/bin/tar -czf '/tmp/my backup.tgz' /home\\\"\"\n"),
        std::string::npos)
        << tar.out;
    EXPECT_NE(tar.out.find("Day-of: week"), std::string::npos);
    EXPECT_EQ(
        run_skedo(other_home, {"next", "-n", "20", "--from", "@" + std::to_string(from), "tar"}, "", env).out,
        skedo({"next", "-n", "20", "--from", "@" + std::to_string(from), "tar"}).out);
}

TEST_F(ExportCrontab, WhatCronCannotSayIsRefusedWithItsReason) {
    start(utc_seconds(2027, 3, 1), "Europe/Berlin", false);
    struct {
        const char* lines;
        const char* row;
    } cases[] = {
        {"Day-of: month last\nHour: 1\nMin: 0",
         "schedule: not carried: cron has no days counted from the month's end"},
        {"Day-of: week Mon#1\nHour: 1\nMin: 0", "schedule: not carried: cron has no n-th weekdays"},
        {"Year: 2030\nHour: 1\nMin: 0", "schedule: not carried: cron has no years"},
        {"Hour: 1\nMin: 0\nZone: \"Asia/Tokyo\"", "Zone: approximated: CRON_TZ=Asia/Tokyo"},
        // The agent counts Berlin's standard time all year, cron the wall clock.
        {"Hour: 1\nMin: 0", "clock: not carried: the agent counts standard time"},
        {"Hour: 1\nMin: 0\nRetry: 2 5\nTimeout: 3", "Retry: not carried"},
        {"Hour: 1\nMin: 0\nSkip-once: 2027-04-01 01:00", "Skip-once: not carried"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string name = "e" + std::to_string(++n);
        add(name, c.lines);
        const std::string dir = home.root;
        skedo_result r = skedo({"export", "--to", "crontab", "--dir", dir, name});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(name + ": " + c.row), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(read_text_file(dir + "/skedo-" + name + ".crontab"), "");
        EXPECT_EQ(skedo({"export", "--to", "crontab", "--force", "--dir", dir, name}).status, 0);
        EXPECT_NE(read_text_file(dir + "/skedo-" + name + ".crontab"), "");
    }
}

// At: start is cron's @reboot, as import reads it: an event that runs only
// then comes back the same; one with times of its own gets both lines. A
// resume has no cron form.
TEST_F(ExportCrontab, AtStartIsReboot) {
    // Berlin's standard time, which cron cannot count, matters to no @reboot line.
    start(utc_seconds(2027, 3, 1), "Europe/Berlin", false);
    ASSERT_EQ(skedo({"add"}, "Event: logger\nAction-spec: \"/bin/sh -c \\\"logger booted\\\"\"\nAt: start\n")
                  .status,
              0);
    skedo_result exported = skedo({"export", "--to", "crontab", "logger"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "# skedo event \"logger\"\n@reboot logger booted\n");

    agent_home other_home;
    agent_process other{other_home};
    ASSERT_TRUE(other.start({"/CLOCK=LOCAL"}, env));
    skedo_result imported = run_skedo(other_home, {"import", "-"}, exported.out, env);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(run_skedo(other_home, {"show", "logger"}, "", env).out, skedo({"show", "logger"}).out);

    add("nightly", "Hour: 1\nMin: 0\nAt: start");
    exported = skedo({"export", "--to", "crontab", "--force", "nightly"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("\n0 1 * * * /bin/true\n@reboot /bin/true\n"), std::string::npos)
        << exported.out;

    add("woke", "At: resume");
    exported = skedo({"export", "--to", "crontab", "woke"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_NE(exported.err.find("woke: At: not carried: cron has no form of runs after a resume"),
              std::string::npos)
        << exported.err;
}

// --dir makes the folders it names, as mkdir -p does, and says which one it
// could not make.
TEST_F(ExportCrontab, DirIsMadeWhenMissing) {
    start(utc_seconds(2027, 3, 1), "UTC");
    add("nightly", "Hour: 1\nMin: 0");
    const std::string dir = home.root + "/exports/crontab";
    skedo_result made = skedo({"export", "--to", "crontab", "--dir", dir, "nightly"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(read_text_file(dir + "/skedo-nightly.crontab").find("0 1 * * *"), std::string::npos);

    const std::string file = dir + "/skedo-nightly.crontab";
    skedo_result refused = skedo({"export", "--to", "crontab", "--dir", file + "/more", "nightly"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("can't make the directory \"" + file + "/more\""), std::string::npos)
        << refused.err;
}

}  // namespace
