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
    std::string setting;             // a setting: "NAME=value", for the environment of the jobs after it
    std::vector<std::string> notes;  // what was done that needs care, or why it was refused
};

// Reads one line (without its line feed). Empty lines and comments are
// skipped; a job line gives its schedules and command; what cannot be
// brought over is refused with the reason.
crontab_line crontab_read_line(const std::string& line);
