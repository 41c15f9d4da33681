// The agent's log file: time-stamped lines ended by CR LF; while the log is
// held, standard output and error go into it and standard input is /dev/null.
#pragma once

#include <cstdint>

void get_log();   // nested: only the first hold opens the file
void rel_log();   // the last release closes it and restores the standard handles
// One line "DD-Mon-YYYY HH:MM:SS: message" with CR LF (or "\n" on standard
// error when the log cannot be opened). A message past 175 characters is cut.
void log_write(const char* message);  // the message is plain text, not a format
void log_writef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The agent's note handler: writes "skedo(%d): %s" and returns 0.
int16_t log_error(int16_t code, const char* message);
