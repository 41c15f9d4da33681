// The event dialog's Advanced section on real widgets and a real agent: each
// row set by its control and stored, shown again by Modify, kept byte for byte
// by Modify and Done without an edit, changed alone when its control changes;
// the preview following the zone, skipped days and the pause; and a warning
// for each value the rows cannot take.
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "event/world_text.h"
#include "support/agent_process.h"
#include "ua/event_dialog_world.h"
#include "ua/run_times.h"
#include "ua_harness.h"

namespace {

// Fills the event dialog through its widgets, presses Done, and reads the database file back as
// bytes, so each check covers the path from control to agent to disk. The fixture gives each test
// its own home and agent, and `open` replaces the dialog, either empty or showing an event fetched
// from the agent. Typing and ticking must be followed by `pump` before a label or the preview is
// read. A `ua_driver` on the test's stack records the message boxes, which tells a silent Done
// from a refused one.
class EventDialogWorld : public ::testing::Test {
  protected:
    // Declaration order matters: `env` and `agent` are built from `home`, and members are
    // destroyed in reverse, so the home outlives both.
    agent_home home;
    home_env env{home};
    agent_process agent{home};
    window_handle dialog = HWND_NONE;
    std::string db;
    owned<event> edited;  // what edit_event points to
    // Shows `ev` (null: none) in the dialog opened next, as Modify does.
    void edit(owned<event> ev) {
        // `edit_event` is a raw global pointer, so it is set again right after `edited` takes the
        // new event; nothing may read it between the two steps.
        edited = std::move(ev);
        edit_event = edited.get();
    }

    void SetUp() override {
        start_windows();
        ASSERT_TRUE(agent.start());
        db = home.skedo_dir() + "/skedo.db";
    }
    void TearDown() override {
        // Clears the global before the fixture's members go, so that no pointer into this test's
        // event is left for the next one.
        edit(nullptr);
        win_terminate();
    }
    void open(const char* name = nullptr) {
        if (dialog != HWND_NONE) win_destroy_window(dialog);
        // The event is chosen before the dialog is loaded. It is fetched anew from the agent, so
        // the fields show what was stored and not what was typed earlier.
        edit(name != nullptr ? agent_get(name) : nullptr);
        dialog = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, EVENT_WINPROC, 0, DLG_EVENT);
        owner_window = dialog;
        win_show_window(dialog, true);
        pump();
    }
    // A new event's dialog with its name and the action "true" typed in.
    void open_new(const char* name) {
        open();
        type(dialog, EV_NAME, name);
        type(dialog, EV_ACTION_TYPE, "Run");
        type(dialog, EV_ACTION, "true");
    }
    void done() {
        press(dialog, EV_DONE);
        // Handles what the press left queued, so callers may look at `dismissed()`, the boxes and
        // the file as soon as this returns.
        under_ua_frame([] { pump(); });
    }
    // Can still be asked after Done, because the window handle stays in use until the next `open`
    // or the end of the test.
    bool dismissed() { return pm_window(dialog)->dismissed; }
    void type_lines(int16_t id, const char* text) {
        control<QPlainTextEdit>(dialog, id)->setPlainText(QString::fromUtf8(text));
    }
    std::string text_of(int16_t id) { return field_text(dialog, id); }
    std::string world_text() { return control<QLabel>(dialog, EV_WORLD_TEXT)->text().toStdString(); }
    std::vector<std::string> preview() {
        std::vector<std::string> lines;
        // The five preview labels have consecutive ids; the count matches the five times the
        // preview test asks of `next_run_times`.
        for (int i = 0; i < 5; ++i)
            lines.push_back(control<QLabel>(dialog, int16_t(EV_PREVIEW_FIRST + i))->text().toStdString());
        return lines;
    }
};

// The rows in the order and form in which they are stored, which is not quite how the test types
// them: the skip days are ascending here and the empty environment line is gone.
const char* const ROWS =
    "Directory: \"~/src\"\n"
    "Environment: \"LANG=C\"\n"
    "Environment: \"-MAKEFLAGS\"\n"
    "Retry: 3 5\n"
    "Zone: \"America/New_York\"\n"
    "Skip: 2031-12-24 2031-12-25\n"
    "Skip-once: 2031-01-06 08:00\n"
    "Paused-until: 2031-01-02 08:00\n"
    "Notify: never\n";

