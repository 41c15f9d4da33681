// The event dialog on real widgets: an event shown by the controls and stored
// again by Done through a real agent, what Done builds from the controls, the
// warnings for missing fields and for limits out of range, and the year list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <QCheckBox>
#include <QLabel>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "support/agent_process.h"
#include "ua/run_times.h"
#include "ua_harness.h"

namespace {

class EventDialog : public ::testing::Test {
  protected:
    agent_home home;
    home_env env{home};
    window_handle dialog = HWND_NONE;
    owned<event> edited;  // what edit_event points to
    // Shows `ev` (null: none) in the dialog opened next, as Modify does.
    void edit(owned<event> ev) {
        edited = std::move(ev);
        edit_event = edited.get();
    }

    void SetUp() override { start_windows(); }
    void TearDown() override {
        edit(nullptr);
        win_terminate();
    }

    // Opens the dialog as Create or Modify do, shown but not modal, so that
    // the test can act between messages.
    void open() {
        if (dialog != HWND_NONE) win_destroy_window(dialog);
        dialog = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, EVENT_WINPROC, 0, DLG_EVENT);
        owner_window = dialog;
        win_show_window(dialog, true);
    }
    bool dismissed() { return pm_window(dialog)->dismissed; }
    // Presses a button and lets the dialog handle it, under the program's
    // error frame: notes become warning boxes, answered by the driver.
    void press_and_handle(int16_t id) {
        press(dialog, id);
        under_ua_frame([] { pump(); });
    }
    // The ticked check boxes among the ids first to last.
    std::vector<int16_t> checked_between(int16_t first, int16_t last) {
        std::vector<int16_t> ids;
        for (int16_t id = first; id <= last; ++id)
            if (control<QAbstractButton>(dialog, id) && ticked(dialog, id)) ids.push_back(id);
        return ids;
    }
};

owned<event> stored(const char* name) {
    owned<event> ev{agent_get(name)};
    EXPECT_NE(ev.get(), nullptr) << name;
    return ev;
}

// Modify shows the event: years one by one, the week group for a week event,
// minute 7 in box "05" and 59 in "55"; Done without a change stores the event
// as it was: minutes 7 and 59, and the deadline and timeout, which the dialog
// does not show.
TEST_F(EventDialog, ShowsTheEventAndDoneStoresWhatTheControlsSay) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    event_reset();
    event_name("Backup");
    event_action("cp a b");
    event_priority(3, 255);
    event_year(1990, 1992);
    event_year(2001, 2001);
    event_month(0);
    event_month(6);
    event_wday(0);
    event_wday(4);
    event_hour(2);
    event_hour(14);
    event_minute(7);
    event_minute(30);
    event_minute(59);
    event_deadline(90);  // not shown by the dialog, kept by Done
    event_timeout(5);
    const owned<event> original = event_make();
    ASSERT_EQ(agent_add(original.get()), 1);

    edit(agent_get("backup"));
    ASSERT_NE(edit_event, nullptr);
    open();
    EXPECT_EQ(control<QLineEdit>(dialog, EV_NAME)->text(), "Backup");
    EXPECT_EQ(field_text(dialog, EV_ACTION_TYPE), "Run");
    EXPECT_EQ(field_text(dialog, EV_ACTION), "cp a b");
    EXPECT_EQ(field_text(dialog, EV_PRIO_CLASS), "time-critical");
    EXPECT_EQ(control<QLineEdit>(dialog, EV_PRIO_VALUE)->text(), "-1");  // 255 in 8 signed bits
    EXPECT_EQ(items(dialog, EV_YEAR_LIST), (std::vector<std::string>{"1990", "1991", "1992", "2001"}));
    EXPECT_EQ(checked_between(201, 212), (std::vector<int16_t>{201, 207}));
    EXPECT_FALSE(win_is_window_enabled(win_window_from_id(dialog, EV_MDAY_FIRST)));
    EXPECT_FALSE(control<QWidget>(dialog, EV_WDAY_GROUP)->isHidden());
    EXPECT_TRUE(control<QWidget>(dialog, EV_MDAY_GROUP)->isHidden());
    EXPECT_EQ(checked_between(401, 407), (std::vector<int16_t>{401, 405}));
    EXPECT_EQ(checked_between(501, 524), (std::vector<int16_t>{503, 515}));
    EXPECT_EQ(checked_between(601, 660), (std::vector<int16_t>{606, 631, 656}));

    ua_driver driver;
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_TRUE(dismissed());
    const owned<event> back{stored("Backup")};
    ASSERT_NE(back.get(), nullptr);
    ASSERT_EQ(back->year_count, 2);  // single years joined by the builder again
    EXPECT_EQ(event_years_of(back.get())[0].first, 1990);
    EXPECT_EQ(event_years_of(back.get())[0].last, 1992);
    EXPECT_EQ(event_years_of(back.get())[1].first, 2001);
    EXPECT_EQ(event_years_of(back.get())[1].last, 2001);
    EXPECT_EQ(back->months, 0x41u);
    EXPECT_EQ(back->day_kind, DAY_OF_WEEK);
    EXPECT_EQ(back->days, 0x11u);
    EXPECT_EQ(back->hours, (1u << 2) | (1u << 14));
    EXPECT_EQ(back->minutes[0], (1u << 7) | (1u << 30));  // 7 stays 7
    EXPECT_EQ(back->minutes[1], 1u << (59 - 32));         // 59 stays 59
    EXPECT_EQ(back->priority_class, 3);
    EXPECT_EQ(back->priority_value, -1);
    EXPECT_EQ(back->deadline, 90);
    EXPECT_EQ(back->timeout, 5);
}

