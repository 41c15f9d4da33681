// The parts of an export that every target shares: the zone the times are
// written in, the changes of clock a pattern meets, the rows no target has a
// form of, and small text helpers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "cli/export.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "common/wall_clock.h"
#include "common/zone_rules.h"
#include "database/database.h"
#include "event/flow_rows.h"
#include "event/next_occurrence.h"
#include "event/pack.h"

namespace {

constexpr int64_t CHANGE_YEARS = 10;  // how far ahead changes of clock are looked for

// A zone the engines know by name: a compiled file of the system's zone data.
// POSIX rule strings ("EST5EDT,M3.2.0,M11.1.0") and paths are not names.
bool is_zone_name(const std::string& zone) {
    if (zone.empty() || zone[0] == '/' || zone[0] == ':' || zone.find(',') != std::string::npos ||
        zone.find("..") != std::string::npos)
        return false;
    const char* dir = std::getenv("TZDIR");
    const std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
    std::FILE* file = svc_fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char magic[4] = {};
    const bool compiled = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "TZif", 4) == 0;
    std::fclose(file);
    return compiled;
}

// The zone of a fixed offset east of UTC: "UTC", or "Etc/GMT-H" (the Etc
// zones' signs are POSIX's, west positive); "" for an offset of minutes.
std::string fixed_zone(int32_t east) {
    if (east == 0) return "UTC";
    if (east % 3600 != 0 || east > 14 * 3600 || east < -12 * 3600) return "";
    const int hours = east / 3600;
    return std::string("Etc/GMT") + (hours > 0 ? "-" : "+") + std::to_string(hours > 0 ? hours : -hours);
}

// The system's zone, which the C library follows when TZ is unset, by the
// name /etc/timezone gives it, if that zone keeps the wall clock's offsets
// over the coming year; "" otherwise.
std::string system_zone(time_value now) {
    std::FILE* file = svc_fopen("/etc/timezone", "r");
    if (file == nullptr) return "";
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    std::string name = read ? line : "";
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    const zone_rules* zone = is_zone_name(name) ? zone_find(name.c_str()) : nullptr;
    if (zone == nullptr) return "";
    for (time_value t = now; t < now + 400 * 86400; t += 7 * 86400)
        if (zone_state_at(zone, t).east != clock_east(t, CLOCK_LOCAL)) return "";
    return name;
}

// The zone name of the agent's wall clock, or "".
std::string agent_tz(const export_settings& s) {
    if (!s.tz_set) return system_zone(s.now);
    const std::string tz = s.tz.size() > 0 && s.tz[0] == ':' ? s.tz.substr(1) : s.tz;
    return is_zone_name(tz) ? tz : "";
}

}  // namespace

export_zone export_zone_of(const event* ev, const export_settings& s, const char* target_words) {
    if (const char* zone = event_world_of(ev).zone) {
        if (is_zone_name(zone)) return {zone, {"Zone", FIDELITY_EXACT, zone}};
        return {"",
                {"Zone", FIDELITY_NOT_CARRIED,
                 std::string("\"") + zone + "\" is no zone of the system's zone data, which " + target_words +
                     " takes"}};
    }
    if (s.clock == CLOCK_LOCAL) {
        const std::string tz = agent_tz(s);
        if (!tz.empty()) return {tz, {"clock", FIDELITY_EXACT, "the agent's wall clock, " + tz}};
        return {"",
                {"clock", FIDELITY_NOT_CARRIED,
                 "the agent's wall clock (TZ " + (s.tz_set ? "\"" + s.tz + "\"" : std::string("unset")) +
                     ") has no zone name that " + target_words + " takes"}};
    }
    // Standard time: the zone's standard offset all year, a zone of its own.
    const int32_t east = -time_zone_offset();
    const std::string zone = fixed_zone(east);
    char how[96];
    std::snprintf(how, sizeof how, "the agent's standard time, UTC%+d:%02d all year", int(east / 3600),
                  int((east < 0 ? -east : east) / 60 % 60));
    if (zone.empty())
        return {"", {"clock", FIDELITY_NOT_CARRIED, std::string(how) + ", which no zone name says"}};
    return {zone, {"clock", FIDELITY_EXACT, std::string(how) + " (" + zone + ")"}};
}

std::string export_clock_change(const event* ev, const export_settings& s, bool skipped) {
    const zone_rules* rules = nullptr;
    if (const char* zone = event_world_of(ev).zone) {
        rules = zone_find(zone);
        if (rules == nullptr) return "";
    } else if (s.clock == CLOCK_STANDARD) {
        return "";  // one offset all year
    }
    const time_value end = s.now + CHANGE_YEARS * 366 * 86400;
    for (time_value t = s.now; t < end;) {
        const clock_span span = zone_clock_span(rules, t);
        if (span.end <= t || span.end >= end) break;
        if (span.east_after != span.east && (span.east_after > span.east) == skipped) {
            // The wall-clock minutes the change skips or shows twice.
            const int64_t from = span.end + std::min(span.east, span.east_after);
            const int64_t to = span.end + std::max(span.east, span.east_after);
            broken_time bt = calendar_time(from - 60);
            if (find_next(ev, &bt) && calendar_seconds(bt) < to) {
                char text[CLI_RUN_TIME_SIZE];
                cli_format_calendar(text, calendar_seconds(bt));
                return std::string(text) +
                       (skipped ? ", which a change of clock skips" : ", which a change of clock repeats");
            }
        }
        t = span.end;
    }
    return "";
}

