// skedo export --to kubernetes checked against the engine's own code: each
// CronJob loads whole into the Kubernetes API's types (python3-kubernetes),
// and its schedule and timeZone give under robfig/cron v3 (the controller's
// parser, through tests/cli/cron_times.go) the run times of skedo next, at
// once where the report says exact, after skedo gate where the pattern needs
// the gate; a change of clock the report says is not carried differs.
#include <map>
#include <sstream>

#include "cli/export_test.h"

namespace {

enum cronjob_fidelity {
    CRONJOB_EXACT,    // carried by the schedule itself
    CRONJOB_GATED,    // refused without --gate; exact behind the gate
    CRONJOB_DIFFERS,  // refused, and not carried even behind the gate
};

struct cronjob_case {
    const char* name;
    const char* lines;
    cronjob_fidelity fidelity;
    const char* refusal;  // a row the report names as not carried
};

const cronjob_case cronjob_cases[] = {
    {"steps", "Hour: 8-18/2\nMin: */15", CRONJOB_EXACT, nullptr},
    {"months and weekdays", "Month: Jan Apr-Jun\nDay-of: week Mon-Fri\nHour: 7\nMin: 30", CRONJOB_EXACT,
     nullptr},
    {"Kolkata", "Hour: 9\nMin: 0\nZone: \"Asia/Kolkata\"", CRONJOB_EXACT, nullptr},
    {"Berlin nights", "Hour: 1 3\nMin: 30", CRONJOB_EXACT, nullptr},
    {"last", "Day-of: month last\nHour: 23\nMin: 0", CRONJOB_GATED,
     "schedule: not carried: Kubernetes' cron has no days"},
    {"last-2 and the 5th", "Day-of: month 5 last-2\nHour: 6\nMin: 5", CRONJOB_GATED, "schedule: not carried"},
    {"first Monday", "Day-of: week Mon#1\nHour: 9\nMin: 0", CRONJOB_GATED, "no n-th weekdays"},
    {"Saturdays and the last Friday", "Day-of: week Sat Fri#last Tue#2\nHour: 17\nMin: 45", CRONJOB_GATED,
     "no n-th weekdays"},
    {"leap days of some years", "Year: 2028 2031-2036\nMonth: Feb\nDay-of: month 29\nHour: 12\nMin: 0",
     CRONJOB_GATED, "no years"},
    // 01:30 on the first Sunday of November comes twice in New York: the
    // controller starts it on both passes, the gate keeps the first.
    {"New York autumn", "Month: Nov\nDay-of: week Sun#1\nHour: 1\nMin: 30\nZone: \"America/New_York\"",
     CRONJOB_GATED, "clock change: not carried"},
    {"Berlin autumn, every hour", "Month: Oct\nDay-of: week Sun#last\nMin: 0 30", CRONJOB_GATED,
     "no n-th weekdays"},
    // 31 October 2027 is Berlin's change: an event for every hour runs on
    // both passes of 02:00 to 03:00, in skedo and under the controller alike.
    {"31 October, every hour", "Month: Oct\nDay-of: month 31\nMin: 0 30", CRONJOB_EXACT, nullptr},
    // 02:30 on the second Sunday of March never comes in New York.
    {"New York spring", "Month: Mar\nDay-of: week Sun#2\nHour: 2\nMin: 30\nZone: \"America/New_York\"",
     CRONJOB_DIFFERS, "clock change: not carried"},
};

std::string debian_python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : find_tool("python3");
}

class ExportKubernetes : public export_agent_test {
  protected:
    // The CronJobs as the API's types read them, by the event's name.
    std::map<std::string, nlohmann::json> load(const std::string& yaml) {
        skedo_result r =
            run_program(home, debian_python(), {SKEDO_SOURCE_DIR "/tests/cli/load_cronjob.py"}, yaml);
        EXPECT_EQ(r.status, 0) << r.err << yaml;
        std::map<std::string, nlohmann::json> jobs;
        if (r.status == 0)
            for (const auto& job : nlohmann::json::parse(r.out))
                jobs[job["event_name"].get<std::string>()] = job;
        return jobs;
    }

    std::vector<long long> cron_times(const nlohmann::json& job, std::time_t from, int count) {
        skedo_result r = run_program(home, SKEDO_CRON_TIMES,
                                     {job["schedule"].get<std::string>(), job["timeZone"].get<std::string>(),
                                      std::to_string(from), std::to_string(count)});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<long long> times;
        std::istringstream in(r.out);
        for (long long t; in >> t;) times.push_back(t);
        return times;
    }

    // The starts that skedo gate lets through, with the event the CronJob holds.
    std::vector<long long> after_gate(const nlohmann::json& job, const std::vector<long long>& starts) {
        const std::string file = home.root + "/gate.ev";
        write_text_file(file, job["event"].get<std::string>());
        std::vector<long long> passed;
        for (long long t : starts)
            if (skedo({"gate", job["event_name"].get<std::string>(), "--file", file, "--at",
                       "@" + std::to_string(t)})
                    .status == 0)
                passed.push_back(t);
        return passed;
    }
};

bool has_kubernetes_checks() {
    return access(SKEDO_CRON_TIMES, X_OK) == 0 &&
           access("/usr/lib/python3/dist-packages/kubernetes", F_OK) == 0;
}

