// Desktop notifications of runs: which runs are told and how (a table over
// the pure choice), and the whole program against a real notification
// daemon (dunst) on a private session bus, with its display on Xvfb: a
// failed run gives one notification with the event's name and result and
// the last lines of its output, a run that went well none, a failed run of
// an event with "Notify: never" none, the daemon's default action ("Show
// output") opens the history window at that run, and "Run again" picked from
// the daemon's menu of actions runs the event again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/agent_runs.h"
#include "session_programs.h"
#include "support/agent_process.h"
#include "support/test_clock.h"
#include "ua/history_window.h"
#include "ua/notifier.h"
#include "ua/run_times.h"
#include "ua_harness.h"

namespace {

using session::first_line_of;
using session::have;
using session::output_of;
using session::start_program;

// ---- Which runs are told ---------------------------------------------------------
event_status status(const char* name, int64_t id, run_result result) {
    event_status st{};
    std::snprintf(st.name, sizeof st.name, "%s", name);
    st.enabled = true;
    st.has_last = id != 0;
    st.last.id = id;
    st.last.result = result;
    st.last.ended = result != RUN_RUNNING;
    st.last.code = result == RUN_STATUS ? 3 : RUN_NO_CODE;
    return st;
}

notify_choice choice_by_name(const char* name) {
    if (std::string(name) == "always") return NOTIFY_ALWAYS;
    if (std::string(name) == "never") return NOTIFY_NEVER;
    if (std::string(name) == "each") return NOTIFY_EACH_TRY;
    return NOTIFY_FAILURE;
}

std::vector<std::string> told_names(const std::vector<told_run>& runs) {
    std::vector<std::string> out;
    for (const told_run& r : runs) out.push_back(r.name);
    return out;
}

TEST(NotifyChoice, NewEndedRunsAreToldAsEachEventChooses) {
    seen_runs seen;
    // The first status only tells what has been seen: old failures are no news.
    EXPECT_TRUE(notify_new_runs(seen, {status("a", 1, RUN_STATUS)}, {}, choice_by_name, true).empty());
    struct step {
        std::vector<event_status> statuses;
        std::vector<std::string> told;
    };
    const step steps[] = {
        {{status("a", 1, RUN_STATUS)}, {}},  // the same run again
        {{status("a", 2, RUN_OK), status("always", 3, RUN_OK), status("never", 4, RUN_SIGNAL),
          status("new", 5, RUN_TIMEOUT)},
         {"always", "new"}},
        {{status("a", 6, RUN_RUNNING)}, {}},  // running: told once it has ended
        {{status("a", 6, RUN_SKIPPED), status("b", 7, RUN_FAILED), status("c", 8, RUN_STOPPED)}, {"a", "b"}},
        // An Expect-success alert is told once; its recovery only to those who want every run.
        {{status("d", 9, RUN_ALERT), status("always", 10, RUN_RECOVERED)}, {"d", "always"}},
        {{status("d", 9, RUN_ALERT), status("e", 11, RUN_RECOVERED)}, {}},
    };
    for (const step& s : steps)
        EXPECT_EQ(told_names(notify_new_runs(seen, s.statuses, {}, choice_by_name, false)), s.told);
}

// A failed run whose next try is planned, or runs, is held back; the last
// try's failure is told; an ok on a later try is not (the default choice).
TEST(NotifyChoice, ARetriedFailureIsToldAfterItsLastTry) {
    seen_runs seen;
    notify_new_runs(seen, {status("r", 1, RUN_OK)}, {}, choice_by_name, true);
    auto planned_for = [](const char* name) {
        planned_retry p{};
        std::snprintf(p.name, sizeof p.name, "%s", name);
        return p;
    };
    const planned_retry planned = planned_for("R");
    event_status running = status("r", 2, RUN_STATUS);
    running.running = true;
    struct step {
        std::vector<event_status> statuses;
        std::vector<planned_retry> retries;
        std::vector<std::string> told;
    };
    const step steps[] = {
        {{status("r", 2, RUN_STATUS)}, {planned}, {}},  // try 1 failed, try 2 planned
        {{running}, {}, {}},                            // try 2 runs
        {{status("r", 3, RUN_STATUS)}, {}, {"r"}},      // try 2 was the last
        {{status("r", 4, RUN_STATUS)}, {planned}, {}},
        {{status("r", 5, RUN_OK)}, {}, {}},                                  // the retry went well
        {{status("each", 6, RUN_STATUS)}, {planned_for("each")}, {"each"}},  // Notify: each-try
    };
    for (const step& st : steps)
        EXPECT_EQ(told_names(notify_new_runs(seen, st.statuses, st.retries, choice_by_name, false)), st.told);
}

TEST(NotifyChoice, OneRunNamesItselfAndSeveralGoInOne) {
    std::vector<told_run> one = {{"backup", status("backup", 1, RUN_STATUS).last}};
    EXPECT_EQ(notify_title(one), "backup");
    EXPECT_EQ(notify_body(one, "a\nb\nc\nd\ne\n"), "status 3\nb\nc\nd\ne");
    EXPECT_EQ(notify_body(one, ""), "status 3");
    std::vector<told_run> two = {one.front(), {"clean", status("clean", 2, RUN_TIMEOUT).last}};
    EXPECT_EQ(notify_title(two), "2 runs failed");
    EXPECT_EQ(notify_body(two, ""), "backup: status 3\nclean: timed out");
    two[1].run.result = RUN_OK;
    EXPECT_EQ(notify_title(two), "2 runs ended");
}

// ---- Against a real daemon ---------------------------------------------------------
int displayed() { return std::atoi(output_of("dunstctl count displayed").c_str()); }

struct shown_notification {
    std::string summary, body;
};

// Every notification the daemon has shown: those on screen are closed first,
// which puts them into its history.
std::vector<shown_notification> shown_notifications() {
    std::system("dunstctl close-all");
    wait_until([] { return displayed() == 0; }, 5000);
    std::vector<shown_notification> out;
    nlohmann::json history = nlohmann::json::parse(output_of("dunstctl history"), nullptr, false);
    if (history.is_discarded()) return out;
    for (const auto& n : history["data"][0])
        out.push_back({n["summary"]["data"].get<std::string>(), n["body"]["data"].get<std::string>()});
    return out;
}

// A private session bus, a display for the daemon, and the daemon on both.
// The bus's address goes into this process's environment before Qt first
// asks for the bus.
class Notify : public ::testing::Test {
  protected:
    agent_home home;
    home_env env{home};
    agent_process agent{home};
    pid_t bus = -1, display = -1, daemon = -1;
    std::string db_path = home.skedo_dir() + "/skedo.db";

