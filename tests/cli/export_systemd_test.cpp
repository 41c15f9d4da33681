// skedo export --to systemd checked against systemd's own calendar code: the
// exported OnCalendar= lines give under systemd-analyze calendar the run times
// skedo next gives, where the report says the schedule is carried exactly,
// and differ where it says a change of clock is not; systemd-analyze verify
// takes the units. skedo gate agrees with skedo next, and a gated export
// after its gate with the event.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "cli/export_test.h"

namespace {

constexpr int TIMES = 50;

// The elapses systemd-analyze calendar prints for each expression (in UTC),
// merged: the first `count` after `from`.
std::vector<long long> systemd_times(agent_home& home, const std::vector<std::string>& expressions,
                                     std::time_t from, int count) {
    std::vector<std::string> arguments = {"calendar", "--iterations=" + std::to_string(count),
                                          "--base-time=@" + std::to_string(from)};
    arguments.insert(arguments.end(), expressions.begin(), expressions.end());
    // A time that a change of clock skips is no time to systemd: it says so and
    // gives none.
    skedo_result r = run_program(home, find_tool("systemd-analyze"), arguments, "", {"TZ=UTC"});
    if (r.status != 0) return {};
    std::set<long long> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t label = line.find("Next elapse: ") != std::string::npos ? line.find("Next elapse: ")
                                                                                  : line.find("Iter. #");
        if (label == std::string::npos) continue;
        int y, mo, d, h, mi, s;
        if (std::sscanf(line.c_str() + line.find(':', label) + 2, "%*s %d-%d-%d %d:%d:%d", &y, &mo, &d, &h,
                        &mi, &s) == 6)
            times.insert(utc_seconds(y, mo, d, h, mi) + s);
    }
    std::vector<long long> first(times.begin(), times.end());
    if (first.size() > std::size_t(count)) first.resize(std::size_t(count));
    return first;
}

// The unit file's name of an event, escaped as systemd-escape escapes it.
std::string unit_path(const std::string& dir, const std::string& name, const char* kind) {
    std::string escaped;
    for (char c : name) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        escaped +=
            std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? std::string(1, c) : std::string(hex);
    }
    return dir + "/skedo-" + escaped + kind;
}

// The OnCalendar= values of a timer file.
std::vector<std::string> calendar_lines(const std::string& timer) {
    std::vector<std::string> lines;
    std::istringstream in(timer);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("OnCalendar=", 0) == 0) lines.push_back(line.substr(11));
    return lines;
}

struct schedule_case {
    const char* name;
    const char* lines;  // keyword lines of the event
    bool exact;         // false: a change of clock the report names
};

// Every pattern form, zones, and minutes in daylight-saving changes, on an
// agent whose wall clock is Berlin's, from 1 March 2027.
const schedule_case schedule_cases[] = {
    {"steps", "Hour: 8-18/2\nMin: */15", true},
    {"last", "Day-of: month last\nHour: 23\nMin: 0", true},
    {"last-2 and the 5th", "Day-of: month 5 last-2\nHour: 6\nMin: 5", true},
    {"first Monday", "Day-of: week Mon#1\nHour: 9\nMin: 0", true},
    {"Saturdays and the last Friday", "Day-of: week Sat Fri#last Tue#2\nHour: 17\nMin: 45", true},
    {"leap days of some years", "Year: 2028 2031-2036\nMonth: Feb\nDay-of: month 29\nHour: 12\nMin: 0", true},
    {"months and weekdays", "Month: Jan Apr-Jun\nDay-of: week Mon-Fri\nHour: 7\nMin: 30", true},
    {"Kolkata", "Hour: 9\nMin: 0\nZone: \"Asia/Kolkata\"", true},
    {"New York weekdays", "Day-of: week Mon-Fri\nHour: 7\nMin: 30 45\nZone: \"America/New_York\"", true},
    {"Berlin nights", "Hour: 1 3\nMin: 30", true},
    // 02:30 on the second Sunday of March is skipped in New York, and 01:30
    // on the first Sunday of November comes twice; Berlin changes at 02:00
    // on the last Sundays of March and October.
    {"New York spring", "Month: Mar\nDay-of: week Sun#2\nHour: 2\nMin: 30\nZone: \"America/New_York\"",
     false},
    {"New York autumn", "Month: Nov\nDay-of: week Sun#1\nHour: 1\nMin: 30\nZone: \"America/New_York\"", true},
    {"Berlin autumn, every hour", "Month: Oct\nDay-of: week Sun#last\nMin: 0 30", false},
    {"Berlin nightly", "Hour: 2\nMin: 30", false},
};

