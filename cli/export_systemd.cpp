// An event as a systemd timer and service: the pattern as OnCalendar= lines
// in the event's zone (a timer starts its unit when any line matches), the
// action without a shell, and the event's rows as the unit's settings, each
// reported as carried exactly, approximated or not carried.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/export.h"
#include "event/day_forms.h"
#include "event/flow_rows.h"

namespace {

constexpr uint64_t MONTH_DAYS = 0x7fffffffu;  // bits 0..30: days 1..31
constexpr uint32_t WEEK_DAYS = 0x7f;
constexpr int SYSTEMD_YEAR_FIRST = 1970, SYSTEMD_YEAR_LAST = 2199;

// A word of ExecStart= and its kin: quoted, with the quote, the backslash
// and control characters escaped, and "%" (a specifier) and "$" (a
// variable) doubled where systemd would read them.
std::string unit_quoted(const std::string& word, bool double_dollars) {
    std::string quoted = "\"";
    for (unsigned char c : word) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c == '%') {
            quoted += "%%";
        } else if (c == '$' && double_dollars) {
            quoted += "$$";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            quoted += escape;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "\"";
}

// The unit's name from the event's, escaped as systemd-escape does it:
// letters, digits, ":", "_" and "." (not leading) kept, "/" as "-", every
// other byte as \xHH.
std::string unit_stem(const event* ev) {
    std::string stem = "skedo-";
    const char* name = event_name_of(ev);
    for (const char* c = name; *c; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                          b == ':' || b == '_' || (b == '.' && c != name);
        if (kept) {
            stem += char(b);
        } else if (b == '/') {
            stem += '-';
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            stem += escape;
        }
    }
    return stem;
}

// A line of free text in a unit (Description=): "%" doubled, control
// characters left out.
std::string unit_text(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '%')
            out += "%%";
        else if (c >= 0x20 && c != 0x7f)
            out += char(c);
    }
    return out;
}

std::string weekday_list(uint32_t weekdays) {
    std::string text;
    for (int d = 0; d < 7; ++d)
        if (weekdays >> d & 1) text += (text.empty() ? "" : ",") + std::string(weekday_abbreviations[d]);
    return text;
}

// YEARS-MONTHS of the date, "*" for any. False when a year lies beyond
// what systemd's calendar takes.
bool date_prefix(const event* ev, std::string* text) {
    std::string years;
    bool said = true;
    const year_range* ranges = event_years_of(ev);
    for (int i = 0; i < ev->year_count; ++i) {
        int first = ranges[i].first, last = ranges[i].last;
        if (last < SYSTEMD_YEAR_FIRST) continue;  // long past
        if (first < SYSTEMD_YEAR_FIRST) first = SYSTEMD_YEAR_FIRST;
        if (last > SYSTEMD_YEAR_LAST) said = false, last = SYSTEMD_YEAR_LAST;
        if (first > last) continue;
        years += (years.empty() ? "" : ",") + std::to_string(first);
        if (last > first) years += ".." + std::to_string(last);
    }
    if (ev->year_count > 0 && years.empty()) years = std::to_string(SYSTEMD_YEAR_FIRST);  // never again
    if (ev->year_count == 0) years = "*";
    const std::string months = ev->months ? export_list(ev->months, 0, 11, 0, "..", 1, true) : "*";
    *text = years + "-" + months;
    return said;
}

// The day parts of the OnCalendar= lines: the event's day sets are one
// union, and each part here is one line's weekdays and days.
std::vector<std::string> day_parts(const event* ev, const std::string& date) {
    std::vector<std::string> parts;
    const uint32_t weekdays = ev->day_kind == DAY_OF_WEEK ? ev->days & WEEK_DAYS : 0;
    const uint64_t month_days = ev->day_kind == DAY_OF_MONTH ? ev->days & MONTH_DAYS : 0;
    if (weekdays) parts.push_back(weekday_list(weekdays) + " " + date + "-*");
    if (month_days) parts.push_back(date + "-" + export_list(month_days, 1, 31, 1, "..", 0, true));
    if (ev->days_from_end & MONTH_DAYS)  // "~1" is the last day, "~3" two days before it
        parts.push_back(date + "~" + export_list(ev->days_from_end & MONTH_DAYS, 0, 30, 0, "..", 1, true));
    static const char* const weeks[5] = {"01..07", "08..14", "15..21", "22..28", "29..31"};
    for (int n = 0; n <= 5; ++n) {
        uint32_t days = 0;
        for (int d = 0; d < 7; ++d)
            if (ev->nth_weekdays[d] >> n & 1) days |= 1u << d;
        if (days == 0) continue;
        // The last such weekday is one of the last seven days of the month.
        parts.push_back(weekday_list(days) + " " + date + (n == 5 ? "~07/1" : "-" + std::string(weeks[n])));
    }
    if (parts.empty() && ev->days == 0 && ev->days_from_end == 0) parts.push_back(date + "-*");
    return parts;
}