void export_world_rows(const event* ev, const export_settings& s, const char* target_words,
                       std::vector<fidelity_row>* rows) {
    const event_world world = event_world_of(ev);
    struct world_row {
        const char* row;
        bool present;
        const char* what;
    };
    const world_row gated[] = {
        {"Skip", world.skip_days > 0, "skipped days"},
        {"Skip-once", world.skip_once > 0, "an occurrence left out once"},
        {"Paused-until", world.paused_until != PAUSE_NONE, "a pause"},
    };
    for (const world_row& r : gated) {
        if (!r.present) continue;
        if (s.gate)
            rows->push_back({r.row, FIDELITY_EXACT, "skedo gate leaves it out"});
        else
            rows->push_back(
                {r.row, FIDELITY_NOT_CARRIED,
                 std::string(target_words) + " has no form of " + r.what + " (--gate carries it)"});
    }
    if (world.notify != NOTIFY_FAILURE)
        rows->push_back({"Notify", FIDELITY_NOT_CARRIED, "the desktop's notifications are skedoua's"});
    // The agent's own conditions and chains: no engine here waits on them.
    const event_flow flow = event_flow_of(ev);
    const world_row flows[] = {
        {"Wait-for", !flow.waits.empty(), "waits for power, network, idle or a probe"},
        {"Group", !flow.group.empty(), "groups of events that run one at a time"},
        {"After", !flow.after.empty(), "runs after another event's run"},
        {"Only-if", !flow.only_if.empty(), "runs on another event's recent result"},
        // A crontab carries At: start as @reboot (export_crontab.cpp).
        {"At", flow.at_resume || (flow.at_start && s.target != EXPORT_CRONTAB),
         s.target == EXPORT_CRONTAB ? "runs after a resume" : "runs at the agent's start or after a resume"},
        {"Expect-success", flow.expect_success_seconds > 0, "an alert after a time without an ok run"},
        {"Ping-url", !flow.ping_url.empty(), "a monitor told of each run"},
    };
    for (const world_row& r : flows)
        if (r.present)
            rows->push_back(
                {r.row, FIDELITY_NOT_CARRIED, std::string(target_words) + " has no form of " + r.what});
    // systemd has delays of its own (export_systemd.cpp), the others none; a
    // gate opens in the pattern's own minute only, so a delay cannot pass it.
    if (s.target == EXPORT_SYSTEMD && !s.gate) return;
    const std::string why = s.gate ? "the gate opens in the pattern's own minute, before any delay"
                                   : std::string(target_words) + " has no delay of its own";
    if (flow.spread > 0) rows->push_back({"Spread", FIDELITY_NOT_CARRIED, why});
    if (flow.random_delay > 0) rows->push_back({"Random-delay", FIDELITY_NOT_CARRIED, why});
}

bool export_clockless(const event* ev, const export_settings& s, const char* target_words,
                      export_result* result) {
    if (!flow_without_clock(ev)) return false;
    // Its empty sets are no "every minute": writing them would run it so.
    result->rows.push_back({"schedule", FIDELITY_NOT_CARRIED,
                            "the event has no times of its own, which " + std::string(target_words) +
                                " needs; no file is written for it"});
    export_world_rows(ev, s, target_words, &result->rows);
    return true;
}

std::string export_gate_event(const event* ev, const std::string& zone) {
    event_load(ev);
    // The delays stay out of the gate's event: the engine starts at the
    // pattern's minutes, which the gate is to pass. Rows come in the order of
    // their kinds, so those from Spread on come off the end, and the flow
    // rows among them other than the delays go back on.
    int last_rows = 0;
    std::vector<extra_row> kept;
    for (const unsigned char* at = event_extras_of(ev); at;) {
        extra_row row;
        at = extra_next(at, &row);
        if (at == nullptr) break;
        if (row.kind < EXTRA_SPREAD) {
            last_rows = 0;
            kept.clear();
            continue;
        }
        ++last_rows;
        if (extra_is_flow(row.kind) && row.kind != EXTRA_SPREAD && row.kind != EXTRA_RANDOM_DELAY)
            kept.push_back(row);
    }
    while (last_rows-- > 0) event_drop_last_extra();
    for (const extra_row& row : kept) event_flow_row(row.kind, row.text);
    if (event_world_of(ev).zone == nullptr && !zone.empty()) event_zone(zone.c_str());
    const owned<event> gated = event_make();
    return std::string(db_event_block(gated.get()).get());
}

std::string export_list(uint64_t set, int first, int last, int base, const char* range, int shown,
                        bool two_digits) {
    auto number = [&](int v) {
        char text[16];
        std::snprintf(text, sizeof text, two_digits ? "%02d" : "%d", v + shown);
        return std::string(text);
    };
    std::string text;
    for (int v = first; v <= last; ++v) {
        if ((set >> (v - base) & 1) == 0) continue;
        int end = v;
        while (end < last && (set >> (end + 1 - base) & 1)) ++end;
        if (!text.empty()) text += ",";
        text += number(v);
        if (end - v >= 2) {
            text += range + number(end);
            v = end;
        }
    }
    return text;
}

std::vector<std::string> export_words(const event* ev) { return svc_split_arguments(event_action_of(ev)); }

std::string export_plain_stem(const event* ev) {
    std::string body;
    for (const char* c = event_name_of(ev); *c; ++c) {
        const char l = *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9'))
            body += l;
        else if (!body.empty() && body.back() != '-')
            body += '-';
    }
    std::string stem = "skedo-" + (body.empty() ? std::string("event") : body);
    // Kubernetes keeps a CronJob's name to 52 characters.
    if (stem.size() > 52) stem.resize(52);
    while (stem.back() == '-') stem.pop_back();
    return stem;
}
