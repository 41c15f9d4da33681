// The agent's log file: time-stamped lines ended by CR LF; while the log is
// held, standard output and error go into it and standard input is /dev/null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/os2svc.h"

void get_log();  // nested: only the first hold opens the file
void rel_log();  // the last release closes it and restores the standard handles
// One line "DD-Mon-YYYY HH:MM:SS: message" with CR LF (or "\n" on standard
// error when the log cannot be opened or written; a line that cannot be
// written comes after one that says why, once until the log takes lines
// again). A message past 175 characters is cut.
void log_write(const char* message);  // the message is plain text, not a format
void log_writef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Between these two, lines and output are kept and written together at the
// end, in one write: for a burst of lines (the start lines of programs that
// start at the same moment) that would otherwise each wait for the disk, the
// log being written through. log_where must not be asked meanwhile.
void log_batch_begin();
void log_batch_end();
// A program's output as it came, without a stamp, at the end of the log (or
// on standard error when the log cannot be opened).
void log_append(const void* bytes, std::size_t size);
// A running program's output as it comes, through a handle of its own on
// the log: opened once for the run, appending with plain writes (no
// write-through), and made durable once by log_stream_close, before the
// run's end line. What the handle cannot take goes through log_append.
struct log_stream {
    int handle = -1;       // -1: not open, or the log could not be opened
    bool written = false;  // bytes went out since the open
};
void log_stream_open(log_stream* stream);
void log_stream_write(log_stream* stream, const void* bytes, std::size_t size);
void log_stream_close(log_stream* stream);  // flushes what was written, then closes
// The agent's note handler: writes "skedo(%d): %s" and returns 0.
int16_t log_error(int16_t code, const char* message);

// While the log is held: the log file's identity and its length now, which
// is where the next line or a program's next output goes. False when the
// log could not be opened (its lines go to standard error).
bool log_where(svc_file_identity* identity);
// Reads the log file of log_name as it stands now, if it is still the file
// `expected` names (device and inode): true with up to `size` bytes at
// `offset` (*got of them) and the file's length in *length. False when the
// log is missing or is another file now (rotated away).
bool log_read(const svc_file_identity& expected, int64_t offset, void* buffer, std::size_t size,
              std::size_t* got, int64_t* length);
