// The event dialog's procedure and its work: switching the day groups, filling
// the controls from an event, the year list's Add and Del, the deadline and
// timeout boxes, building the event from the controls for Done and for the
// preview of its next run times. For Modify the event is built from the
// record the agent gave, changing only the groups of controls the user
// changed, so that what the dialog cannot show (minutes between its
// five-minute boxes, fields it does not edit) stays.
#include "ua/event_dialog.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/conditions.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "event/day_forms.h"
#include "event/event.h"
#include "event/pack.h"
#include "protocol/message.h"
#include "ua/agent_jobs.h"
#include "ua/agent_link.h"
#include "ua/dialogs.h"
#include "ua/event_dialog_world.h"
#include "ua/run_times.h"

window_handle event_dialog = HWND_NONE;
event* edit_event = nullptr;

const day_group day_groups[] = {{EV_MDAY_FIRST, 31}, {EV_WDAY_FIRST, 7}, {0, 0}};

namespace {

constexpr int16_t ACTION_TYPE_MOST = 19;
constexpr int16_t NUMBER_MOST = 49;    // priorities, years, limits
constexpr int16_t SWITCH_OFFSET = 90;  // from a group's first box to its switch button
constexpr int MINUTE_BOXES = 12;       // one for every fifth minute
constexpr int NEXT_PREVIEWED = 5;

std::string minutes_text(int32_t n) { return std::to_string(n) + (n == 1 ? " minute" : " minutes"); }

// What a limit of n minutes does, in a line under the boxes.
std::string deadline_meaning(int32_t n) {
    if (n == 0) return "Runs only in its own minute, else skipped.";
    return "Runs up to " + minutes_text(n) + " late, else skipped.";
}
std::string timeout_meaning(int32_t n) { return "Stopped after " + minutes_text(n) + "."; }

// The two limits, each a check box and an entry with its minutes. The box's
// text names the limit in its warning.
struct limit_control {
    int16_t box, entry;
    const char* label;
    int32_t least;  // fewest minutes allowed; the most is LIMIT_MOST
    int32_t event::*field;
    void (*set)(int32_t minutes);
    std::string (*meaning)(int32_t minutes);
};
const limit_control limit_controls[] = {
    {EV_DEADLINE, EV_DEADLINE_MINUTES, "Deadline", 0, &event::deadline, event_deadline, deadline_meaning},
    {EV_TIMEOUT, EV_TIMEOUT_MINUTES, "Timeout", 1, &event::timeout, event_timeout, timeout_meaning},
};
constexpr int LIMITS = int(sizeof limit_controls / sizeof limit_controls[0]);

// The priority classes in words, as the choice of the class field offers
// them; the file keeps the numbers. An empty field is no change of priority.
struct priority_word {
    int16_t value;
    const char* word;
};
const priority_word priority_words[] = {{2, "normal"}, {1, "idle"}, {3, "time-critical"}, {0, "server"}};
constexpr const char* ACTION_RUN_TEXT = "Run";  // the one action type, the choice for a new event

// What the controls hold, group by group, as the dialog reads it for Done.
struct dialog_state {
    std::string name, action_type, action, prio_class, prio_value;
    std::vector<std::string> years;
    uint16_t months = 0;
    bool month_days = true;  // the day-of-the-month group is on show
    uint32_t days = 0;       // of the group on show
    uint32_t hours = 0;
    bool minute_box[MINUTE_BOXES] = {};
    bool limit_on[LIMITS] = {};
    std::string limit_text[LIMITS];
    world_controls world;

