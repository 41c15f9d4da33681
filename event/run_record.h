// One run of an event as the agent records it and its clients show it: when
// it was due, started and ended, how it ended, and whether it was started by
// hand. The result kinds and their names are shared by the agent's history,
// the protocol and the clients' output.
#pragma once

#include <cstdint>
#include <string>

#include "common/timeconv.h"
#include "event/event.h"

// How a run ended. The names (run_result_name) are what the history file
// stores and what `skedo status --json` prints; keep them stable.
enum run_result : uint8_t {
    RUN_RUNNING = 0,      // not ended yet
    RUN_OK = 1,           // exit status 0
    RUN_STATUS = 2,       // exit status other than 0, in code
    RUN_SIGNAL = 3,       // killed by the signal in code
    RUN_FAILED = 4,       // the program could not be started
    RUN_TIMEOUT = 5,      // stopped by the agent when it ran too long
    RUN_STOPPED = 6,      // stopped on request
    RUN_SKIPPED = 7,      // an occurrence that was not run
    RUN_INTERRUPTED = 8,  // the agent ended while it ran
    RUN_MISSED = 9,       // an occurrence that passed while no agent ran
    RUN_ALERT = 10,       // no ok run for the event's Expect-success time: due holds since when
    RUN_RECOVERED = 11,   // the ok run that ended an alert
    RUN_RESULT_COUNT
};

constexpr int32_t RUN_NO_CODE = INT32_MIN;  // code of a result that has none

struct run_record {
    int64_t id;      // grows with every run recorded; 0 for none
    time_value due;  // the minute it was due; for a run by hand, when it was asked for
    time_value start;
    time_value end;  // meaningful only when `ended`
    uint8_t result;  // run_result
    bool manual;     // started by hand
    bool ended;
    int32_t code;  // exit status or signal number, else RUN_NO_CODE
    // A retry of a failed run: its try (2 for the first retry) of at most
    // `tries`; both 0 for every other run.
    uint8_t try_number;
    uint8_t tries;
};

// "running", "ok", "status", "signal", "failed", "timeout", "stopped",
// "skipped", "interrupted", "missed", "alert", "recovered"; "unknown" for a
// value past the table.
const char* run_result_name(unsigned result);
// The result of a name, or RUN_RESULT_COUNT when there is none.
unsigned run_result_of_name(const char* name);
// Whether a run that ended so counts as a failure, for every program that
// tells one (the desktop program's marks and notices, the agent's retries):
// an exit status other than 0, a signal, a program that could not start, a
// timeout, a skip, an alert, an interrupted run. Ok, stopped on request and
// still running are not.
bool run_result_failed(unsigned result);
inline bool run_failed(const run_record& run) { return run_result_failed(run.result); }

// A run in the words of skedo(1), for every program that shows one: how it
// ended ("ok", "status 3", "signal 9", "failed to start", "timed out",
// "stopped", "skipped", "interrupted", "running"), how long it ran ("12s",
// "4m05s", "2h03m"; "-" while it runs and for a skip), "manual" for a run
// started by hand ("" for the others), and "try 2 of 4" for a retry ("" for
// the others).
struct run_words {
    std::string result;
    std::string duration;
    const char* by_hand;
    std::string tries;
};
run_words words_of_run(const run_record& run);

// An event's status as the agent tells it (an entry of RP_STATUS): whether
// it is enabled, runs or waits to run, its next run and its last.
struct event_status {
    char name[EVENT_TEXT_SIZE];
    bool enabled;
    bool running;
    bool queued;  // asked to run now and not started yet
    bool has_last;
    time_value next;  // the next scheduled run, TIME_NEVER when none
    time_value running_since;
    run_record last;  // the last run recorded, when has_last
};
