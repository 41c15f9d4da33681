// The main window's panel and commands on the selected event, against a real
// agent that really runs the events: the last run shown without a press, Run
// Now, the history window with the run's output, Disable, and a window that
// keeps answering while the agent runs a long program.
#include <gtest/gtest.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

#include "client/agent_client.h"
#include "client/agent_runs.h"
#include "support/agent_process.h"
#include "support/test_clock.h"
#include "support/tz_pin.h"
#include "ua/dialogs.h"
#include "ua/history_window.h"
#include "ua_harness.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

void add_event(const char* name, const char* action) {
    event_reset();
    event_name(name);
    event_action(action);
    event_year(2100, 2100);  // never due by itself: it runs when asked to
    const owned<event> ev = event_make();
    ASSERT_EQ(agent_add(ev.get()), 1) << name;
}

std::string text_of(window_handle parent, int16_t id) {
    char text[200];
    win_query_dlg_item_text(parent, id, 199, text);
    return text;
}

std::string panel(int16_t id) { return text_of(main_client(), id); }

bool list_has(size_t n) { return items(main_client(), MAIN_LIST).size() == n; }

QTreeWidgetItem* list_item(const char* name) { return row_of(main_client(), MAIN_LIST, name); }

// The runs of the event that the agent has recorded as ended.
int ended_runs(const char* name) {
    run_record runs[HISTORY_PAGE_MAX];
    bool more = false, unavailable = false;
    const int count = agent_history(name, 0, HISTORY_PAGE_MAX, runs, &more, &unavailable);
    int ended = 0;
    for (int i = 0; i < count; ++i) ended += runs[i].ended;
    return ended;
}

bool greyed(const char* name) {
    auto* list = control<QTreeWidget>(main_client(), MAIN_LIST);
    QTreeWidgetItem* item = list_item(name);
    return item && item->foreground(0) == list->palette().brush(QPalette::Disabled, QPalette::Text);
}

class Panel : public ::testing::Test {
  protected:
    agent_home home;
    home_env env{home};
    agent_process agent{home};

    void SetUp() override {
        start_windows();
        ASSERT_TRUE(agent.start()) << agent.stderr_text();
    }
    bool run(ua_driver& driver) {
        driver.act([] { pm_widget(main_window)->close(); });
        under_ua_frame([] { ua_main(); });
        return driver.done() && !driver.timed_out;
    }
};

// A run by another client shows in the panel without a press; Run Now runs
// the event again, the history lists both runs, newest first and by hand,
// with the output the program wrote; Disable greys the event in the list and
// the agent keeps it from running.
TEST_F(Panel, ShowsRunsRunsNowListsTheHistoryAndDisables) {
    add_event("alpha", "echo hello from alpha");
    add_event("beta", "true");
    std::string first_run, rows_first, output;
    size_t rows = 0;
    ua_driver driver(60000);
    driver.then([] { return list_has(2); })
        .act([] { choose(main_client(), MAIN_LIST, "alpha"); })
        .then([] { return panel(MAIN_STATE) == "Enabled, not running"; })
        .act([] { EXPECT_EQ(agent_run_now("alpha"), 1); })  // another client
        .then([&] { return (first_run = panel(MAIN_LAST_RUN)).find(", ok") != std::string::npos; })
        .act([] { press(main_client(), MAIN_RUN_NOW); })
        // The first run was by hand too: the history window, which asks once,
        // opens after the second run has ended.
        .then([] {
            return ended_runs("alpha") == 2 && panel(MAIN_LAST_RUN).find(", ok, manual") != std::string::npos;
        })
        .act([] { press(main_client(), MAIN_HISTORY); })
        .then([&] {
            if (!win_is_window_visible(history_window)) return false;
            rows = items(history_window, HISTORY_RUNS).size();
            output = control<QPlainTextEdit>(history_window, HISTORY_OUTPUT)->toPlainText().toStdString();
            return rows == 2 && output == "hello from alpha\n";
        })
        .act([&] {
            rows_first = row_text(history_window, HISTORY_RUNS, 0);
            press(history_window, HISTORY_CLOSE);
        })
        .then([] { return !win_is_window_visible(history_window); })
        .act([] {
            EXPECT_EQ(panel(MAIN_ENABLE), "Disable");
            press(main_client(), MAIN_ENABLE);
        })
        .then([] { return greyed("alpha") && panel(MAIN_ENABLE) == "Enable"; })
        .act([] { EXPECT_FALSE(greyed("beta")); });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_NE(first_run.find(", ok"), std::string::npos) << first_run;
    EXPECT_NE(rows_first.find("manual"), std::string::npos) << rows_first;

    event_status st{};
    bool unavailable = false;
    ASSERT_EQ(agent_status("alpha", &st, &unavailable), 1);
    EXPECT_FALSE(st.enabled);
    EXPECT_EQ(agent_run_now("alpha"), 0);  // a disabled event does not run, even by hand
}

