// The whole program (ua_main with its message loop) on the offscreen platform
// against a real agent, driven through its real buttons: the list at start and
// on New List, Create, Cancel, Modify, Delete, and the warnings of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/agent_client.h"
#include "common/alloc.h"
#include "protocol/message.h"
#include "support/agent_process.h"
#include "ua_harness.h"

namespace {

using names = std::vector<std::string>;

// Another client's request, sent while the program runs.
void other_client_adds(const agent_home& home, const char* name) {
    event_reset();
    event_name(name);
    event_action("true");
    const owned<event> ev = event_make();
    unsigned char request[MESSAGE_SIZE];
    int length = request_add(request, ev.get());
    agent_request(home, bytes(request, request + length));
}

void other_client_deletes(const agent_home& home, const char* name) {
    agent_request(home, agent_name_message(RQ_DEL, name));
}

names listed_by_agent() {
    names out;
    std::string current;
    while (const owned<event> ev{agent_getnext(current.c_str())})
        out.push_back(current = event_name_of(ev.get()));
    return out;
}

// Takes the names from the list control, so it reflects the last time the program filled the list,
// not what the agent holds now.
names shown() { return items(main_client(), MAIN_LIST); }

// Fixture for a whole-program run: a test queues its steps on a driver, run() plays them inside
// ua_main, and the expectations are checked after the loop has ended.
class MainWindow : public ::testing::Test {
  protected:
    // Declared first because env and agent are both built from it; members are destroyed in
    // reverse, so the home outlives them.
    agent_home home;
    home_env env{home};
    agent_process agent{home};

