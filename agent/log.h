// The agent's log file: time-stamped lines ended by CR LF; while the log is
// held, standard output and error go into it and standard input is /dev/null.
#pragma once

#include <cstdint>

void get_log();   // nested: only the first hold opens the file
void rel_log();   // the last release closes it and restores the standard handles
void log_write(const char* message);
// The agent's note handler: writes "skedo(%d): %s" and returns 0.
int16_t log_error(int16_t code, const char* message);