TEST_F(EventDialogWorld, EachRowIsSetShownKeptAndChangedAlone) {
    ua_driver driver;
    open_new("w");
    tick(dialog, EV_HOUR_FIRST + 8);
    tick(dialog, EV_MINUTE_FIRST);
    type(dialog, EV_DIRECTORY, "~/src");
    // The empty line in the middle and the newline at the end make no rows, so the summary below
    // counts 2.
    type_lines(EV_ENVIRONMENT, "LANG=C\n\n-MAKEFLAGS\n");
    tick(dialog, EV_RETRY);
    type(dialog, EV_RETRY_COUNT, "3");
    type(dialog, EV_RETRY_MINUTES, "5");
    type(dialog, EV_ZONE, "America/New_York");
    // Typed latest day first, to show that the stored row is sorted.
    type(dialog, EV_SKIP, "2031-12-25 2031-12-24");
    type(dialog, EV_SKIP_ONCE, "2031-01-06 08:00");
    type(dialog, EV_PAUSED_UNTIL, "2031-01-02 08:00");
    tick(dialog, EV_NOTIFY_FIRST + NOTIFY_ALWAYS);
    pump();
    tick(dialog, EV_NOTIFY_FIRST + NOTIFY_NEVER);  // the boxes take one at a time
    pump();
    EXPECT_FALSE(ticked(dialog, EV_NOTIFY_FIRST + NOTIFY_ALWAYS));
    EXPECT_EQ(world_text(),
              "Starts in ~/src, 2 environment rows. Retries 3 times, 5 min apart. Times of America/New_York, "
              "shown here on this clock. Never notifies.");
    done();
    ASSERT_TRUE(dismissed());
    const std::string stored = read_text_file(db);
    // Starting the search at the minute row also proves that the nine rows follow the schedule
    // directly, in this order with nothing between them.
    EXPECT_NE(stored.find(std::string("Min: 0\n") + ROWS), std::string::npos) << stored;

    // Modify shows every row; Done without an edit keeps the file as it was.
    open("w");
    EXPECT_EQ(text_of(EV_DIRECTORY), "~/src");
    EXPECT_EQ(control<QPlainTextEdit>(dialog, EV_ENVIRONMENT)->toPlainText().toStdString(),
              "LANG=C\n-MAKEFLAGS");
    EXPECT_TRUE(ticked(dialog, EV_RETRY));
    EXPECT_EQ(text_of(EV_RETRY_COUNT), "3");
    EXPECT_EQ(text_of(EV_ZONE), "America/New_York");
    EXPECT_EQ(text_of(EV_SKIP), "2031-12-24 2031-12-25");
    EXPECT_EQ(text_of(EV_SKIP_ONCE), "2031-01-06 08:00");
    EXPECT_EQ(text_of(EV_PAUSED_UNTIL), "2031-01-02 08:00");
    EXPECT_TRUE(ticked(dialog, EV_NOTIFY_FIRST + NOTIFY_NEVER));
    done();
    ASSERT_TRUE(dismissed());
    EXPECT_EQ(read_text_file(db), stored);

    // A control changed changes its row alone.
    const std::vector<std::pair<std::function<void()>, std::pair<std::string, std::string>>> edits = {
        {[this] { type(dialog, EV_DIRECTORY, ""); }, {"Directory: \"~/src\"\n", ""}},
        {[this] { control<QAbstractButton>(dialog, EV_RETRY)->setChecked(false); }, {"Retry: 3 5\n", ""}},
        {[this] { type(dialog, EV_PAUSED_UNTIL, ""); }, {"Paused-until: 2031-01-02 08:00\n", ""}},
        {[this] { control<QAbstractButton>(dialog, EV_NOTIFY_FIRST + NOTIFY_NEVER)->setChecked(false); },
         {"Notify: never\n", ""}},
        {[this] { type(dialog, EV_ZONE, "Europe/Berlin"); },
         {"Zone: \"America/New_York\"\n", "Zone: \"Europe/Berlin\"\n"}},
    };
    // The edits add up: each pass opens the event as the last one left it, so after the second
    // pass both Directory and Retry are missing from `expected`.
    std::string expected = stored;
    for (const auto& [edit, change] : edits) {
        open("w");
        // Calls the table's function, which hides the fixture's `edit` here. It captured `this`
        // and not the handle, so it acts on the dialog just opened.
        edit();
        pump();
        done();
        ASSERT_TRUE(dismissed()) << change.first;
        // An empty replacement removes the whole row with its newline. Each row named must still
        // be in `expected`, since `replace` throws when `find` gives npos.
        expected.replace(expected.find(change.first), change.first.size(), change.second);
        EXPECT_EQ(read_text_file(db), expected) << change.first;
    }
    EXPECT_TRUE(driver.boxes.empty());
}

