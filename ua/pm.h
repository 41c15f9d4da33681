// The window layer: window handles, classes and procedures, messages and the
// message queue, dialogs loaded from templates, controls and the message box.
// The desktop program calls only this; the layer runs it all on Qt Widgets.
#pragma once

#include <cstdint>

// ---- Handles, parameters, procedures ------------------------------------------
using window_handle = uint32_t;  // an index into the window table; 0 is no window
using msg_param = intptr_t;      // a message parameter: two 16-bit halves, or a pointer
using msg_result = intptr_t;

constexpr window_handle HWND_NONE = 0;
constexpr window_handle HWND_DESKTOP = 1;

using window_procedure = msg_result (*)(window_handle window, uint16_t message, msg_param first,
                                        msg_param second);

constexpr msg_param mp_from_shorts(int16_t low, int16_t high) {
    return msg_param(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}
constexpr int16_t mp_low(msg_param p) { return int16_t(uint16_t(uintptr_t(p) & 0xFFFF)); }
constexpr int16_t mp_high(msg_param p) { return int16_t(uint16_t(uintptr_t(p) >> 16 & 0xFFFF)); }
inline msg_param mp_from_pointer(const void* p) { return reinterpret_cast<msg_param>(p); }
inline void* mp_pointer(msg_param p) { return reinterpret_cast<void*>(p); }

// One queued message.
struct queue_message {
    window_handle window;
    uint16_t message;
    msg_param first;
    msg_param second;
};

// ---- Messages --------------------------------------------------------------------
constexpr uint16_t WM_COMMAND = 0x0020;          // first: command id (low), source (high)
constexpr uint16_t WM_TIMER = 0x0024;            // first: the timer's id (low)
constexpr uint16_t WM_CLOSE = 0x0029;            // the user asks to close the window
constexpr uint16_t WM_QUIT = 0x002A;             // ends win_get_msg
constexpr uint16_t WM_CONTROL = 0x0030;          // first: control id (low), notification (high)
constexpr uint16_t WM_INITDLG = 0x003B;          // sent once a dialog's windows all exist
constexpr uint16_t WM_ERASEBACKGROUND = 0x004F;  // result non-zero: the layer fills the background
constexpr uint16_t WM_USER = 0x1000;             // the program's own messages start here

constexpr uint16_t LM_QUERYITEMCOUNT = 0x0160;  // result: the number of items
constexpr uint16_t LM_INSERTITEM = 0x0161;      // first: position or LIT_...; second: text
constexpr uint16_t LM_DELETEITEM = 0x0163;      // first: index; result: items left
constexpr uint16_t LM_SELECTITEM = 0x0164;      // first: index; second: 1 select, 0 deselect
constexpr uint16_t LM_QUERYSELECTION = 0x0165;  // first: LIT_FIRST or the index to search after
constexpr uint16_t LM_QUERYITEMTEXT = 0x0168;   // first: index (low), most characters (high); second: buffer
constexpr uint16_t LM_DELETEALL = 0x016E;
constexpr uint16_t LM_SETITEMLOOK = 0x01F0;  // ours. first: index; second: LOOK_ flags
constexpr uint32_t LOOK_DIMMED = 0x0001;     // the item is drawn greyed
constexpr uint32_t LOOK_MARKED = 0x0002;     // the item carries a "running" mark
// Ours, for a list box with columns (LS_COLUMNS): the text of one column of
// an item (first: index (low), column (high); second: the text), and the look
// of that one cell (second: LOOK_ flags).
constexpr uint16_t LM_SETITEMCOLUMN = 0x01F1;
constexpr uint16_t LM_SETCELLLOOK = 0x01F2;
constexpr uint32_t LOOK_FAILED = 0x0004;  // the cell is marked as a failure

constexpr uint16_t BM_QUERYCHECK = 0x0124;  // result: 1 checked, 0 clear
// An entry field's limit: the most bytes of UTF-8 its text may reach by the
// user's typing, pasting or dropping (first parameter, low half); 0: none.
// What would pass it is refused whole, and the owner hears EN_OVERFLOW. Taken
// by entry fields (those that grow too), combination boxes and multi-line
// entry fields; the text a program sets is never cut (one past the limit may
// then only get shorter).
constexpr uint16_t EM_SETTEXTLIMIT = 0x0143;
constexpr uint16_t BM_SETCHECK = 0x0125;  // first: 1 check, 0 clear; result: the old state

constexpr int16_t LIT_END = -1;
constexpr int16_t LIT_SORTASCENDING = -2;  // by compare_nocase, as the agent orders names
constexpr int16_t LIT_FIRST = -1;
constexpr int16_t LIT_NONE = -1;

// WM_CONTROL notifications: a check box changed, an entry field's text
// changed, a list box's selection changed.
constexpr int16_t BN_CLICKED = 1;
constexpr int16_t EN_CHANGE = 4;
constexpr int16_t EN_OVERFLOW = 0x20;  // an edit past the field's text limit was refused
constexpr int16_t LN_SELECT = 1;
constexpr int16_t LN_ENTER = 5;  // an item double-clicked, or Enter pressed on it

constexpr int16_t CMDSRC_PUSHBUTTON = 1;  // high half of WM_COMMAND's first parameter
constexpr int16_t CMDSRC_MENU = 2;
constexpr int16_t DID_OK = 1;
constexpr int16_t DID_CANCEL = 2;  // sent by Escape and by closing a dialog
constexpr int16_t FID_CLIENT = int16_t(0x8008);

// ---- Window and control styles ---------------------------------------------------
constexpr uint32_t WS_VISIBLE = 0x80000000;
constexpr uint32_t WS_DISABLED = 0x40000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x10000000;
constexpr uint32_t WS_SAVEBITS = 0x04000000;
constexpr uint32_t WS_GROUP = 0x00010000;
constexpr uint32_t WS_TABSTOP = 0x00020000;

constexpr uint32_t FS_DLGBORDER = 0x0004;  // frame window style (low half)

constexpr uint32_t BS_PUSHBUTTON = 0x0000;
constexpr uint32_t BS_AUTOCHECKBOX = 0x0002;
constexpr uint32_t BS_KIND_MASK = 0x000F;

constexpr uint32_t SS_TEXT = 0x0001;
constexpr uint32_t SS_GROUPBOX = 0x0005;
constexpr uint32_t SS_KIND_MASK = 0x000F;
constexpr uint32_t DT_WORDBREAK = 0x4000;  // static text: long text goes on to further lines

constexpr uint32_t ES_AUTOSCROLL = 0x0004;
constexpr uint32_t ES_MARGIN = 0x0008;
// Ours: a field that grows. Its text wraps, and the field grows in height
// with it up to GROW_LINES_MOST lines (fewer where its dialog would pass the
// bottom of the screen), then scrolls; the windows below it
// move down and its dialog grows by as much, and all come back as the text
// gets short again. A short text shows as in a plain entry field; Enter and
// Tab go on to the dialog as from one.
constexpr uint32_t ES_GROW = 0x0100;
constexpr int GROW_LINES_MOST = 6;

constexpr uint32_t LS_SINGLE = 0x0000;     // one item selected at most
constexpr uint32_t LS_FIXEDFONT = 0x0100;  // ours: items in the fixed-pitch font, so columns line up
// Ours: a list box with columns. Its text holds the columns' titles, separated
// by tabs; the item text is the first column, the others are set with
// LM_SETITEMCOLUMN. Clicking a title sorts by that column (the first by
// compare_nocase, the others by their text); item indices follow the order shown.
constexpr uint32_t LS_COLUMNS = 0x0200;
// Ours, with LS_COLUMNS: the items stay in the order they were inserted, and
// the titles do not sort.
constexpr uint32_t LS_KEEPORDER = 0x0400;

// Multi-line entry field: read-only, scrolling, in the fixed-pitch font.
constexpr uint32_t MLS_READONLY = 0x0010;

// Frame flags: which parts a frame window has.
constexpr uint32_t FCF_TITLEBAR = 0x0001;
constexpr uint32_t FCF_SYSMENU = 0x0002;
// A menu bar from the menu resource of the dialog's id, over the top
// MENU_BAR_UNITS of the frame, which its template leaves free.
constexpr uint32_t FCF_MENU = 0x0004;
// The user may make the frame larger than its template (never smaller); its
// size and its client's split are kept from one run of the program to the next.
constexpr uint32_t FCF_SIZEBORDER = 0x0008;
constexpr int16_t MENU_BAR_UNITS = 14;
constexpr uint32_t FCF_MINBUTTON = 0x0010;
constexpr uint32_t FCF_DLGBORDER = 0x0100;
constexpr uint32_t FCF_BORDER = 0x0200;
constexpr uint32_t FCF_TASKLIST = 0x0800;

// The built-in window classes.
constexpr const char* WC_FRAME = "frame";
constexpr const char* WC_BUTTON = "button";
constexpr const char* WC_ENTRYFIELD = "entryfield";
constexpr const char* WC_LISTBOX = "listbox";
constexpr const char* WC_STATIC = "static";
constexpr const char* WC_MLE = "mle";
constexpr const char* WC_COMBOBOX = "combobox";  // an entry field with a list of choices
constexpr const char* WC_SPLITBAR = "splitbar";  // ours: a bar the user drags to move its parent's split

// ---- Dialog templates --------------------------------------------------------------
// One window of a template. Coordinates are dialog units from the lower left
// corner of the parent (a quarter of the dialog font's average character width
// across, an eighth of its height up).
struct dialog_item {
    int16_t parent;          // index of the parent item; -1: the window given to win_load_dlg
    const char* class_name;  // a WC_ class or a registered class
    int16_t id;
    const char* text;  // a text starting with the byte 0xFF is no text
    int16_t x, y, cx, cy;
    uint32_t style;        // WS_ flags and the class's own style
    uint32_t frame_flags;  // FCF_ flags, for frames only
    uint8_t follows;       // RS_ flags: which edges move when a sizable parent grows; 0: none
};

// Ours: how a window's edges follow its parent when the parent grows (a
// frame with FCF_SIZEBORDER, and the windows inside it). Across, an edge
// stays, or moves with the parent's right edge, or with its split (the line
// of a WC_SPLITBAR, which moves with the right edge and where the user drags
// it); up and down, an edge stays at the top or moves with the bottom.
constexpr uint8_t RS_LEFT_WITH_SPLIT = 0x01;
constexpr uint8_t RS_LEFT_WITH_RIGHT = 0x02;
constexpr uint8_t RS_RIGHT_WITH_SPLIT = 0x04;
constexpr uint8_t RS_RIGHT_WITH_RIGHT = 0x08;
constexpr uint8_t RS_TOP_WITH_BOTTOM = 0x10;
constexpr uint8_t RS_BOTTOM_WITH_BOTTOM = 0x20;
constexpr uint8_t RS_GROW = RS_RIGHT_WITH_RIGHT | RS_BOTTOM_WITH_BOTTOM;

struct dialog_template {
    uint16_t id;  // the resource id
    const dialog_item* items;
    int count;
};

// The program's dialog resources, looked up by id (defined beside the templates).
const dialog_template* dialog_resource(uint16_t id);

// ---- Menu templates ------------------------------------------------------------------
// A menu bar, entry by entry: an entry with id MENU_PULLDOWN starts the next
// pull-down menu (its text is the title); the entries after it are its items,
// each posting WM_COMMAND (id, CMDSRC_MENU) to the frame's client. `keys`
// names the item's shortcut as the desktop writes it ("Ctrl+Z", "Del"), or is
// null; MIS_CHECKABLE items carry a check mark.
constexpr int16_t MENU_PULLDOWN = 0;
constexpr uint32_t MIS_TEXT = 0x0000;
constexpr uint32_t MIS_CHECKABLE = 0x0001;
struct menu_entry {
    int16_t id;
    const char* text;
    const char* keys;
    uint32_t style;
};
struct menu_template {
    uint16_t id;  // the dialog whose frame carries it
    const menu_entry* entries;
    int count;
};
// The program's menu resources, looked up by id; null when there is none.
const menu_template* menu_resource(uint16_t id);

// ---- Message boxes -----------------------------------------------------------------
constexpr uint32_t MB_OK = 0x0000;
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_ICONQUESTION = 0x0010;
constexpr uint32_t MB_ICONEXCLAMATION = 0x0020;
constexpr uint32_t MB_ICONASTERISK = 0x0030;
constexpr uint32_t MB_ICONHAND = 0x0040;
constexpr uint32_t MB_WARNING = MB_ICONEXCLAMATION;
constexpr uint16_t MBID_OK = 1;
constexpr uint16_t MBID_CANCEL = 2;

// ---- Services ------------------------------------------------------------------------
// The program's command line, for the options of the windowing system
// (display, style and the like); call before win_initialize. Both stay the
// caller's and must live as long as the program.
void win_program_arguments(int argc, char** argv);
// Start and end of the program's use of windows; the options are reserved.
bool win_initialize(uint32_t options);
bool win_terminate();
bool win_create_msg_queue(int size);  // size 0: the default
bool win_destroy_msg_queue();

// Registers a window class whose windows run `procedure`.
bool win_register_class(const char* class_name, window_procedure procedure, uint32_t class_style,
                        uint16_t window_words);

// Builds the windows of dialog resource `id` under `parent` (HWND_DESKTOP for
// a top-level dialog), owned by `owner`, with `dialog_procedure` (may be null)
// as the procedure of the dialog's frame; `module` 0 is the program itself.
// Sends WM_INITDLG to the frame and to every window of a registered class in
// it, then shows the frame if its template says visible. HWND_NONE when there
// is no such resource.
window_handle win_load_dlg(window_handle parent, window_handle owner, window_procedure dialog_procedure,
                           uint32_t module, uint16_t id);
// Shows the dialog modally and serves messages until win_dismiss_dlg; returns
// the result given there.
uint16_t win_process_dlg(window_handle dialog);
bool win_dismiss_dlg(window_handle dialog, uint16_t result);
// Destroys the window and every window below it.
bool win_destroy_window(window_handle window);

// The message queue. win_get_msg waits for the next message and returns false
// for WM_QUIT; win_peek_msg takes one only when there is one (remove true) or
// just looks. The filter window and message range are accepted and ignored.
bool win_get_msg(queue_message* out, window_handle filter, uint16_t first, uint16_t last);
bool win_peek_msg(queue_message* out, bool remove);
msg_result win_dispatch_msg(const queue_message* message);
// Any thread may post; every other service is for the window thread only.
bool win_post_msg(window_handle window, uint16_t message, msg_param first, msg_param second);
bool win_in_message_thread();  // whether the caller is the window thread
msg_result win_send_msg(window_handle window, uint16_t message, msg_param first, msg_param second);
msg_result win_send_dlg_item_msg(window_handle dialog, int16_t id, uint16_t message, msg_param first,
                                 msg_param second);
// What a procedure does with the messages it does not handle itself.
msg_result win_def_window_proc(window_handle window, uint16_t message, msg_param first, msg_param second);
msg_result win_def_dlg_proc(window_handle dialog, uint16_t message, msg_param first, msg_param second);

// Timer `id` of the window posts WM_TIMER every `milliseconds` (restarting
// it if it runs); at most one of its WM_TIMERs waits in the queue at a time.
// A window's timers stop when it is destroyed.
bool win_start_timer(window_handle window, uint16_t id, long milliseconds);
bool win_stop_timer(window_handle window, uint16_t id);

// Windows and their state.
bool win_is_window(window_handle window);  // whether the handle names a live window
window_handle win_window_from_id(window_handle parent, int16_t id);
int16_t win_query_window_id(window_handle window);
window_handle win_query_window_owner(window_handle window);
bool win_set_focus(window_handle desktop, window_handle window);
bool win_show_window(window_handle window, bool show);
bool win_enable_window(window_handle window, bool enable);
bool win_is_window_enabled(window_handle window);
bool win_is_window_visible(window_handle window);
bool win_enable_window_update(window_handle window, bool enable);

// Window texts. A query copies at most `most` characters (never half of one)
// and a NUL into `buffer`, which holds most + 1 bytes; it returns the length.
int16_t win_query_window_text(window_handle window, int16_t most, char* buffer);
// The folder of the running program's file, as win_query_window_text copies.
int16_t win_query_program_folder(int16_t most, char* buffer);
bool win_set_window_text(window_handle window, const char* text);
int16_t win_query_dlg_item_text(window_handle dialog, int16_t id, int16_t most, char* buffer);
bool win_set_dlg_item_text(window_handle dialog, int16_t id, const char* text);

// The items of a frame's menu bar.
bool win_enable_menu_item(window_handle frame, int16_t id, bool enable);
bool win_check_menu_item(window_handle frame, int16_t id, bool check);
bool win_is_menu_item_checked(window_handle frame, int16_t id);

// ---- Tray icon (ours) -------------------------------------------------------------
// Whether the desktop shows icons in a system tray.
bool win_tray_available();
// Shows the program's tray icon with the tool tip and a menu of the entries
// (no MENU_PULLDOWN among them: one menu); each item posts WM_COMMAND (id,
// CMDSRC_MENU) to `window`, and so does a click on the icon, for the first
// item. A second call replaces the first icon.
bool win_tray_create(window_handle window, const char* tip, const menu_entry* entries, int count);
bool win_tray_set_item(int16_t id, const char* text, bool enable);
void win_tray_destroy();

// ---- Desktop notifications (ours) ------------------------------------------------
// Through the notification service of the session bus. An action invoked on
// a notification posts WM_NOTIFY_ACTION to the window given to win_notify:
// first the notification's id, second the action's index in `actions`.
constexpr uint16_t WM_NOTIFY_ACTION = 0x0F00;
// Whether a notification service answers on the session bus.
bool win_notify_available();
// Shows a notification with the title and body (plain text) and the
// actions' labels; the first action is the notification's default (a click
// on it). The service's id, or 0 when it could not be shown.
uint32_t win_notify(window_handle window, const char* title, const char* body, const char* const* actions,
                    int count);
// Claims a name of the program's own on the session bus, so that a second
// copy can tell that one runs (win_bus_name_taken). False when another has it
// or there is no bus.
bool win_bus_claim_name(const char* name);
bool win_bus_name_taken(const char* name);

// A modal message box owned by `owner`; returns the MBID_ of the button pressed.
uint16_t win_message_box(window_handle parent, window_handle owner, const char* text, const char* title,
                         uint16_t id, uint32_t style);