// The days from the end and the n-th weekdays have no boxes: the dialog lists
// them, and Done without an edit stores the event byte for byte as it was.
TEST_F(EventDialog, ListsTheDayFormsWithoutBoxesAndKeepsThem) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    event_reset();
    event_name("Report");
    event_action("report");
    event_priority(-1, -1);
    event_mday(15);
    event_mday_from_end(0);
    event_mday_from_end(2);
    event_wday_nth(0, 1);
    event_wday_nth(4, NTH_LAST);
    event_hour(8);
    event_minute(30);
    const owned<event> original = event_make();
    ASSERT_EQ(agent_add(original.get()), 1);
    const std::string database = home.skedo_dir() + "/skedo.db";
    const std::string before = read_text_file(database);
    ASSERT_NE(before.find("Day-of: month 15 last last-2\nDay-of: week Mon#1 Fri#last\n"), std::string::npos);

    edit(agent_get("Report"));
    ASSERT_NE(edit_event, nullptr);
    open();
    EXPECT_EQ(control<QLabel>(dialog, EV_DAY_FORMS)->text(), "Also: last, last-2, Mon#1, Fri#last");
    EXPECT_EQ(control<QLabel>(dialog, EV_DAY_FORMS)->toolTip(),
              "Also: last, last-2, Mon#1, Fri#last");  // all of a long list
    EXPECT_EQ(checked_between(301, 331), (std::vector<int16_t>{315}));
    ua_driver driver;
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_TRUE(dismissed());
    EXPECT_EQ(read_text_file(database), before);

    // A new event has none, and the list is empty.
    edit(nullptr);
    open();
    EXPECT_EQ(control<QLabel>(dialog, EV_DAY_FORMS)->text(), "");
}

// What Done stores for the priority fields, the action type text and the day
// groups, each from a fresh Create dialog with a name, "Run" and an action.
TEST_F(EventDialog, DoneBuildsTheEventFromTheControls) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    struct apply_case {
        const char* what;
        std::function<void(window_handle)> fill;
        std::function<void(const event*)> check;
    };
    const apply_case cases[] = {
        {"empty priority fields store -1", [](window_handle) {},
         [](const event* e) {
             EXPECT_EQ(e->priority_class, -1);
             EXPECT_EQ(e->priority_value, -1);
         }},
        {"priority texts give their leading number",
         [](window_handle d) {
             type(d, EV_PRIO_CLASS, "-1");
             type(d, EV_PRIO_VALUE, "12abc");
         },
         [](const event* e) {
             EXPECT_EQ(e->priority_class, -1);
             EXPECT_EQ(e->priority_value, 12);
         }},
        {"a priority without a number is 0", [](window_handle d) { type(d, EV_PRIO_CLASS, "x"); },
         [](const event* e) { EXPECT_EQ(e->priority_class, 0); }},
        {"any action type text is Run", [](window_handle d) { type(d, EV_ACTION_TYPE, "???"); },
         [](const event* e) { EXPECT_EQ(e->action_type, ACTION_RUN); }},
        {"only the day group on show counts",
         [](window_handle d) {
             tick(d, EV_MDAY_FIRST + 14);
             press(d, EV_WEEK);
             pump();
             tick(d, EV_WDAY_FIRST);
             press(d, EV_DAY_OF_MONTH);
             pump();
         },
         [](const event* e) {
             EXPECT_EQ(e->day_kind, DAY_OF_MONTH);
             EXPECT_EQ(e->days, 1u << 14);
         }},
        {"week days, Monday to bit 0",
         [](window_handle d) {
             tick(d, EV_MDAY_FIRST);
             press(d, EV_WEEK);
             pump();
             tick(d, EV_WDAY_FIRST);
             tick(d, EV_WDAY_FIRST + 6);
         },
         [](const event* e) {
             EXPECT_EQ(e->day_kind, DAY_OF_WEEK);
             EXPECT_EQ(e->days, 0x41u);
         }},
        {"week mode with no day ticked is every day",
         [](window_handle d) {
             press(d, EV_WEEK);
             pump();
         },
         [](const event* e) {
             EXPECT_EQ(e->day_kind, DAY_OF_MONTH);
             EXPECT_EQ(e->days, 0u);
         }},
        {"limits left clear are none",
         [](window_handle d) {
             tick(d, EV_DEADLINE);
             type(d, EV_DEADLINE_MINUTES, "45");
             control<QAbstractButton>(d, EV_DEADLINE)->setChecked(false);
             pump();
         },
         [](const event* e) {
             EXPECT_EQ(e->deadline, LIMIT_NONE);
             EXPECT_EQ(e->timeout, LIMIT_NONE);
         }},
        {"limits take blanks around their minutes",
         [](window_handle d) {
             tick(d, EV_TIMEOUT);
             type(d, EV_TIMEOUT_MINUTES, " 45 ");
         },
         [](const event* e) {
             EXPECT_EQ(e->deadline, LIMIT_NONE);
             EXPECT_EQ(e->timeout, 45);
         }},
        {"minute boxes are their first minute",
         [](window_handle d) {
             tick(d, EV_MINUTE_FIRST);
             tick(d, EV_MINUTE_FIRST + 55);
         },
         [](const event* e) {
             EXPECT_EQ(e->minutes[0], 1u);
             EXPECT_EQ(e->minutes[1], 1u << 23);
         }},
    };
    ua_driver driver;
    int n = 0;
    for (const apply_case& c : cases) {
        std::string name = "case " + std::to_string(++n);
        open();
        type(dialog, EV_NAME, name.c_str());
        type(dialog, EV_ACTION_TYPE, "Run");
        type(dialog, EV_ACTION, "true");
        c.fill(dialog);
        press_and_handle(EV_DONE);
        EXPECT_TRUE(dismissed()) << c.what;
        if (const owned<event> e = stored(name.c_str())) {
            SCOPED_TRACE(c.what);
            c.check(e.get());
        }
    }
    EXPECT_TRUE(driver.warnings().empty());
}

