// The two dialog templates, control by control (dialog units, origin at the
// lower left of the parent). The window layer builds the widgets from these.
#include "ua/dialogs.h"

namespace {

// Describes three dialogs and one menu bar as constant tables, and hands them out by resource
// number. The tables are private to this unit; templates that pair an id with a table and its row
// count are what the rest of the program sees. A dialog row gives the parent, the window class,
// the control id, the text, the position and size, the style, the frame flags and, last, how its
// edges follow a resize. The parent is the index of an earlier row in the same table, -1 for the
// frame, so the order of the first rows matters.
const char NO_TEXT[] = {'\xFF', '\0', '\0'};  // a frame without title text

// Shared by the push buttons of the main window and the history. It leaves out WS_GROUP, which the
// two history buttons add themselves. The push buttons of the event dialog spell out their flags
// in their rows, so a change made here does not reach them.
constexpr uint32_t BUTTON = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// Plain labels and output fields, which the Tab key passes over because there is no WS_TABSTOP.
// Rows that may need more than one line add DT_WORDBREAK and are taller: MAIN_COMMAND is 18 units
// high and wraps, while MAIN_WHERE has 9 units and does not. A text field made taller needs that
// flag as well, or a long text stays on one line.
constexpr uint32_t TEXT = SS_TEXT | WS_GROUP | WS_VISIBLE;

// Used by the single-line entries of the Advanced group. ES_AUTOSCROLL lets a text longer than the
// field scroll as it is typed. EV_DIRECTORY adds ES_GROW, and the two retry entries add
// WS_DISABLED because they start greyed until their box is ticked. The entries higher up in the
// event dialog write the same four flags out in full.
constexpr uint32_t ENTRY = ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE;

// The frame is wider than the list and its buttons: the panel of the selected
// event lies to the right of the list, the status line below both, what
// runs now over them, and the menu bar over the top MENU_BAR_UNITS. When the
// window grows, the list takes the room, the panel keeps to the right edge,
// and the bar between them moves the split.
constexpr uint8_t PANEL_TEXT = RS_LEFT_WITH_SPLIT | RS_RIGHT_WITH_RIGHT;
// Both edges follow the split, so a button keeps its width and only moves, while PANEL_TEXT ties
// the right edge to the frame and so stretches. If the split is dragged 20 units left, Run Now
// goes from 366 to 346 and stays 50 wide; the command text also starts at 346 but still ends at
// 528, growing from 162 to 182 units.
constexpr uint8_t PANEL_BUTTON = RS_LEFT_WITH_SPLIT | RS_RIGHT_WITH_SPLIT;
// Row 0 is the frame, row 1 the client inside it, and the controls name row 1 as their parent; a
// row put before the client would break those indexes. The y axis points up, so New List at 90
// stands above Delete at 30. The list ends at 350, the split bar covers 352 to 358 and the panel
// starts at 360, so widening one means moving the others. The run times use ids 31 to 35 and
// MAIN_STATE is 36, which leaves no id for a sixth. The status line ties top and bottom to the
// frame's bottom, so it keeps its height.
const dialog_item main_items[] = {
    {-1, WC_FRAME, 0, NO_TEXT, 5, 20, 540, 220, WS_VISIBLE,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_BORDER | FCF_TASKLIST | FCF_MENU | FCF_SIZEBORDER, 0},
    {0, MAIN_CLASS, FID_CLIENT, "SKEDO UA", 0, 0, 540, 220, WS_VISIBLE, 0, RS_GROW},
    {1, WC_STATIC, MAIN_RUNNING, "", 4, 194, 532, 9, TEXT, 0, RS_RIGHT_WITH_RIGHT},
    {1, WC_BUTTON, MAIN_NEW_LIST, "New List", 10, 90, 80, 12, BUTTON, 0, 0},
    {1, WC_BUTTON, MAIN_CREATE, "Create", 10, 70, 80, 12, BUTTON, 0, 0},
    {1, WC_BUTTON, MAIN_MODIFY, "Modify", 10, 50, 80, 12, BUTTON, 0, 0},
    {1, WC_BUTTON, MAIN_DELETE, "Delete", 10, 30, 80, 12, BUTTON, 0, 0},
    {1, WC_STATIC, -1, "Events", 195, 178, 70, 9, TEXT, 0, 0},
    // The name first, then when it runs next, how it last ran and whether it is enabled
    {1, WC_LISTBOX, MAIN_LIST, "Name\tNext run\tLast result\tEnabled", 100, 10, 250, 166,
     LS_SINGLE | LS_COLUMNS | WS_TABSTOP | WS_VISIBLE, 0, RS_RIGHT_WITH_SPLIT | RS_BOTTOM_WITH_BOTTOM},
    {1, WC_SPLITBAR, -1, "", 352, 10, 6, 178, WS_VISIBLE, 0,
     RS_LEFT_WITH_SPLIT | RS_RIGHT_WITH_SPLIT | RS_BOTTOM_WITH_BOTTOM},
    // The selected event: what it runs, where and when, its next runs, its state and last run
    {1, WC_STATIC, MAIN_PANEL, "Selected event", 360, 12, 174, 176, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0,
     PANEL_TEXT},
    {1, WC_STATIC, MAIN_COMMAND, "", 366, 159, 162, 18, TEXT | DT_WORDBREAK, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_SCHEDULE, "", 366, 141, 162, 18, TEXT | DT_WORDBREAK, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_WHERE, "", 366, 131, 162, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, -1, "Next runs", 366, 120, 80, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_NEXT_FIRST, "", 372, 111, 156, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 1, "", 372, 102, 156, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 2, "", 372, 93, 156, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 3, "", 372, 84, 156, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 4, "", 372, 75, 156, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_STATE, "", 366, 63, 162, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, -1, "Last run", 366, 52, 80, 9, TEXT, 0, PANEL_TEXT},
    {1, WC_STATIC, MAIN_LAST_RUN, "", 372, 34, 156, 18, TEXT | DT_WORDBREAK, 0, PANEL_TEXT},
    {1, WC_BUTTON, MAIN_RUN_NOW, "Run Now", 366, 20, 50, 12, BUTTON, 0, PANEL_BUTTON},
    {1, WC_BUTTON, MAIN_ENABLE, "Disable", 422, 20, 50, 12, BUTTON, 0, PANEL_BUTTON},
    {1, WC_BUTTON, MAIN_HISTORY, "History", 478, 20, 50, 12, BUTTON, 0, PANEL_BUTTON},
    // What the program waits for, and what it cannot do (no tray, no notifications)
    {1, WC_STATIC, MAIN_STATUS_LINE, "", 4, 0, 532, 9, TEXT, 0,
     RS_TOP_WITH_BOTTOM | RS_BOTTOM_WITH_BOTTOM | RS_RIGHT_WITH_RIGHT},
};

// The main window's menu bar; the keys work anywhere in the window.
const menu_entry main_menu_entries[] = {
    {MENU_PULLDOWN, "File", nullptr, MIS_TEXT},
    {MAIN_QUIT, "Quit", "Ctrl+Q", MIS_TEXT},
    {MENU_PULLDOWN, "Event", nullptr, MIS_TEXT},
    {MAIN_CREATE, "New...", "Ctrl+N", MIS_TEXT},
    {MAIN_MODIFY, "Modify...", "Return", MIS_TEXT},
    {MAIN_DELETE, "Delete...", "Del", MIS_TEXT},
    {MAIN_RUN_NOW, "Run Now", "Ctrl+R", MIS_TEXT},
    {MAIN_HISTORY, "History...", "Ctrl+H", MIS_TEXT},
    {MAIN_NEW_LIST, "New List", "F5", MIS_TEXT},
    {MENU_PULLDOWN, "Edit", nullptr, MIS_TEXT},
    {MAIN_UNDO, "Undo", "Ctrl+Z", MIS_TEXT},
    {MENU_PULLDOWN, "Options", nullptr, MIS_TEXT},
    {MAIN_AUTOSTART, "Start with the session", nullptr, MIS_CHECKABLE},
    {MENU_PULLDOWN, "Help", nullptr, MIS_TEXT},
    {MAIN_MANUALS, "Manual Pages", "F1", MIS_TEXT},
    {MAIN_ABOUT, "About skedoua", nullptr, MIS_TEXT},
};

// The ids of the check boxes carry their values: October is 201 + 9 = 210, the 31st is 300 + 31 =
// 331, 23 hours is 501 + 23 = 524 and minute 55 is 601 + 55 = 656, which is why the minute ids go
// up in fives. Many rows write the id as a bare number where dialogs.h has a constant, so both
// must change together. Rows stop before the resize value, which takes its default; the frame has
// no FCF_SIZEBORDER, so the user cannot resize it by its border.
const dialog_item event_items[] = {
    // Wider than the controls of the event: the preview and the limits lie to their right.
    {-1, WC_FRAME, 0, "New event", 0, 0, 512, 304, WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER},
    // Name, action and priority
    {0, WC_STATIC, -1, "Event Name", 4, 292, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 3, "", 70, 292, 140, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Action Type", 4, 277, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_COMBOBOX, 4, "", 70, 277, 44, 9, WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Priority", 120, 277, 34, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_COMBOBOX, 6, "", 156, 277, 66, 9, WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "level", 228, 277, 24, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 7, "", 254, 277, 36, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Action", 4, 262, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    // The action shows whole: it grows down with its text, the rest moving down with it
    {0, WC_ENTRYFIELD, 5, "", 70, 262, 220, 9, ES_MARGIN | ES_AUTOSCROLL | ES_GROW | WS_TABSTOP | WS_VISIBLE,
     0},
    // Years
    {0, WC_STATIC, -1, "Year", 4, 184, 72, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 101, "", 8, 240, 35, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 102, "Add", 45, 245, 25, 9, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 103, "Del", 45, 235, 25, 9, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_LISTBOX, 104, "", 8, 187, 60, 50, LS_SINGLE | WS_TABSTOP | WS_VISIBLE, 0},
    // Months
    {0, WC_STATIC, -1, "Month", 78, 184, 72, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 201, "Jan", 83, 237, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 202, "Feb", 83, 228, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 203, "Mar", 83, 219, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 204, "Apr", 83, 210, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 205, "May", 83, 201, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 206, "Jun", 83, 192, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 207, "Jul", 118, 237, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 208, "Aug", 118, 228, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 209, "Sep", 118, 219, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 210, "Oct", 118, 210, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 211, "Nov", 118, 201, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 212, "Dec", 118, 192, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Days of the week
    {0, WC_STATIC, 400, "Day of Week", 175, 184, 92, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 401, "Mon", 180, 237, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 402, "Tue", 180, 228, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 403, "Wed", 180, 219, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 404, "Thu", 180, 210, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 405, "Fri", 230, 237, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 406, "Sat", 230, 228, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 407, "Sun", 230, 219, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Days of the month
    {0, WC_STATIC, 300, "Day of Month", 151, 184, 139, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 301, " 1", 156, 242, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 302, " 2", 156, 233, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 303, " 3", 156, 224, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 304, " 4", 156, 215, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 305, " 5", 156, 206, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 306, " 6", 156, 197, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 307, " 7", 156, 188, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 308, " 8", 181, 242, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 309, " 9", 181, 233, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 310, "10", 181, 224, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 311, "11", 181, 215, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 312, "12", 181, 206, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 313, "13", 181, 197, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 314, "14", 181, 188, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 315, "15", 206, 242, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 316, "16", 206, 233, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 317, "17", 206, 224, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 318, "18", 206, 215, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 319, "19", 206, 206, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 320, "20", 206, 197, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 321, "21", 206, 188, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 322, "22", 231, 242, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 323, "23", 231, 233, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 324, "24", 231, 224, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 325, "25", 231, 215, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 326, "26", 231, 206, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 327, "27", 256, 242, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 328, "28", 256, 233, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 329, "29", 256, 224, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 330, "30", 256, 215, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 331, "31", 256, 206, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Hours
    {0, WC_STATIC, -1, "Hour", 80, 117, 127, 65, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 501, "00", 84, 165, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 502, "01", 84, 156, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 503, "02", 84, 147, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 504, "03", 84, 138, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 505, "04", 84, 129, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 506, "05", 84, 120, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 507, "06", 114, 165, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 508, "07", 114, 156, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 509, "08", 114, 147, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 510, "09", 114, 138, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 511, "10", 114, 129, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 512, "11", 114, 120, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 513, "12", 144, 165, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 514, "13", 144, 156, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 515, "14", 144, 147, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 516, "15", 144, 138, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 517, "16", 144, 129, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 518, "17", 144, 120, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 519, "18", 174, 165, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 520, "19", 174, 156, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 521, "20", 174, 147, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 522, "21", 174, 138, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 523, "22", 174, 129, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 524, "23", 174, 120, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Minutes, in steps of five
    {0, WC_STATIC, -1, "Minute", 220, 117, 70, 65, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 601, "00", 224, 165, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 606, "05", 224, 156, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 611, "10", 224, 147, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 616, "15", 224, 138, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 621, "20", 224, 129, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 626, "25", 224, 120, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 631, "30", 254, 165, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 636, "35", 254, 156, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 641, "40", 254, 147, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 646, "45", 254, 138, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 651, "50", 254, 129, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 656, "55", 254, 120, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Days from the end and n-th weekdays, which have no boxes: listed, and kept by Done
    {0, WC_STATIC, 700, "", 4, 166, 72, 16, SS_TEXT | DT_WORDBREAK | WS_GROUP | WS_VISIBLE, 0},
    // Switching the day groups, ending the dialog
    {0, WC_BUTTON, 491, "Day of Month", 190, 188, 60, 9, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE,
     0},
    {0, WC_BUTTON, 391, "Week", 231, 188, 45, 12, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 1, "Done", 4, 132, 50, 12, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 2, "Cancel", 4, 152, 50, 12, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // The next run times of the pattern as the controls hold it
    {0, WC_STATIC, EV_PREVIEW_GROUP, "Next runs", 296, 184, 120, 108, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST, "", 302, 272, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 1, "", 302, 263, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 2, "", 302, 254, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 3, "", 302, 245, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 4, "", 302, 236, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_WARNING, "", 302, 188, 110, 44, TEXT | DT_WORDBREAK, 0},
    // Minutes the boxes cannot show, kept as they are
    {0, WC_STATIC, EV_KEPT_MINUTES, "", 296, 156, 120, 26, TEXT | DT_WORDBREAK, 0},
    // What Done waits for
    {0, WC_STATIC, EV_STATUS, "", 296, 117, 120, 36, TEXT | DT_WORDBREAK, 0},
    // How late a run may start and how long its program may run; the entries
    // are enabled by their boxes
    {0, WC_STATIC, EV_LIMITS_GROUP, "Limits", 420, 184, 88, 108, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, EV_DEADLINE, "Deadline", 426, 272, 60, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, EV_DEADLINE_MINUTES, "", 426, 260, 30, 9,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED, 0},
    {0, WC_STATIC, -1, "minutes late", 459, 260, 45, 9, TEXT, 0},
    {0, WC_BUTTON, EV_TIMEOUT, "Timeout", 426, 246, 60, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, EV_TIMEOUT_MINUTES, "", 426, 234, 30, 9,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED, 0},
    {0, WC_STATIC, -1, "minutes", 459, 234, 45, 9, TEXT, 0},
    {0, WC_STATIC, EV_LIMITS_TEXT, "", 426, 188, 78, 42, TEXT | DT_WORDBREAK, 0},
    // Advanced: the event's own world, under the rest
    {0, WC_STATIC, EV_WORLD_GROUP, "Advanced", 4, 1, 504, 110, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Directory", 8, 92, 50, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_DIRECTORY, "", 60, 92, 186, 9, ENTRY | ES_GROW, 0},
    {0, WC_STATIC, -1, "Zone", 8, 77, 50, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_ZONE, "", 60, 77, 186, 9, ENTRY, 0},
    {0, WC_BUTTON, EV_RETRY, "Retry", 8, 62, 40, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, EV_RETRY_COUNT, "", 50, 62, 20, 9, ENTRY | WS_DISABLED, 0},
    {0, WC_STATIC, -1, "times, every", 73, 62, 55, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_RETRY_MINUTES, "", 130, 62, 28, 9, ENTRY | WS_DISABLED, 0},
    {0, WC_STATIC, -1, "min", 161, 62, 30, 9, TEXT, 0},
    {0, WC_STATIC, -1, "Notify", 8, 47, 40, 9, TEXT, 0},
    {0, WC_BUTTON, EV_NOTIFY_FIRST, "on failure", 50, 47, 56, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, EV_NOTIFY_FIRST + 1, "always", 108, 47, 46, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, EV_NOTIFY_FIRST + 2, "never", 156, 47, 46, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, EV_NOTIFY_EACH_TRY, "each try", 200, 47, 48, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "When", 8, 32, 40, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_FLOW, "", 50, 32, 196, 9, ENTRY, 0},
    {0, WC_STATIC, EV_WORLD_TEXT, "", 8, 4, 238, 26, TEXT | DT_WORDBREAK, 0},
    {0, WC_STATIC, -1, "Environment, a line each", 256, 92, 150, 9, TEXT, 0},
    {0, WC_MLE, EV_ENVIRONMENT, "", 256, 63, 248, 27, WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Skip days", 256, 47, 52, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_SKIP, "", 310, 47, 194, 9, ENTRY, 0},
    {0, WC_STATIC, -1, "Skip once", 256, 32, 52, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_SKIP_ONCE, "", 310, 32, 194, 9, ENTRY, 0},
    {0, WC_STATIC, -1, "Paused until", 256, 17, 52, 9, TEXT, 0},
    {0, WC_ENTRYFIELD, EV_PAUSED_UNTIL, "", 310, 17, 194, 9, ENTRY, 0},
};

// The history of one event: its recent runs, newest first, and the output of
// the selected one as the log holds it.
const dialog_item history_items[] = {
    {-1, WC_FRAME, 0, "History", 80, 10, 360, 210, WS_CLIPSIBLINGS | WS_SAVEBITS,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER | FCF_SIZEBORDER, 0},
    {0, WC_STATIC, -1, "Runs, newest first", 6, 196, 150, 9, TEXT, 0, 0},
    {0, WC_LISTBOX, HISTORY_RUNS, "Started\tTook\tResult\tHow", 6, 120, 348, 74,
     LS_SINGLE | LS_COLUMNS | LS_KEEPORDER | WS_TABSTOP | WS_VISIBLE, 0, RS_RIGHT_WITH_RIGHT},
    {0, WC_STATIC, HISTORY_OUTPUT_LABEL, "Output of the selected run", 6, 106, 348, 9, TEXT, 0, 0},
    {0, WC_MLE, HISTORY_OUTPUT, "", 6, 24, 348, 80, MLS_READONLY | WS_TABSTOP | WS_VISIBLE, 0, RS_GROW},
    {0, WC_BUTTON, HISTORY_REFRESH, "Refresh", 6, 5, 50, 12, BUTTON | WS_GROUP, 0,
     RS_TOP_WITH_BOTTOM | RS_BOTTOM_WITH_BOTTOM},
    {0, WC_BUTTON, HISTORY_CLOSE, "Close", 304, 5, 50, 12, BUTTON | WS_GROUP, 0,
     RS_LEFT_WITH_RIGHT | RS_RIGHT_WITH_RIGHT | RS_TOP_WITH_BOTTOM | RS_BOTTOM_WITH_BOTTOM},
};

}  // namespace

// The row count comes from the array itself, 27 at present, so adding a row needs no other change.
// This works only where the table is still an array of known length; through a pointer the
// division would give a wrong number. The extern declaration in dialogs.h matters too: without it
// a const object at namespace scope would be visible in this unit alone.
const dialog_template main_dialog = {DLG_MAIN, main_items, int(sizeof main_items / sizeof main_items[0])};
// The frame lacks WS_VISIBLE, so it starts hidden and the controls can be filled before it is
// shown. The groups Day of Week and Day of Month cover the same area, as do buttons 491 and 391,
// and all are marked visible: the table does not choose between them, the dialog's code has to.
// The notification boxes use 740 to 742, and 743 is already EV_WORLD_TEXT, so a further choice
// cannot simply take the next number; "each try" has 744 for that reason.
const dialog_template event_dialog_template = {DLG_EVENT, event_items,
                                               int(sizeof event_items / sizeof event_items[0])};

// This frame can be resized, so its rows do carry resize rules. The output box grows both ways,
// the list of runs only gets wider, and the buttons stay at the bottom: Refresh on the left, Close
// moving with the right edge, where 304 + 50 = 354 lines up with the list's 6 + 348. The list has
// LS_KEEPORDER, so rows stand as they were inserted and the filling code is what puts the newest
// first. The output is read-only but still a tab stop, so it can be reached and scrolled from the
// keyboard.
const dialog_template history_dialog_template = {DLG_HISTORY, history_items,
                                                 int(sizeof history_items / sizeof history_items[0])};

// The menu is a flat table in which order gives the structure: a MENU_PULLDOWN row opens a menu,
// and the entries after it belong to it until the next such row. Moving Undo above "Edit" would
// put it under "Event". Six entries reuse the ids of buttons, as MAIN_CREATE does for "New..." and
// the Create button, so one command handler can serve both. A null key means the entry has no
// shortcut. Only the autostart entry is MIS_CHECKABLE, since it shows a state.
const menu_template main_menu = {DLG_MAIN, main_menu_entries,
                                 int(sizeof main_menu_entries / sizeof main_menu_entries[0])};

// Menus and dialogs are looked up separately, so both can use the number DLG_MAIN. Any other id
// gives null, which is the normal answer for the event and history dialogs: their frames have no
// FCF_MENU. A dialog given a menu would need that flag and a case here.
const menu_template* menu_resource(uint16_t id) { return id == DLG_MAIN ? &main_menu : nullptr; }

// Turns a dialog number into its template. The result points to a constant object that lives as
// long as the program, so the caller may keep the pointer and must not free it.
const dialog_template* dialog_resource(uint16_t id) {
    // A new dialog has to be entered here as well as defined above, otherwise its id is not found.
    // The array holds pointers, so no template is copied, and being static it outlives each call.
    static const dialog_template* const resources[] = {&main_dialog, &event_dialog_template,
                                                       &history_dialog_template};
    // The first match wins, so ids must differ; the order of the array has no other effect. Id 3
    // passes the main and event templates and stops at the history.
    for (const dialog_template* t : resources)
        if (t->id == id) return t;
    // An id that no template has, such as 4, ends here, so null means "no such dialog" and a
    // caller must be ready for it.
    return nullptr;
}
