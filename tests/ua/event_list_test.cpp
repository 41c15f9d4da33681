// The main window's list and its commands against a real agent: the columns
// beside the name and their sorting, Delete that asks and Undo that brings
// the event back byte for byte, the keys and menu of the window, the titles
// of the event dialog, the list and the tray following other clients and the
// command line through the long poll, and the autostart choice.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "client/agent_client.h"
#include "client/agent_runs.h"
#include "common/alloc.h"
#include "support/agent_process.h"
#include "support/test_clock.h"
#include "ua/autostart.h"
#include "ua_harness.h"

namespace {

using names = std::vector<std::string>;

// Distinct next times, so that the database's order (by next run) is the
// same whichever way an event came in.
const char* const DATABASE =
    "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n\n"
    "Event: \"nightly\"\nPriority: -1 -1\nAction-type: Run\nAction-spec: \"true\"\nHour: 3\nMin: 0\n\n"
    "Event: \"broken\"\nPriority: -1 -1\nAction-type: Run\nAction-spec: \"sh -c 'exit 3'\"\nHour: 4\nMin: "
    "10\n\n"
    "Event: \"Off\"\nPriority: -1 -1\nAction-type: Run\nAction-spec: \"true\"\nHour: 5\nMin: 20\nDisabled: "
    "yes\n";

QTreeWidget* list() { return control<QTreeWidget>(main_client(), MAIN_LIST); }
names shown() { return items(main_client(), MAIN_LIST); }
std::string cell(const char* name, int column) {
    QTreeWidgetItem* item = row_of(main_client(), MAIN_LIST, name);
    return item ? item->text(column).toStdString() : "?";
}

// The main window's menu item bound to the keys, as the desktop writes them.
QAction* action_for_keys(const char* keys) {
    for (QAction* a : pm_widget(main_window)->findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(QString::fromLatin1(keys))) return a;
    return nullptr;
}

bool ended(const char* name) {
    run_record runs[4];
    bool more = false, unavailable = false;
    return agent_history(name, 0, 4, runs, &more, &unavailable) > 0 && runs[0].ended;
}

bool dialog_open() { return win_is_window_visible(event_dialog); }

class EventList : public ::testing::Test {
  protected:
    agent_home home;
    home_env env{home};
    agent_process agent{home};
    // The agent's day starts at noon, so that the fixture's early-morning
    // events are all still to come in the order their hours give.
    test_clock clock{home};
    std::string db_path = home.skedo_dir() + "/skedo.db";

