// An event as a crontab line, and the five-field cron schedule that
// Kubernetes shares: what cron can say of a pattern, and for what it cannot
// (years, days from the month's end, n-th weekdays) the smallest broader
// schedule. cron runs a day that either day field picks when both are given.
#include <string>
#include <vector>

#include "cli/export.h"
#include "common/wall_clock.h"
#include "event/flow_rows.h"

namespace {

constexpr uint64_t MONTH_DAYS = 0x7fffffffu;

// The two day fields covering the event's days; `missing` names what they
// cannot say exactly.
void day_fields(const event* ev, std::string* month_field, std::string* week_field, std::string* missing) {
    uint64_t month_days = ev->day_kind == DAY_OF_MONTH ? ev->days & MONTH_DAYS : 0;
    uint32_t weekdays = 0;  // cron's numbers: bit 0 Sunday
    if (ev->day_kind == DAY_OF_WEEK)
        for (int w = 0; w < 7; ++w)
            if (ev->days >> w & 1) weekdays |= 1u << ((w + 1) % 7);
    if (const uint32_t from_end = ev->days_from_end & MONTH_DAYS) {
        // The k-th day before the last lies within days 28-k to 31-k.
        for (int k = 0; k <= 30; ++k)
            if (from_end >> k & 1)
                for (int day = 28 - k; day <= 31 - k; ++day)
                    if (day >= 1) month_days |= uint64_t(1) << (day - 1);
        *missing = "days counted from the month's end";
    }
    bool nth = false;
    for (int w = 0; w < 7; ++w)
        if (ev->nth_weekdays[w] & 0x3f) weekdays |= 1u << ((w + 1) % 7), nth = true;
    if (nth) *missing += std::string(missing->empty() ? "" : " and ") + "n-th weekdays";
    *month_field = month_days ? export_list(month_days, 1, 31, 1, "-") : "*";
    *week_field = weekdays ? export_list(weekdays, 0, 6, 0, "-") : "*";
}

// A word for /bin/sh: as it is when it holds nothing the shell reads,
// else in single quotes.
std::string shell_word(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string("_/.,:=+-@").find(c) == std::string::npos)
            plain = false;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command cron gives the shell: the command of a SHELL -c action as it
// is (so that import makes the same action of it again), with *shell the
// SHELL= the line needs ("" for /bin/sh), else every word quoted. cron
// reads "%" as a line feed: it is escaped.
std::string cron_command(const event* ev, std::string* shell, bool* has_line_feed) {
    const std::vector<std::string> words = export_words(ev);
    std::string command;
    shell->clear();
    if (words.size() == 3 && words[1] == "-c" && words[0][0] == '/' && shell_word(words[0]) == words[0]) {
        command = words[2];
        if (words[0] != "/bin/sh") *shell = words[0];
    } else
        for (std::size_t i = 0; i < words.size(); ++i) command += (i ? " " : "") + shell_word(words[i]);
    std::string escaped;
    *has_line_feed = false;
    for (char c : command) {
        if (c == '\n' || c == '\r') *has_line_feed = true;
        escaped += c == '%' ? std::string("\\%") : std::string(1, c);
    }
    return escaped;
}

// Whether the wall clock of TZ keeps one offset over the coming years.
bool tz_has_one_offset(time_value from) {
    for (time_value t = from; t < from + 10 * 366 * 86400;) {
        const clock_span span = wall_clock_span(t);
        if (span.daylight || span.east_after != span.east) return false;
        if (span.end <= t) break;
        t = span.end;
    }
    return true;
}

fidelity_row clock_row(const event* ev, const export_settings& s) {
    if (const char* zone = event_world_of(ev).zone)
        return {"Zone", FIDELITY_APPROXIMATED,
                std::string("CRON_TZ=") + zone +
                    ", which cronie and skedo import read; other crons run the line on the machine's clock"};
    const std::string tz = s.tz_set ? "TZ " + s.tz : std::string("the system's zone");
    if (s.clock == CLOCK_LOCAL)
        return {"clock", FIDELITY_EXACT, "the machine's wall clock, which must be " + tz};
    if (tz_has_one_offset(s.now))
        return {"clock", FIDELITY_EXACT,
                "the machine's clock, which must be " + tz + ", without daylight saving"};
    return {"clock", FIDELITY_NOT_CARRIED, "the agent counts standard time, cron the wall clock of " + tz};
}

void unsaid_rows(const event* ev, std::vector<fidelity_row>* rows) {
    const event_world world = event_world_of(ev);
    if (world.directory != nullptr)
        rows->push_back(
            {"Directory", FIDELITY_NOT_CARRIED, "cron starts every command in the home directory"});
    if (world.environment > 0)
        rows->push_back(
            {"Environment", FIDELITY_NOT_CARRIED, "a crontab's settings hold for every line after them"});
    if (world.retry_count > 0)
        rows->push_back({"Retry", FIDELITY_NOT_CARRIED, "cron never runs a command again"});
    if (ev->deadline != LIMIT_NONE)
        rows->push_back({"Deadline", FIDELITY_NOT_CARRIED, "cron makes up no missed run"});
    if (ev->timeout != LIMIT_NONE)
        rows->push_back({"Timeout", FIDELITY_NOT_CARRIED, "cron stops no command"});
    if (ev->priority_class != PRIORITY_NONE && (ev->priority_class != 0 || ev->priority_value != 0))
        rows->push_back({"Priority", FIDELITY_NOT_CARRIED, "cron runs every command at its own priority"});
    if (ev->disabled)
        rows->push_back({"Disabled", FIDELITY_APPROXIMATED, "the line is written as a comment"});
}

}  // namespace