TEST_F(EventDialogWorld, PreviewFollowsTheZoneTheSkippedDaysAndThePause) {
    open();
    tick(dialog, EV_HOUR_FIRST + 9);
    tick(dialog, EV_MINUTE_FIRST);
    pump();
    // Computes the expected lines without the dialog. The `event_` calls fill one shared draft, so
    // the reset comes first and the extra rows go in before `event_make`.
    auto run_times = [](const std::function<void()>& rows) {
        event_reset();
        event_hour(9);
        event_minute(0);
        rows();
        const owned<event> ev = event_make();
        std::vector<std::string> lines;
        for (time_value t : next_run_times(ev.get(), svc_time_now(), 5)) lines.push_back(run_time_text(t));
        return lines;
    };
    EXPECT_EQ(preview(), run_times([] {}));
    // The day of the first run, skipped: the preview starts a day later.
    char first_day[WORLD_DATE_SIZE];
    {
        event_reset();
        event_hour(9);
        event_minute(0);
        const owned<event> ev = event_make();
        const time_value first = next_run_times(ev.get(), svc_time_now(), 1)[0];
        // Rounding down to whole days gives the day number: 09:00 on day 3 is 291600 seconds, and
        // 291600 / 86400 gives 3.
        world_format_date(first_day, int32_t(floor_div(first, 86400)));  // the agent here is on UTC
    }
    int32_t day;
    // Reads the text back into a day number, so the field and `event_skip_day` are given the same
    // day.
    ASSERT_TRUE(world_read_date(first_day, &day));
    type(dialog, EV_SKIP, first_day);
    pump();
    EXPECT_EQ(preview(), run_times([day] { event_skip_day(day); }));
    type(dialog, EV_ZONE, "Asia/Tokyo");
    pump();
    EXPECT_EQ(preview(), run_times([day] {
                  event_skip_day(day);
                  event_zone("Asia/Tokyo");
              }));
    type(dialog, EV_PAUSED_UNTIL, "2040-06-01 00:00");
    pump();
    // Compares weekday and date only. 09:00 in Tokyo is 00:00 UTC, so the first run after the
    // pause still falls on 1 June on this clock.
    EXPECT_EQ(preview()[0].substr(0, 15), "Fri 2040-06-01 ");
}