    void SetUp() override {
        start_windows();
        std::filesystem::create_directories(home.skedo_dir());
        write_text_file(db_path, DATABASE);
        const std::time_t now = clock.now();
        clock.set(now - now % 86400 + 12 * 3600);
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    }
    bool run(ua_driver& driver) {
        driver.act([] { pm_widget(main_window)->close(); });
        under_ua_frame([] { ua_main(); });
        return driver.done() && !driver.timed_out;
    }
};

// Next run, last result (marked when it failed) and enabled beside each name;
// a click on a title sorts by it and the selection stays on its event.
TEST_F(EventList, ColumnsShowNextRunLastResultAndEnabledAndSort) {
    ASSERT_EQ(agent_run_now("broken"), 1);
    ASSERT_EQ(agent_run_now("nightly"), 1);
    ASSERT_TRUE(wait_until([] { return ended("broken") && ended("nightly"); }));
    names by_name, by_next;
    bool broken_marked = false, nightly_marked = true;
    std::string selected_after_sort;
    names by_next_after_add;
    ua_driver driver;
    driver.then([] { return shown().size() == 3 && cell("broken", 2) == "status 3"; })
        .act([&] {
            by_name = shown();
            broken_marked = row_of(main_client(), MAIN_LIST, "broken")->data(2, Qt::UserRole).toBool();
            nightly_marked = row_of(main_client(), MAIN_LIST, "nightly")->data(2, Qt::UserRole).toBool();
            choose(main_client(), MAIN_LIST, "nightly");
            list()->header()->setSortIndicator(1, Qt::AscendingOrder);  // as a click on "Next run"
        })
        .then([&] {
            by_next = shown();
            return by_next != by_name;
        })
        .act([&] {
            selected_after_sort = list()->currentItem()->text(0).toStdString();
            // Another client adds one that runs when nightly does: the new
            // list (filled unsorted, sorted once) keeps the order chosen.
            event_reset();
            event_name("early");
            event_action("true");
            event_hour(3);
            event_minute(0);
            const owned<event> added = event_make();
            EXPECT_EQ(agent_add(added.get()), 1);
        })
        .then([&] { return shown().size() == 4; })
        .act([&] {
            by_next_after_add = shown();
            // Every row written as soon as it is shown, the new one too.
            for (const char* name : {"Off", "early", "nightly", "broken"})
                EXPECT_NE(cell(name, 1), "") << name;
        });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(by_name, (names{"broken", "nightly", "Off"}));
    EXPECT_TRUE(broken_marked);
    EXPECT_FALSE(nightly_marked);
    // "-" for the disabled event sorts before the times.
    EXPECT_EQ(by_next, (names{"Off", "nightly", "broken"}));
    EXPECT_EQ(selected_after_sort, "nightly");
    EXPECT_EQ(by_next_after_add, (names{"Off", "early", "nightly", "broken"}));
}

TEST_F(EventList, ColumnTexts) {
    ASSERT_EQ(agent_run_now("nightly"), 1);
    ASSERT_TRUE(wait_until([] { return ended("nightly"); }));
    std::vector<std::vector<std::string>> rows;
    ua_driver driver;
    driver.then([] { return shown().size() == 3 && cell("nightly", 2) == "ok"; }).act([&] {
        for (const char* name : {"broken", "nightly", "Off"})
            rows.push_back({cell(name, 1), cell(name, 2), cell(name, 3)});
    });
    EXPECT_TRUE(run(driver));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].substr(10), " 04:10");
    EXPECT_EQ(rows[0][1], "");  // never ran
    EXPECT_EQ(rows[0][2], "yes");
    EXPECT_EQ(rows[1][0].substr(10), " 03:00");
    EXPECT_EQ(rows[1][1], "ok");
    EXPECT_EQ(rows[2], (std::vector<std::string>{"-", "", "no"}));
}

// An event that runs after another's run has no next time: its cell says
// what it waits for; one that never runs still says "never".
TEST_F(EventList, AFollowersNextRunSaysWhatItWaitsFor) {
    event_reset();
    event_name("report");
    event_action("true");
    event_flow_row(EXTRA_AFTER, "nightly failed");
    const owned<event> follower{event_make()};
    ASSERT_EQ(agent_add(follower.get()), 1);
    event_reset();
    event_name("past");
    event_action("true");
    event_year(2020, 2020);
    const owned<event> past{event_make()};
    ASSERT_EQ(agent_add(past.get()), 1);
    std::string report, never;
    ua_driver driver;
    driver.then([] { return shown().size() == 5 && cell("report", 1) != ""; }).act([&] {
        report = cell("report", 1);
        never = cell("past", 1);
    });
    EXPECT_TRUE(run(driver));
    EXPECT_EQ(report, "after nightly fails");
    EXPECT_EQ(never, "never");
}

// Delete (the Del key) asks, naming the event; Undo (Ctrl+Z) adds it again
// as it was, so the database holds the same bytes as before the delete.
TEST_F(EventList, DeleteAsksAndUndoBringsBackTheSameBytes) {
    ASSERT_EQ(agent_disable("nightly"), 1);  // the database as the agent writes it
    ASSERT_EQ(agent_enable("nightly"), 1);
    const std::string before = read_text_file(db_path);
    ASSERT_NE(before.find("# ---"), std::string::npos);
    std::string after_delete, undo_enabled_before, undo_enabled_after;
    names listed_after_delete, listed_after_undo;
    std::string selected_after_undo;
    ua_driver driver;
    driver.then([] { return shown().size() == 3; })
        .act([&] {
            undo_enabled_before = action_for_keys("Ctrl+Z")->isEnabled() ? "yes" : "no";
            choose(main_client(), MAIN_LIST, "Off");
            action_for_keys("Del")->trigger();
        })
        .then([] { return shown().size() == 2; })
        .act([&] {
            listed_after_delete = shown();
            after_delete = read_text_file(db_path);
            action_for_keys("Ctrl+Z")->trigger();
        })
        .then([] { return shown().size() == 3; })
        .act([&] {
            listed_after_undo = shown();
            selected_after_undo = list()->currentItem() ? list()->currentItem()->text(0).toStdString() : "";
            undo_enabled_after = action_for_keys("Ctrl+Z")->isEnabled() ? "yes" : "no";
        });
    EXPECT_TRUE(run(driver));
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text, "Delete \"Off\"?");
    EXPECT_EQ(listed_after_delete, (names{"broken", "nightly"}));
    EXPECT_EQ(after_delete.find("\"Off\""), std::string::npos);
    EXPECT_EQ(listed_after_undo, (names{"broken", "nightly", "Off"}));
    EXPECT_EQ(selected_after_undo, "Off");
    EXPECT_EQ(read_text_file(db_path), before);  // disabled still, and in its place
    EXPECT_EQ(undo_enabled_before, "no");
    EXPECT_EQ(undo_enabled_after, "no");
}