// A run by hand that waits for its group says so in the panel, naming the
// member that holds the group's place.
TEST_F(Panel, ARunThatWaitsForItsGroupSaysWhy) {
    for (const char* name : {"first", "second"}) {
        event_reset();
        event_name(name);
        event_action("sleep 30");
        event_year(2100, 2100);
        event_flow_row(EXTRA_GROUP, "disk");
        const owned<event> ev = event_make();
        ASSERT_EQ(agent_add(ev.get()), 1) << name;
    }
    ASSERT_EQ(agent_run_now("first"), 1);
    ASSERT_EQ(agent_run_now("second"), 1);
    std::string state;
    ua_driver driver(30000);
    driver.then([] { return list_has(2); }).act([] { choose(main_client(), MAIN_LIST, "second"); }).then([&] {
        return (state = panel(MAIN_STATE)).find("queued: group disk busy (first since ") != std::string::npos;
    });
    EXPECT_TRUE(run(driver)) << state;
    EXPECT_EQ(state.rfind("Enabled, queued: group disk busy (first since ", 0), 0u) << state;
}

// Under /JOBS=3 two programs run at once: the line over the list names both,
// with their starts and processes, whichever event is selected, and says
// when nothing runs any more.
TEST(PanelRunning, EveryRunningProgramIsShownOverTheList) {
    agent_home home;
    home_env env{home};
    agent_process agent{home};
    start_windows();
    ASSERT_TRUE(agent.start({"/JOBS=3"})) << agent.stderr_text();
    add_event("one", "sleep 60");
    add_event("two", "sleep 60");
    add_event("idle", "true");
    std::string idle_line, both_line, after_line;
    ua_driver driver(60000);
    driver.then([] { return list_has(3) && panel(MAIN_RUNNING) == "Nothing runs now."; })
        .act([&] {
            idle_line = panel(MAIN_RUNNING);
            choose(main_client(), MAIN_LIST, "idle");
            EXPECT_EQ(agent_run_now("one"), 1);
            EXPECT_EQ(agent_run_now("two"), 1);
        })
        .then([&] {
            both_line = panel(MAIN_RUNNING);
            return both_line.find("\"two\"") != std::string::npos;
        })
        .act([] {
            EXPECT_EQ(agent_stop("one"), 1);
            EXPECT_EQ(agent_stop("two"), 1);
        })
        .then([&] { return (after_line = panel(MAIN_RUNNING)) == "Nothing runs now."; })
        .act([] { pm_widget(main_window)->close(); });
    under_ua_frame([] { ua_main(); });
    EXPECT_TRUE(driver.done() && !driver.timed_out);
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(idle_line, "Nothing runs now.");
    const std::regex both(
        "Running now: \"one\" since [0-9]{2}:[0-9]{2}:[0-9]{2} \\(process [0-9]+\\), "
        "\"two\" since [0-9]{2}:[0-9]{2}:[0-9]{2} \\(process [0-9]+\\)\\.");
    EXPECT_TRUE(std::regex_match(both_line, both)) << both_line;
}

