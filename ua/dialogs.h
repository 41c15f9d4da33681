// The program's dialog resources as data: dialog 1, the main window, dialog
// 2, the event dialog, and dialog 3, the history of one event, with the ids
// of their controls.
#pragma once

#include "ua/pm.h"

constexpr uint16_t DLG_MAIN = 1;
constexpr uint16_t DLG_EVENT = 2;
constexpr uint16_t DLG_HISTORY = 3;
constexpr const char* MAIN_CLASS = "Skedo-Main";  // the main window's client

// Main window: commands and the list of event names.
constexpr int16_t MAIN_CREATE = 1;
constexpr int16_t MAIN_MODIFY = 2;
constexpr int16_t MAIN_DELETE = 3;
constexpr int16_t MAIN_NEW_LIST = 4;
constexpr int16_t MAIN_LIST = 20;
// The panel of the selected event, its commands and the status line.
constexpr int16_t MAIN_RUN_NOW = 5;  // "Stop" while the event's program runs
constexpr int16_t MAIN_ENABLE = 6;   // "Enable" or "Disable", as the event is
constexpr int16_t MAIN_HISTORY = 7;
// Menu commands.
constexpr int16_t MAIN_UNDO = 8;       // brings back the event deleted last
constexpr int16_t MAIN_AUTOSTART = 9;  // starts the tray with the desktop session, or no longer
constexpr int16_t MAIN_QUIT = 13;      // ends the program, the tray's too
constexpr int16_t MAIN_MANUALS = 14;   // where the manual pages and the README are
constexpr int16_t MAIN_ABOUT = 15;     // the version, the agent's socket and database
constexpr int16_t MAIN_STATUS_LINE = 21;
constexpr int16_t MAIN_PANEL = 30;
constexpr int16_t MAIN_NEXT_FIRST = 31;  // 31 to 35: the next five run times
constexpr int16_t MAIN_STATE = 36;       // enabled or not, running or not
constexpr int16_t MAIN_LAST_RUN = 37;    // start, duration and result of the last run
constexpr int16_t MAIN_RUNNING = 38;     // every program the agent runs now, over the list
constexpr int16_t MAIN_COMMAND = 39;     // what the event runs
constexpr int16_t MAIN_SCHEDULE = 40;    // when, in the words skedo prints
constexpr int16_t MAIN_WHERE = 41;       // its directory and zone, when set
constexpr int NEXT_SHOWN = 5;

// Event dialog.
constexpr int16_t EV_DONE = 1;
constexpr int16_t EV_CANCEL = 2;
constexpr int16_t EV_NAME = 3;
constexpr int16_t EV_ACTION_TYPE = 4;
constexpr int16_t EV_ACTION = 5;
constexpr int16_t EV_PRIO_CLASS = 6;
constexpr int16_t EV_PRIO_VALUE = 7;
constexpr int16_t EV_YEAR_ENTRY = 101;
constexpr int16_t EV_YEAR_ADD = 102;
constexpr int16_t EV_YEAR_DEL = 103;
constexpr int16_t EV_YEAR_LIST = 104;
constexpr int16_t EV_MONTH_FIRST = 201;  // 201 + month, 0 = January
constexpr int16_t EV_MDAY_GROUP = 300;
constexpr int16_t EV_MDAY_FIRST = 301;  // 300 + day of the month
constexpr int16_t EV_WEEK = 391;        // switch to the days of the week
constexpr int16_t EV_WDAY_GROUP = 400;
constexpr int16_t EV_WDAY_FIRST = 401;    // 401 + day of the week, 0 = Monday
constexpr int16_t EV_DAY_OF_MONTH = 491;  // switch to the days of the month
constexpr int16_t EV_HOUR_FIRST = 501;    // 501 + hour
constexpr int16_t EV_MINUTE_FIRST = 601;  // 601 + minute, every fifth minute
constexpr int16_t EV_DAY_FORMS = 700;     // the day forms no box shows ("last", "Mon#1")
constexpr int16_t EV_PREVIEW_GROUP = 710;
constexpr int16_t EV_PREVIEW_FIRST = 711;    // 711 to 715: the next five run times
constexpr int16_t EV_PREVIEW_WARNING = 716;  // "never" explained, or "runs every minute"
constexpr int16_t EV_KEPT_MINUTES = 717;     // minutes off the five-minute grid
constexpr int16_t EV_STATUS = 718;           // what Done waits for
// The lateness deadline and the timeout: a check box each and an entry with
// the minutes, greyed while its box is clear.
constexpr int16_t EV_LIMITS_GROUP = 720;
constexpr int16_t EV_DEADLINE = 721;
constexpr int16_t EV_DEADLINE_MINUTES = 722;
constexpr int16_t EV_TIMEOUT = 723;
constexpr int16_t EV_TIMEOUT_MINUTES = 724;
constexpr int16_t EV_LIMITS_TEXT = 725;  // what the limits mean, as the controls hold them
// The event's own world: where and with what its program starts, its
// retries, its zone, the days it skips and its pause, its notifications.
constexpr int16_t EV_WORLD_GROUP = 730;
constexpr int16_t EV_DIRECTORY = 731;
constexpr int16_t EV_ZONE = 732;
constexpr int16_t EV_ENVIRONMENT = 733;  // one "NAME=value" or "-NAME" a line
constexpr int16_t EV_RETRY = 734;        // check box
constexpr int16_t EV_RETRY_COUNT = 735;
constexpr int16_t EV_RETRY_MINUTES = 736;
constexpr int16_t EV_SKIP = 737;          // days, "YYYY-MM-DD" apart by blanks
constexpr int16_t EV_SKIP_ONCE = 738;     // minutes, "YYYY-MM-DD HH:MM" apart by commas
constexpr int16_t EV_PAUSED_UNTIL = 739;  // "YYYY-MM-DD HH:MM", or empty
constexpr int16_t EV_NOTIFY_FIRST =
    740;  // 740 + notify_choice (failure, always, never): one box ticked, or none
constexpr int16_t EV_NOTIFY_EACH_TRY = 744;  // the fourth box, NOTIFY_EACH_TRY
constexpr int16_t EV_WORLD_TEXT = 743;       // what the rows mean, or what is wrong with them
// When it may run besides its minutes: "Wait-for: ac-power; Group: disk", the
// rows of skedo.db(5) on one line.
constexpr int16_t EV_FLOW = 745;

// History window.
constexpr int16_t HISTORY_CLOSE = 2;  // DID_CANCEL: Escape and the close box close it too
constexpr int16_t HISTORY_REFRESH = 3;
constexpr int16_t HISTORY_RUNS = 10;
constexpr int16_t HISTORY_OUTPUT_LABEL = 11;
constexpr int16_t HISTORY_OUTPUT = 12;

extern const dialog_template main_dialog;
extern const menu_template main_menu;
extern const dialog_template history_dialog_template;
extern const dialog_template event_dialog_template;