// A deleted event keeps its runs: Undo brings it back with its last run,
// and so does an add under its name from the command line.
TEST_F(EventList, UndoOfADeleteBringsBackItsRuns) {
    ASSERT_EQ(agent_run_now("broken"), 1);
    auto last_run = [] {
        char text[200];
        win_query_dlg_item_text(main_client(), MAIN_LAST_RUN, 199, text);
        return std::string(text);
    };
    std::string after_undo, after_add;
    ua_driver driver;
    driver.then([] { return ended("broken") && shown().size() == 3; })
        .act([] {
            choose(main_client(), MAIN_LIST, "broken");
            action_for_keys("Del")->trigger();
        })
        .then([] { return shown().size() == 2; })
        .act([] { action_for_keys("Ctrl+Z")->trigger(); })
        .then([&] { return shown().size() == 3 && last_run().find("status 3") != std::string::npos; })
        .act([&] { after_undo = last_run(); });
    EXPECT_TRUE(run(driver)) << last_run();
    EXPECT_EQ(driver.boxes.size(), 1u);  // the delete's question
    EXPECT_NE(after_undo.find(", status 3, manual"), std::string::npos) << after_undo;

    const owned<event> kept{agent_get("broken")};
    ASSERT_EQ(agent_del("broken"), 1);
    ASSERT_EQ(agent_add(kept.get()), 1);
    event_status st{};
    bool unavailable = false;
    ASSERT_EQ(agent_status("broken", &st, &unavailable), 1);
    EXPECT_TRUE(st.has_last);
    EXPECT_EQ(st.last.result, RUN_STATUS);
}

// Enter on an event opens it titled with its name, Ctrl+N a new one; another
// client's add and delete show in the list without New List.
TEST_F(EventList, KeysOpenTheDialogAndTheListFollowsOtherClients) {
    std::string modify_title, new_title, shown_name;
    names after_add, after_delete;
    ua_driver driver;
    driver.then([] { return shown().size() == 3; })
        .act([] {
            choose(main_client(), MAIN_LIST, "broken");
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(list(), &enter);
        })
        .then(dialog_open)
        .act([&] {
            modify_title = pm_widget(event_dialog)->windowTitle().toStdString();
            shown_name = control<QLineEdit>(event_dialog, EV_NAME)->text().toStdString();
            press(event_dialog, EV_CANCEL);
        })
        .then([] { return !dialog_open(); })
        .act([] { action_for_keys("Ctrl+N")->trigger(); })
        .then(dialog_open)
        .act([&] {
            new_title = pm_widget(event_dialog)->windowTitle().toStdString();
            press(event_dialog, EV_CANCEL);
        })
        .then([] { return !dialog_open(); })
        .act([] {
            event_reset();
            event_name("from elsewhere");
            event_action("true");
            const owned<event> ev = event_make();
            EXPECT_EQ(agent_add(ev.get()), 1);
        })
        .then([] { return shown().size() == 4; })
        .act([&] {
            after_add = shown();
            EXPECT_EQ(agent_del("nightly"), 1);
        })
        .then([] { return shown().size() == 3; })
        .act([&] { after_delete = shown(); });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(modify_title, "Event \"broken\"");
    EXPECT_EQ(shown_name, "broken");
    EXPECT_EQ(new_title, "New event");
    EXPECT_EQ(after_add, (names{"broken", "from elsewhere", "nightly", "Off"}));
    EXPECT_EQ(after_delete, (names{"broken", "from elsewhere", "Off"}));
}

