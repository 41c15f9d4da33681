// The Advanced section of the event dialog: each control a row of the event's
// own world, read into text, checked as the database's reader checks the
// same row, and turned into the builder's rows.
#include "ua/event_dialog_world.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/conditions.h"
#include "common/zone_rules.h"
#include "event/flow_rows.h"
#include "event/world_text.h"
#include "ua/dialogs.h"

namespace {

// Environment rows, skipped days and minutes, the When line: the most bytes
// of their fields, which the texts the layer reads can hold.
constexpr int16_t TEXT_MOST = INT16_MAX - 1;
// The warning texts here spell out 4096 as plain text, so a change of EVENT_TEXT_MOST stops the
// build until they are reworded with it.
static_assert(EVENT_TEXT_MOST == 4096, "the problems name the bound");
constexpr int16_t SHORT_MOST = 99;
const char* const DIRECTORY_PROBLEM = "Directory must start with / or ~ (at most 4096 characters).";
const char* const RETRY_PROBLEM = "Retry must be 1 to 99 times, 1 to 1440 minutes apart.";

// The section's text fields, the most bytes each takes (typing or pasting
// past that is refused by the field) and the notice of a refusal, Done's
// own where it has one for the field.
struct world_field {
    // `most` may be INT16_MAX - 1 at the highest, because control_text asks for one byte more in
    // an int16_t.
    int16_t id, most;
    const char* too_long;
    // A pointer to member lets the loops over the table reach the matching text as c.*f.text.
    std::string world_controls::*text;
};
// This one table drives the typing limit, the reading, the refusal notice and the length check in
// values_of, so a text field added here gets all four. How its rows are parsed, shown and built
// still has to be written by hand.
const world_field world_fields[] = {
    {EV_DIRECTORY, EVENT_TEXT_MOST, DIRECTORY_PROBLEM, &world_controls::directory},
    {EV_ZONE, SHORT_MOST + 20, "Zone longer than 119 bytes.", &world_controls::zone},  // blanks around
    {EV_ENVIRONMENT, TEXT_MOST, "Environment: the rows are too long together to send.",
     &world_controls::environment},
    {EV_RETRY_COUNT, 20, RETRY_PROBLEM, &world_controls::retry_count},
    {EV_RETRY_MINUTES, 20, RETRY_PROBLEM, &world_controls::retry_minutes},
    {EV_SKIP, TEXT_MOST, "Skip days longer than 32766 bytes.", &world_controls::skip},
    {EV_SKIP_ONCE, TEXT_MOST, "Skip once longer than 32766 bytes.", &world_controls::skip_once},
    {EV_PAUSED_UNTIL, 40, "Paused until longer than 40 bytes.", &world_controls::paused_until},
    {EV_FLOW, TEXT_MOST, "When line longer than 32766 bytes.", &world_controls::flow},
};
// In the order of NOTIFY_BOXES: the position of the ticked box is stored in world_controls::notify
// and picks the sentence here, so both arrays must be reordered or extended together.
const char* const NOTIFY_MEANING[] = {"Notifies when a run fails (a retried one after its last try).",
                                      "Notifies of every run.", "Never notifies.",
                                      "Notifies of every failed try."};
// The Notify boxes by choice.
const int16_t NOTIFY_BOXES[] = {EV_NOTIFY_FIRST, EV_NOTIFY_FIRST + 1, EV_NOTIFY_FIRST + 2,
                                EV_NOTIFY_EACH_TRY};
constexpr int NOTIFY_CHOICES = int(std::size(NOTIFY_BOXES));

bool is_notify_box(int16_t id) {
    return std::find(std::begin(NOTIFY_BOXES), std::end(NOTIFY_BOXES), id) != std::end(NOTIFY_BOXES);
}

bool is_checked(window_handle dialog, int16_t id) {
    return win_send_dlg_item_msg(dialog, id, BM_QUERYCHECK, 0, 0) != 0;
}

void set_check(window_handle dialog, int16_t id, bool on) {
    win_send_dlg_item_msg(dialog, id, BM_SETCHECK, mp_from_shorts(on ? 1 : 0, 0), 0);
}

// Drops blanks, tabs and carriage returns but no newlines; a text of nothing else becomes empty.
std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    // `begin` stands on a character that is kept, so the backward search always finds one: for "
    // ab " begin is 1, the last is 2, and 2 - 1 + 1 = 2 characters remain.
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The parts of `text` between `separators`, blanks around them dropped,
// empty ones left out.
std::vector<std::string> parts_of(const std::string& text, const char* separators) {
    // Each character of `separators` splits by itself, so "a, ;b" with " ,;" gives "a" and "b";
    // the empty pieces between neighbouring separators vanish. Order and duplicates are kept.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        std::string part =
            trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool whole_number(const std::string& text, int least, int most, int* value) {
    const std::string t = trimmed(text);
    int n = 0;
    auto [stop, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The number must use up the whole trimmed text: "3x" stops early, "+3" is not taken by
    // from_chars and an overflow sets the error. On failure *value keeps what it held, which
    // values_of relies on to leave 0 for an unread retry number.
    if (t.empty() || error != std::errc() || stop != t.data() + t.size() || n < least || n > most)
        return false;
    *value = n;
    return true;
}

// The rows the controls stand for, or the first problem.
struct world_values {
    // Empty while every check has passed. A failing check replaces what an earlier one wrote, so
    // the order of the checks in values_of decides which problem is told.
    std::string problem;
    std::vector<std::string> environment;
    std::vector<int32_t> skip_days;
    std::vector<int64_t> skip_once;
    // Stays PAUSE_NONE when the field is blank, and world_build then hands that on as no pause.
    int64_t paused_until = PAUSE_NONE;
    // 0 means not set: the fields accept 1 as their least value, so a number read from them is
    // never 0.
    int retry_count = 0, retry_minutes = 0;
    std::vector<std::pair<extra_kind, std::string>> flow;
};

void read_dates(const world_controls& c, world_values* v) {
    for (const std::string& part : parts_of(c.skip, " ,;")) {
        int32_t day;
        if (!world_read_date(part.c_str(), &day))
            v->problem = "Skip days: \"" + part + "\" is no date YYYY-MM-DD.";
        v->skip_days.push_back(day);
    }
    // A blank does not separate here as it does for the days, because each entry has one between
    // its date and its time.
    for (const std::string& part : parts_of(c.skip_once, ",;")) {
        int64_t minute;
        if (!world_read_minute(part.c_str(), &minute))
            v->problem = "Skip once: \"" + part + "\" is no time YYYY-MM-DD HH:MM.";
        v->skip_once.push_back(minute);
    }
    const std::string pause = trimmed(c.paused_until);
    if (!pause.empty() && !world_read_minute(pause.c_str(), &v->paused_until))
        v->problem = "Paused until: \"" + pause + "\" is no time YYYY-MM-DD HH:MM.";
}

world_values values_of(const world_controls& c) {
    world_values v;
    const std::string directory = trimmed(c.directory), zone = trimmed(c.zone);
    // A blank directory or zone is no problem; it stands for an event without that row.
    if (!directory.empty() && !world_directory_valid(directory.c_str())) v.problem = DIRECTORY_PROBLEM;
    if (!zone.empty() && zone_find(zone.c_str()) == nullptr) v.problem = "Unknown zone \"" + zone + "\".";
    // Only newlines split the rows, since a value may hold blanks, commas or semicolons: "A=1; 2"
    // is one row. The carriage return of a pasted line goes with the trimming.
    for (const std::string& row : parts_of(c.environment, "\n")) {
        if (!world_environment_valid(row.c_str()))
            v.problem = "Environment: \"" + row + "\" is not NAME=value or -NAME.";
        else if (row.size() > std::size_t(EVENT_TEXT_MOST))
            v.problem = "Environment: \"" + row.substr(0, 20) + "...\" is longer than 4096 characters.";
        // A refused row is kept as well, so that it counts towards the limit below; world_build
        // tests each row again before using it.
        v.environment.push_back(row);
    }
    // With the box clear the two texts are not looked at, so leftovers in the greyed fields cause
    // no warning and both numbers stay 0.
    if (c.retry_on && (!whole_number(c.retry_count, 1, RETRY_COUNT_MOST, &v.retry_count) ||
                       !whole_number(c.retry_minutes, 1, RETRY_MINUTES_MOST, &v.retry_minutes)))
        v.problem = RETRY_PROBLEM;
    read_dates(c, &v);
    std::string flow_error;
    if (!flow_rows_from_line(c.flow, &v.flow, &flow_error)) v.problem = "When: " + flow_error + ".";
    // The limit holds for each group by itself: 64 environment rows and 64 skipped days together
    // are accepted.
    if (v.environment.size() > std::size_t(EXTRA_ROWS_MOST) ||
        v.skip_days.size() > std::size_t(EXTRA_ROWS_MOST) ||
        v.skip_once.size() > std::size_t(EXTRA_ROWS_MOST))
        v.problem = "At most 64 environment rows, skipped days or skipped minutes.";
    // Texts longer than their fields take (set so by the program) are told
    // before any other problem.
    for (const world_field& f : world_fields)
        if ((c.*f.text).size() > std::size_t(f.most)) v.problem = f.too_long;
    return v;
}

}  // namespace

std::string control_text(window_handle dialog, int16_t id, int16_t most) {
    std::vector<char> text(std::size_t(most) + 2);
    // Asking for one byte past `most` makes an overlong text visible to values_of: for the zone's
    // 119, up to 120 bytes are read, and 120 > 119 raises the notice. The buffer has one more byte
    // for the terminator.
    win_query_dlg_item_text(dialog, id, int16_t(most + 1), text.data());
    return text.data();
}

world_controls world_read(window_handle dialog) {
    world_controls c;
    for (const world_field& f : world_fields) c.*f.text = control_text(dialog, f.id, f.most);
    c.retry_on = is_checked(dialog, EV_RETRY);
    // Without a ticked box notify stays -1; if several were ticked, the last in the table would
    // win.
    for (int i = 0; i < NOTIFY_CHOICES; ++i)
        if (is_checked(dialog, NOTIFY_BOXES[i])) c.notify = i;
    return c;
}

// Directory, zone, retry, pause and notify controls are written only when the event has such a row
// and otherwise keep what they held, so this expects a freshly opened dialog. Environment, skip
// lists and the When line are always written.
void world_fill(window_handle dialog, const event* ev) {
    std::string environment, skip, skip_once;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        char text[WORLD_MINUTE_SIZE];
        switch (row.kind) {
            case EXTRA_DIRECTORY: win_set_dlg_item_text(dialog, EV_DIRECTORY, row.text); break;
            case EXTRA_ZONE: win_set_dlg_item_text(dialog, EV_ZONE, row.text); break;
            case EXTRA_ENVIRONMENT:
                // The joining characters here and in the skip cases must be ones values_of and
                // read_dates split at, or a list shown and read back would not give the same rows.
                environment += std::string(environment.empty() ? "" : "\n") + row.text;
                break;
            case EXTRA_RETRY:
                set_check(dialog, EV_RETRY, true);
                win_set_dlg_item_text(dialog, EV_RETRY_COUNT, std::to_string(row.value).c_str());
                win_set_dlg_item_text(dialog, EV_RETRY_MINUTES, std::to_string(row.minutes).c_str());
                break;
            case EXTRA_SKIP:
                world_format_date(text, int32_t(row.value));
                skip += std::string(skip.empty() ? "" : " ") + text;
                break;
            case EXTRA_SKIP_ONCE:
                world_format_minute(text, row.value);
                skip_once += std::string(skip_once.empty() ? "" : ", ") + text;
                break;
            case EXTRA_PAUSED_UNTIL:
                world_format_minute(text, row.value);
                win_set_dlg_item_text(dialog, EV_PAUSED_UNTIL, text);
                break;
            case EXTRA_NOTIFY:
                // A choice past the table ticks nothing.
                if (row.value < NOTIFY_CHOICES) set_check(dialog, NOTIFY_BOXES[row.value], true);
                break;
            default: break;  // the flow rows: the When line, below
        }
    }
    win_set_dlg_item_text(dialog, EV_ENVIRONMENT, environment.c_str());
    win_set_dlg_item_text(dialog, EV_SKIP, skip.c_str());
    win_set_dlg_item_text(dialog, EV_SKIP_ONCE, skip_once.c_str());
    win_set_dlg_item_text(dialog, EV_FLOW, flow_rows_line(ev).c_str());
    // Called once the retry box has its final state, to enable or grey its two entries.
    world_control_changed(dialog, EV_RETRY);
}

// Belongs after world_fill: before it, no box would be ticked yet and the default would be set
// even for an event with a notify row.
void world_show_defaults(window_handle dialog) {
    for (int16_t id : NOTIFY_BOXES)
        if (is_checked(dialog, id)) return;
    set_check(dialog, NOTIFY_BOXES[NOTIFY_FAILURE], true);
}

void world_limit_texts(window_handle dialog) {
    for (const world_field& f : world_fields)
        win_send_dlg_item_msg(dialog, f.id, EM_SETTEXTLIMIT, mp_from_shorts(f.most, 0), 0);
}

bool world_text_refused(int16_t id) {
    for (const world_field& f : world_fields) {
        if (f.id == id) {
            note_errorf(COND_INPUT_REQUIRED, "%s", f.too_long);
            return true;
        }
    }
    // Not a field of this section, so the caller can look for the control elsewhere.
    return false;
}

std::string world_problem(const world_controls& now) { return values_of(now).problem; }

void world_build(const world_controls& now, const world_controls& filled, bool all) {
    const world_values v = values_of(now);
    // Compares the controls as read, not the parsed rows, so even an added blank counts as a
    // change. The parameter is generic because the members are strings, a bool and an int.
    auto changed = [&](auto field) { return all || now.*field != filled.*field; };
    if (changed(&world_controls::directory)) {
        const std::string d = trimmed(now.directory);
        event_directory(world_directory_valid(d.c_str()) ? d.c_str() : "");
    }
    if (changed(&world_controls::zone)) {
        const std::string z = trimmed(now.zone);
        event_zone(zone_find(z.c_str()) != nullptr ? z.c_str() : "");
    }
    if (changed(&world_controls::environment)) {
        // Cleared first, so that rows deleted from the field disappear from the builder too.
        event_clear_environment();
        for (const std::string& row : v.environment)
            if (world_environment_valid(row.c_str())) event_environment(row.c_str());
    }
    // Three controls make one retry row, so a change in any of them sets it anew. Count "3" with
    // minutes "0" leaves 3 and 0, and the test of both numbers then passes a count of 0.
    if (changed(&world_controls::retry_on) || changed(&world_controls::retry_count) ||
        changed(&world_controls::retry_minutes))
        event_retry(v.retry_count > 0 && v.retry_minutes > 0 ? v.retry_count : 0, v.retry_minutes);
    if (changed(&world_controls::skip)) {
        event_clear_skip_days();
        for (int32_t day : v.skip_days) event_skip_day(day);
    }
    if (changed(&world_controls::skip_once)) {
        event_clear_skip_once();
        for (int64_t minute : v.skip_once) event_skip_once(minute);
    }
    if (changed(&world_controls::paused_until)) event_paused_until(v.paused_until);
    if (changed(&world_controls::notify))
        event_notify(notify_choice(now.notify < 0 ? NOTIFY_FAILURE : now.notify));
    // Unlike the other groups, the flow rows are replaced only when the whole section has no
    // problem; an unknown zone, for example, leaves the builder's flow rows as they are.
    if (changed(&world_controls::flow) && v.problem.empty()) {
        event_clear_flow_rows();
        for (const auto& [kind, text] : v.flow) event_flow_row(kind, text.c_str());
    }
}

std::string world_summary(const world_controls& now) {
    const world_values v = values_of(now);
    if (!v.problem.empty()) return v.problem;
    std::string text =
        "Starts in " + (trimmed(now.directory).empty() ? std::string("~") : trimmed(now.directory));
    if (!v.environment.empty()) text += ", " + std::to_string(v.environment.size()) + " environment rows";
    text += ". ";
    // Testing the count is enough: a problem has returned above, so either both numbers were read
    // or neither was.
    if (v.retry_count > 0)
        text += "Retries " + std::to_string(v.retry_count) + " times, " + std::to_string(v.retry_minutes) +
                " min apart. ";
    if (!trimmed(now.zone).empty()) text += "Times of " + trimmed(now.zone) + ", shown here on this clock. ";
    return text + NOTIFY_MEANING[now.notify < 0 ? 0 : now.notify];
}

void world_control_changed(window_handle dialog, int16_t id) {
    // Only a box that has just been ticked clears the others. Unticking one may leave none ticked,
    // which world_read reports as -1.
    if (is_notify_box(id) && is_checked(dialog, id))
        for (int16_t other : NOTIFY_BOXES)
            if (other != id) set_check(dialog, other, false);
    // Done for every control, not just the retry box; the texts of greyed entries stay and are
    // still read by world_read.
    const bool retry = is_checked(dialog, EV_RETRY);
    win_enable_window(win_window_from_id(dialog, EV_RETRY_COUNT), retry);
    win_enable_window(win_window_from_id(dialog, EV_RETRY_MINUTES), retry);
}