// While the agent runs another event's long program, the window keeps
// answering: a timer fires and the window paints on time, Done completes
// without waiting for the program (the status line never says it waits),
// and the list marks the running event.
TEST_F(Panel, WindowAnswersWhileTheAgentRunsAProgram) {
    constexpr int PROGRAM_SECONDS = 10;
    add_event("long", ("sleep " + std::to_string(PROGRAM_SECONDS)).c_str());
    add_event("edit me", "true");
    int paints = 0, paints_at_done = 0;
    milliseconds longest_gap{0};
    steady_clock::time_point last_tick, done_at, closed_at;
    bool said_waiting = false, marked_running = false;

    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        auto now = steady_clock::now();
        longest_gap = std::max(longest_gap, std::chrono::duration_cast<milliseconds>(now - last_tick));
        last_tick = now;
        if (QWidget* w = pm_widget(main_window)) w->repaint();
        ++paints;
        if (text_of(event_dialog, EV_STATUS).find("Waiting") != std::string::npos ||
            panel(MAIN_STATUS_LINE).find("Waiting") != std::string::npos)
            said_waiting = true;
        if (QTreeWidgetItem* item = list_item("long"); item && !item->icon(0).isNull()) marked_running = true;
    });

    ua_driver driver(90000);
    driver.then([] { return list_has(2); })
        .act([] {
            choose(main_client(), MAIN_LIST, "edit me");
            press(main_client(), MAIN_MODIFY);
        })
        .then([] { return win_is_window_visible(event_dialog); })
        .act([] { EXPECT_EQ(agent_run_now("long"), 1); })
        .then([] {
            event_status st{};
            bool unavailable = false;
            return agent_status("long", &st, &unavailable) == 1 && st.running;
        })
        .act([&] {
            last_tick = steady_clock::now();
            ticker.start();
            type(event_dialog, EV_ACTION, "echo edited");
            press(event_dialog, EV_DONE);
            done_at = steady_clock::now();
            paints_at_done = paints;
        })
        .then([] { return !win_is_window_visible(event_dialog); })
        .act([&] { closed_at = steady_clock::now(); })
        .then([&] { return marked_running && paints - paints_at_done > 10; })
        .act([&] { ticker.stop(); });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_LT(closed_at - done_at, milliseconds(PROGRAM_SECONDS * 1000 / 2));  // no wait for the program
    EXPECT_LT(longest_gap, milliseconds(1000));                                // and answered all the while
    EXPECT_GT(paints - paints_at_done, 10);
    EXPECT_FALSE(said_waiting);
    EXPECT_TRUE(marked_running);  // the list marks the running event
    const owned<event> ev{agent_get("edit me")};
    ASSERT_NE(ev.get(), nullptr);
    EXPECT_STREQ(event_action_of(ev.get()), "echo edited");
}

// The panel's run times are on the agent's clock: the agent counts New York's
// wall clock, so the July noon it gives shows as 12:00, not as the 11:00 of
// standard time.
TEST(PanelClock, RunTimesFollowTheAgentsClock) {
    start_windows();
    agent_home home;
    home_env env(home);
    tz_pin zone("America/New_York");
    test_clock clock(home);
    clock.set(utc(2027, 1, 5, 12, 0));  // before the event's one noon
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/CLOCK=LOCAL"}, {"TZ=America/New_York"})) << agent.stderr_text();
    event_reset();
    event_name("noon");
    event_action("true");
    event_year(2027, 2027);
    event_month(6);
    event_mday(1);
    event_hour(12);
    event_minute(0);
    const owned<event> ev = event_make();
    ASSERT_EQ(agent_add(ev.get()), 1);
    std::string first;
    ua_driver driver(30000);
    driver.then([] { return list_has(1); })
        .act([] { choose(main_client(), MAIN_LIST, "noon"); })
        .then([&] {
            first = panel(MAIN_NEXT_FIRST);
            return panel(MAIN_STATE) == "Enabled, not running";
        })
        .act([&] { first = panel(MAIN_NEXT_FIRST); });
    driver.act([] { pm_widget(main_window)->close(); });
    under_ua_frame([] { ua_main(); });
    EXPECT_TRUE(driver.done() && !driver.timed_out);
    EXPECT_EQ(first, "Thu 2027-07-01 12:00");
}