// The real command-line client in the home of the agent: its exit status.
int skedo(const agent_home& home, const std::vector<std::string>& arguments,
          const std::string& input = "/dev/null") {
    pid_t pid = spawn_in_home(home, SKEDO_BIN_DIR "/skedo", arguments, {}, input, "/dev/null", "/dev/null");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return exit_status_of(status);
}

std::string status_line() { return control<QLabel>(main_client(), MAIN_STATUS_LINE)->text().toStdString(); }

std::string selected() { return list()->currentItem() ? list()->currentItem()->text(0).toStdString() : ""; }

// With no New List and no polling, the list follows `skedo add`, `modify` and
// `delete` and a run's end through the long poll, keeping the selection; while
// the agent is away the status line says so, and the list follows it again
// once it is back.
TEST_F(EventList, FollowsTheCommandLineAndRunsThroughTheWatch) {
    const std::string added = home.root + "/added.db";
    write_text_file(added, "Event: \"added\"\nAction-type: Run\nAction-spec: \"true\"\nHour: 7\nMin: 0\n");
    const std::string changed = home.root + "/changed.db";
    write_text_file(
        changed, "Event: \"broken\"\nAction-type: Run\nAction-spec: \"sh -c 'exit 4'\"\nHour: 6\nMin: 30\n");
    names after_add, after_delete, after_return;
    std::string selected_after_add, selected_after_delete, next_after_modify, away_line, back_line;
    long long add_ms = -1;
    std::chrono::steady_clock::time_point sent;
    ua_driver driver(60000);
    driver.then([] { return shown().size() == 3; })
        .act([&] {
            choose(main_client(), MAIN_LIST, "broken");
            sent = std::chrono::steady_clock::now();
            EXPECT_EQ(skedo(home, {"add", added}), 0);
        })
        .then([] { return shown().size() == 4; })
        .act([&] {
            add_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
                    .count();
            after_add = shown();
            selected_after_add = selected();
            EXPECT_EQ(skedo(home, {"modify", "broken", changed}), 0);
        })
        .then([] { return cell("broken", 1).size() == 16 && cell("broken", 1).substr(10) == " 06:30"; })
        .act([&] {
            next_after_modify = cell("broken", 1);
            EXPECT_EQ(skedo(home, {"delete", "nightly"}), 0);
        })
        .then([] { return shown().size() == 3; })
        .act([&] {
            after_delete = shown();
            selected_after_delete = selected();
            EXPECT_EQ(skedo(home, {"run", "broken"}), 0);
        })
        // The run's end wakes the watch, and the status shows its result.
        .then([] { return cell("broken", 2) == "status 4"; })
        .act([&] { agent.stop(); })
        .then([] { return status_line().find("No contact") != std::string::npos; })
        .act([&] {
            away_line = status_line();
            write_text_file(db_path, DATABASE);  // the agent comes back with other events
            EXPECT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
        })
        .then([] {
            return status_line().find("No contact") == std::string::npos &&
                   row_of(main_client(), MAIN_LIST, "nightly") != nullptr;
        })
        .act([&] { after_return = shown(); });
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(after_add, (names{"added", "broken", "nightly", "Off"}));
    EXPECT_EQ(selected_after_add, "broken");
    EXPECT_EQ(after_delete, (names{"added", "broken", "Off"}));
    EXPECT_EQ(selected_after_delete, "broken");
    EXPECT_EQ(away_line.rfind("No contact with the background agent; trying again.", 0), 0u) << away_line;
    EXPECT_EQ(after_return, (names{"broken", "nightly", "Off"}));
    RecordProperty("add_shown_ms", std::to_string(add_ms));
}

// The tray's menu (made also where the desktop shows no tray) follows the
// command line too: its next run is an event added before the others, and
// again the earliest of those once it is deleted.
std::string tray_next_text() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w);
            menu && menu->parent() == nullptr && menu->actions().size() == 3)
            return menu->actions()[1]->text().toStdString();
    return "";
}