std::vector<std::string> calendar_lines(const event* ev, const std::string& zone, bool* said) {
    std::string date;
    *said = date_prefix(ev, &date);
    const uint64_t minutes = uint64_t(ev->minutes[0]) | uint64_t(ev->minutes[1]) << 32;
    const std::string hours = ev->hours ? export_list(ev->hours, 0, 23, 0, "..", 0, true) : "*";
    const std::string minute_list = minutes ? export_list(minutes, 0, 59, 0, "..", 0, true) : "*";
    std::vector<std::string> lines;
    for (const std::string& day : day_parts(ev, date))
        lines.push_back(day + " " + hours + ":" + minute_list + ":00" + (zone.empty() ? "" : " " + zone));
    return lines;
}

struct unit_text_parts {
    std::string unit;     // [Unit] lines of the service
    std::string service;  // [Service] lines
    std::string timer;    // [Timer] lines
};

void action_rows(const event* ev, unit_text_parts* u, std::vector<fidelity_row>* rows) {
    const std::vector<std::string> words = export_words(ev);
    std::string exec = "ExecStart=";
    for (std::size_t i = 0; i < words.size(); ++i) exec += (i ? " " : "") + unit_quoted(words[i], true);
    u->service += exec + "\n";
    if (!words.empty() && words[0][0] == '/')
        rows->push_back({"Action-spec", FIDELITY_EXACT, "ExecStart=, without a shell"});
    else
        rows->push_back({"Action-spec", FIDELITY_APPROXIMATED,
                         "ExecStart=, without a shell; systemd looks the program up in its own search path"});
}

void world_rows(const event* ev, unit_text_parts* u, std::vector<fidelity_row>* rows) {
    const event_world world = event_world_of(ev);
    if (world.directory == nullptr) {
        u->service += "WorkingDirectory=~\n";
    } else {
        // A directory of the home is written with %h, the home of the unit's user.
        std::string path = world.directory, dir;
        if (path == "~" || path.compare(0, 2, "~/") == 0)
            dir = "%h", path = path.substr(1);
        else if (path[0] != '/')
            dir = "%h/";
        for (char c : path) dir += c == '%' ? std::string("%%") : std::string(1, c);
        u->service += "WorkingDirectory=" + dir + "\n";
        rows->push_back({"Directory", FIDELITY_EXACT, "WorkingDirectory=" + dir});
    }
    bool passed = false;  // "+NAME": one more of the agent's variables
    for (const unsigned char* at = event_extras_of(ev); at;) {
        extra_row row;
        at = extra_next(at, &row);
        if (at == nullptr || row.kind != EXTRA_ENVIRONMENT) continue;
        if (row.text[0] == '-')
            u->service += "UnsetEnvironment=" + unit_quoted(row.text + 1, false) + "\n";
        else if (row.text[0] == '+')
            u->service += "PassEnvironment=" + unit_quoted(row.text + 1, false) + "\n", passed = true;
        else
            u->service += "Environment=" + unit_quoted(row.text, false) + "\n";
    }
    if (passed)
        rows->push_back({"Environment", FIDELITY_APPROXIMATED,
                         "PassEnvironment= passes the service manager's variable, not the agent's"});
    else if (world.environment > 0)
        rows->push_back({"Environment", FIDELITY_EXACT, "Environment= and UnsetEnvironment="});
    if (world.retry_count > 0) {
        const int starts = world.retry_count + 1;
        u->service += "Restart=on-failure\nRestartSec=" + std::to_string(world.retry_minutes) + "min\n";
        u->unit += "StartLimitBurst=" + std::to_string(starts) +
                   "\nStartLimitIntervalSec=" + std::to_string(starts * (world.retry_minutes + 1)) + "min\n";
        rows->push_back(
            {"Retry", FIDELITY_APPROXIMATED,
             "Restart=on-failure after RestartSec=" + std::to_string(world.retry_minutes) + "min, at most " +
                 std::to_string(starts) +
                 " starts within StartLimitIntervalSec=, which counts the timer's own starts too"});
    }
}

// Spread as systemd's fixed delay, Random-delay as its random one; behind a
// gate neither (export_world_rows says why).
void delay_rows(const event* ev, const export_settings& s, unit_text_parts* u,
                std::vector<fidelity_row>* rows) {
    const event_flow flow = event_flow_of(ev);
    if (s.gate || (flow.spread == 0 && flow.random_delay == 0)) return;
    u->timer += "RandomizedDelaySec=" + std::to_string(flow.spread + flow.random_delay) + "min\n";
    if (flow.random_delay == 0) u->timer += "FixedRandomDelay=true\n";
    if (flow.spread > 0)
        rows->push_back({"Spread", FIDELITY_APPROXIMATED,
                         flow.random_delay
                             ? "part of RandomizedDelaySec=, a new delay every time"
                             : "RandomizedDelaySec= with FixedRandomDelay=true: a fixed delay systemd "
                               "makes from the machine and the unit, to the second"});
    if (flow.random_delay > 0)
        rows->push_back({"Random-delay", FIDELITY_APPROXIMATED, "RandomizedDelaySec=, to the second"});
}