// Name, action type and action string are required, tested in that order;
// each missing one is a warning box and a line on standard error, and the
// dialog stays open with what was typed.
TEST_F(EventDialog, MissingFieldsWarnInOrderAndKeepTheDialogOpen) {
    struct missing_case {
        const char* name;
        const char* action_type;
        const char* action;
        const char* warning;
    };
    const missing_case cases[] = {
        {"", "", "", "Event name is required."},        {"", "Run", "true", "Event name is required."},
        {"n", "", "", "Action Type is required."},      {"n", "", "true", "Action Type is required."},
        {"n", "Run", "", "Action string is required."},
    };
    ua_driver driver;
    for (const missing_case& c : cases) {
        open();
        type(dialog, EV_NAME, c.name);
        type(dialog, EV_ACTION_TYPE, c.action_type);
        type(dialog, EV_ACTION, c.action);
        driver.boxes.clear();
        testing::internal::CaptureStderr();
        press_and_handle(EV_DONE);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(driver.boxes.size(), 1u) << c.warning;
        EXPECT_EQ(driver.boxes[0].title, "Warning");
        EXPECT_EQ(driver.boxes[0].text, c.warning);
        EXPECT_NE(err.find(std::string("skedo(0): ") + c.warning + "\n"), std::string::npos) << err;
        EXPECT_FALSE(dismissed());
        EXPECT_EQ(control<QLineEdit>(dialog, EV_NAME)->text().toStdString(), c.name);
    }
}

// A new event starts from what a newcomer can take as it is: Run chosen,
// failures notified, no priority. One that runs every minute is asked
// about first: Cancel keeps the dialog and sends nothing, OK creates it as
// the defaults say. The priority's words are stored as the file's numbers.
TEST_F(EventDialog, ANewEventTakesTheDefaultsAndEveryMinuteIsAskedFirst) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    const std::string db = home.skedo_dir() + "/skedo.db";
    open();
    EXPECT_EQ(field_text(dialog, EV_ACTION_TYPE), "Run");
    EXPECT_EQ(field_text(dialog, EV_PRIO_CLASS), "");
    EXPECT_EQ(checked_between(EV_NOTIFY_FIRST, EV_NOTIFY_FIRST + 2),
              std::vector<int16_t>{int16_t(EV_NOTIFY_FIRST + NOTIFY_FAILURE)});
    type(dialog, EV_NAME, "often");
    type(dialog, EV_ACTION, "true");
    ua_driver driver;
    driver.cancel_questions = true;
    press_and_handle(EV_DONE);
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text, "This event runs every minute. Create it?");
    EXPECT_FALSE(dismissed());
    EXPECT_EQ(agent_getnext(""), nullptr);
    driver.cancel_questions = false;
    press_and_handle(EV_DONE);
    EXPECT_TRUE(dismissed());
    EXPECT_EQ(driver.warnings().size(), 0u);
    EXPECT_NE(read_text_file(db).find("Event: \"often\"\nPriority: -1 -1\nAction-type: Run\n"),
              std::string::npos)
        << read_text_file(db);
    EXPECT_EQ(read_text_file(db).find("Notify"), std::string::npos);

    const struct {
        const char* word;
        int16_t stored;
    } words[] = {{"normal", 2}, {"idle", 1}, {"time-critical", 3}, {"server", 0}, {"", -1}};
    for (const auto& w : words) {
        open();
        const std::string name = std::string("prio ") + w.word;
        type(dialog, EV_NAME, name.c_str());
        type(dialog, EV_ACTION, "true");
        type(dialog, EV_PRIO_CLASS, w.word);
        type(dialog, EV_PRIO_VALUE, "5");
        tick(dialog, EV_HOUR_FIRST + 3);
        driver.boxes.clear();
        press_and_handle(EV_DONE);
        EXPECT_TRUE(driver.boxes.empty()) << w.word;
        if (const owned<event> e = stored(name.c_str())) {
            EXPECT_EQ(e->priority_class, w.stored) << w.word;
            edit(event_copy(e.get()));
            open();  // shown again in words
            EXPECT_EQ(field_text(dialog, EV_PRIO_CLASS), w.word);
            edit(nullptr);
        }
    }
}