TEST_F(EventList, TheTraysNextRunFollowsTheCommandLine) {
    const std::string early = home.root + "/early.db";
    write_text_file(early, "Event: \"early\"\nAction-type: Run\nAction-spec: \"true\"\nHour: 1\nMin: 0\n");
    std::string before, after_add, after_delete;
    ua_driver driver(60000);
    driver.then([&] { return (before = tray_next_text()).rfind("Next: nightly, ", 0) == 0; })
        .act([&] {
            EXPECT_EQ(skedo(home, {"add", early}), 0);
        })
        .then([&] { return (after_add = tray_next_text()).rfind("Next: early, ", 0) == 0; })
        .act([&] {
            EXPECT_EQ(skedo(home, {"delete", "early"}), 0);
        })
        .then([&] { return (after_delete = tray_next_text()).rfind("Next: nightly, ", 0) == 0; })
        .act([] { pm_widget(main_window)->close(); });
    under_ua_frame([] { ua_tray_main(); });
    EXPECT_TRUE(driver.done() && !driver.timed_out) << before << " / " << after_add << " / " << after_delete;
    EXPECT_TRUE(driver.boxes.empty());
}

// "Start with the session" installs the autostart entry for the user and
// removes it again; the menu shows what is there.
TEST_F(EventList, StartWithTheSessionInstallsAndRemovesTheAutostartEntry) {
    const std::string settings_home = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (home.root + "/config").c_str(), 1);
    const std::string entry = home.root + "/config/autostart/skedoua-tray.desktop";
    std::string installed, removed;
    bool checked_on = false, checked_off = true;
    auto choice = [] {
        for (QAction* a : pm_widget(main_window)->findChildren<QAction*>())
            if (a->text() == "Start with the session") return a;
        return static_cast<QAction*>(nullptr);
    };
    ua_driver driver;
    driver.then([] { return win_is_window_visible(main_window); })
        .act([&] { choice()->trigger(); })
        .then([&] { return !read_text_file(entry).empty(); })
        .act([&] {
            installed = read_text_file(entry);
            checked_on = choice()->isChecked();
            choice()->trigger();
        })
        .then([&] { return read_text_file(entry).empty(); })
        .act([&] { checked_off = choice()->isChecked(); });
    EXPECT_TRUE(run(driver));
    setenv("XDG_CONFIG_HOME", settings_home.c_str(), 1);
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_NE(installed.find("\nExec=skedoua --tray\n"), std::string::npos) << installed;
    EXPECT_TRUE(checked_on);
    EXPECT_FALSE(checked_off);
}

// Help says where the manual pages and the README are and which agent the
// window speaks to; Quit (Ctrl+Q) in the File menu ends the program.
TEST_F(EventList, HelpTellsWhereThingsAreAndQuitEndsTheProgram) {
    ua_driver driver;
    driver.then([] { return win_is_window_visible(main_window); })
        .act([] { action_for_keys("F1")->trigger(); })
        .then([&] { return driver.boxes.size() == 1; })
        .act([] {
            for (QAction* a : pm_widget(main_window)->findChildren<QAction*>())
                if (a->text() == "About skedoua") a->trigger();
        })
        .then([&] { return driver.boxes.size() == 2; })
        .act([] { action_for_keys("Ctrl+Q")->trigger(); });
    under_ua_frame([] { ua_main(); });
    EXPECT_TRUE(driver.done() && !driver.timed_out);
    ASSERT_EQ(driver.boxes.size(), 2u);
    EXPECT_EQ(driver.boxes[0].title, "Manual pages");
    EXPECT_NE(driver.boxes[0].text.find("skedoua(1)"), std::string::npos) << driver.boxes[0].text;
    EXPECT_NE(driver.boxes[0].text.find("/share/doc/skedo/README.md"), std::string::npos);
    EXPECT_EQ(driver.boxes[1].title, "About skedoua");
    EXPECT_NE(driver.boxes[1].text.find("Agent's socket: " + home.socket_path() + "\n"), std::string::npos)
        << driver.boxes[1].text;
    EXPECT_NE(driver.boxes[1].text.find(db_path), std::string::npos) << driver.boxes[1].text;
}

std::string text_of(int16_t id) {
    char text[300];
    win_query_dlg_item_text(main_client(), id, 299, text);
    return text;
}