class ExportSystemd : public export_agent_test {};

TEST_F(ExportSystemd, OnCalendarLinesGiveTheRunTimesOfSkedoNext) {
    if (find_tool("systemd-analyze").empty()) GTEST_SKIP() << "systemd-analyze is not installed";
    const std::time_t from = utc_seconds(2027, 3, 1);
    start(from, "Europe/Berlin");
    for (const schedule_case& c : schedule_cases) add(c.name, c.lines);
    const std::string dir = home.root + "/units";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const schedule_case& c : schedule_cases) {
        SCOPED_TRACE(c.name);
        skedo_result refused = skedo({"export", "--to", "systemd", "--dir", dir, c.name});
        EXPECT_EQ(refused.status, c.exact ? 0 : 1) << refused.err;
        EXPECT_EQ(refused.err.find("clock change: not carried") != std::string::npos, !c.exact)
            << refused.err;
        if (!c.exact) {
            EXPECT_NE(refused.err.find("nothing written"), std::string::npos);
            ASSERT_EQ(skedo({"export", "--to", "systemd", "--force", "--dir", dir, c.name}).status, 0);
        }
        const std::string timer = read_text_file(unit_path(dir, c.name, ".timer"));
        ASSERT_NE(timer, "");
        const std::vector<long long> expected = next_times(c.name, from, TIMES);
        ASSERT_FALSE(expected.empty());
        const std::vector<long long> engine = systemd_times(home, calendar_lines(timer), from, TIMES);
        if (c.exact)
            EXPECT_EQ(engine, expected) << timer;
        else
            EXPECT_NE(engine, expected) << timer;
    }
    // systemd's own check of every unit written (the programs exist).
    std::vector<std::string> units;
    for (const schedule_case& c : schedule_cases) {
        units.push_back(unit_path(dir, c.name, ".timer"));
        units.push_back(unit_path(dir, c.name, ".service"));
    }
    skedo_result verified = run_program(home, find_tool("systemd-analyze"), [&] {
        std::vector<std::string> a = {"verify", "--man=no"};
        a.insert(a.end(), units.begin(), units.end());
        return a;
    }());
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

}  // namespace