// An event too large for one message (many years, long texts) cannot be
// sent: Done warns, nothing reaches the agent, and the dialog stays open with
// all its contents, so that the user can shorten it.
TEST_F(EventDialog, EventTooLargeToSendWarnsAndKeepsTheDialog) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    open();
    const std::string name(99, 'n'), action = "/bin/true " + std::string(89, 'a');
    type(dialog, EV_NAME, name.c_str());
    type(dialog, EV_ACTION_TYPE, "Run");
    type(dialog, EV_ACTION, action.c_str());
    ua_driver driver;
    for (int year = 2100; year < 2300; year += 2) {  // a range each: none adjoins another
        type(dialog, EV_YEAR_ENTRY, std::to_string(year).c_str());
        press_and_handle(EV_YEAR_ADD);
    }
    const std::vector<std::string> years = items(dialog, EV_YEAR_LIST);
    ASSERT_EQ(years.size(), 100u);
    driver.boxes.clear();
    press_and_handle(EV_DONE);
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].title, "Warning");
    EXPECT_NE(driver.boxes[0].text.find("too large"), std::string::npos) << driver.boxes[0].text;
    EXPECT_FALSE(dismissed());
    EXPECT_EQ(control<QLineEdit>(dialog, EV_NAME)->text().toStdString(), name);
    EXPECT_EQ(field_text(dialog, EV_ACTION), action);
    EXPECT_EQ(items(dialog, EV_YEAR_LIST), years);
    EXPECT_EQ(agent_getnext(""), nullptr);
    // Shortened, the same event goes through.
    ASSERT_TRUE(choose(dialog, EV_YEAR_LIST, "2100"));
    for (int i = 0; i < 60; ++i) {
        control<QListWidget>(dialog, EV_YEAR_LIST)->setCurrentRow(0);
        press_and_handle(EV_YEAR_DEL);
    }
    driver.boxes.clear();
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.boxes.empty()) << driver.boxes[0].text;
    EXPECT_TRUE(dismissed());
}

// An action string of 4,000 bytes goes through Done and comes back whole in
// Modify; one past 4,096 bytes warns and keeps the dialog, never cut.
TEST_F(EventDialog, LongActionsGoThroughWholeOrAreRefused) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    ua_driver driver;
    const std::string too_long = "/bin/echo " + std::string(EVENT_TEXT_MOST - 9, 'a');
    const std::string action = "/bin/echo " + std::string(3990, 'a');
    open();
    type(dialog, EV_NAME, "long");
    type(dialog, EV_ACTION_TYPE, "Run");
    type(dialog, EV_ACTION, too_long.c_str());
    press_and_handle(EV_DONE);
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text, "Action string longer than 4096 bytes.");
    EXPECT_FALSE(dismissed());
    EXPECT_EQ(field_text(dialog, EV_ACTION), too_long);
    EXPECT_EQ(agent_getnext(""), nullptr);
    driver.boxes.clear();
    type(dialog, EV_ACTION, action.c_str());
    tick(dialog, EV_HOUR_FIRST);  // not every minute: no question first
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.boxes.empty()) << driver.boxes[0].text;
    EXPECT_TRUE(dismissed());
    edit(agent_get("long"));
    ASSERT_NE(edit_event, nullptr);
    EXPECT_EQ(event_action_of(edit_event), action);
    open();
    EXPECT_EQ(field_text(dialog, EV_ACTION), action);
}