void limit_rows(const event* ev, unit_text_parts* u, std::vector<fidelity_row>* rows) {
    if (ev->timeout != LIMIT_NONE) {
        // A oneshot service's run is its start: RuntimeMaxSec= does not bind it.
        u->service += "TimeoutStartSec=" + std::to_string(ev->timeout) + "min\nTimeoutStopSec=10s\n";
        rows->push_back({"Timeout", FIDELITY_EXACT,
                         "TimeoutStartSec=" + std::to_string(ev->timeout) +
                             "min, SIGKILL 10 s after the SIGTERM as the agent does"});
    } else {
        u->service += "TimeoutStartSec=infinity\n";
    }
    if (ev->deadline != LIMIT_NONE) {
        u->timer += "Persistent=true\n";
        rows->push_back({"Deadline", FIDELITY_APPROXIMATED,
                         "Persistent=true: a run missed while the machine was off is made up once when the "
                         "timer starts again, however late (skedo: at most " +
                             std::to_string(ev->deadline) + " minutes late)"});
    }
}

void priority_rows(const event* ev, unit_text_parts* u, std::vector<fidelity_row>* rows) {
    const int level = ev->priority_value < 0 ? 0 : ev->priority_value > 31 ? 31 : ev->priority_value;
    const std::string nice = "Nice=" + std::to_string(-(level * 20 / 31)) + "\n";
    switch (ev->priority_class) {
        case PRIORITY_NONE: return;
        case 0:
            if (level == 0) return;  // the agent's own priority
            break;
        case 1:
            u->service += "CPUSchedulingPolicy=idle\n";
            rows->push_back({"Priority", FIDELITY_EXACT, "CPUSchedulingPolicy=idle"});
            return;
        case 2:
            u->service += nice;
            rows->push_back({"Priority", FIDELITY_EXACT, nice.substr(0, nice.size() - 1)});
            return;
        case 3:
            u->service +=
                "CPUSchedulingPolicy=rr\nCPUSchedulingPriority=" + std::to_string(1 + level * 98 / 31) + "\n";
            rows->push_back({"Priority", FIDELITY_EXACT, "CPUSchedulingPolicy=rr"});
            return;
        default: break;
    }
    u->service += nice;
    rows->push_back({"Priority", FIDELITY_APPROXIMATED,
                     nice.substr(0, nice.size() - 1) + ", the level on the normal policy"});
}

}  // namespace

export_result export_systemd(const event* ev, const export_settings& s) {
    export_result result;
    if (export_clockless(ev, s, "systemd", &result)) return result;
    const export_zone zone = export_zone_of(ev, s, "systemd");
    bool said = true;
    const std::vector<std::string> lines = calendar_lines(ev, zone.name, &said);
    if (said)
        result.rows.push_back(
            {"schedule", FIDELITY_EXACT,
             std::to_string(lines.size()) + " OnCalendar= line" + (lines.size() == 1 ? "" : "s")});
    else
        result.rows.push_back(
            {"schedule", FIDELITY_NOT_CARRIED, "systemd's calendar ends with the year 2199"});
    result.rows.push_back(zone.row);
    // systemd leaves out a time a change skips (a timer with no other stops);
    // a repeated one it runs once, at its first pass, as skedo does, unless
    // the event is for every hour, which skedo runs on both passes.
    if (const std::string change = export_clock_change(ev, s, true); !change.empty())
        result.rows.push_back({"clock change", FIDELITY_NOT_CARRIED,
                               change + ": skedo runs it at the change; systemd leaves it out"});
    const std::string repeated = export_clock_change(ev, s, false);
    if (!repeated.empty() && ev->hours == 0)
        result.rows.push_back(
            {"clock change", FIDELITY_NOT_CARRIED,
             repeated + ": skedo runs an event for every hour on both passes, systemd once"});

    unit_text_parts u;
    for (const std::string& line : lines) u.timer += "OnCalendar=" + line + "\n";
    u.timer += "AccuracySec=1s\n";
    const std::string stem = unit_stem(ev);
    if (s.gate)
        u.service += "ExecCondition=" + unit_quoted(s.skedo, true) + " gate --file " + "\"%E" +
                     unit_quoted("/skedo/" + stem + ".event", true).substr(1) + " " +
                     unit_quoted(event_name_of(ev), true) + "\n";
    action_rows(ev, &u, &result.rows);
    world_rows(ev, &u, &result.rows);
    limit_rows(ev, &u, &result.rows);
    delay_rows(ev, s, &u, &result.rows);
    priority_rows(ev, &u, &result.rows);
    export_world_rows(ev, s, "systemd", &result.rows);
    if (ev->disabled)
        result.rows.push_back({"Disabled", FIDELITY_EXACT, "the timer has no [Install] section"});

    const std::string description = "Description=skedo event \"" + unit_text(event_name_of(ev)) + "\"\n";
    result.files.push_back(
        {stem + ".timer", "[Unit]\n" + description + "\n[Timer]\n" + u.timer +
                              (ev->disabled ? "" : "\n[Install]\nWantedBy=timers.target\n")});
    result.files.push_back(
        {stem + ".service", "[Unit]\n" + description + u.unit + "\n[Service]\nType=oneshot\n" + u.service});
    if (s.gate) result.files.push_back({stem + ".event", export_gate_event(ev, zone.name)});
    return result;
}