    void SetUp() override {
        // Qt keeps the first session bus it connected to for the whole
        // process: one test a process (as ctest runs them).
        static int started = 0;
        if (started++ > 0) GTEST_SKIP() << "one test of Notify a process: Qt keeps its first session bus";
        for (const char* program : {"dbus-daemon", "Xvfb", "dunst", "dunstctl"})
            if (!have(program)) GTEST_SKIP() << program << " is not installed";
        std::string address =
            first_line_of({"dbus-daemon", "--session", "--nofork", "--print-address"}, &bus);
        ASSERT_FALSE(address.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::string number = first_line_of({"Xvfb", "-nolisten", "tcp", "-displayfd", "1"}, &display);
        ASSERT_FALSE(number.empty());
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // Notifications stay until the test closes them.
        std::string config = home.root + "/dunstrc";
        // Its context menu (dunstctl context) picks the action "Run again",
        // as a user picking it from the menu would.
        std::string menu = home.root + "/pick-run-again";
        write_text_file(menu, "#!/bin/sh\ngrep -m 1 'Run again'\n");
        chmod(menu.c_str(), 0755);
        write_text_file(config, "[global]\ndmenu = " + menu +
                                    "\n[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n");
        int log = open((home.root + "/dunst.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        daemon = start_program({"sh", "-c", "exec dunst -config \"$0\" 2>&1", config}, log);
        close(log);
        ASSERT_TRUE(wait_until([] { return output_of("dunstctl is-paused 2>/dev/null").find("false") == 0; }))
            << read_text_file(home.root + "/dunst.log");
        start_windows();
        std::filesystem::create_directories(home.skedo_dir());
        // "flaky" fails its first run and goes well after it (the agent runs
        // programs in its home).
        write_text_file(
            db_path,
            "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n\n"
            "Event: \"flaky\"\nAction-type: Run\nAction-spec: \"sh -c 'echo checked; "
            "echo disk full; test -e ran || { touch ran; exit 3; }'\"\nHour: 3\n\n"
            "Event: \"fine\"\nAction-type: Run\nAction-spec: \"true\"\nHour: 4\n\n"
            "Event: \"quiet\"\nAction-type: Run\nAction-spec: \"false\"\nHour: 5\nNotify: never\n");
        ASSERT_TRUE(agent.start()) << agent.stderr_text();
    }
    void TearDown() override {
        for (pid_t pid : {daemon, display, bus}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool run(ua_driver& driver) {
        driver.act([] { pm_widget(main_window)->close(); });
        under_ua_frame([] { ua_main(); });
        return driver.done() && !driver.timed_out;
    }
};

int64_t last_run_id(const char* name, bool* ended) {
    run_record runs[1];
    bool more = false, unavailable = false;
    *ended = agent_history(name, 0, 1, runs, &more, &unavailable) == 1 && runs[0].ended;
    return *ended ? runs[0].id : 0;
}

// Whether the panel shows the selected event's status: the first status has come.
bool panel_shows_status() {
    char state[100];
    win_query_dlg_item_text(main_client(), MAIN_STATE, 99, state);
    return std::string(state).rfind("Enabled", 0) == 0;
}

// The title is the event's name, which may hold markup: it goes as text, as
// the body does (before, "<b>x</b>" came out bold at a daemon that reads it).
TEST_F(Notify, ATitleWithMarkupIsSentAsText) {
    ua_driver driver(30000);
    driver.then([] { return win_notify(main_window, "<b>x</b> & y", "a < b", nullptr, 0) != 0; }).then([] {
        return displayed() >= 1;
    });
    EXPECT_TRUE(run(driver));
    std::vector<shown_notification> shown = shown_notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "&lt;b&gt;x&lt;/b&gt; &amp; y");
    EXPECT_EQ(shown[0].body, "a &lt; b");
}

TEST_F(Notify, AFailedRunIsToldOnceAndShowOutputOpensItsHistory) {
    int64_t failed_run = 0;
    std::string history_row, history_output;
    int rows = 0;
    ua_driver driver(60000);
    // The first status is only looked at (the panel shows it): runs after it are news.
    driver.then([] { return choose(main_client(), MAIN_LIST, "fine"); })
        .then(panel_shows_status)
        .act([] {
            EXPECT_EQ(agent_run_now("quiet"), 1);  // fails, and is never told
            EXPECT_EQ(agent_run_now("flaky"), 1);
            EXPECT_EQ(agent_run_now("fine"), 1);
        })
        .then([&] {
            bool ended = false, quiet_ended = false;
            failed_run = last_run_id("flaky", &ended);
            last_run_id("quiet", &quiet_ended);
            return ended && quiet_ended && displayed() >= 1;
        })
        // A later run that goes well tells nothing; the action still shows the failed one.
        .act([] { EXPECT_EQ(agent_run_now("flaky"), 1); })
        .then([&] {
            bool ended = false;
            return last_run_id("flaky", &ended) != failed_run && ended;
        })
        .then([] { return std::system("dunstctl action 0") == 0; })
        .then([&] {
            if (!win_is_window_visible(history_window)) return false;
            rows = int(items(history_window, HISTORY_RUNS).size());
            history_row = row_text(history_window, HISTORY_RUNS, -1);
            history_output =
                control<QPlainTextEdit>(history_window, HISTORY_OUTPUT)->toPlainText().toStdString();
            return rows == 2 && !history_output.empty();
        })
        .act([] { press(history_window, HISTORY_CLOSE); })
        .then([] { return !win_is_window_visible(history_window); });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty()) << home.log();
    EXPECT_NE(history_row.find("status 3"), std::string::npos) << history_row;
    EXPECT_EQ(history_output, "checked\ndisk full\n");
    std::vector<shown_notification> shown = shown_notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "flaky");
    EXPECT_EQ(shown[0].body, "status 3\nchecked\ndisk full");
}

// "Run again" from the daemon's menu of the notification's actions runs the
// failed event again, by hand.
TEST_F(Notify, RunAgainFromTheNotificationRunsTheEventAgain) {
    int64_t failed_run = 0;
    run_record again{};
    ua_driver driver(60000);
    driver.then([] { return choose(main_client(), MAIN_LIST, "fine"); })
        .then(panel_shows_status)
        .act([] { EXPECT_EQ(agent_run_now("flaky"), 1); })
        .then([&] {
            bool ended = false;
            failed_run = last_run_id("flaky", &ended);
            return ended && displayed() >= 1;
        })
        .then([] { return std::system("dunstctl context") == 0; })
        .then([&] {
            run_record runs[1];
            bool more = false, unavailable = false;
            if (agent_history("flaky", 0, 1, runs, &more, &unavailable) != 1) return false;
            again = runs[0];
            return again.id != failed_run && again.ended;
        });
    EXPECT_TRUE(run(driver)) << read_text_file(home.root + "/dunst.log");
    EXPECT_TRUE(driver.boxes.empty()) << home.log();
    EXPECT_GT(again.id, failed_run);
    EXPECT_TRUE(again.manual);
    EXPECT_EQ(again.result, RUN_OK);
    std::vector<shown_notification> shown = shown_notifications();
    ASSERT_EQ(shown.size(), 1u);  // the run again went well: nothing more to tell
    EXPECT_EQ(shown[0].summary, "flaky");
}

// A failure retried twice (Retry: 2 1) is told once, after its last try,
// naming it. Meanwhile the panel shows the planned retry before the next
// runs, and the History window, open from the first try on, lists each new
// try as it ends without a Refresh, every one marked with its try.
TEST_F(Notify, AFailureRetriedTwiceIsToldOnceAfterItsLastTry) {
    agent.stop();
    test_clock clock{home};
    const std::time_t noon = clock.now() - clock.now() % 86400 + 12 * 3600;
    clock.set(noon + 30);
    write_text_file(db_path,
                    "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n\n"
                    "Event: \"retried\"\nAction-type: Run\nAction-spec: \"sh -c 'echo no disk; exit 1'\"\n"
                    "Hour: 12\nMin: 1\nRetry: 2 1\n");
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    auto ended_runs = [] {
        run_record runs[4];
        bool more = false, unavailable = false;
        const int count = agent_history("retried", 0, 4, runs, &more, &unavailable);
        int ended = 0;
        for (int i = 0; i < count; ++i) ended += runs[i].ended;
        return ended;
    };
    auto next_shown = [] {
        char text[100];
        win_query_dlg_item_text(main_client(), MAIN_NEXT_FIRST, 99, text);
        return std::string(text);
    };
    std::string planned_shown;
    std::vector<std::string> tries_listed;
    int shown_while_retried = -1;
    ua_driver driver(60000);
    driver.then([] { return choose(main_client(), MAIN_LIST, "retried"); })
        .then(panel_shows_status)
        .act([&] { clock.set(noon + 61); })
        .then([&] { return next_shown().rfind("retry 1 of 2 at ", 0) == 0; })
        .act([&] {
            planned_shown = next_shown();
            press(main_client(), MAIN_HISTORY);
        })
        .then([] {
            return win_is_window_visible(history_window) && !items(history_window, HISTORY_RUNS).empty();
        })
        .act([&] { clock.set(noon + 121); })
        .then([] { return items(history_window, HISTORY_RUNS).size() == 2; })
        .act([&] {
            shown_while_retried = displayed();
            clock.set(noon + 181);
        })
        .then([&] { return ended_runs() == 3 && items(history_window, HISTORY_RUNS).size() == 3; })
        .then([] { return displayed() >= 1; })
        .act([&] {
            for (int row = 0; row < 3; ++row)
                tries_listed.push_back(row_text(history_window, HISTORY_RUNS, row));
            press(history_window, HISTORY_CLOSE);
        })
        .then([] { return !win_is_window_visible(history_window); });
    EXPECT_TRUE(run(driver)) << home.log();
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(planned_shown, "retry 1 of 2 at " + stamp_text(noon + 120).substr(11, 5));
    EXPECT_EQ(shown_while_retried, 0);
    ASSERT_EQ(tries_listed.size(), 3u);
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(tries_listed[std::size_t(row)].find("try " + std::to_string(3 - row) + " of 3"),
                  std::string::npos)
            << tries_listed[std::size_t(row)];
    const std::vector<shown_notification> shown = shown_notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "retried");
    EXPECT_EQ(shown[0].body, "status 1, try 3 of 3\nno disk");
}

}  // namespace