// A 4,000-byte action pasted into the dialog (quotes, UTF-8, no-break
// spaces) is stored whole and comes back byte for byte after the agent
// restarts; a paste past 4,096 bytes is refused with Done's notice and
// leaves the field as it was.
TEST_F(EventDialog, PastedLongActionIsStoredWholeAcrossARestart) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    std::string action = "/bin/echo";
    while (action.size() < 3980)
        action +=
            " w\xC3\xB6rd \"two words\" a\xC2\xA0"
            "b";
    action += std::string(4000 - action.size(), 'z');
    ua_driver driver;
    open();
    type(dialog, EV_NAME, "long");
    tick(dialog, EV_HOUR_FIRST);  // not every minute: no question first
    paste(dialog, EV_ACTION, action);
    EXPECT_EQ(field_text(dialog, EV_ACTION), action);
    paste(dialog, EV_ACTION, std::string(97, 'y'));
    under_ua_frame([] { pump(); });
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text, "Action string longer than 4096 bytes.");
    EXPECT_EQ(field_text(dialog, EV_ACTION), action);
    driver.boxes.clear();
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.boxes.empty()) << driver.boxes[0].text;
    EXPECT_TRUE(dismissed());
    agent.stop();
    ASSERT_TRUE(agent.start());
    edit(agent_get("long"));
    ASSERT_NE(edit_event, nullptr);
    EXPECT_EQ(std::string(event_action_of(edit_event)), action);
    open();
    EXPECT_EQ(field_text(dialog, EV_ACTION), action);
}

// A name pasted past 99 bytes is refused with the notice and the field keeps
// its text, never cut; 99 bytes of three-byte letters go in whole, one more
// letter is refused, and the name is stored and read back whole.
TEST_F(EventDialog, NamePastNinetyNineBytesIsRefusedAndOneOfThemIsStoredWhole) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    std::string name;
    for (int i = 0; i < 33; ++i) name += "\xE2\x82\xAC";
    ua_driver driver;
    open();
    type(dialog, EV_NAME, "kept");
    paste(dialog, EV_NAME, "a backup of my photos from the last holiday" + std::string(77, '!'));
    under_ua_frame([] { pump(); });
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].title, "Warning");
    EXPECT_EQ(driver.boxes[0].text, "Event name longer than 99 bytes.");
    EXPECT_EQ(field_text(dialog, EV_NAME), "kept");
    select_text(dialog, EV_NAME, 0, 4);
    paste_here(dialog, EV_NAME, name);
    paste(dialog, EV_NAME, "\xC3\xA9");
    under_ua_frame([] { pump(); });
    EXPECT_EQ(driver.boxes.size(), 2u);
    EXPECT_EQ(field_text(dialog, EV_NAME), name);
    type(dialog, EV_ACTION, "true");
    tick(dialog, EV_HOUR_FIRST);  // not every minute: no question first
    driver.boxes.clear();
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.boxes.empty()) << driver.boxes[0].text;
    EXPECT_TRUE(dismissed());
    edit(stored(name.c_str()));
    ASSERT_NE(edit_event, nullptr);
    EXPECT_EQ(std::string(event_name_of(edit_event)), name);
    open();
    EXPECT_EQ(field_text(dialog, EV_NAME), name);
}

// No field of the dialog takes a paste it would have to cut: one longer than
// any field takes (and than Qt's own bound of 32,767 characters) is refused
// with a warning, and the field keeps its text. The other windows have no
// field a user types into.
TEST_F(EventDialog, EveryFieldRefusesAPasteTooLongForIt) {
    auto typed_into = [](const dialog_item& item) {
        const std::string_view kind = item.class_name;
        return kind == WC_ENTRYFIELD || kind == WC_COMBOBOX ||
               (kind == WC_MLE && !(item.style & MLS_READONLY));
    };
    for (const dialog_template* t : {&main_dialog, &history_dialog_template})
        for (int i = 0; i < t->count; ++i) EXPECT_FALSE(typed_into(t->items[i])) << t->id << " " << i;
    ua_driver driver;
    open();
    const std::string huge(40000, 'x');
    int fields = 0;
    for (int i = 0; i < event_dialog_template.count; ++i) {
        const dialog_item& item = event_dialog_template.items[i];
        if (!typed_into(item)) continue;
        ++fields;
        win_enable_window(win_window_from_id(dialog, item.id), true);  // the greyed ones too
        const std::string before = field_text(dialog, item.id);
        driver.boxes.clear();
        paste(dialog, item.id, huge);
        under_ua_frame([] { pump(); });
        const std::string after = field_text(dialog, item.id);
        EXPECT_TRUE(after == before) << item.id << " took " << after.size() << " bytes";
        ASSERT_EQ(driver.boxes.size(), 1u) << item.id;
        EXPECT_EQ(driver.boxes[0].title, "Warning") << item.id;
    }
    EXPECT_GT(fields, 10);  // the template was read
}