    bool operator==(const dialog_state&) const = default;
};

// The controls as dlg_fill left them: a group that still reads the same was
// not changed by the user, and keeps the record's own value.
dialog_state filled;
bool applying = false;                            // Done's request is in flight
constexpr std::size_t DAY_FORM_LIST_SIZE = 1024;  // every form of both sets fits

bool is_checked(int16_t id) { return win_send_dlg_item_msg(event_dialog, id, BM_QUERYCHECK, 0, 0) != 0; }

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

// ---- Reading the controls -----------------------------------------------------------
// The text fields of the dialog's upper part and the most bytes each takes:
// typing or pasting past that is refused by the field, with the notice of
// text_refused. No text is ever cut to fit.
struct text_field {
    int16_t id, most;
    const char* label;  // for the notice
};
const text_field text_fields[] = {
    {EV_NAME, EVENT_NAME_MOST, "Event name"},       {EV_ACTION_TYPE, ACTION_TYPE_MOST, "Action Type"},
    {EV_ACTION, EVENT_TEXT_MOST, "Action string"},  {EV_PRIO_CLASS, NUMBER_MOST, "Priority"},
    {EV_PRIO_VALUE, NUMBER_MOST, "Priority level"}, {EV_YEAR_ENTRY, NUMBER_MOST, "Year"},
    {EV_DEADLINE_MINUTES, NUMBER_MOST, "Deadline"}, {EV_TIMEOUT_MINUTES, NUMBER_MOST, "Timeout"},
};

const text_field* text_field_of(int16_t id) {
    for (const text_field& f : text_fields)
        if (f.id == id) return &f;
    return nullptr;
}

// Read one byte past what the field takes, so that a longer text the
// program set is refused by Done rather than cut.
std::string dialog_text(int16_t id) { return control_text(event_dialog, id, text_field_of(id)->most); }

uint32_t checked_bits(int16_t first, int count) {
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
        if (is_checked(int16_t(first + i))) bits |= 1u << i;
    return bits;
}

// Only the day group on show counts; marks in the hidden one are kept but not read.
dialog_state read_controls() {
    dialog_state st;
    st.name = dialog_text(EV_NAME);
    st.action_type = dialog_text(EV_ACTION_TYPE);
    st.action = dialog_text(EV_ACTION);
    st.prio_class = dialog_text(EV_PRIO_CLASS);
    st.prio_value = dialog_text(EV_PRIO_VALUE);
    auto count = int16_t(win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_QUERYITEMCOUNT, 0, 0));
    for (int16_t i = 0; i < count; ++i) {
        char text[NUMBER_MOST + 1];
        win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_QUERYITEMTEXT, mp_from_shorts(i, NUMBER_MOST),
                              mp_from_pointer(text));
        st.years.push_back(text);
    }
    st.months = uint16_t(checked_bits(EV_MONTH_FIRST, 12));
    st.month_days = win_is_window_enabled(win_window_from_id(event_dialog, EV_MDAY_FIRST));
    st.days = st.month_days ? checked_bits(EV_MDAY_FIRST, 31) : checked_bits(EV_WDAY_FIRST, 7);
    st.hours = checked_bits(EV_HOUR_FIRST, 24);
    for (int b = 0; b < MINUTE_BOXES; ++b) st.minute_box[b] = is_checked(int16_t(EV_MINUTE_FIRST + 5 * b));
    for (int i = 0; i < LIMITS; ++i) {
        st.limit_on[i] = is_checked(limit_controls[i].box);
        st.limit_text[i] = dialog_text(limit_controls[i].entry);
    }
    st.world = world_read(event_dialog);
    return st;
}

// The minutes of a limit's entry: a whole number from the limit's least to
// LIMIT_MOST, blanks around it allowed; false for any other text.
bool limit_minutes(const std::string& text, int32_t least, int32_t* minutes) {
    std::size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    int32_t n = 0;
    const char* last = text.data() + end + 1;
    auto [stop, error] = std::from_chars(text.data() + begin, last, n);
    if (error != std::errc() || stop != last || n < least || n > LIMIT_MOST) return false;
    *minutes = n;
    return true;
}

// What limit i of the controls stands for: LIMIT_NONE while its box is clear.
// False when the box is ticked and its entry holds no allowed number.
bool limit_value(const dialog_state& st, int i, int32_t* minutes) {
    *minutes = LIMIT_NONE;
    return !st.limit_on[i] || limit_minutes(st.limit_text[i], limit_controls[i].least, minutes);
}

// An empty priority field means "no priority": -1; otherwise its leading number.
int16_t priority_number(const std::string& text) {
    return text.empty() ? -1 : int16_t(leading_number(text.c_str()));
}

