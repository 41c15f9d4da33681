// The client side of the requests beside the first five: status, history and
// output of an event's runs, run now, enable, disable and stop, all on the
// agent's socket, which answers each at once even while programs run. Every
// failure is noted as condition 1, as agent_transact notes it.
#pragma once

#include <cstdint>

#include "protocol/runs.h"

// Events that fit one RP_STATUS at most (each entry takes 18 bytes or more).
constexpr int STATUS_PAGE_MAX = (MESSAGE_SIZE - 6) / 18;

// The status of the named event: 1, or 0 after a note ("No such event." for
// a name the agent does not know). *history_unavailable tells whether the
// agent could not read its run history (the last run is then unknown).
int16_t agent_status(const char* name, event_status* status, bool* history_unavailable);
// The statuses of the events whose names follow `after` ("" for the first)
// in name order, at most STATUS_PAGE_MAX into `entries`: their count, or -1
// after a note. *more when more events may follow the last one given.
int agent_status_page(const char* after, event_status* entries, bool* more, bool* history_unavailable);
// Up to `count` runs of the event, newest first, of those with an id below
// `before` (0: from the newest); at most HISTORY_PAGE_MAX into `runs`. The
// count or -1 after a note; *more when older runs remain.
int agent_history(const char* name, int64_t before, int count, run_record* runs, bool* more,
                  bool* history_unavailable);
// Up to OUTPUT_CHUNK_MAX bytes of run `run`'s output from `offset` on into
// `data`: their count, or -1 after a note ("Output no longer in the log."
// when the log does not hold them any more). *total is the output's size so
// far, *running whether the run goes on (and its output may grow).
int agent_output(const char* name, int64_t run, int64_t offset, unsigned char* data, int64_t* total,
                 bool* running);
// 1 when the agent took the request, else 0 after a note.
int16_t agent_run_now(const char* name);
int16_t agent_enable(const char* name);
int16_t agent_disable(const char* name);
// Ends the event's running program (answered at once):
// 1, or 0 after a note ("Event is not running." when none runs).
int16_t agent_stop(const char* name);