// Add takes the leading digits of a year (two digits or fewer are 20xx) and
// keeps the list sorted; a text not starting with a digit is refused; Del
// needs a selected year.
TEST_F(EventDialog, YearListAddsAndDeletesYears) {
    open();
    ua_driver driver;
    for (const char* text : {"2001", "90", "5", "1990x", " 1990", "abc", ""}) {
        type(dialog, EV_YEAR_ENTRY, text);
        press_and_handle(EV_YEAR_ADD);
        EXPECT_EQ(control<QLineEdit>(dialog, EV_YEAR_ENTRY)->text().toStdString(), text);
    }
    EXPECT_EQ(items(dialog, EV_YEAR_LIST), (std::vector<std::string>{"1990", "2001", "2005", "2090"}));
    ASSERT_EQ(driver.boxes.size(), 3u);
    for (const shown_box& box : driver.boxes) EXPECT_EQ(box.text, "Year must be entered.");

    driver.boxes.clear();
    press_and_handle(EV_YEAR_DEL);
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text, "No year selected.");
    ASSERT_TRUE(choose(dialog, EV_YEAR_LIST, "1990"));
    press_and_handle(EV_YEAR_DEL);
    EXPECT_EQ(items(dialog, EV_YEAR_LIST), (std::vector<std::string>{"2001", "2005", "2090"}));
}

// Modify and Done without an edit store the event as the agent had it, byte
// for byte in the database, for what the dialog cannot show: minutes between
// its boxes, a deadline and a timeout, days counted from the month's end and
// n-th weekdays, a week event without days, a priority beyond 127; and the
// long texts, which the fields that grow show whole.
TEST_F(EventDialog, ModifyAndDoneWithoutAnEditKeepTheDatabaseByteForByte) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    const std::vector<std::function<void()>> patterns = {
        [] { event_minute(7), event_minute(22), event_hour(3), event_deadline(90), event_timeout(5); },
        [] { event_mday_from_end(0), event_wday_nth(4, NTH_LAST), event_minute(12); },
        [] { event_minute(59), event_minute(1), event_priority(3, 255); },
        [] { event_set_days(DAY_OF_WEEK, 0), event_minute(33); },
        [] { event_year(1990, 1999), event_month(1), event_mday(30), event_minute(4); },
        [] {  // a crontab line of 4,000 bytes as import makes it, in a directory of 300
            static const std::string action = "/bin/sh -c \"" + std::string(3987, 'x') + "\"";
            static const std::string directory = "/srv/" + std::string(295, 'd');
            event_action(action.c_str()), event_directory(directory.c_str()), event_minute(5);
        },
    };
    const std::string db = home.skedo_dir() + "/skedo.db";
    ua_driver driver;
    int n = 0;
    for (const auto& pattern : patterns) {
        std::string name = "kept " + std::to_string(++n);
        event_reset();
        event_name(name.c_str());
        event_action("true");
        pattern();
        const owned<event> ev = event_make();
        ASSERT_EQ(agent_add(ev.get()), 1);
        std::string before = read_text_file(db);
        edit(agent_get(name.c_str()));
        ASSERT_NE(edit_event, nullptr);
        open();
        press_and_handle(EV_DONE);
        EXPECT_TRUE(dismissed()) << name;
        EXPECT_EQ(read_text_file(db), before) << name;
        edit(nullptr);
    }
    EXPECT_TRUE(driver.boxes.empty());
}

// A changed minute box changes only its own five minutes: the others keep
// their minutes off the grid, and the dialog lists those it keeps.
TEST_F(EventDialog, ChangedMinuteBoxesChangeOnlyTheirOwnMinutes) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    event_reset();
    event_name("offgrid");
    event_action("true");
    for (int m : {7, 22, 24, 41}) event_minute(m);
    const owned<event> ev = event_make();
    ASSERT_EQ(agent_add(ev.get()), 1);
    edit(agent_get("offgrid"));
    open();
    auto kept = [this] { return control<QLabel>(dialog, EV_KEPT_MINUTES)->text().toStdString(); };
    EXPECT_EQ(kept(), "Kept between the boxes: minutes 07, 22, 24, 41");
    control<QAbstractButton>(dialog, EV_MINUTE_FIRST + 20)->setChecked(false);  // 22 and 24 go
    tick(dialog, EV_MINUTE_FIRST + 30);                                         // 30 comes
    pump();
    EXPECT_EQ(kept(), "Kept between the boxes: minutes 07, 41");
    ua_driver driver;
    press_and_handle(EV_DONE);
    const owned<event> back{stored("offgrid")};
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->minutes[0], (1u << 7) | (1u << 30));
    EXPECT_EQ(back->minutes[1], 1u << (41 - 32));
}

// What `skedo next NAME` prints: its lines.
std::vector<std::string> skedo_next(const agent_home& home, const std::string& name) {
    std::string out = home.root + "/next.out";
    pid_t pid =
        spawn_in_home(home, SKEDO_BIN_DIR "/skedo", {"next", name}, {}, "/dev/null", out, "/dev/null");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return {};
    std::vector<std::string> lines;
    std::istringstream text(read_text_file(out));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> preview(window_handle dialog) {
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        std::string text = control<QLabel>(dialog, int16_t(EV_PREVIEW_FIRST + i))->text().toStdString();
        if (!text.empty()) lines.push_back(text);
    }
    return lines;
}