// The class field: a word of the choice, or a number as the value field.
int16_t priority_class_number(const std::string& text) {
    for (const priority_word& w : priority_words)
        if (compare_nocase(text.c_str(), w.word) == 0) return w.value;
    return priority_number(text);
}

void set_priority_class(int16_t value) {
    for (const priority_word& w : priority_words)
        if (w.value == value) return win_set_dlg_item_text(event_dialog, EV_PRIO_CLASS, w.word), void();
    if (value == PRIORITY_NONE)
        win_set_dlg_item_text(event_dialog, EV_PRIO_CLASS, "");
    else
        set_number(EV_PRIO_CLASS, value);
}

// The choices of the action type and priority class fields.
void add_choices() {
    win_send_dlg_item_msg(event_dialog, EV_ACTION_TYPE, LM_INSERTITEM, mp_from_shorts(LIT_END, 0),
                          mp_from_pointer(ACTION_RUN_TEXT));
    win_send_dlg_item_msg(event_dialog, EV_PRIO_CLASS, LM_INSERTITEM, mp_from_shorts(LIT_END, 0),
                          mp_from_pointer(""));
    for (const priority_word& w : priority_words)
        win_send_dlg_item_msg(event_dialog, EV_PRIO_CLASS, LM_INSERTITEM, mp_from_shorts(LIT_END, 0),
                              mp_from_pointer(w.word));
}

bool minute_set(const uint32_t minutes[2], int m) { return (minutes[m / 32] >> (m % 32)) & 1u; }

// The minutes to store. A box the user left as the dialog opened keeps the
// record's own minutes of its five (minute 7 stays 7 under box "05"); a box
// the user changed stands for its first minute, or for none.
void pattern_minutes(const dialog_state& now, const event* original, uint32_t out[2]) {
    out[0] = out[1] = 0;
    for (int b = 0; b < MINUTE_BOXES; ++b) {
        for (int m = 5 * b; m < 5 * b + 5; ++m) {
            bool kept =
                now.minute_box[b] == filled.minute_box[b] && original && minute_set(original->minutes, m);
            bool ticked = now.minute_box[b] != filled.minute_box[b] && now.minute_box[b] && m == 5 * b;
            if (kept || ticked) out[m / 32] |= 1u << (m % 32);
        }
    }
}

// Days of the week with none ticked are every day, stored as days of the month.
void pattern_days(const dialog_state& now) {
    if (now.month_days || now.days == 0)
        event_set_days(DAY_OF_MONTH, now.month_days ? now.days : 0);
    else
        event_set_days(DAY_OF_WEEK, now.days);
}

// Fills the event builder from the controls. Create starts from nothing;
// Modify from the record the agent gave, and a group of controls that reads
// as dlg_fill left it keeps the record's value.
void build_from_controls(const dialog_state& now) {
    const event* original = edit_event;
    if (original != nullptr)
        event_load(original);
    else
        event_reset();
    bool all = original == nullptr;
    if (all || now.name != filled.name) event_name(now.name.c_str());
    // Run is the only action type: any other text keeps the builder's.
    if ((all || now.action_type != filled.action_type) && compare_nocase(now.action_type.c_str(), "Run") == 0)
        event_action_type(ACTION_RUN);
    if (all || now.action != filled.action) event_action(now.action.c_str());
    if (all || now.prio_class != filled.prio_class || now.prio_value != filled.prio_value)
        event_priority(priority_class_number(now.prio_class), priority_number(now.prio_value));
    if (all || now.years != filled.years) {
        event_clear_years();
        for (const std::string& y : now.years) {
            auto year = int16_t(leading_number(y.c_str()));
            event_year(year, year);
        }
    }
    if (all || now.months != filled.months) event_set_months(now.months);
    if (all || now.month_days != filled.month_days || now.days != filled.days) pattern_days(now);
    if (all || now.hours != filled.hours) event_set_hours(now.hours);
    uint32_t minutes[2];
    pattern_minutes(now, original, minutes);
    event_set_minutes(minutes[0], minutes[1]);
    // A limit whose entry holds no allowed number counts as none here; Done
    // refuses it before it builds.
    for (int i = 0; i < LIMITS; ++i) {
        if (all || now.limit_on[i] != filled.limit_on[i] || now.limit_text[i] != filled.limit_text[i]) {
            int32_t limit = LIMIT_NONE;
            limit_value(now, i, &limit);
            limit_controls[i].set(limit);
        }
    }
    world_build(now.world, filled.world, all);
}

