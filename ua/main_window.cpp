// The main window: dialog 1, whose client runs MAIN_WINPROC, its four commands
// (New List, Create, Modify, Delete) and the handler that turns every noted
// condition into a warning box owned by the window in front.
#include "ua/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/agent_client.h"
#include "ua/dialogs.h"
#include "ua/event_dialog.h"

condition_list* ua_conditions = nullptr;
window_handle main_window = HWND_NONE;
window_handle event_listbox = HWND_NONE;
window_handle owner_window = HWND_NONE;
event* edit_event = nullptr;

namespace {

constexpr int NAME_SIZE = EVENT_TEXT_SIZE;  // a list item is read as at most 99 characters

struct command_entry {
    int16_t id;
    void (*run)(window_handle client);
};

void run_create(window_handle client) { ua_create(client); }
void run_modify(window_handle) { ua_modify(); }
void run_delete(window_handle) { ua_delete(); }
void run_list(window_handle) { ua_list(); }

const command_entry main_commands[] = {
    {MAIN_CREATE, run_create},
    {MAIN_MODIFY, run_modify},
    {MAIN_DELETE, run_delete},
    {MAIN_NEW_LIST, run_list},
};

// Opens the event dialog modally, owned by `owner`, with warnings owned by it
// while it is open.
void run_event_dialog(window_handle owner) {
    window_handle dialog = win_load_dlg(HWND_DESKTOP, owner, EVENT_WINPROC, 0, DLG_EVENT);
    window_handle saved_owner = owner_window;
    owner_window = dialog;
    win_process_dlg(dialog);
    win_destroy_window(dialog);
    owner_window = saved_owner;
}

// Reads the selected name into `name` (NAME_SIZE bytes); false, after the
// note, when nothing is selected.
bool selected_name(char* name) {
    msg_result item = win_send_msg(event_listbox, LM_QUERYSELECTION, mp_from_shorts(LIT_FIRST, 0), 0);
    if (item == LIT_NONE) {
        note_errorf(COND_NOTICE, "No event selected.");
        return false;
    }
    win_send_msg(event_listbox, LM_QUERYITEMTEXT, mp_from_shorts(int16_t(item), NAME_SIZE - 1),
                 mp_from_pointer(name));
    return true;
}

}  // namespace

int ua_main() {
    win_initialize(0);
    win_create_msg_queue(0);
    win_register_class(MAIN_CLASS, MAIN_WINPROC, 0, 0);
    main_window = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, DLG_MAIN);
    owner_window = main_window;
    win_set_focus(HWND_DESKTOP, win_window_from_id(main_window, FID_CLIENT));
    ua_list();
    queue_message message;
    while (win_get_msg(&message, HWND_NONE, 0, 0)) win_dispatch_msg(&message);
    win_destroy_window(main_window);
    win_destroy_msg_queue();
    win_terminate();
    return 0;
}

msg_result MAIN_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second) {
    switch (message) {
    case WM_INITDLG:
        event_listbox = win_window_from_id(window, MAIN_LIST);
        break;
    case WM_ERASEBACKGROUND:
        return 1;
    case WM_COMMAND:
        for (const command_entry& c : main_commands) {
            if (c.id == mp_low(first)) {
                c.run(window);
                return 0;
            }
        }
        break;
    default:
        break;
    }
    return win_def_window_proc(window, message, first, second);
}

// Create: an empty dialog whose Done adds the event.
void ua_create(window_handle client) { run_event_dialog(client); }

void ua_modify() {
    char name[NAME_SIZE];
    if (!selected_name(name)) return;
    edit_event = agent_get(name);
    if (edit_event == nullptr) {
        note_errorf(COND_NOTICE, "Can't get event \"%s\"", name);
        return;
    }
    run_event_dialog(main_window);
    std::free(edit_event);
    edit_event = nullptr;
}

void ua_delete() {
    char name[NAME_SIZE];
    if (!selected_name(name)) return;
    if (agent_del(name)) ua_list();
}

void ua_list() {
    char name[NAME_SIZE] = "";
    win_send_msg(event_listbox, LM_DELETEALL, 0, 0);
    while (event* ev = agent_getnext(name)) {
        win_send_msg(event_listbox, LM_INSERTITEM, mp_from_shorts(LIT_SORTASCENDING, 0),
                     mp_from_pointer(ev->name));
        std::snprintf(name, sizeof name, "%s", ev->name);
        std::free(ev);
    }
}

int16_t warn_error(int16_t code, const char* message) {
    std::fprintf(stderr, "skedo(%d): %s\n", code, message);
    std::fflush(stderr);
    return int16_t(win_message_box(owner_window, owner_window, message, "Warning", 0,
                                   MB_OK | MB_ICONASTERISK));
}