// The preview of Modify shows what `skedo next` says of the stored event, for
// a table of patterns; it warns when every set is empty.
TEST_F(EventDialog, PreviewAgreesWithSkedoNext) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    struct preview_case {
        const char* name;
        std::function<void()> pattern;
        const char* warning;
    };
    const preview_case cases[] = {
        {"every minute", [] {}, "Runs every minute: no year, month, day, hour or minute is chosen."},
        {"off the grid", [] { event_minute(7), event_minute(22), event_hour(3); }, ""},
        {"week days", [] { event_wday(0), event_wday(4), event_hour(2), event_minute(30); }, ""},
        {"leap day", [] { event_month(1), event_mday(29), event_hour(12); }, ""},
        {"the 30th of February", [] { event_month(1), event_mday(30); },
         "No minute from now on matches the pattern."},
        {"a year gone", [] { event_year(2001, 2001); }, "No minute from now on matches the pattern."},
    };
    for (const preview_case& c : cases) {
        event_reset();
        event_name(c.name);
        event_action("true");
        c.pattern();
        const owned<event> ev = event_make();
        ASSERT_EQ(agent_add(ev.get()), 1);
        edit(agent_get(c.name));
        ASSERT_NE(edit_event, nullptr);
        // Both count from the current minute: try again when it turned meanwhile.
        std::vector<std::string> shown, printed;
        for (int attempt = 0; attempt < 3; ++attempt) {
            int64_t minute = svc_time_now() / 60;
            open();
            shown = preview(dialog);
            printed = skedo_next(home, c.name);
            if (svc_time_now() / 60 == minute) break;
        }
        EXPECT_EQ(shown, printed) << c.name;
        EXPECT_EQ(control<QLabel>(dialog, EV_PREVIEW_WARNING)->text().toStdString(), c.warning) << c.name;
        edit(nullptr);
    }
}

// Every tick of a box and every year added changes the preview at once.
TEST_F(EventDialog, PreviewFollowsEveryTick) {
    open();
    auto expected = [](const std::function<void()>& pattern) {
        event_reset();
        pattern();
        const owned<event> ev = event_make();
        std::vector<std::string> lines;
        for (time_value t : next_run_times(ev.get(), svc_time_now(), 5)) lines.push_back(run_time_text(t));
        return lines;
    };
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> steps = {
        {[this] { tick(dialog, EV_HOUR_FIRST + 4); }, [] { event_hour(4); }},
        {[this] { tick(dialog, EV_MINUTE_FIRST + 15); }, [] { event_hour(4), event_minute(15); }},
        {[this] { tick(dialog, EV_MONTH_FIRST + 5); },
         [] { event_hour(4), event_minute(15), event_month(5); }},
        {[this] {
             type(dialog, EV_YEAR_ENTRY, "40");
             press(dialog, EV_YEAR_ADD);
         },
         [] { event_hour(4), event_minute(15), event_month(5), event_year(2040, 2040); }},
    };
    for (const auto& [act, pattern] : steps) {
        act();
        pump();
        EXPECT_EQ(preview(dialog), expected(pattern));
    }
    EXPECT_EQ(preview(dialog).front().substr(0, 15), "Fri 2040-06-01 ");
}