// ---- The preview ---------------------------------------------------------------------
bool every_minute(const event* ev) {
    for (uint8_t nth : ev->nth_weekdays)
        if (nth != 0) return false;
    return ev->year_count == 0 && ev->months == 0 && ev->days == 0 && ev->days_from_end == 0 &&
           ev->hours == 0 && ev->minutes[0] == 0 && ev->minutes[1] == 0;
}

// "Kept between the boxes: 07, 22", or "" when every minute is on a box.
std::string kept_minutes_text(const event* ev) {
    std::string text;
    for (int m = 0; m < 60; ++m) {
        if (m % 5 == 0 || !minute_set(ev->minutes, m)) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%s%02d", text.empty() ? "" : ", ", m);
        text += number;
    }
    return text.empty() ? text : "Kept between the boxes: minutes " + text;
}

void set_text(int16_t id, const std::string& text) { win_set_dlg_item_text(event_dialog, id, text.c_str()); }

// What the limits mean, as their controls hold them, a line each: "" when
// neither is set.
std::string limits_text(const dialog_state& st) {
    std::string text;
    for (int i = 0; i < LIMITS; ++i) {
        if (!st.limit_on[i]) continue;
        const limit_control& l = limit_controls[i];
        int32_t n = LIMIT_NONE;
        std::string line = std::string(l.label) + ": " + std::to_string(l.least) + " to " +
                           std::to_string(LIMIT_MOST) + " minutes.";  // what an entry may hold
        if (limit_value(st, i, &n)) line = l.meaning(n);
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// The next run times of the pattern as the controls hold it now, counted by
// the agent's calendar search from the current time.
void show_preview() {
    dialog_state now = read_controls();
    build_from_controls(now);
    const owned<event> made = event_make();
    const event* ev = made.get();
    std::vector<time_value> times = next_run_times(ev, svc_time_now(), NEXT_PREVIEWED);
    for (int i = 0; i < NEXT_PREVIEWED; ++i) {
        std::string text = i < int(times.size()) ? run_time_text(times[size_t(i)]) : "";
        if (i == 0 && times.empty()) text = "never";
        set_text(int16_t(EV_PREVIEW_FIRST + i), text);
    }
    std::string warning;
    if (times.empty())
        warning = "No minute from now on matches the pattern.";
    else if (every_minute(ev))
        warning = "Runs every minute: no year, month, day, hour or minute is chosen.";
    set_text(EV_PREVIEW_WARNING, warning);
    set_text(EV_KEPT_MINUTES, kept_minutes_text(ev));
    set_text(EV_LIMITS_TEXT, limits_text(now));
    set_text(EV_WORLD_TEXT, world_summary(now.world));
}

// A limit's entry is greyed while its box is clear.
void grey_limit_entries() {
    for (const limit_control& l : limit_controls)
        win_enable_window(win_window_from_id(event_dialog, l.entry), is_checked(l.box));
}

// While Done's request is in flight, neither Done nor Cancel can be pressed:
// the change is on its way and its answer is still to be shown.
void show_applying(bool on) {
    applying = on;
    win_enable_window(win_window_from_id(event_dialog, EV_DONE), !on);
    win_enable_window(win_window_from_id(event_dialog, EV_CANCEL), !on);
}

// The agent's answer to Done: accepted, the main list shows the names it
// brought and the dialog closes; refused, the warning shows and it stays.
void applied(window_handle dialog, agent_job* job) {
    show_applying(false);
    if (job->accepted) link_names_came(job);
    job_show_notes(job);
    if (job->accepted) win_dismiss_dlg(dialog, 1);
}

// ---- Commands ----------------------------------------------------------------
void done(window_handle) {
    if (!applying) dlg_apply();  // 0: the warning is shown; the user may correct and retry
}

void cancel(window_handle dialog) {
    if (!applying) win_dismiss_dlg(dialog, 1);
}

// A year is typed with its leading digits; two digits or fewer are of the
// 2000s (27 is 2027), since the years of the 1900s have passed.
void year_add(window_handle) {
    const std::string text = dialog_text(EV_YEAR_ENTRY);
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
        note_errorf(COND_INPUT_REQUIRED, "Year must be entered.");
        return;
    }
    long year = leading_number(text.c_str());
    if (year < 100) year += 2000;
    char item[24];  // any long, so that no year is cut
    std::snprintf(item, sizeof item, "%04ld", year);
    insert_sorted(EV_YEAR_LIST, item);
    show_preview();
}

void year_del(window_handle) {
    msg_result item =
        win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_QUERYSELECTION, mp_from_shorts(LIT_FIRST, 0), 0);
    if (item == LIT_NONE) {
        note_errorf(COND_NOTICE, "No year selected.");
        return;
    }
    win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_DELETEITEM, mp_from_shorts(int16_t(item), 0), 0);
    show_preview();
}

