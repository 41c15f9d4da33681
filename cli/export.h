// What the exports of events to other engines (systemd timers, Kubernetes
// CronJobs, a crontab) share: the fidelity report's rows, the files an export
// makes, the zone an event's times are written in, and the minutes of a
// daylight-saving change that a pattern meets. Pure but for the zone data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/timeconv.h"
#include "event/event.h"

enum export_target { EXPORT_SYSTEMD, EXPORT_KUBERNETES, EXPORT_CRONTAB };
enum fidelity_kind { FIDELITY_EXACT, FIDELITY_APPROXIMATED, FIDELITY_NOT_CARRIED };

// One row of the report: what of the event (a keyword row, its schedule, its
// clock) the target carries, and how.
struct fidelity_row {
    std::string row;  // "schedule", "Zone", "Deadline", ...
    fidelity_kind kind;
    std::string how;  // what it became, how it was approximated, or why it is not carried
};

struct export_file {
    std::string name;  // "skedo-backup.timer"
    std::string text;
};

// What every export of one command line takes.
struct export_settings {
    export_target target = EXPORT_SYSTEMD;
    time_clock clock = CLOCK_STANDARD;  // the agent's clock, for events without a zone
    bool tz_set = false;                // the agent's TZ, as skedo's own TZ now holds it
    std::string tz;
    bool gate = false;   // a pattern the target cannot say goes out broader, behind skedo gate
    std::string image;   // the container image (kubernetes)
    std::string skedo;   // the skedo program the gate runs
    time_value now = 0;  // changes of clock are looked for from here on
};

struct export_result {
    std::vector<export_file> files;
    std::vector<fidelity_row> rows;
};

// The event as the target says it: its files and the report of every row.
export_result export_systemd(const event* ev, const export_settings& s);
export_result export_kubernetes(const event* ev, const export_settings& s);
// The crontab's lines of one event (an entry of the one crontab of all).
export_result export_crontab(const event* ev, const export_settings& s);

// The five fields of a cron schedule (Kubernetes' and a crontab's) that
// cover the event's pattern, and what of it they cannot say ("" when they
// say it exactly); they then pick more minutes than the pattern.
struct cron_schedule {
    std::string text;
    std::string missing;
};
cron_schedule export_cron_schedule(const event* ev);

// ---- Shared by the targets (export_common.cpp) ---------------------------------------
// The zone the event's times are written in: the event's own zone, the
// agent's TZ on the wall clock, or, on standard time, a zone of that fixed
// offset ("UTC", "Etc/GMT-1"). `name` is empty when no zone of the system's
// data says it; `row` reports how the clock is carried.
struct export_zone {
    std::string name;
    fidelity_row row;
};
export_zone export_zone_of(const event* ev, const export_settings& s, const char* target_words);

// The first minute, in the coming years, at which the pattern meets a change
// of clock that skips it (`skipped`) or repeats it, written as
// "Www YYYY-MM-DD HH:MM, which a change of clock skips"; "" when there is none.
std::string export_clock_change(const event* ev, const export_settings& s, bool skipped);

// The rows every target reports alike when it has no form of them: skipped
// days, skipped minutes, the pause and the notification; with the gate the
// first three are carried by it.
void export_world_rows(const event* ev, const export_settings& s, const char* target_words,
                       std::vector<fidelity_row>* rows);

// An event that runs only at the agent's start, after a resume or after
// another event (its time sets are not used): true, with *result its report
// and no file.
bool export_clockless(const event* ev, const export_settings& s, const char* target_words,
                      export_result* result);

// The event's block as the database writes it, with a Zone row for the
// zone its times were written in when it has none, so that `skedo gate`
// counts it on the same clock.
std::string export_gate_event(const event* ev, const std::string& zone);

// The values first..last of a set (bit v - base for value v) as a list with
// runs of three or more written FIRSTrangeLAST ("1..5" or "1-5"), each value
// plus `shown`, in two digits when asked; "" for an empty set.
std::string export_list(uint64_t set, int first, int last, int base, const char* range, int shown = 0,
                        bool two_digits = false);

// The program and arguments of the event's action, as the agent splits it.
std::vector<std::string> export_words(const event* ev);

// "skedo-NAME" with the name kept to letters, digits and "-" in lower case
// (Kubernetes' names, a crontab's file); the event's name is in the file.
std::string export_plain_stem(const event* ev);