cron_schedule export_cron_schedule(const event* ev) {
    cron_schedule c;
    std::string month_field, week_field;
    day_fields(ev, &month_field, &week_field, &c.missing);
    if (ev->year_count > 0) c.missing += std::string(c.missing.empty() ? "" : " and ") + "years";
    const uint64_t minutes = uint64_t(ev->minutes[0]) | uint64_t(ev->minutes[1]) << 32;
    c.text = (minutes ? export_list(minutes, 0, 59, 0, "-") : "*") + " " +
             (ev->hours ? export_list(ev->hours, 0, 23, 0, "-") : "*") + " " + month_field + " " +
             (ev->months ? export_list(ev->months, 0, 11, 0, "-", 1) : "*") + " " + week_field;
    return c;
}

export_result export_crontab(const event* ev, const export_settings& s) {
    export_result result;
    // At: start is cron's @reboot (as import reads it): an event that runs
    // only then is one @reboot line, one with times of its own gets both.
    const event_flow flow = event_flow_of(ev);
    const bool at_reboot = flow.at_start && flow.after.empty();
    const bool reboot_only = at_reboot && flow_without_clock(ev);
    if (!reboot_only && export_clockless(ev, s, "cron", &result)) return result;
    const cron_schedule schedule = export_cron_schedule(ev);
    if (at_reboot) result.rows.push_back({"At", FIDELITY_EXACT, "\"@reboot\", at each start of cron"});
    if (!reboot_only) {
        if (schedule.missing.empty())
            result.rows.push_back({"schedule", FIDELITY_EXACT, "\"" + schedule.text + "\""});
        else
            result.rows.push_back({"schedule", FIDELITY_NOT_CARRIED, "cron has no " + schedule.missing});
        result.rows.push_back(clock_row(ev, s));
        std::string change = export_clock_change(ev, s, true);
        if (change.empty()) change = export_clock_change(ev, s, false);
        if (!change.empty())
            result.rows.push_back(
                {"clock change", FIDELITY_APPROXIMATED, change + ": cron's own rules for the change"});
    }
    bool line_feed = false;
    std::string shell;
    const std::string command = cron_command(ev, &shell, &line_feed);
    if (line_feed)
        result.rows.push_back(
            {"Action-spec", FIDELITY_NOT_CARRIED, "a crontab line cannot hold a line feed"});
    else if (!shell.empty())
        result.rows.push_back(
            {"Action-spec", FIDELITY_EXACT, "through SHELL=" + shell + ", set back after it"});
    else
        result.rows.push_back(
            {"Action-spec", FIDELITY_EXACT, "through /bin/sh, every word as the agent splits it"});
    unsaid_rows(ev, &result.rows);
    export_world_rows(ev, s, "cron", &result.rows);
    std::string name;
    for (const char* c = event_name_of(ev); *c; ++c) name += *c == '\n' ? ' ' : *c;
    // A zone or a shell holds for the lines after its setting: each is set
    // back after the event's.
    const char* zone = event_world_of(ev).zone;
    const auto job_line = [&](const std::string& when) {
        return (ev->disabled ? "# " : "") + when + " " + (line_feed ? std::string("true") : command) + "\n";
    };
    const std::string lines =
        (reboot_only ? "" : job_line(schedule.text)) + (at_reboot ? job_line("@reboot") : "");
    const std::string shell_set = line_feed || shell.empty() ? "" : "SHELL=" + shell + "\n";
    const std::string text = "# skedo event \"" + name + "\"\n" +
                             (zone ? "CRON_TZ=" + std::string(zone) + "\n" : "") + shell_set + lines +
                             (shell_set.empty() ? "" : "SHELL=/bin/sh\n") + (zone ? "CRON_TZ=\n" : "");
    result.files.push_back({export_plain_stem(ev) + ".crontab", text});
    return result;
}