namespace {

// Skipped days, a skipped occurrence and a pause have no systemd form: the
// export refuses them, and with --gate the unit asks skedo gate, whose
// answers on the timer's elapses give the event's runs exactly.
TEST_F(ExportSystemd, AGatedUnitRunsAtTheEventsMinutesAfterItsGate) {
    if (find_tool("systemd-analyze").empty()) GTEST_SKIP() << "systemd-analyze is not installed";
    const std::time_t from = utc_seconds(2027, 3, 1);
    start(from, "Europe/Berlin");
    add("skips",
        "Day-of: week Mon-Fri\nHour: 9\nMin: 0\nSkip: 2027-03-03 2027-03-05\n"
        "Skip-once: 2027-03-08 09:00\nPaused-until: 2027-03-10 09:30");
    const std::string dir = home.root + "/units";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    skedo_result refused = skedo({"export", "--to", "systemd", "--dir", dir, "skips"});
    EXPECT_EQ(refused.status, 1);
    for (const char* row :
         {"skips: Skip: not carried", "skips: Skip-once: not carried", "skips: Paused-until: not carried"})
        EXPECT_NE(refused.err.find(row), std::string::npos) << refused.err;
    skedo_result gated = skedo(
        {"export", "--to", "systemd", "--gate", "--skedo", SKEDO_BIN_DIR "/skedo", "--dir", dir, "skips"});
    ASSERT_EQ(gated.status, 0) << gated.err;
    const std::string service = read_text_file(dir + "/skedo-skips.service");
    EXPECT_NE(service.find("ExecCondition=\"" SKEDO_BIN_DIR
                           "/skedo\" gate --file \"%E/skedo/skedo-skips.event\" \"skips\"\n"),
              std::string::npos)
        << service;
    const std::string event_file = dir + "/skedo-skips.event";
    const std::vector<long long> elapses =
        systemd_times(home, calendar_lines(read_text_file(dir + "/skedo-skips.timer")), from, TIMES);
    std::vector<long long> passed;
    for (long long t : elapses)
        if (skedo({"gate", "skips", "--file", event_file, "--at", "@" + std::to_string(t)}).status == 0)
            passed.push_back(t);
    std::vector<long long> expected = next_times("skips", from, TIMES);
    while (!expected.empty() && expected.back() > elapses.back()) expected.pop_back();
    EXPECT_EQ(passed, expected);
    EXPECT_LT(passed.size(), elapses.size());
    skedo_result verified =
        run_program(home, find_tool("systemd-analyze"),
                    {"verify", "--man=no", dir + "/skedo-skips.timer", dir + "/skedo-skips.service"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

}  // namespace

namespace {

const char* const WORLD_EVENT =
    "Action-spec: \"/bin/echo \\\"50% done\\\" $HOME\"\nHour: 4\nMin: 0\nDirectory: \"~/src\"\n"
    "Environment: \"LANG=C.UTF-8\"\nEnvironment: \"-MAKEFLAGS\"\nRetry: 3 5\nTimeout: 10\nDeadline: 30\n"
    "Priority: 1 0\nNotify: always\nDisabled: yes\n";

// Each row of an event's own world, as the report says it is carried and
// as the units say it; systemd takes the units.
TEST_F(ExportSystemd, EveryRowIsReportedAndWritten) {
    start(utc_seconds(2027, 3, 1), "UTC");
    ASSERT_EQ(skedo({"add"}, std::string("Event: world\n") + WORLD_EVENT).status, 0);
    const std::string dir = home.root + "/units";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    skedo_result r = skedo({"export", "--to", "systemd", "--dir", dir, "world"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("skedo: 3 rows not carried exactly; nothing written"), std::string::npos) << r.err;
    for (const char* row :
         {"world: schedule: exact: 1 OnCalendar= line\n",
          "world: clock: exact: the agent's wall clock, UTC\n",
          "world: Action-spec: exact: ExecStart=, without a shell\n",
          "world: Directory: exact: WorkingDirectory=%h/src\n", "world: Environment: exact",
          "world: Retry: approximated: Restart=on-failure after RestartSec=5min",
          "world: Timeout: exact: TimeoutStartSec=10min", "world: Deadline: approximated: Persistent=true",
          "world: Priority: exact: CPUSchedulingPolicy=idle\n", "world: Notify: not carried",
          "world: Disabled: exact: the timer has no [Install] section\n"})
        EXPECT_NE(r.err.find(row), std::string::npos) << row << "\n" << r.err;
    ASSERT_EQ(skedo({"export", "--to", "systemd", "--force", "--dir", dir, "world"}).status, 0);
    const std::string timer = read_text_file(dir + "/skedo-world.timer");
    const std::string service = read_text_file(dir + "/skedo-world.service");
    EXPECT_NE(timer.find("OnCalendar=*-*-* 04:00:00 UTC\nAccuracySec=1s\nPersistent=true\n"),
              std::string::npos)
        << timer;
    EXPECT_EQ(timer.find("[Install]"), std::string::npos);
    for (const char* line :
         {"Type=oneshot\n", "ExecStart=\"/bin/echo\" \"50%% done\" \"$$HOME\"\n", "WorkingDirectory=%h/src\n",
          "Environment=\"LANG=C.UTF-8\"\n", "UnsetEnvironment=\"MAKEFLAGS\"\n",
          "Restart=on-failure\nRestartSec=5min\n", "StartLimitBurst=4\n",
          "TimeoutStartSec=10min\nTimeoutStopSec=10s\n", "CPUSchedulingPolicy=idle\n"})
        EXPECT_NE(service.find(line), std::string::npos) << line << "\n" << service;
    if (find_tool("systemd-analyze").empty()) return;
    skedo_result verified =
        run_program(home, find_tool("systemd-analyze"),
                    {"verify", "--man=no", dir + "/skedo-world.timer", dir + "/skedo-world.service"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

}  // namespace

namespace {

// The rows that say when an event may run besides its pattern, per target:
// systemd's own delays approximate a spread and a random delay; a gate, which
// opens in the pattern's minute, carries neither; the agent's conditions and
// chains, and an event with no times of its own, are carried by no target.
TEST_F(ExportSystemd, FlowRowsAreReportedForEveryTarget) {
    start(utc_seconds(2027, 3, 1), "UTC");
    struct {
        const char* lines;
        std::vector<std::string> options;
        const char* row;
        const char* in_file;  // a line of the first file written, or null: no file
    } cases[] = {
        {"Hour: 4\nMin: 0\nSpread: 30",
         {"--to", "systemd"},
         "Spread: approximated: RandomizedDelaySec= with FixedRandomDelay=true",
         "RandomizedDelaySec=30min\nFixedRandomDelay=true\n"},
        {"Hour: 4\nMin: 0\nRandom-delay: 10",
         {"--to", "systemd"},
         "Random-delay: approximated",
         "RandomizedDelaySec=10min\n"},
        {"Hour: 4\nMin: 0\nSpread: 30\nExpect-success: 2d",
         {"--to", "systemd", "--gate"},
         "Spread: not carried: the gate opens",
         "AccuracySec=1s\n\n[Install]"},
        {"Hour: 4\nMin: 0\nSpread: 30",
         {"--to", "kubernetes", "--image", "i"},
         "Spread: not carried: Kubernetes has no delay",
         "schedule: \"0 4 * * *\"\n"},
        {"Hour: 4\nMin: 0\nGroup: backups",
         {"--to", "crontab"},
         "Group: not carried: cron has no form of groups",
         "0 4 * * *"},
        {"Hour: 4\nMin: 0\nGroup: backups", {"--to", "systemd"}, "Group: not carried", "OnCalendar="},
        {"After: f1", {"--to", "systemd"}, "After: not carried: systemd has no form of runs after", nullptr},
        {"Hour: 4\nMin: 0\nExpect-success: 36h",
         {"--to", "crontab"},
         "Expect-success: not carried",
         "0 4 * * *"},
        {"Hour: 4\nMin: 0\nPing-url: \"https://hc.example/ping/1\"",
         {"--to", "kubernetes", "--image", "i"},
         "Ping-url: not carried",
         "schedule: \"0 4 * * *\"\n"},
        {"At: start",
         {"--to", "systemd"},
         "schedule: not carried: the event has no times of its own",
         nullptr},
        {"At: start", {"--to", "kubernetes", "--image", "i"}, "At: not carried", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string name = "f" + std::to_string(++n);
        add(name, c.lines);
        const std::string dir = home.root + "/" + name;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        std::vector<std::string> arguments = {"export", "--force", "--dir", dir};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(name);
        skedo_result r = skedo(arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(name + ": " + c.row), std::string::npos) << r.err;
        const std::string kind = c.options[1] == "systemd"      ? ".timer"
                                 : c.options[1] == "kubernetes" ? ".yaml"
                                                                : ".crontab";
        const std::string file = read_text_file(dir + "/skedo-" + name + kind);
        if (c.in_file)
            EXPECT_NE(file.find(c.in_file), std::string::npos) << file;
        else
            EXPECT_EQ(file, "");
    }
    // The gate's event keeps the pattern's minutes: no Spread row, the other rows kept.
    const std::string gated = read_text_file(home.root + "/f3/skedo-f3.event");
    EXPECT_NE(gated.find("Hour: 4\nMin: 0\n"), std::string::npos) << gated;
    EXPECT_EQ(gated.find("Spread"), std::string::npos) << gated;
    EXPECT_NE(gated.find("Expect-success"), std::string::npos) << gated;
}

}  // namespace

namespace {

// An agent on the wall clock without TZ follows the system's zone: the export
// writes it by the name /etc/timezone gives, where the system has one.
TEST_F(ExportSystemd, AnAgentWithoutTzWritesTheSystemsZone) {
    clock.set(utc_seconds(2027, 3, 1));
    env = {clock.env()};
    agent.launcher = {"/usr/bin/env", "-u", "TZ"};
    ASSERT_TRUE(agent.start({"/CLOCK=LOCAL"}, env));
    add("daily", "Hour: 4\nMin: 0");
    skedo_result r = skedo({"export", "--to", "systemd", "daily"});
    std::string zone = read_text_file("/etc/timezone");
    while (!zone.empty() && (zone.back() == '\n' || zone.back() == ' ')) zone.pop_back();
    if (zone.empty() || access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) != 0) {
        EXPECT_NE(r.err.find("daily: clock: not carried"), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("daily: clock: exact: the agent's wall clock, " + zone + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("OnCalendar=*-*-* 04:00:00 " + zone + "\n"), std::string::npos) << r.out;
}

}  // namespace
