// The event dialog's procedure and its work: switching the day groups, filling
// the controls from an event, the year list's Add and Del, and building the
// event from the controls for Done.
#include "ua/event_dialog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/alloc.h"
#include "event/day_forms.h"
#include "event/event.h"
#include "client/agent_client.h"
#include "ua/dialogs.h"
#include "ua/main_window.h"

window_handle event_dialog = HWND_NONE;

const day_group day_groups[] = {{EV_MDAY_FIRST, 31}, {EV_WDAY_FIRST, 7}, {0, 0}};

namespace {

constexpr int16_t NAME_MOST = 99;         // name and action string
constexpr int16_t ACTION_TYPE_MOST = 19;
constexpr int16_t NUMBER_MOST = 49;       // priorities, years
constexpr int16_t SWITCH_OFFSET = 90;     // from a group's first box to its switch button
constexpr std::size_t DAY_FORM_LIST_SIZE = 1024;  // every form of both sets fits

bool is_checked(int16_t id) {
    return win_send_dlg_item_msg(event_dialog, id, BM_QUERYCHECK, 0, 0) != 0;
}

void check(int16_t id) { win_send_dlg_item_msg(event_dialog, id, BM_SETCHECK, mp_from_shorts(1, 0), 0); }

void insert_sorted(int16_t list, const char* text) {
    win_send_dlg_item_msg(event_dialog, list, LM_INSERTITEM, mp_from_shorts(LIT_SORTASCENDING, 0),
                          mp_from_pointer(text));
}

// The leading decimal number of a text, 0 when there is none; bounded so that
// a long run of digits cannot overflow.
long leading_number(const char* text) {
    long n = std::strtol(text, nullptr, 10);
    if (n > 999999) return 999999;
    if (n < -999999) return -999999;
    return n;
}

// An empty priority field means "no priority": -1.
int16_t priority_field(int16_t id) {
    char text[NUMBER_MOST + 1];
    if (win_query_dlg_item_text(event_dialog, id, NUMBER_MOST, text) == 0) return -1;
    return int16_t(leading_number(text));
}

void set_number(int16_t id, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    win_set_dlg_item_text(event_dialog, id, text);
}

void show_group(const day_group& g, bool show) {
    auto apply = [show](int16_t id) {
        window_handle control = win_window_from_id(event_dialog, id);
        win_show_window(control, show);
        win_enable_window(control, show);
    };
    for (int16_t id = int16_t(g.first - 1); id < g.first + g.count; ++id) apply(id);
    apply(int16_t(g.first + SWITCH_OFFSET));
}

// ---- Commands ----------------------------------------------------------------
void done(window_handle dialog) {
    if (dlg_apply() == 0) return;  // the warning is shown; the user may correct and retry
    ua_list();
    win_dismiss_dlg(dialog, 1);
}

void cancel(window_handle dialog) { win_dismiss_dlg(dialog, 1); }

// A year is typed with its leading digits; two digits or fewer are of the 1900s.
void year_add(window_handle) {
    char text[NUMBER_MOST + 1];
    win_query_dlg_item_text(event_dialog, EV_YEAR_ENTRY, NUMBER_MOST, text);
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
        note_errorf(COND_INPUT_REQUIRED, "Year must be entered.");
        return;
    }
    long year = leading_number(text);
    if (year < 100) year += 1900;
    char item[16];
    std::snprintf(item, sizeof item, "%04ld", year);
    insert_sorted(EV_YEAR_LIST, item);
}

void year_del(window_handle) {
    msg_result item = win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_QUERYSELECTION,
                                            mp_from_shorts(LIT_FIRST, 0), 0);
    if (item == LIT_NONE) {
        note_errorf(COND_NOTICE, "No year selected.");
        return;
    }
    win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_DELETEITEM, mp_from_shorts(int16_t(item), 0), 0);
}

void show_week(window_handle) { dlg_show_days(EV_WDAY_FIRST); }
void show_month_days(window_handle) { dlg_show_days(EV_MDAY_FIRST); }

struct command_entry {
    int16_t id;
    void (*run)(window_handle dialog);
};

const command_entry dialog_commands[] = {
    {EV_DONE, done},          {EV_CANCEL, cancel},    {EV_YEAR_ADD, year_add},
    {EV_YEAR_DEL, year_del},  {EV_WEEK, show_week},   {EV_DAY_OF_MONTH, show_month_days},
};

// ---- Filling the controls from edit_event ----------------------------------------
void fill_texts(const event* ev) {
    win_set_dlg_item_text(event_dialog, EV_NAME, ev->name);
    win_set_dlg_item_text(event_dialog, EV_ACTION_TYPE, ev->action_type == ACTION_RUN ? "RUN" : "???");
    win_set_dlg_item_text(event_dialog, EV_ACTION, ev->action_spec);
    set_number(EV_PRIO_CLASS, ev->priority_class);
    set_number(EV_PRIO_VALUE, ev->priority_value);
}

// Every year of every range becomes one item.
void fill_years(const event* ev) {
    win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_DELETEALL, 0, 0);
    for (int16_t r = 0; r < ev->year_count; ++r) {
        for (int year = ev->years[r].first; year <= ev->years[r].last; ++year) {
            char item[16];
            std::snprintf(item, sizeof item, "%04d", year);
            insert_sorted(EV_YEAR_LIST, item);
        }
    }
}

// The list of the day forms that no box shows: "Also: last, Mon#1".
struct form_list {
    char text[DAY_FORM_LIST_SIZE];
    std::size_t length;
};