void show_week(window_handle) {
    dlg_show_days(EV_WDAY_FIRST);
    show_preview();
}

void show_month_days(window_handle) {
    dlg_show_days(EV_MDAY_FIRST);
    show_preview();
}

struct command_entry {
    int16_t id;
    void (*run)(window_handle dialog);
};

const command_entry dialog_commands[] = {
    {EV_DONE, done},         {EV_CANCEL, cancel},  {EV_YEAR_ADD, year_add},
    {EV_YEAR_DEL, year_del}, {EV_WEEK, show_week}, {EV_DAY_OF_MONTH, show_month_days},
};

// ---- Filling the controls from edit_event ----------------------------------------
void fill_texts(const event* ev) {
    win_set_dlg_item_text(event_dialog, EV_NAME, event_name_of(ev));
    win_set_dlg_item_text(event_dialog, EV_ACTION_TYPE,
                          ev->action_type == ACTION_RUN ? ACTION_RUN_TEXT : "???");
    win_set_dlg_item_text(event_dialog, EV_ACTION, event_action_of(ev));
    set_priority_class(ev->priority_class);
    set_number(EV_PRIO_VALUE, ev->priority_value);
}

// Every year of every range becomes one item.
void fill_years(const event* ev) {
    win_send_dlg_item_msg(event_dialog, EV_YEAR_LIST, LM_DELETEALL, 0, 0);
    const year_range* years = event_years_of(ev);
    for (int16_t r = 0; r < ev->year_count; ++r) {
        for (int year = years[r].first; year <= years[r].last; ++year) {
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
        if (minute_set(ev->minutes, m)) check(int16_t(EV_MINUTE_FIRST + m / 5 * 5));
}

void fill_limits(const event* ev) {
    for (const limit_control& l : limit_controls) {
        if (ev->*l.field == LIMIT_NONE) continue;
        check(l.box);
        set_number(l.entry, ev->*l.field);
    }
}

void note_limit_wrong(const limit_control& l) {
    note_errorf(COND_INPUT_REQUIRED, "%s must be %d to %d minutes.", l.label, int(l.least), int(LIMIT_MOST));
}

void limit_texts(window_handle dialog) {
    for (const text_field& f : text_fields)
        win_send_dlg_item_msg(dialog, f.id, EM_SETTEXTLIMIT, mp_from_shorts(f.most, 0), 0);
    world_limit_texts(dialog);
}

// Why a field refused an edit, or a text is too long for Done: a limit's
// minutes as Done words them, any other text by its length.
void text_refused(int16_t id) {
    for (const limit_control& l : limit_controls)
        if (l.entry == id) return note_limit_wrong(l);
    if (const text_field* f = text_field_of(id))
        note_errorf(COND_INPUT_REQUIRED, "%s longer than %d bytes.", f->label, int(f->most));
    else
        world_text_refused(id);
}

// Every text of the upper part within what its field takes; the first that
// is not is noted.
bool texts_fit() {
    for (const text_field& f : text_fields) {
        if (dialog_text(f.id).size() > std::size_t(f.most)) {
            text_refused(f.id);
            return false;
        }
    }
    return true;
}

// Required texts are tested in this order; the first missing one is noted.
bool required_texts() {
    const struct {
        int16_t id;
        const char* missing;
    } required[] = {
        {EV_NAME, "Event name is required."},
        {EV_ACTION_TYPE, "Action Type is required."},
        {EV_ACTION, "Action string is required."},
    };
    for (const auto& r : required) {
        if (dialog_text(r.id).empty()) {
            note_errorf(COND_NOTICE, "%s", r.missing);
            return false;
        }
    }
    return true;
}

// A ticked limit needs an allowed number of minutes; the first that has none
// is noted.
bool limits_allowed(const dialog_state& st) {
    for (int i = 0; i < LIMITS; ++i) {
        int32_t minutes = LIMIT_NONE;
        if (!limit_value(st, i, &minutes)) {
            note_limit_wrong(limit_controls[i]);
            return false;
        }
    }
    return true;
}

}  // namespace

msg_result EVENT_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second) {
    switch (message) {
        case WM_INITDLG:
            event_dialog = window;
            applying = false;
            limit_texts(window);
            link_follow(window, EV_STATUS, false);
            dlg_show_days(EV_MDAY_FIRST);
            add_choices();
            if (edit_event != nullptr) {
                std::string title = "Event \"" + std::string(event_name_of(edit_event)) + "\"";
                win_set_window_text(window, title.c_str());
                dlg_fill();
            } else {
                win_set_dlg_item_text(window, EV_ACTION_TYPE, ACTION_RUN_TEXT);
            }
            world_show_defaults(window);
            grey_limit_entries();
            filled = read_controls();
            show_preview();
            break;
        case WM_ERASEBACKGROUND: return 1;
        case WM_COMMAND:
            for (const command_entry& c : dialog_commands)
                if (c.id == mp_low(first)) c.run(window);
            return 0;
        case WM_CONTROL:
            if (window == event_dialog && mp_high(first) == EN_OVERFLOW) {
                text_refused(int16_t(mp_low(first)));
            } else if (window == event_dialog) {  // a box ticked, a field changed
                world_control_changed(window, int16_t(mp_low(first)));
                grey_limit_entries();
                show_preview();
            }
            return 0;
        case WM_AGENT_DONE:
            if (agent_job* job = link_received(first)) {
                applied(window, job);
                job_free(job);
            }
            return 0;
        default: break;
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
    fill_limits(edit_event);
    world_fill(event_dialog, edit_event);
}

int16_t dlg_apply() {
    if (!required_texts() || !texts_fit()) return 0;
    dialog_state now = read_controls();
    if (!limits_allowed(now)) return 0;
    if (const std::string problem = world_problem(now.world); !problem.empty()) {
        note_errorf(COND_INPUT_REQUIRED, "%s", problem.c_str());
        return 0;
    }
    build_from_controls(now);
    owned<event> ev = event_make();
    // What does not fit a request is refused here, with the dialog and all
    // it holds left as it is.
    if (!request_fits(edit_event != nullptr ? event_name_of(edit_event) : nullptr, ev.get())) {
        note_errorf(COND_INPUT_REQUIRED,
                    "Event too large to send: remove years or rows, or shorten its texts.");
        return 0;
    }
    if (edit_event == nullptr && every_minute(ev.get()) &&
        win_message_box(event_dialog, event_dialog, "This event runs every minute. Create it?", "New event",
                        0, MB_OKCANCEL | MB_ICONQUESTION) != MBID_OK)
        return 0;
    agent_job* job = job_new(edit_event == nullptr ? JOB_ADD : JOB_MODIFY, event_dialog);
    job->ev = std::move(ev);
    if (edit_event != nullptr) job->name = event_name_of(edit_event);
    show_applying(true);
    link_submit(job);
    return 1;
}
