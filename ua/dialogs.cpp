// The two dialog templates, control by control (dialog units, origin at the
// lower left of the parent). The window layer builds the widgets from these.
#include "ua/dialogs.h"

namespace {

const char NO_TEXT[] = {'\xFF', '\0', '\0'};  // a frame without title text

constexpr uint32_t BUTTON = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

constexpr uint32_t TEXT = SS_TEXT | WS_GROUP | WS_VISIBLE;

// The frame is wider than the list and its buttons: the panel of the selected
// event lies to the right of the list, the status line below both, and the
// menu bar over the top MENU_BAR_UNITS.
const dialog_item main_items[] = {
    {-1, WC_FRAME, 0, NO_TEXT, 5, 20, 540, 164, WS_VISIBLE,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_BORDER | FCF_TASKLIST | FCF_MENU},
    {0, MAIN_CLASS, FID_CLIENT, "SKEDO UA", 0, 0, 540, 164, WS_VISIBLE, 0},
    {1, WC_BUTTON, MAIN_NEW_LIST, "New List", 10, 90, 80, 12, BUTTON, 0},
    {1, WC_BUTTON, MAIN_CREATE, "Create", 10, 70, 80, 12, BUTTON, 0},
    {1, WC_BUTTON, MAIN_MODIFY, "Modify", 10, 50, 80, 12, BUTTON, 0},
    {1, WC_BUTTON, MAIN_DELETE, "Delete", 10, 30, 80, 12, BUTTON, 0},
    {1, WC_STATIC, -1, "Events", 195, 132, 70, 9, TEXT, 0},
    // The name first, then when it runs next, how it last ran and whether it is enabled
    {1, WC_LISTBOX, MAIN_LIST, "Name\tNext run\tLast result\tEnabled", 100, 10, 250, 120,
     LS_SINGLE | LS_COLUMNS | WS_TABSTOP | WS_VISIBLE, 0},
    // The selected event
    {1, WC_STATIC, MAIN_PANEL, "Selected event", 360, 12, 174, 128, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {1, WC_STATIC, -1, "Next runs", 366, 120, 80, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_NEXT_FIRST, "", 372, 111, 156, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 1, "", 372, 102, 156, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 2, "", 372, 93, 156, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 3, "", 372, 84, 156, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_NEXT_FIRST + 4, "", 372, 75, 156, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_STATE, "", 366, 63, 162, 9, TEXT, 0},
    {1, WC_STATIC, -1, "Last run", 366, 52, 80, 9, TEXT, 0},
    {1, WC_STATIC, MAIN_LAST_RUN, "", 372, 34, 156, 18, TEXT | DT_WORDBREAK, 0},
    {1, WC_BUTTON, MAIN_RUN_NOW, "Run Now", 366, 20, 50, 12, BUTTON, 0},
    {1, WC_BUTTON, MAIN_ENABLE, "Disable", 422, 20, 50, 12, BUTTON, 0},
    {1, WC_BUTTON, MAIN_HISTORY, "History", 478, 20, 50, 12, BUTTON, 0},
    // What the program waits for, and what it cannot do (no tray, no notifications)
    {1, WC_STATIC, MAIN_STATUS_LINE, "", 4, 0, 532, 9, TEXT, 0},
};

// The main window's menu bar; the keys work anywhere in the window.
const menu_entry main_menu_entries[] = {
    {MENU_PULLDOWN, "Event", nullptr, MIS_TEXT},
    {MAIN_CREATE, "New...", "Ctrl+N", MIS_TEXT},
    {MAIN_MODIFY, "Modify...", "Return", MIS_TEXT},
    {MAIN_DELETE, "Delete...", "Del", MIS_TEXT},
    {MAIN_NEW_LIST, "New List", "F5", MIS_TEXT},
    {MENU_PULLDOWN, "Edit", nullptr, MIS_TEXT},
    {MAIN_UNDO, "Undo", "Ctrl+Z", MIS_TEXT},
    {MENU_PULLDOWN, "Options", nullptr, MIS_TEXT},
    {MAIN_AUTOSTART, "Start with the session", nullptr, MIS_CHECKABLE},
};

const dialog_item event_items[] = {
    // Wider than the controls of the event: the preview and the limits lie to their right.
    {-1, WC_FRAME, 0, "New event", 0, 0, 512, 192, WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER},
    // Name, action and priority
    {0, WC_STATIC, -1, "Event Name", 4, 180, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 3, "", 70, 180, 140, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Action Type", 4, 165, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 4, "", 70, 165, 40, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Prio Class", 130, 165, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 6, "", 185, 165, 15, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Prio Value", 210, 165, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 7, "", 275, 165, 15, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, -1, "Action", 4, 150, 50, 9, SS_TEXT | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 5, "", 70, 150, 220, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    // Years
    {0, WC_STATIC, -1, "Year", 4, 72, 72, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, 101, "", 8, 128, 35, 9, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 102, "Add", 45, 133, 25, 9, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 103, "Del", 45, 123, 25, 9, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_LISTBOX, 104, "", 8, 75, 60, 50, LS_SINGLE | WS_TABSTOP | WS_VISIBLE, 0},
    // Months
    {0, WC_STATIC, -1, "Month", 78, 72, 72, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 201, "Jan", 83, 125, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 202, "Feb", 83, 116, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 203, "Mar", 83, 107, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 204, "Apr", 83, 98, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 205, "May", 83, 89, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 206, "Jun", 83, 80, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 207, "Jul", 118, 125, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 208, "Aug", 118, 116, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 209, "Sep", 118, 107, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 210, "Oct", 118, 98, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 211, "Nov", 118, 89, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 212, "Dec", 118, 80, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Days of the week
    {0, WC_STATIC, 400, "Day of Week", 175, 72, 92, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 401, "Mon", 180, 125, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 402, "Tue", 180, 116, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 403, "Wed", 180, 107, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 404, "Thu", 180, 98, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 405, "Fri", 230, 125, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 406, "Sat", 230, 116, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 407, "Sun", 230, 107, 35, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Days of the month
    {0, WC_STATIC, 300, "Day of Month", 151, 72, 139, 75, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 301, " 1", 156, 130, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 302, " 2", 156, 121, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 303, " 3", 156, 112, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 304, " 4", 156, 103, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 305, " 5", 156, 94, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 306, " 6", 156, 85, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 307, " 7", 156, 76, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 308, " 8", 181, 130, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 309, " 9", 181, 121, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 310, "10", 181, 112, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 311, "11", 181, 103, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 312, "12", 181, 94, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 313, "13", 181, 85, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 314, "14", 181, 76, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 315, "15", 206, 130, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 316, "16", 206, 121, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 317, "17", 206, 112, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 318, "18", 206, 103, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 319, "19", 206, 94, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 320, "20", 206, 85, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 321, "21", 206, 76, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 322, "22", 231, 130, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 323, "23", 231, 121, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 324, "24", 231, 112, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 325, "25", 231, 103, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 326, "26", 231, 94, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 327, "27", 256, 130, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 328, "28", 256, 121, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 329, "29", 256, 112, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 330, "30", 256, 103, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 331, "31", 256, 94, 22, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Hours
    {0, WC_STATIC, -1, "Hour", 80, 5, 127, 65, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 501, "00", 84, 53, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 502, "01", 84, 44, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 503, "02", 84, 35, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 504, "03", 84, 26, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 505, "04", 84, 17, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 506, "05", 84, 8, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 507, "06", 114, 53, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 508, "07", 114, 44, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 509, "08", 114, 35, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 510, "09", 114, 26, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 511, "10", 114, 17, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 512, "11", 114, 8, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 513, "12", 144, 53, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 514, "13", 144, 44, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 515, "14", 144, 35, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 516, "15", 144, 26, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 517, "16", 144, 17, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 518, "17", 144, 8, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 519, "18", 174, 53, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 520, "19", 174, 44, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 521, "20", 174, 35, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 522, "21", 174, 26, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 523, "22", 174, 17, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 524, "23", 174, 8, 25, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Minutes, in steps of five
    {0, WC_STATIC, -1, "Minute", 220, 5, 70, 65, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 601, "00", 224, 53, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 606, "05", 224, 44, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 611, "10", 224, 35, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 616, "15", 224, 26, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 621, "20", 224, 17, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 626, "25", 224, 8, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 631, "30", 254, 53, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 636, "35", 254, 44, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 641, "40", 254, 35, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 646, "45", 254, 26, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 651, "50", 254, 17, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 656, "55", 254, 8, 30, 9, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // Days from the end and n-th weekdays, which have no boxes: listed, and kept by Done
    {0, WC_STATIC, 700, "", 4, 54, 72, 16, SS_TEXT | DT_WORDBREAK | WS_GROUP | WS_VISIBLE, 0},
    // Switching the day groups, ending the dialog
    {0, WC_BUTTON, 491, "Day of Month", 190, 76, 60, 9, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE,
     0},
    {0, WC_BUTTON, 391, "Week", 231, 76, 45, 12, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 1, "Done", 4, 20, 50, 12, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, 2, "Cancel", 4, 40, 50, 12, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    // The next run times of the pattern as the controls hold it
    {0, WC_STATIC, EV_PREVIEW_GROUP, "Next runs", 296, 72, 120, 108, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST, "", 302, 160, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 1, "", 302, 151, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 2, "", 302, 142, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 3, "", 302, 133, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_FIRST + 4, "", 302, 124, 110, 9, TEXT, 0},
    {0, WC_STATIC, EV_PREVIEW_WARNING, "", 302, 76, 110, 44, TEXT | DT_WORDBREAK, 0},
    // Minutes the boxes cannot show, kept as they are
    {0, WC_STATIC, EV_KEPT_MINUTES, "", 296, 44, 120, 26, TEXT | DT_WORDBREAK, 0},
    // What Done waits for
    {0, WC_STATIC, EV_STATUS, "", 296, 5, 120, 36, TEXT | DT_WORDBREAK, 0},
    // How late a run may start and how long its program may run; the entries
    // are enabled by their boxes
    {0, WC_STATIC, EV_LIMITS_GROUP, "Limits", 420, 72, 88, 108, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 0},
    {0, WC_BUTTON, EV_DEADLINE, "Deadline", 426, 160, 60, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, EV_DEADLINE_MINUTES, "", 426, 148, 30, 9,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED, 0},
    {0, WC_STATIC, -1, "minutes late", 459, 148, 45, 9, TEXT, 0},
    {0, WC_BUTTON, EV_TIMEOUT, "Timeout", 426, 134, 60, 9,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_ENTRYFIELD, EV_TIMEOUT_MINUTES, "", 426, 122, 30, 9,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED, 0},
    {0, WC_STATIC, -1, "minutes", 459, 122, 45, 9, TEXT, 0},
    {0, WC_STATIC, EV_LIMITS_TEXT, "", 426, 76, 78, 42, TEXT | DT_WORDBREAK, 0},
};

// The history of one event: its recent runs, newest first, and the output of
// the selected one as the log holds it.
const dialog_item history_items[] = {
    {-1, WC_FRAME, 0, "History", 80, 10, 360, 210, WS_CLIPSIBLINGS | WS_SAVEBITS,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER},
    {0, WC_STATIC, -1, "Runs, newest first", 6, 196, 150, 9, TEXT, 0},
    {0, WC_LISTBOX, HISTORY_RUNS, "", 6, 120, 348, 74, LS_SINGLE | LS_FIXEDFONT | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_STATIC, HISTORY_OUTPUT_LABEL, "Output of the selected run", 6, 106, 348, 9, TEXT, 0},
    {0, WC_MLE, HISTORY_OUTPUT, "", 6, 24, 348, 80, MLS_READONLY | WS_TABSTOP | WS_VISIBLE, 0},
    {0, WC_BUTTON, HISTORY_REFRESH, "Refresh", 6, 5, 50, 12, BUTTON | WS_GROUP, 0},
    {0, WC_BUTTON, HISTORY_CLOSE, "Close", 304, 5, 50, 12, BUTTON | WS_GROUP, 0},
};

}  // namespace

const dialog_template main_dialog = {DLG_MAIN, main_items, int(sizeof main_items / sizeof main_items[0])};
const dialog_template event_dialog_template = {DLG_EVENT, event_items,
                                               int(sizeof event_items / sizeof event_items[0])};

const dialog_template history_dialog_template = {DLG_HISTORY, history_items,
                                                 int(sizeof history_items / sizeof history_items[0])};

const menu_template main_menu = {DLG_MAIN, main_menu_entries,
                                 int(sizeof main_menu_entries / sizeof main_menu_entries[0])};

const menu_template* menu_resource(uint16_t id) { return id == DLG_MAIN ? &main_menu : nullptr; }

const dialog_template* dialog_resource(uint16_t id) {
    static const dialog_template* const resources[] = {&main_dialog, &event_dialog_template,
                                                       &history_dialog_template};
    for (const dialog_template* t : resources)
        if (t->id == id) return t;
    return nullptr;
}
