// The kernel and pipe services the agent and its clients rely on, on POSIX:
// names, files and handles, the request pipe (a Unix-domain SOCK_SEQPACKET
// socket), semaphores, threads, the critical section, sleep and clock,
// program start and priorities. Every service returns 0 or a return code
// (an errno value, or one of the SVC_ codes below) that callers print with %d.
// Nothing above this layer calls POSIX for what it covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Return codes that are not errno values.
constexpr int SVC_PIPE_BUSY = 231;   // every instance of the pipe is busy: wait and retry
constexpr int SVC_BAD_NAME = 123;    // a name that cannot be mapped to a host path
constexpr int SVC_UNSAFE_DIR = 5;    // the run directory is not ours alone (access denied)

// ---- Names -------------------------------------------------------------------
// Maps a system name to a host path: "\PIPE\..." to <run>/pipe/..., "\SEM\..."
// to <run>/sem/..., any other old-style name ("\X\Y", "C:\X\Y") to <data>/...
// (backslashes become '/', folded to lower case, drive letter dropped); any
// other text is a host path as given.
std::string svc_host_path(const char* name);
// True for an old-style name (leading backslash, or drive letter, ':' and '\').
bool svc_is_system_name(const char* name);
// Creates the missing directories of a host path (mode 0700). 0 or a code.
int svc_make_parent_dirs(const std::string& path);

// ---- Files and handles ---------------------------------------------------------
// Open flags (what to do when the file exists / does not exist).
constexpr int OPEN_EXISTING_OPEN = 0x01;
constexpr int OPEN_EXISTING_REPLACE = 0x02;
constexpr int OPEN_NEW_CREATE = 0x10;
// Open mode: access in the low bits, plus flags.
constexpr int OPEN_ACCESS_READ = 0x0000;
constexpr int OPEN_ACCESS_WRITE = 0x0001;
constexpr int OPEN_ACCESS_READWRITE = 0x0002;
constexpr int OPEN_SHARE_DENYNONE = 0x0040;
constexpr int OPEN_WRITE_THROUGH = 0x4000;

// Opens a file by system name (close-on-exec). Under a "\PIPE\" name it
// connects to the pipe instead: no socket or nobody listening is ENOENT /
// ECONNREFUSED, a full backlog SVC_PIPE_BUSY.
int dos_open(const char* name, int* handle, int open_flags, int open_mode);
int dos_read(int handle, void* buffer, std::size_t size, std::size_t* bytes_read);
int dos_write(int handle, const void* buffer, std::size_t size, std::size_t* bytes_written);
int dos_close(int handle);
// *target == -1: a new handle (close-on-exec) is stored there; otherwise the
// handle is duplicated onto *target, closing what was there.
int dos_dup_handle(int handle, int* target);
// method 0 from the start, 1 from the current position, 2 from the end.
int dos_chg_file_ptr(int handle, long long distance, int method, long long* new_position);
// Flushes a file's data to disk.
int dos_flush(int handle);
// Opens a stdio stream by system name, close-on-exec ("r", "w", ...), or null
// with errno set.
std::FILE* svc_fopen(const char* name, const char* mode);
// Replaces the file `name` safely with `size` bytes: temporary file in the same
// directory, flushed, renamed over the old one, directory flushed. On any
// failure the old file is intact and the code is returned.
int svc_replace_file(const char* name, const void* data, std::size_t size);

// ---- Named pipe (agent side) ----------------------------------------------------
constexpr int PIPE_MESSAGE_SIZE = 512;
// Binds and listens on the socket of `name`; a stale socket left by a dead agent
// is replaced. The remaining arguments are kept for the record and ignored.
int dos_make_nmpipe(const char* name, int* pipe_handle, int open_mode, int pipe_mode,
                    int out_size, int in_size, long timeout_ms);
// Waits for one client of the same user (others are refused and noted) and
// makes it the pipe's current connection; dos_read / dos_write on the pipe
// handle then talk to that client. Reads wait at most a few seconds.
int dos_connect_nmpipe(int pipe_handle);
int dos_disconnect_nmpipe(int pipe_handle);

// ---- Named pipe (client side) ---------------------------------------------------
// Waits until the pipe may accept a connection or the time is up.
int dos_wait_nmpipe(const char* name, long timeout_ms);
// Sends the request as one message and reads the reply (cut to reply_size).
int dos_transact_nmpipe(int handle, const void* request, std::size_t request_size, void* reply,
                        std::size_t reply_size, std::size_t* reply_length);

// ---- Semaphores, threads, critical section, time ----------------------------------
using sem_handle = long;
constexpr long SEM_WAIT_FOREVER = -1;
// exclusive == 0: a lock file under <run>/sem/ held with flock, so a second
// agent is refused (EWOULDBLOCK) while the first lives.
int dos_create_sem(int exclusive, sem_handle* handle, const char* name);
int dos_sem_request(sem_handle handle, long timeout_ms);
int dos_sem_clear(sem_handle handle);

using thread_entry = void (*)();
int dos_create_thread(thread_entry entry, int* thread_id);

void dos_sleep(long milliseconds);
void dos_enter_crit_sec();
void dos_exit_crit_sec();

// The current time value (seconds since 1970 UTC, 64-bit) and a millisecond
// wall clock for computing waits.
int64_t svc_time_now();
int64_t svc_time_now_ms();

// ---- Programs and priorities ----------------------------------------------------
// scope 2 = the thread; class 0 keeps the class, 1 idle, 2 regular, 3
// time-critical; delta moves the level within 0..31; thread_id 0 = caller.
constexpr int PRTYS_THREAD = 2;
int dos_set_prty(int scope, int priority_class, int delta, int thread_id);

constexpr int EXEC_SYNC = 0;
struct exec_result {
    int termination;  // 0 normal exit, otherwise the signal that killed it
    int exit_code;    // the program's exit status (or the signal number)
};
// Starts `program` (looked up on PATH when it has no '/') with the argument
// block "program\0argument text\0\0" split into words, waits for it, and
// fills *result. The child gets the environment and standard handles of the
// agent and no other descriptor.
int dos_exec_pgm(char* fail_name, std::size_t fail_size, int flags, const char* arguments,
                 const char* environment, exec_result* result, const char* program);

// ---- Fault injection (tests) -------------------------------------------------------
enum svc_call { SVC_WRITE, SVC_FLUSH, SVC_RENAME, SVC_OPEN, SVC_ACCEPT, SVC_SPAWN, SVC_CALL_COUNT };
// Makes the nth next call (1 = the next) of `call` fail with `error`; n 0 turns it off.
void svc_fail_nth(svc_call call, int n, int error);
// Number of calls of `call` made so far (for walking n over every call).
long svc_call_count(svc_call call);