    // Only the window layer starts here. The agent is left to start_agent_with, so a test can also
    // run the program with no agent at all.
    void SetUp() override { start_windows(); }
    void start_agent_with(std::initializer_list<const char*> events) {
        ASSERT_TRUE(agent.start()) << agent.stderr_text();
        // The events are sent in the order given, before ua_main runs, so the program's first list
        // request already finds them.
        for (const char* name : events) other_client_adds(home, name);
    }
    // Runs the program until the driver's steps are done and then closes its
    // main window, as the user would; false when the steps did not finish.
    bool run(ua_driver& driver) {
        // Returns once the message loop has ended, so every step, the closing one included, must
        // be queued before this call.
        under_ua_frame([] { ua_main(); });
        return driver.done() && !driver.timed_out;
    }
};

// Queues the close as a further step, so it belongs after all the others: a step queued behind it
// would find the window closing.
ua_driver& close_main(ua_driver& d) {
    return d.act([] { pm_widget(main_window)->close(); });
}

bool dialog_open() { return win_is_window_visible(event_dialog); }

TEST_F(MainWindow, StartListsTheEventsInNameOrderAndNewListFetchesThemAgain) {
    start_agent_with({"beta", "Alpha", "gamma", "_first"});
    names at_start, after_new_list;
    ua_driver driver;
    // The list comes from a request off the window thread: wait for it.
    driver.then([] { return win_is_window_visible(main_window) && !shown().empty(); })
        .act([&] {
            at_start = shown();
            other_client_adds(home, "Delta");
            press(main_client(), MAIN_NEW_LIST);
        })
        .then([&] { return shown().size() == 5; })
        .act([&] { after_new_list = shown(); });
    close_main(driver);
    EXPECT_TRUE(run(driver));
    // The order ignores case and puts the underscore before letters. Plain byte order would put
    // "Alpha" (A is 65) ahead of "_first" (_ is 95); with letters compared as lower case, a is 97
    // and "_first" leads.
    EXPECT_EQ(at_start, (names{"_first", "Alpha", "beta", "gamma"}));
    EXPECT_EQ(after_new_list, (names{"_first", "Alpha", "beta", "Delta", "gamma"}));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(pm_widget(main_window), nullptr);  // the window is gone once the loop ends
}

// Create, fill every kind of control, Done: the agent holds exactly the event
// the dialog builds, and the list shows it.
TEST_F(MainWindow, CreateAddsTheEventBuiltFromTheDialog) {
    start_agent_with({"other"});
    names after;
    ua_driver driver;
    driver.act([] { press(main_client(), MAIN_CREATE); })
        .then(dialog_open)
        .act([] {
            type(event_dialog, EV_NAME, "Nightly");
            type(event_dialog, EV_ACTION_TYPE, "run");
            type(event_dialog, EV_ACTION, "backup.sh --all \"my files\"");
            type(event_dialog, EV_YEAR_ENTRY, "2031");
            press(event_dialog, EV_YEAR_ADD);
        })
        .then([] { return items(event_dialog, EV_YEAR_LIST).size() == 1; })
        .act([] {
            type(event_dialog, EV_YEAR_ENTRY, "2030");
            press(event_dialog, EV_YEAR_ADD);
        })
        .then([] { return items(event_dialog, EV_YEAR_LIST).size() == 2; })
        .act([] {
            tick(event_dialog, EV_MONTH_FIRST + 2);
            press(event_dialog, EV_WEEK);
        })
        .then([] { return !win_is_window_enabled(win_window_from_id(event_dialog, EV_MDAY_FIRST)); })
        .act([] {
            tick(event_dialog, EV_WDAY_FIRST);
            tick(event_dialog, EV_HOUR_FIRST + 2);
            tick(event_dialog, EV_HOUR_FIRST + 23);
            tick(event_dialog, EV_MINUTE_FIRST + 5);
            press(event_dialog, EV_DONE);
        })
        .then([] { return !dialog_open(); })
        .act([&] { after = shown(); });
    close_main(driver);
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(after, (names{"Nightly", "other"}));

    const owned<event> ev{agent_get("Nightly")};
    ASSERT_NE(ev.get(), nullptr);
    EXPECT_STREQ(event_name_of(ev.get()), "Nightly");
    EXPECT_EQ(ev->action_type, ACTION_RUN);
    EXPECT_STREQ(event_action_of(ev.get()), "backup.sh --all \"my files\"");
    EXPECT_EQ(ev->priority_class, -1);
    EXPECT_EQ(ev->priority_value, -1);
    ASSERT_EQ(ev->year_count, 1);  // 2030 and 2031 joined
    EXPECT_EQ(event_years_of(ev.get())[0].first, 2030);
    EXPECT_EQ(event_years_of(ev.get())[0].last, 2031);
    EXPECT_EQ(ev->months, 1u << 2);
    EXPECT_EQ(ev->day_kind, DAY_OF_WEEK);
    EXPECT_EQ(ev->days, 1u);
    EXPECT_EQ(ev->hours, (1u << 2) | (1u << 23));
    EXPECT_EQ(ev->minutes[0], 1u << 5);
    EXPECT_EQ(ev->minutes[1], 0u);
}

// Cancel sends nothing: the agent holds only what another client added
// meanwhile, which the list shows once the dialog has closed.
TEST_F(MainWindow, CancelChangesNothing) {
    start_agent_with({"alpha"});
    names after;
    ua_driver driver;
    driver.act([] { press(main_client(), MAIN_CREATE); })
        .then(dialog_open)
        .act([&] {
            type(event_dialog, EV_NAME, "never");
            type(event_dialog, EV_ACTION_TYPE, "Run");
            type(event_dialog, EV_ACTION, "true");
            other_client_adds(home, "beta");
            press(event_dialog, EV_CANCEL);
        })
        .then([] { return !dialog_open(); })
        // The list stood still while the dialog was open and follows the
        // other client's add once it closed.
        .then([] { return shown().size() == 2; })
        .act([&] { after = shown(); });
    close_main(driver);
    EXPECT_TRUE(run(driver));
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(after, (names{"alpha", "beta"}));
    EXPECT_EQ(listed_by_agent(), (names{"alpha", "beta"}));
}

TEST_F(MainWindow, ModifyRenamesTheSelectedEventAndDeleteRemovesIt) {
    start_agent_with({"alpha", "beta"});
    std::string shown_name;
    names after_modify, after_delete;
    ua_driver driver;
    driver
        .then([] { return shown().size() == 2; })  // the list arrives off the window thread
        .act([] {
            choose(main_client(), MAIN_LIST, "beta");
            press(main_client(), MAIN_MODIFY);
        })
        .then(dialog_open)
        .act([&] {
            shown_name = control<QLineEdit>(event_dialog, EV_NAME)->text().toStdString();
            type(event_dialog, EV_NAME, "Beta2");
            press(event_dialog, EV_DONE);
        })
        .then([] { return !dialog_open(); })
        .act([&] {
            after_modify = shown();
            choose(main_client(), MAIN_LIST, "alpha");
            press(main_client(), MAIN_DELETE);
        })
        .then([] { return shown().size() == 1; })
        .act([&] { after_delete = shown(); });
    close_main(driver);
    EXPECT_TRUE(run(driver));
    ASSERT_EQ(driver.boxes.size(), 1u);  // Delete asks, naming the event; the driver answers OK
    EXPECT_EQ(driver.boxes[0].title, "Delete event");
    EXPECT_EQ(driver.boxes[0].text, "Delete \"alpha\"?");
    EXPECT_EQ(shown_name, "beta");
    EXPECT_EQ(after_modify, (names{"alpha", "Beta2"}));
    EXPECT_EQ(after_delete, (names{"Beta2"}));
    EXPECT_EQ(listed_by_agent(), (names{"Beta2"}));
}

// Every warning is a box titled "Warning" and a line on standard error.
TEST_F(MainWindow, WarningsForWhatCannotBeDone) {
    start_agent_with({"alpha", "beta", "gone"});
    ua_driver driver;
    driver
        .act([] { press(main_client(), MAIN_MODIFY); })  // nothing selected
        .act([] { press(main_client(), MAIN_DELETE); })  // nothing selected
        .then([&] { return driver.boxes.size() == 2; })
        .act([] { press(main_client(), MAIN_CREATE); })
        .then(dialog_open)
        .act([] {
            type(event_dialog, EV_NAME, "ALPHA");
            type(event_dialog, EV_ACTION_TYPE, "Run");
            type(event_dialog, EV_ACTION, "true");
            tick(event_dialog, EV_HOUR_FIRST);  // not every minute: no question first
            press(event_dialog, EV_DONE);       // a name that exists
        })
        .then([&] { return driver.boxes.size() == 3; })
        .act([] { press(event_dialog, EV_CANCEL); })
        .then([] { return !dialog_open(); })
        .act([&] {
            other_client_deletes(home, "gone");
            choose(main_client(), MAIN_LIST, "gone");
            press(main_client(), MAIN_MODIFY);  // deleted meanwhile
        })
        .then([&] { return driver.boxes.size() == 5; })
        .act([] {
            choose(main_client(), MAIN_LIST, "beta");
            press(main_client(), MAIN_MODIFY);
        })
        .then(dialog_open)
        .act([] {
            type(event_dialog, EV_NAME, "alpha");  // onto another event's name
            press(event_dialog, EV_DONE);
        })
        .then([&] { return driver.boxes.size() == 6; })
        .act([] { press(event_dialog, EV_CANCEL); })
        .then([] { return !dialog_open(); });
    close_main(driver);
    testing::internal::CaptureStderr();
    bool finished = run(driver);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(finished);
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "No event selected."},
        {0, "No event selected."},
        {1, "Error 0: Event already exists."},
        {1, "Error 0: Event not found."},
        {0, "Can't get event \"gone\""},
        {1, "Error 0: Duplicate event name."},
    };
    ASSERT_EQ(driver.boxes.size(), expected.size());
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(driver.boxes[i].title, "Warning");
        EXPECT_EQ(driver.boxes[i].text, expected[i].second);
        std::string line = "skedo(" + std::to_string(expected[i].first) + "): " + expected[i].second + "\n";
        at = err.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " missing, in order, from:\n" << err;
    }
    EXPECT_EQ(listed_by_agent(), (names{"alpha", "beta"}));
}