TEST_F(ExportKubernetes, CronJobsGiveTheRunTimesOfSkedoNextUnderTheControllersParser) {
    if (!has_kubernetes_checks()) GTEST_SKIP() << "robfig/cron (Go) or python3-kubernetes is not installed";
    const std::time_t from = utc_seconds(2027, 3, 1);
    start(from, "Europe/Berlin");
    for (const cronjob_case& c : cronjob_cases) add(c.name, c.lines);
    for (const cronjob_case& c : cronjob_cases) {
        SCOPED_TRACE(c.name);
        skedo_result plain = skedo({"export", "--to", "kubernetes", "--image", "busybox:1", c.name});
        EXPECT_EQ(plain.status, c.fidelity == CRONJOB_EXACT ? 0 : 1) << plain.err;
        if (c.refusal) {
            EXPECT_NE(plain.err.find(c.refusal), std::string::npos) << plain.err;
        }
        skedo_result gated =
            skedo({"export", "--to", "kubernetes", "--image", "busybox:1", "--gate", c.name});
        EXPECT_EQ(gated.status, c.fidelity == CRONJOB_DIFFERS ? 1 : 0) << gated.err;
    }
    skedo_result plain = skedo({"export", "--to", "kubernetes", "--image", "busybox:1", "--force"});
    skedo_result gated = skedo({"export", "--to", "kubernetes", "--image", "busybox:1", "--gate", "--force"});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(gated.status, 0);
    std::map<std::string, nlohmann::json> plain_jobs = load(plain.out), gated_jobs = load(gated.out);
    for (const cronjob_case& c : cronjob_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(plain_jobs.count(c.name), 1u);
        ASSERT_EQ(gated_jobs.count(c.name), 1u);
        const std::vector<long long> expected = next_times(c.name, from, 50);
        if (c.fidelity == CRONJOB_EXACT) {
            EXPECT_EQ(cron_times(plain_jobs[c.name], from, 50), expected);
            continue;
        }
        const std::vector<long long> starts = cron_times(gated_jobs[c.name], from, 100);
        ASSERT_FALSE(starts.empty());
        std::vector<long long> due = expected;
        while (!due.empty() && due.back() > starts.back()) due.pop_back();
        const std::vector<long long> passed = after_gate(gated_jobs[c.name], starts);
        if (c.fidelity == CRONJOB_GATED)
            EXPECT_EQ(passed, due);
        else
            EXPECT_NE(passed, due);
    }
}

}  // namespace

namespace {

// Each row of an event's own world, as the report says it is carried and as
// the CronJob says it; the API's types take the CronJob whole.
TEST_F(ExportKubernetes, EveryRowIsReportedAndWritten) {
    start(utc_seconds(2027, 3, 1), "UTC");
    ASSERT_EQ(skedo({"add"},
                    "Event: world\nAction-spec: \"/bin/echo \\\"50% done\\\" $HOME\"\nHour: 4\nMin: 0\n"
                    "Directory: \"/srv/work\"\nEnvironment: \"LANG=C.UTF-8\"\nEnvironment: \"-MAKEFLAGS\"\n"
                    "Retry: 3 5\nTimeout: 10\nDeadline: 30\nPriority: 1 0\nNotify: always\nDisabled: yes\n")
                  .status,
              0);
    EXPECT_EQ(skedo({"export", "--to", "kubernetes", "world"}).status, 2);  // --image is required
    skedo_result r = skedo({"export", "--to", "kubernetes", "--image", "busybox:1", "world"});
    EXPECT_EQ(r.status, 1);
    for (const char* row :
         {"world: schedule: exact: \"0 4 * * *\"\n", "world: clock: exact: the agent's wall clock, UTC\n",
          "world: Directory: exact: workingDir /srv/work\n", "world: Environment: not carried",
          "world: Retry: approximated: backoffLimit 3",
          "world: Timeout: approximated: activeDeadlineSeconds 600",
          "world: Deadline: approximated: startingDeadlineSeconds 1800", "world: Priority: not carried",
          "world: Notify: not carried", "world: Disabled: exact: suspend: true\n"})
        EXPECT_NE(r.err.find(row), std::string::npos) << row << "\n" << r.err;
    skedo_result forced = skedo({"export", "--to", "kubernetes", "--image", "busybox:1", "--force", "world"});
    ASSERT_EQ(forced.status, 0);
    for (const char* line : {"  schedule: \"0 4 * * *\"\n  timeZone: \"UTC\"\n  startingDeadlineSeconds: "
                             "1800\n  concurrencyPolicy: Forbid\n"
                             "  suspend: true\n",
                             "      backoffLimit: 3\n      activeDeadlineSeconds: 600\n",
                             "              command: [\"/bin/echo\", \"50% done\", \"$HOME\"]\n              "
                             "workingDir: \"/srv/work\"\n",
                             "                - name: \"LANG\"\n                  value: \"C.UTF-8\"\n"})
        EXPECT_NE(forced.out.find(line), std::string::npos) << line << "\n" << forced.out;
    if (has_kubernetes_checks()) {
        EXPECT_EQ(load(forced.out).count("world"), 1u);
    }
    // Two events of one CronJob name: the second would replace the first.
    ASSERT_EQ(skedo({"add"}, "Event: \"a b\"\nAction-spec: x\nEvent: \"A-B\"\nAction-spec: x\n").status, 0);
    skedo_result twice = skedo({"export", "--to", "kubernetes", "--image", "i", "a b", "A-B"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("skedo: two events would both write \"skedo-a-b.yaml\""), std::string::npos)
        << twice.err;
    EXPECT_EQ(twice.out, "");
}

}  // namespace
