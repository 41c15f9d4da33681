// Runs in the systemd journal, beside the log file: each run's start and
// end, a skipped, missed or retried occurrence and a raised or cleared alert
// as an entry with a MESSAGE_ID of its kind and SKEDO_* fields, and each
// line a program prints as an entry of SYSLOG_IDENTIFIER=skedo/NAME. Written
// with the journal's native protocol, one datagram an entry, never waited
// for. Nothing when the journal is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/timeconv.h"
#include "event/run_record.h"

// "/JOURNAL=": on under systemd (INVOCATION_ID or JOURNAL_STREAM set) unless
// it says otherwise.
enum journal_setting { JOURNAL_AUTO, JOURNAL_YES, JOURNAL_NO };
extern journal_setting agent_journal;

void journal_init();  // after the command line
bool journal_on();

// What every entry of a run carries.
struct journal_run {
    const char* name;
    int64_t run;  // history id; 0 for none
    time_value due;
    int try_number;
};

void journal_run_start(const journal_run& run, const char* program, const char* arguments);
void journal_run_end(const journal_run& run, run_result result, int32_t code);
// `kind` is "skipped" or "missed"; `why` the log's reason.
void journal_not_run(const char* kind, const char* name, time_value due, const char* why);
void journal_retry(const journal_run& failed, int next_try, int tries, int in_minutes);
// An event without an ok run since `since`, and its next ok run.
void journal_alert(const char* name, time_value since);
void journal_recovered(const char* name, time_value since);

// A program's output, cut into lines: bytes as they come (a line not yet
// ended is kept) and, at the end, what is left (the last line ended there).
struct journal_lines {
    std::string partial;
};
void journal_output(journal_lines* lines, const journal_run& run, const char* bytes, std::size_t size);
void journal_output_end(journal_lines* lines, const journal_run& run);