// Create sets both limits, Modify shows them, changes one and clears the
// other, and a second Modify clears the last: the agent stores what the
// boxes say, and an entry is greyed while its box is clear.
TEST_F(EventDialog, LimitsAreSetChangedAndCleared) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    const std::string db = home.skedo_dir() + "/skedo.db";
    auto greyed = [this](int16_t id) { return !win_is_window_enabled(win_window_from_id(dialog, id)); };
    auto limits_text = [this] { return control<QLabel>(dialog, EV_LIMITS_TEXT)->text().toStdString(); };
    ua_driver driver;

    open();
    EXPECT_FALSE(ticked(dialog, EV_DEADLINE));
    EXPECT_FALSE(ticked(dialog, EV_TIMEOUT));
    EXPECT_TRUE(greyed(EV_DEADLINE_MINUTES));
    EXPECT_TRUE(greyed(EV_TIMEOUT_MINUTES));
    EXPECT_EQ(limits_text(), "");
    type(dialog, EV_NAME, "Limited");
    type(dialog, EV_ACTION_TYPE, "Run");
    type(dialog, EV_ACTION, "true");
    tick(dialog, EV_DEADLINE);
    tick(dialog, EV_TIMEOUT);
    type(dialog, EV_DEADLINE_MINUTES, "0");
    type(dialog, EV_TIMEOUT_MINUTES, "1");
    pump();
    EXPECT_FALSE(greyed(EV_DEADLINE_MINUTES));
    EXPECT_FALSE(greyed(EV_TIMEOUT_MINUTES));
    EXPECT_EQ(limits_text(), "Runs only in its own minute, else skipped.\nStopped after 1 minute.");
    press_and_handle(EV_DONE);
    EXPECT_TRUE(dismissed());
    owned<event> back = stored("Limited");
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->deadline, 0);
    EXPECT_EQ(back->timeout, 1);

    edit(agent_get("Limited"));
    ASSERT_NE(edit_event, nullptr);
    open();
    EXPECT_TRUE(ticked(dialog, EV_DEADLINE));
    EXPECT_TRUE(ticked(dialog, EV_TIMEOUT));
    EXPECT_EQ(control<QLineEdit>(dialog, EV_DEADLINE_MINUTES)->text(), "0");
    EXPECT_EQ(control<QLineEdit>(dialog, EV_TIMEOUT_MINUTES)->text(), "1");
    EXPECT_FALSE(greyed(EV_DEADLINE_MINUTES));
    type(dialog, EV_DEADLINE_MINUTES, "527040");
    control<QAbstractButton>(dialog, EV_TIMEOUT)->setChecked(false);
    pump();
    EXPECT_TRUE(greyed(EV_TIMEOUT_MINUTES));
    EXPECT_EQ(limits_text(), "Runs up to 527040 minutes late, else skipped.");
    press_and_handle(EV_DONE);
    EXPECT_TRUE(dismissed());
    back = stored("Limited");
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->deadline, LIMIT_MOST);
    EXPECT_EQ(back->timeout, LIMIT_NONE);
    EXPECT_NE(read_text_file(db).find("Deadline: 527040\n"), std::string::npos);
    EXPECT_EQ(read_text_file(db).find("Timeout"), std::string::npos);

    edit(agent_get("Limited"));
    ASSERT_NE(edit_event, nullptr);
    open();
    EXPECT_TRUE(greyed(EV_TIMEOUT_MINUTES));
    control<QAbstractButton>(dialog, EV_DEADLINE)->setChecked(false);
    press_and_handle(EV_DONE);
    EXPECT_TRUE(dismissed());
    EXPECT_EQ(read_text_file(db).find("Deadline"), std::string::npos);
    EXPECT_TRUE(driver.warnings().empty());
}

// A ticked limit whose minutes are out of range or no number is one warning;
// the dialog stays open with what was typed and nothing reaches the agent.
// Cleared, the same box lets Done through.
TEST_F(EventDialog, LimitOutOfRangeOrNoNumberWarnsAndKeepsTheDialog) {
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    const char* deadline = "Deadline must be 0 to 527040 minutes.";
    const char* timeout = "Timeout must be 1 to 527040 minutes.";
    const struct {
        int16_t box, entry;
        const char* text;
        const char* warning;
    } cases[] = {
        {EV_DEADLINE, EV_DEADLINE_MINUTES, "-1", deadline},
        {EV_DEADLINE, EV_DEADLINE_MINUTES, "527041", deadline},
        {EV_DEADLINE, EV_DEADLINE_MINUTES, "99999999999999999999", deadline},
        {EV_DEADLINE, EV_DEADLINE_MINUTES, "", deadline},
        {EV_DEADLINE, EV_DEADLINE_MINUTES, "ten", deadline},
        {EV_DEADLINE, EV_DEADLINE_MINUTES, "10 min", deadline},
        {EV_TIMEOUT, EV_TIMEOUT_MINUTES, "0", timeout},
        {EV_TIMEOUT, EV_TIMEOUT_MINUTES, "527041", timeout},
        {EV_TIMEOUT, EV_TIMEOUT_MINUTES, "1.5", timeout},
    };
    ua_driver driver;
    for (const auto& c : cases) {
        open();
        type(dialog, EV_NAME, "refused");
        type(dialog, EV_ACTION_TYPE, "Run");
        type(dialog, EV_ACTION, "true");
        tick(dialog, c.box);
        type(dialog, c.entry, c.text);
        pump();
        driver.boxes.clear();
        testing::internal::CaptureStderr();
        press_and_handle(EV_DONE);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(driver.boxes.size(), 1u) << c.text;
        EXPECT_EQ(driver.boxes[0].title, "Warning");
        EXPECT_EQ(driver.boxes[0].text, c.warning) << c.text;
        EXPECT_NE(err.find(std::string("): ") + c.warning + "\n"), std::string::npos) << err;
        EXPECT_FALSE(dismissed()) << c.text;
        EXPECT_TRUE(ticked(dialog, c.box));
        EXPECT_EQ(control<QLineEdit>(dialog, c.entry)->text().toStdString(), c.text);
        EXPECT_EQ(control<QLineEdit>(dialog, EV_NAME)->text(), "refused");
    }
    EXPECT_EQ(agent_getnext(""), nullptr);
    control<QAbstractButton>(dialog, EV_TIMEOUT)->setChecked(false);
    driver.boxes.clear();
    press_and_handle(EV_DONE);
    EXPECT_TRUE(driver.warnings().empty());
    EXPECT_TRUE(dismissed());
    const owned<event> back{stored("refused")};
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->timeout, LIMIT_NONE);
}

}  // namespace
