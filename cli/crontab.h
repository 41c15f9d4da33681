// Reading a crontab for `import`: each line as cron reads it, a job's time
// fields turned into the sets of an event, with what cron means kept where
// the two formats differ. Pure: text in, records out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One job line's schedule in skedo's terms, one event's worth.
struct crontab_schedule {
    uint64_t minutes = 0;  // bit m: minute m; 0 is every minute
    uint32_t hours = 0;
    uint32_t month_days = 0;  // bit d-1: day d
    uint32_t from_end = 0;    // bit k: k days before the month's last day
    uint8_t weekdays = 0;     // bit 0 Monday .. 6 Sunday
    uint8_t nth[7] = {};      // by weekday, as the event record holds them
    uint16_t months = 0;      // bit 0 January
    bool at_start = false;    // @reboot: once at each start of the agent, no times
};

enum crontab_line_kind { CRONTAB_SKIP, CRONTAB_JOB, CRONTAB_SETTING, CRONTAB_REFUSED };

struct crontab_line {
    crontab_line_kind kind = CRONTAB_SKIP;
    // A job: one schedule, or two when cron's "either day" rule needs them
    // (the second is the weekday one).
    std::vector<crontab_schedule> schedules;
    std::string command;             // what cron gives the shell
    std::string setting;             // a setting: its NAME
    std::string value;               // and its value, unquoted
    std::vector<std::string> notes;  // what was done that needs care, or why it was refused
};

// Reads one line (without its line feed). Empty lines and comments are
// skipped; a job line gives its schedules and command; what cannot be
// brought over is refused with the reason.
crontab_line crontab_read_line(const std::string& line);

// The name of a job's event: the base name of the program its command runs,
// looking past variable settings, "cd DIR &&" (or ";") and the programs
// that run another (env, nice, sudo, exec, timeout, nohup) with their
// options; "job" when there is none. At most 80 bytes.
std::string crontab_job_name(const std::string& command);

// What the setting lines so far give the events of the jobs after them.
struct crontab_context {
    std::vector<std::string> environment;  // "NAME=value" rows
    std::string zone;                      // a Zone row, or ""
    std::string shell = "/bin/sh";         // the shell of their -c
    std::string random_delay;              // a Random-delay row's minutes, or ""
};

// Applies the setting NAME=value (crontab_settings.cpp): CRON_TZ and TZ give
// the zone, SHELL the shell, RANDOM_DELAY a Random-delay row, cron's own
// MAILTO nothing, any other an environment row. False when the line is left out; `said` tells
// what was done, or why not.
bool crontab_apply_setting(const std::string& name, const std::string& value, crontab_context* context,
                           std::string* said);