void add_form(const char* form, void* context) {
    auto* list = static_cast<form_list*>(context);
    const int room = int(sizeof list->text - list->length);
    const int used = std::snprintf(list->text + list->length, std::size_t(room), "%s%s",
                                   list->length == 0 ? "Also: " : ", ", form);
    if (used > 0 && used < room) list->length += std::size_t(used);
}

void fill_day_forms(const event* ev) {
    form_list list{{'\0'}, 0};
    day_forms_from_end(ev->days_from_end, add_form, &list);
    day_forms_nth_weekdays(ev->nth_weekdays, add_form, &list);
    win_set_dlg_item_text(event_dialog, EV_DAY_FORMS, list.text);
}

void fill_days(const event* ev) {
    bool of_month = ev->day_kind == DAY_OF_MONTH;
    int16_t first = of_month ? EV_MDAY_FIRST : EV_WDAY_FIRST;
    int count = of_month ? 31 : 7;
    dlg_show_days(first);
    for (int d = 0; d < count; ++d)
        if (ev->days & (1u << d)) check(int16_t(first + d));
    fill_day_forms(ev);
}

// Minutes show in boxes of five: minute m checks the box of m rounded down to
// a multiple of five.
void fill_times(const event* ev) {
    for (int h = 0; h < 24; ++h)
        if (ev->hours & (1u << h)) check(int16_t(EV_HOUR_FIRST + h));
    for (int m = 0; m < 60; ++m)
        if (ev->minutes[m / 32] & (1u << (m % 32))) check(int16_t(EV_MINUTE_FIRST + m / 5 * 5));
}

// ---- Building the event from the controls -------------------------------------------
// Reads a required text; false, after the note, when it is empty.
bool required_text(int16_t id, int16_t most, char* text, const char* missing) {
    if (win_query_dlg_item_text(event_dialog, id, most, text) != 0) return true;
    note_errorf(COND_NOTICE, "%s", missing);
    return false;
}

void apply_years() {
    auto count = int16_t(win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_QUERYITEMCOUNT, 0, 0));
    for (int16_t i = 0; i < count; ++i) {
        char text[NUMBER_MOST + 1];
        win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_QUERYITEMTEXT, mp_from_shorts(i, NUMBER_MOST),
                              mp_from_pointer(text));
        auto year = int16_t(leading_number(text));
        event_year(year, year);
    }
}

// Only the group on show counts; marks in the hidden one are kept but not read.
void apply_sets() {
    for (int m = 0; m < 12; ++m)
        if (is_checked(int16_t(EV_MONTH_FIRST + m))) event_month(m);
    if (win_is_window_enabled(win_window_from_id(event_dialog, EV_MDAY_FIRST))) {
        for (int d = 0; d < 31; ++d)
            if (is_checked(int16_t(EV_MDAY_FIRST + d))) event_mday(d + 1);
    } else {
        for (int w = 0; w < 7; ++w)
            if (is_checked(int16_t(EV_WDAY_FIRST + w))) event_wday(w);
    }
    for (int h = 0; h < 24; ++h)
        if (is_checked(int16_t(EV_HOUR_FIRST + h))) event_hour(h);
    for (int m = 0; m < 60; m += 5)
        if (is_checked(int16_t(EV_MINUTE_FIRST + m))) event_minute(m);
    // The day forms without boxes cannot be changed here: an edited event keeps them.
    if (edit_event != nullptr) {
        event_set_days_from_end(edit_event->days_from_end);
        event_set_nth_weekdays(edit_event->nth_weekdays);
    }
}

}  // namespace

msg_result EVENT_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second) {
    switch (message) {
    case WM_INITDLG:
        event_dialog = window;
        dlg_show_days(EV_MDAY_FIRST);
        if (edit_event != nullptr) dlg_fill();
        break;
    case WM_ERASEBACKGROUND:
        return 1;
    case WM_COMMAND:
        for (const command_entry& c : dialog_commands)
            if (c.id == mp_low(first)) c.run(window);
        return 0;
    default:
        break;
    }
    return win_def_dlg_proc(window, message, first, second);
}

void dlg_show_days(int16_t first_id) {
    win_enable_window_update(event_dialog, false);
    for (const day_group* g = day_groups; g->first != 0; ++g) show_group(*g, g->first == first_id);
    win_enable_window_update(event_dialog, true);
}

void dlg_fill() {
    fill_texts(edit_event);
    fill_years(edit_event);
    for (int m = 0; m < 12; ++m)
        if (edit_event->months & (1u << m)) check(int16_t(EV_MONTH_FIRST + m));
    fill_days(edit_event);
    fill_times(edit_event);
}

int16_t dlg_apply() {
    char name[NAME_MOST + 1], action_type[ACTION_TYPE_MOST + 1], action[NAME_MOST + 1];
    if (!required_text(EV_NAME, NAME_MOST, name, "Event name is required.")) return 0;
    if (!required_text(EV_ACTION_TYPE, ACTION_TYPE_MOST, action_type, "Action Type is required.")) return 0;
    if (!required_text(EV_ACTION, NAME_MOST, action, "Action string is required.")) return 0;
    event_reset();
    event_name(name);
    // Run is the only action type: any other text keeps the builder's, which is Run too.
    if (compare_nocase(action_type, "Run") == 0) event_action_type(ACTION_RUN);
    event_action(action);
    event_priority(priority_field(EV_PRIO_CLASS), priority_field(EV_PRIO_VALUE));
    apply_years();
    apply_sets();
    // What the dialog does not show stays as the event had it.
    if (edit_event != nullptr) {
        event_deadline(edit_event->deadline);
        event_timeout(edit_event->timeout);
    }
    event* ev = event_make();
    int16_t accepted = edit_event == nullptr ? agent_add(ev) : agent_modify(edit_event->name, ev);
    std::free(ev);
    return accepted;
}