// Made larger, the window gives the room to the list, the panel keeps to the
// right edge and the status line to the bottom; the bar between list and
// panel moves the split; size and split are there again at the next start.
// A name the column cuts shows whole in its tool tip; the panel says what
// the event runs, when in words, and where.
TEST_F(EventList, TheWindowGrowsAndKeepsItsSizeAndSplitAndThePanelSaysEverything) {
    event_reset();
    event_name("payday-report (weekdays, with the summary for the whole team)");
    event_action("/usr/bin/report --all");
    event_directory("/tmp");
    event_zone("Europe/Paris");
    event_hour(3);
    event_minute(0);
    const owned<event> long_one = event_make();
    ASSERT_EQ(agent_add(long_one.get()), 1);
    const std::string long_name = event_name_of(long_one.get());
    QWidget* panel = nullptr;
    auto widget_of = [](int16_t id) { return pm_widget(win_window_from_id(main_client(), id)); };
    QRect list_before, list_grown, panel_before, panel_grown, panel_split, status_grown;
    QSize client_before, client_grown;
    std::string tip, command, schedule, where;
    ua_driver driver;
    driver.then([] { return shown().size() == 4; })
        .act([&] {
            list_before = widget_of(MAIN_LIST)->geometry();
            panel_before = widget_of(MAIN_PANEL)->geometry();
            client_before = pm_widget(main_client())->size();
            pm_widget(main_window)->resize(1200, 650);
            list()->header()->resizeSection(1, 250);  // as the user drags the title's edge
        })
        .act([&] {
            client_grown = pm_widget(main_client())->size();
            list_grown = widget_of(MAIN_LIST)->geometry();
            panel = widget_of(MAIN_PANEL);
            panel_grown = panel->geometry();
            status_grown = widget_of(MAIN_STATUS_LINE)->geometry();
            QWidget* bar = nullptr;
            for (window_handle h = pm_next_child(main_client(), 0); h != HWND_NONE;
                 h = pm_next_child(main_client(), h))
                if (pm_window(h)->kind->name == WC_SPLITBAR) bar = pm_widget(h);
            ASSERT_NE(bar, nullptr);
            const QPointF at(2, 20), global = bar->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &press);
            QMouseEvent move(QEvent::MouseMove, at - QPointF(100, 0), global - QPointF(100, 0), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &move);
            panel_split = panel->geometry();
            choose(main_client(), MAIN_LIST, long_name);
            tip = row_of(main_client(), MAIN_LIST, long_name)->toolTip(0).toStdString();
        })
        .then([&] { return !text_of(MAIN_SCHEDULE).empty(); })
        .act([&] {
            command = text_of(MAIN_COMMAND);
            schedule = text_of(MAIN_SCHEDULE);
            where = text_of(MAIN_WHERE);
        });
    EXPECT_TRUE(run(driver));
    EXPECT_EQ(list_grown.height() - list_before.height(), client_grown.height() - client_before.height())
        << "the list grows by what the window grows";
    EXPECT_EQ(list_grown.width() - list_before.width(), client_grown.width() - client_before.width());
    EXPECT_EQ(client_grown.width() - panel_grown.right(), client_before.width() - panel_before.right())
        << "the panel keeps to the right edge";
    EXPECT_GT(status_grown.top(), client_grown.height() - 30) << "the status line keeps to the bottom";
    EXPECT_EQ(panel_split.width(), panel_grown.width() + 100);
    EXPECT_EQ(tip, long_name);
    EXPECT_EQ(command, "Runs: /usr/bin/report --all");
    EXPECT_EQ(where, "In /tmp, zone Europe/Paris");
    EXPECT_EQ(schedule.rfind("at 03:00", 0), 0u) << schedule;

    QSize size_again;
    int panel_width_again = 0, column_again = 0;
    ua_driver again;
    // The first run's long poll still waits on its lane: a change ends it.
    ASSERT_EQ(agent_disable("nightly"), 1);
    ASSERT_EQ(agent_enable("nightly"), 1);
    size_t seen_rows = 0;
    again.then([&] { return win_is_window_visible(main_window) && (seen_rows = shown().size()) == 4; })
        .act([&] {
            size_again = pm_widget(main_window)->size();
            panel_width_again = widget_of(MAIN_PANEL)->width();
            column_again = list()->header()->sectionSize(1);
        });
    EXPECT_TRUE(run(again)) << seen_rows;
    EXPECT_EQ(size_again, QSize(1200, 650));
    EXPECT_EQ(panel_width_again, panel_split.width());
    EXPECT_EQ(column_again, 250) << "the width the user gave the column";
}

}  // namespace