// The When line: its rows stored as the file writes them, shown again on
// one line, kept by a Done without an edit, and replaced whole by an edit.
TEST_F(EventDialogWorld, TheWhenLineSetsShowsAndReplacesTheFlowRows) {
    ua_driver driver;
    open_new("w");
    tick(dialog, EV_HOUR_FIRST + 8);
    tick(dialog, EV_MINUTE_FIRST);
    // Lower-case key, no space after one separator, and a semicolon inside the quotes, which must
    // not split the row.
    type(dialog, EV_FLOW, "wait-for: command \"/bin/probe -q; x\";Group: disk 2; Spread: 30");
    pump();
    done();
    ASSERT_TRUE(dismissed());
    const std::string stored = read_text_file(db);
    EXPECT_NE(stored.find("Min: 0\nWait-for: command \"/bin/probe -q; x\"\nGroup: disk 2\nSpread: 30\n"),
              std::string::npos)
        << stored;
    open("w");
    // Comes back in one form whatever was typed: keys capitalised and rows joined by a semicolon
    // and a space.
    EXPECT_EQ(text_of(EV_FLOW), "Wait-for: command \"/bin/probe -q; x\"; Group: disk 2; Spread: 30");
    done();
    ASSERT_TRUE(dismissed());
    EXPECT_EQ(read_text_file(db), stored);
    open("w");
    type(dialog, EV_FLOW, "At: start");
    pump();
    done();
    ASSERT_TRUE(dismissed());
    const std::string changed = read_text_file(db);
    EXPECT_NE(changed.find("Min: 0\nAt: start\n"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("Wait-for"), std::string::npos) << changed;
    EXPECT_TRUE(driver.boxes.empty());
}

TEST_F(EventDialogWorld, ValuesTheRowsCannotTakeWarnAndKeepTheDialog) {
    // Each case has one wrong value. 2031-02-30 has the right shape but is no day of the calendar;
    // the two When cases differ in that the first has a known key with a bad value, the second an
    // unknown key.
    const struct {
        int16_t id;
        const char* text;
        const char* warning;
    } cases[] = {
        {EV_DIRECTORY, "src", "Directory must start with / or ~ (at most 4096 characters)."},
        {EV_ZONE, "Mars/Base", "Unknown zone \"Mars/Base\"."},
        {EV_SKIP, "2031-02-30", "Skip days: \"2031-02-30\" is no date YYYY-MM-DD."},
        {EV_SKIP_ONCE, "2031-01-06", "Skip once: \"2031-01-06\" is no time YYYY-MM-DD HH:MM."},
        {EV_PAUSED_UNTIL, "soon", "Paused until: \"soon\" is no time YYYY-MM-DD HH:MM."},
        {EV_RETRY_COUNT, "0", "Retry must be 1 to 99 times, 1 to 1440 minutes apart."},
        {EV_FLOW, "Wait-for: sunshine",
         "When: Wait-for: ac-power, network, idle MINUTES or command \"PROGRAM ARGS\"."},
        {EV_FLOW, "Soon: yes", "When: \"Soon: yes\" is no row of these."},
    };
    for (const auto& c : cases) {
        // A new driver for each case, so the count of boxes starts at zero.
        ua_driver driver;
        open_new("bad");
        // The count matters only with Retry ticked, and valid minutes leave the 0 as the only
        // fault.
        if (c.id == EV_RETRY_COUNT) {
            tick(dialog, EV_RETRY);
            type(dialog, EV_RETRY_MINUTES, "5");
        }
        type(dialog, c.id, c.text);
        pump();
        // The warning already stands in the dialog while typing; Done then repeats the same text
        // in a box.
        EXPECT_EQ(world_text(), c.warning);
        done();
        EXPECT_FALSE(dismissed()) << c.text;
        ASSERT_EQ(driver.boxes.size(), 1u) << c.text;
        EXPECT_EQ(driver.boxes[0].text, c.warning);
        // A refused Done must not have sent the event to the agent.
        EXPECT_EQ(agent_get("bad"), nullptr);
    }
    // The environment's lines, one of them wrong.
    ua_driver driver;
    open();
    type_lines(EV_ENVIRONMENT, "A=1\n2B=x\n");
    pump();
    EXPECT_EQ(world_text(), "Environment: \"2B=x\" is not NAME=value or -NAME.");
    // A directory pasted past 4,096 bytes is refused as it comes, with the
    // directory's warning, and the field keeps what it had.
    const std::string directory = "/srv/" + std::string(4000, 'd');
    paste(dialog, EV_DIRECTORY, directory);
    // The first paste holds 5 + 4000 = 4005 bytes and fits; 92 more make 4097, one past the limit.
    paste(dialog, EV_DIRECTORY, std::string(92, 'e'));
    under_ua_frame([] { pump(); });
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text, "Directory must start with / or ~ (at most 4096 characters).");
    // The second paste is refused whole, not cut to the 91 bytes that would still fit.
    EXPECT_EQ(text_of(EV_DIRECTORY), directory);
}

}  // namespace