// start_agent_with is never called here, so both the request at start and the one from New List
// fail, giving one box each.
TEST_F(MainWindow, WithoutAgentStartAndNewListWarnAndTheListStaysEmpty) {
    names at_start;
    ua_driver driver;
    driver.then([] { return win_is_window_visible(main_window); })
        .act([&] {
            at_start = shown();
            press(main_client(), MAIN_NEW_LIST);
        })
        .then([&] { return driver.boxes.size() == 2; });
    close_main(driver);
    testing::internal::CaptureStderr();
    bool finished = run(driver);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(at_start.empty());
    ASSERT_EQ(driver.boxes.size(), 2u);
    for (const shown_box& box : driver.boxes) {
        EXPECT_EQ(box.title, "Warning");
        EXPECT_EQ(box.text, "Can't contact background agent.");
    }
    const std::string line = "skedo(1): Can't contact background agent.\n";
    size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    // Starting one character past the first match keeps the search from finding that same line
    // again, so a second copy is required.
    EXPECT_NE(err.find(line, first + 1), std::string::npos) << err;
}

// An agent that stops and starts again is told on the status line only: the
// list stays, a New List meanwhile says on the status line that it could not
// reach the agent, and the list follows the agent again once it is back.
TEST_F(MainWindow, AnAgentAwayAndBackIsToldOnTheStatusLineOnly) {
    start_agent_with({"alpha", "beta"});
    names while_away;
    std::string said_away, said_on_new_list;
    auto status_line = [] {
        char text[300];
        win_query_dlg_item_text(main_client(), MAIN_STATUS_LINE, 299, text);
        return std::string(text);
    };
    ua_driver driver(60000);
    driver.then([] {
              return shown() == names{"alpha", "beta"};
          })
        .act([&] { agent.stop(); })
        .then([&] { return status_line().find("No contact") != std::string::npos; })
        .act([&] {
            said_away = status_line();
            press(main_client(), MAIN_NEW_LIST);
        })
        .then([&] { return status_line().find("Can't contact background agent.") != std::string::npos; })
        .act([&] {
            said_on_new_list = status_line();
            while_away = shown();
            ASSERT_TRUE(agent.start());
            other_client_adds(home, "gamma");
        })
        .then([] {
            return shown() == names{"alpha", "beta", "gamma"};
        })
        .then([&] { return status_line().find("contact") == std::string::npos; });
    close_main(driver);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run(driver)) << status_line();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver.boxes.empty()) << driver.boxes.front().text;
    EXPECT_EQ(said_away.rfind("No contact with the background agent; trying again.", 0), 0u) << said_away;
    EXPECT_EQ(said_on_new_list, "Can't contact background agent. Waiting for it to come back.");
    EXPECT_EQ(while_away, (names{"alpha", "beta"}));
}

}  // namespace