// While the selected event's program runs, Run Now reads Stop; pressing it
// ends the program (a shell waiting for a child of its own, so the whole
// group must go), also while a Disable waits behind the program, and the
// panel then shows the run as stopped.
TEST_F(Panel, StopEndsTheRunningProgramWhileADisableWaits) {
    add_event("long", ("sh -c \"sleep 1000 & echo $! > " + home.root + "/child.pid; wait\"").c_str());
    ua_driver driver(60000);
    driver.then([] { return list_has(1); })
        .act([] {
            choose(main_client(), MAIN_LIST, "long");
            EXPECT_EQ(agent_run_now("long"), 1);  // another client
        })
        .then([] { return panel(MAIN_RUN_NOW) == "Stop"; })
        .act([] { press(main_client(), MAIN_ENABLE); })  // waits for the program
        .act([] { press(main_client(), MAIN_RUN_NOW); })
        .then([] {
            return panel(MAIN_LAST_RUN).find(", stopped, manual") != std::string::npos &&
                   panel(MAIN_ENABLE) == "Enable";  // the disable went through once the program had gone
        });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    const int child = std::atoi(read_text_file(home.root + "/child.pid").c_str());
    ASSERT_GT(child, 0);
    const std::string stat = read_text_file("/proc/" + std::to_string(child) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "the child lives on";
}

// The History window follows the output of a run that goes on: what the
// program writes after the window opened shows without a Refresh, and the
// run's row shows its end.
TEST_F(Panel, HistoryFollowsTheOutputOfARunningProgram) {
    const std::string go = home.root + "/go";
    add_event("talker",
              ("sh -c 'echo first; while [ ! -e " + go + " ]; do sleep 0.05; done; echo second'").c_str());
    ASSERT_EQ(agent_run_now("talker"), 1);
    auto output = [] {
        return control<QPlainTextEdit>(history_window, HISTORY_OUTPUT)->toPlainText().toStdString();
    };
    std::string while_running, at_end;
    ua_driver driver(60000);
    driver.then([] { return choose(main_client(), MAIN_LIST, "talker"); })
        .act([] { press(main_client(), MAIN_HISTORY); })
        .then([&] { return win_is_window_visible(history_window) && output() == "first\n"; })
        .act([&] {
            while_running = row_text(history_window, HISTORY_RUNS, 0);
            write_text_file(go, "");
        })
        .then([&] { return output() == "first\nsecond\n"; })
        .then([&] { return row_text(history_window, HISTORY_RUNS, 0).find("ok") != std::string::npos; })
        .act([&] {
            at_end = row_text(history_window, HISTORY_RUNS, 0);
            press(history_window, HISTORY_CLOSE);
        })
        .then([] { return !win_is_window_visible(history_window); });
    EXPECT_TRUE(run(driver)) << home.log();
    EXPECT_NE(while_running.find("running"), std::string::npos) << while_running;
    EXPECT_NE(at_end.find("  ok  manual"), std::string::npos) << at_end;
}

// What an event runs shows in two lines of the panel: a 4,000-byte action is
// cut there with an ellipsis and shows whole in the tool tip of its line; a
// short one is drawn as ever, with no tip.
TEST_F(Panel, ALongActionIsCutInThePanelAndWholeInItsToolTip) {
    std::string action = "/usr/bin/rsync -a --delete";
    while (action.size() < 4000) action += " /home/me/Documents/";
    add_event("long", action.c_str());
    add_event("short", "echo hi");
    QStringList long_lines, short_lines;
    QString tip;
    bool short_tip = true;
    QLabel* command = nullptr;  // the line of what it runs, once the window is there
    auto shown = [&command] {
        return pm_fitted_lines(command->text(), command->font(), command->contentsRect().size(), true);
    };
    ua_driver driver;
    driver.then([] { return list_has(2); })
        .act([&command] {
            command = control<QLabel>(main_client(), MAIN_COMMAND);
            choose(main_client(), MAIN_LIST, "long");
        })
        .then([&command] { return command->text().startsWith(QStringLiteral("Runs: /usr/bin/rsync")); })
        .act([&] {
            long_lines = shown();
            QWidget* client = pm_widget(main_client());
            const QPoint at = command->geometry().center();
            QHelpEvent help(QEvent::ToolTip, at, client->mapToGlobal(at));
            QCoreApplication::sendEvent(client, &help);
            tip = QToolTip::text();
            choose(main_client(), MAIN_LIST, "short");
        })
        .then([&command] { return command->text() == QStringLiteral("Runs: echo hi"); })
        .act([&] {
            short_lines = shown();
            QWidget* client = pm_widget(main_client());
            const QPoint at = command->geometry().center();
            QHelpEvent help(QEvent::ToolTip, at, client->mapToGlobal(at));
            QCoreApplication::sendEvent(client, &help);
            short_tip = help.isAccepted();  // a tip was shown
        });
    EXPECT_TRUE(run(driver));
    ASSERT_EQ(long_lines.size(), 2);
    EXPECT_TRUE(long_lines[0].startsWith(QStringLiteral("Runs: /usr/bin/rsync -a --delete")))
        << long_lines[0].toStdString();
    EXPECT_TRUE(long_lines[1].endsWith(QChar(0x2026))) << long_lines[1].toStdString();
    EXPECT_EQ(tip.toStdString(), "Runs: " + action);
    EXPECT_TRUE(short_lines.isEmpty());
    EXPECT_FALSE(short_tip) << "a text shown whole has no tip";
}

}  // namespace
