// The kernel and pipe services the agent and its clients rely on, on POSIX:
// names, files and handles, the request pipe (a Unix-domain SOCK_SEQPACKET
// socket), semaphores, threads, sleep and clock,
// program start and priorities. Every service returns 0 or a return code
// that callers print with %d. Nothing above this layer calls POSIX for what
// it covers.
//
// Return codes: an errno value (ENOENT 2, EACCES 13, EWOULDBLOCK 11, ...)
// or one of the SVC_ codes below, which lie above every errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Return codes that are not errno values.
constexpr int SVC_BAD_NAME = 201;      // a name that cannot be mapped to a host path
constexpr int SVC_UNSAFE_DIR = 202;    // the run directory is not ours alone
constexpr int SVC_STOPPING = 203;      // a stop signal came (svc_catch_stop_signals)
constexpr int SVC_NOT_REGULAR = 204;   // a FIFO, device, socket or directory where a file belongs
constexpr int SVC_FOREIGN_LINK = 205;  // a symbolic link of another user, not followed
constexpr int SVC_NOT_FLUSHED = 206;   // the file was replaced; only the directory flush failed
constexpr int SVC_PIPE_BUSY = 231;     // the pipe's backlog is full: wait and retry

// Text naming the last failed call of this thread, its path and the error,
// e.g. "connect(/run/user/1000/skedo/pipe/skedo): Connection refused".
// For diagnostics; callers still report the code.
const char* svc_last_failure();
// What a return code means, in words ("No such file or directory" for 2).
const char* svc_error_text(int code);

// ---- Names -------------------------------------------------------------------
// Maps a system name to a host path: "\PIPE\..." to <run>/pipe/..., "\SEM\..."
// to <run>/sem/..., any other old-style name ("\X\Y", "C:\X\Y") to <data>/...
// (backslashes become '/', folded to lower case, drive letter dropped); any
// other text is a host path as given. <data> is $XDG_DATA_HOME (absolute) or
// ~/.local/share; <run> is $XDG_RUNTIME_DIR/skedo (absolute) or
// /tmp/skedo-<uid>. An old-style name with a ".." part gives "" (SVC_BAD_NAME
// in the services).
std::string svc_host_path(const char* name);
// Creates the missing directories above a host path (mode 0700). 0 or a code.
int svc_make_parent_dirs(const std::string& path);

// ---- Safe data files ---------------------------------------------------------------
// A data file (the database, the log) is a regular file or absent. Where its
// name is itself a symbolic link, the link is followed to its target (links
// to links too) only when it belongs to the user or to the owner of its
// directory, as the kernel's protected-symlinks rule has it for shared
// directories. 0, or SVC_NOT_REGULAR, SVC_FOREIGN_LINK, ELOOP, SVC_BAD_NAME
// or the error of looking.
int svc_check_data_file(const char* name);
// 0 when the data file is absent or may be written; EACCES (no write
// permission; a file that no one may write counts as read-only for the
// superuser too), EROFS, or a code of svc_check_data_file.
int svc_check_writable(const char* name);
// Makes ready a private data file at a host path (a store other programs
// open by name, such as the run history): the links of its name followed as
// svc_check_data_file allows, into *target; the file created 0600 when it is
// absent, and a file there already, and each of its companions named by
// `path` + a suffix of `suffixes` (null-ended) that exists, tightened to
// 0600 when group or others had any access. The companions must be regular
// files or absent, never links. *tightened counts the files tightened.
// 0, or a code of svc_check_data_file, or the error of creating or changing.
int svc_private_file(const std::string& path, const char* const* suffixes, std::string* target,
                     int* tightened);
// Whether the C library can take `tz` (a TZ value; null or empty: the
// system's zone, always true) as a time zone: a zone file of the system
// (under $TZDIR or /usr/share/zoneinfo, or an absolute path, each beginning
// "TZif"), or, without a leading ':', a POSIX rule such as "UTC0" or
// "EST5EDT,M3.2.0,M11.1.0". Any other TZ is silently taken as UTC.
bool svc_time_zone_known(const char* tz);

// What a data file is now, links followed as svc_check_data_file does: so
// that its writer can tell whether someone else changed or replaced it.
struct svc_file_state {
    bool exists;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t modified_ns;  // the last change of its data
    bool operator==(const svc_file_state&) const = default;
};
// 0 with *state filled (exists false for an absent file), or a code of
// svc_check_data_file.
int svc_data_file_state(const char* name, svc_file_state* state);
// Takes for the life of the process the exclusive lock that stands for the
// data file: a hidden ".<name>.lock" beside the file's target, or, where none
// can be made, the file itself. EWOULDBLOCK while another process holds it;
// 0 also when there is no directory to lock in (nothing can be written there).
// The file itself is locked as well (svc_lock_file_identity), so that a
// second name of it (a hard link) is refused too. Once locked, the
// temporaries that a killed replacement of the file left are removed.
int svc_lock_file(const char* name);
// Locks the data file's present identity (its device and inode) for the life
// of the process, letting go of the one locked before: called again after
// every replacement of the file, whose new inode a hard link may reach.
// EWOULDBLOCK while another process holds it; 0 when it is locked, absent or
// cannot be opened for reading (its reader then fails on its own).
int svc_lock_file_identity(const char* name);
// Opens /dev/null on standard handles the process was started without, so
// that no later descriptor takes their numbers. 0 or a code.
int svc_open_standard_handles();

// ---- Datagrams to the service manager and the journal ----------------------
// A datagram socket of ours (close-on-exec, never blocking) for svc_send_datagram. 0 or a code.
int svc_open_datagram(int* handle);
// One datagram to the Unix socket at `path` ("@name": the abstract name).
// 0, or the code of a failure (EAGAIN when the reader is behind: the
// datagram is dropped rather than waited for).
int svc_send_datagram(int handle, const char* path, const void* bytes, std::size_t size);
// Milliseconds the agent's loop is to stall now: a test build's "stall" fault, else 0.
int svc_loop_stall_ms();
// The journal's socket: /run/systemd/journal/socket, or in a test build the
// path in SKEDO_JOURNAL_SOCKET when that is set.
const char* svc_journal_socket();

// ---- Files and handles ---------------------------------------------------------
// Open flags (what to do when the file exists / does not exist).
constexpr int OPEN_EXISTING_OPEN = 0x01;
constexpr int OPEN_EXISTING_REPLACE = 0x02;
constexpr int OPEN_NEW_CREATE = 0x10;
// Open mode: access in the low bits, plus flags. Sharing modes are accepted
// and ignored; write-through is O_DSYNC.
constexpr int OPEN_ACCESS_READ = 0x0000;
constexpr int OPEN_ACCESS_WRITE = 0x0001;
constexpr int OPEN_ACCESS_READWRITE = 0x0002;
constexpr int OPEN_SHARE_DENYNONE = 0x0040;
constexpr int OPEN_WRITE_THROUGH = 0x4000;
// Ours: the file must be a data file (svc_check_data_file); a FIFO is not
// waited on, and anything but a regular file fails with SVC_NOT_REGULAR.
constexpr int OPEN_DATA_FILE = 0x10000;
// Ours: every write goes to the end of the file (O_APPEND), with no seek.
constexpr int OPEN_APPEND = 0x20000;

// Opens a file by name (close-on-exec; created files get mode 0600, and under
// an old-style name their missing directories). Under a "\PIPE\" name it
// connects to the pipe instead: no socket is ENOENT, nobody listening
// ECONNREFUSED, a full backlog SVC_PIPE_BUSY, an agent of another user EACCES.
int dos_open(const char* name, int* handle, int open_flags, int open_mode);
// Writes all of it (retrying short writes); on failure *bytes_written says how
// much got out. Never raises SIGPIPE.
int dos_write(int handle, const void* buffer, std::size_t size, std::size_t* bytes_written);
int dos_close(int handle);
// *target == -1: a new handle (close-on-exec) is stored there; otherwise the
// handle is duplicated onto *target, closing what was there. Targets 0, 1 and
// 2 are inherited by started programs, other targets are close-on-exec.
int dos_dup_handle(int handle, int* target);
// Where the distance of dos_chg_file_ptr counts from.
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;
int dos_chg_file_ptr(int handle, long long distance, int method, long long* new_position);
// Flushes a file's data to disk.
int dos_flush(int handle);
// Raises the process's soft limit of descriptors to its hard limit, then
// tells the limit and how many descriptor numbers below it are free.
int svc_descriptor_room(int* free_count, int* limit);
// Opens a stdio stream by name, close-on-exec ("r", "w", "a", with "+"),
// creating missing directories as dos_open does, or null with errno set.
std::FILE* svc_fopen(const char* name, const char* mode);
// The owner of an open stream: closed when the owner goes.
struct stream_closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using owned_stream = std::unique_ptr<std::FILE, stream_closer>;
// Renames the file or directory `old_name` to `new_name` (both names or host
// paths), replacing a file of that name. 0 or a code.
int dos_move(const char* old_name, const char* new_name);
// Removes the file; 0 or a code (ENOENT when there is none).
int dos_delete(const char* name);
// What identifies an open file and how long it is, so that a reader can tell
// later whether a name still refers to the same file.
struct svc_file_identity {
    uint64_t device;
    uint64_t inode;
    int64_t size;
};
int svc_identify_file(int handle, svc_file_identity* identity);
// Reads up to `size` bytes at `offset` without moving the file pointer;
// *bytes_read 0 at the end of the file.
int svc_read_at(int handle, int64_t offset, void* buffer, std::size_t size, std::size_t* bytes_read);
// Replaces the file `name` safely with `size` bytes: temporary file in the same
// directory, flushed, renamed over the old one, directory flushed. A failure
// before the rename leaves the old file intact (the temporary is removed) and
// returns the code. The file keeps the old file's permissions, else 0600.
// `name` is a data file: a symbolic link is written through (its target is
// replaced, in the target's directory), and what svc_check_data_file or
// svc_check_writable refuses is not replaced. When only the directory flush
// after the rename fails, the new file is in place: SVC_NOT_FLUSHED.
int svc_replace_file(const char* name, const void* data, std::size_t size);
// The same replacement with its data in parts, so that a caller can write a
// large file as it makes it: begin makes the temporary, each write appends
// to it, commit flushes it and renames it over the old file (the same codes
// as svc_replace_file). After a failed write the later writes do nothing and
// commit replaces nothing. A replacement that has begun and goes without a
// commit (a failed write, a raise on the way) removes its temporary. An
// old file of a megabyte or more is let go by a thread of its own: freeing
// its blocks takes the file system about 0.4 ms a megabyte, which the
// caller need not wait for.
struct svc_replacement {
    int handle = -1;  // the temporary while it is written
    int error = 0;    // the first failed write
    int64_t written = 0;
    int64_t handed_on = 0;  // bytes already passed on to the disk
    int64_t old_size = -1;  // of the file replaced, -1 when there is none
    std::string temporary;
    std::string path;  // the file replaced, links followed
    svc_replacement() = default;
    svc_replacement(const svc_replacement&) = delete;
    svc_replacement& operator=(const svc_replacement&) = delete;
    ~svc_replacement();
};
int svc_replace_begin(const char* name, svc_replacement* replacement);
int svc_replace_write(svc_replacement* replacement, const void* data, std::size_t size);
int svc_replace_commit(svc_replacement* replacement);

// ---- Named pipe (agent side) ----------------------------------------------------
constexpr int PIPE_MESSAGE_SIZE = 512;
constexpr int PIPE_BACKLOG = 4;              // clients queued beyond this are busy
constexpr long PIPE_READ_TIMEOUT_MS = 3000;  // a silent client is cut off after this
// Binds and listens on the socket of `name` (a "\PIPE\" name, else
// SVC_BAD_NAME), in a run directory that passes the ownership check. A stale
// socket at the path is replaced (the caller holds its exclusive semaphore);
// anything else there is EEXIST. The handle is not a file descriptor: use
// it only with the pipe services below and dos_close.
int dos_make_nmpipe(const char* name, int* pipe_handle);
// Another name for the pipe, a link to its socket beside it (a stale socket
// or link of that name is replaced; anything else there is EEXIST), removed
// with the pipe: clients that connect by that name reach the pipe.
int svc_pipe_alias(int pipe_handle, const char* name);
// The pipe served by an event loop, many clients at once: the listening
// descriptor to watch (readable when a client waits), a non-blocking accept
// (EAGAIN when none waits; clients of other users are closed unserved and
// noted as condition 1) and the connection's own reads and writes, none of
// which waits. A connection is a descriptor for polling, used only with these.
int svc_pipe_listener(int pipe_handle);
int svc_pipe_accept(int pipe_handle, int* connection);
// One whole message: 0 with its size, EAGAIN when none has come yet, EPIPE
// when the client has gone without sending, or a code.
int svc_connection_receive(int connection, void* buffer, std::size_t size, std::size_t* received);
// One message, never raising SIGPIPE: 0, EPIPE or ECONNRESET when the client
// has gone, EAGAIN when it does not take it, or a code.
int svc_connection_send(int connection, const void* buffer, std::size_t size, std::size_t* sent);
void svc_connection_close(int connection);

// ---- Named pipe (client side) ---------------------------------------------------
// Pauses briefly (at most timeout_ms) so that a busy pipe may free up; ENOENT
// at once when there is no socket.
int dos_wait_nmpipe(const char* name, long timeout_ms);
// Sends the request as one message and waits for the reply (cut to
// reply_size), within `timeout_ms` for the send and again for the reply:
// ETIMEDOUT when the agent takes longer (stopped or hung). An agent that
// closes without replying is EPIPE.
int svc_transact_within(int handle, const void* request, std::size_t request_size, void* reply,
                        std::size_t reply_size, std::size_t* reply_length, long timeout_ms);
// One message of a request sent in several, within `timeout_ms`.
int svc_send_within(int handle, const void* message, std::size_t size, long timeout_ms);
// The next reply of a request answered by several, within `timeout_ms`:
// ETIMEDOUT when none comes by then, EPIPE when the agent has closed.
int svc_receive_within(int handle, void* reply, std::size_t reply_size, std::size_t* reply_length,
                       long timeout_ms);

// ---- Semaphores, threads, time ----------------------------------------------
using sem_handle = long;
// exclusive == 0: a lock file under <run>/sem/ held with flock for the life of
// the process, so a second creator (in this process or another) is refused
// with EWOULDBLOCK. Any other value skips the lock file's flock. The lock
// goes with the process, however it ends.
int dos_create_sem(int exclusive, sem_handle* handle, const char* name);

// Threads have a 1 MiB stack and are detached. Ids start at 2 (1 is the main
// thread).
using thread_entry = void (*)();
int dos_create_thread(thread_entry entry, int* thread_id);

// ---- Stop signals --------------------------------------------------------------------
// SIGTERM, SIGINT, SIGHUP and every other signal whose default ends the
// process without a fault of its own (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGSTKFLT, the real-time
// signals) no longer end the process: the first one is recorded, makes
// svc_stop_descriptor readable, so that the process can finish what it has
// in hand and end in order. SIGPIPE and SIGXFSZ are ignored (the write fails instead). Started programs get
// the default dispositions back. 0 or a code.
int svc_catch_stop_signals();
// The first stop signal caught so far, 0 for none.
int svc_stop_signal();
// Readable once a stop signal has been caught, for an event loop to watch;
// -1 before svc_catch_stop_signals.
int svc_stop_descriptor();

// Pauses the calling thread, measured on the monotonic clock.
void dos_sleep(long milliseconds);

// The current time value (seconds since 1970 UTC, 64-bit) and a millisecond
// wall clock for computing waits. In test builds SKEDO_CLOCK_FILE may name a
// file holding a number of seconds that is added to both: writing another
// number steps this process's wall clock, which its alarm sees as a clock set.
// A second number in the file is time that has passed beyond the real time:
// it is added to the monotonic clock too, so that raising both numbers by the
// same amount lets that much time pass without a set.
int64_t svc_time_now();
int64_t svc_time_now_ms();
// In test builds: the program has acted on the clock file as it read it last,
// and says so in "<file>.taken" (the file's numbers, once per new reading),
// so that a test knows when a shift it wrote has been taken. Called by a
// loop before it waits; nothing in other builds.
void svc_clock_shift_acknowledge();
// Milliseconds of the monotonic clock, for measuring how long something takes.
int64_t svc_monotonic_ms();

// ---- The process's own world: what a started program inherits -----------------------
// The process's environment, null-terminated, as environ holds it.
const char* const* svc_environment();
// Takes a variable out of the environment, so that started programs do not get it.
void svc_forget_variable(const char* name);
// This process's id.
int64_t svc_process_id();
// The user's home directory: HOME when it is an absolute path, else the
// password database's, else "/". Valid until the next call.
const char* svc_home_directory();
// The user's login name from the password database, else the user id in
// decimal; the same in every program the user runs.
const char* svc_user_name();
// Whether `path` names a directory (links followed) that can be searched.
bool svc_is_directory(const char* path);

// ---- The alarm: a wake-up at a moment that a set of the clock also gives -------------
// Due at a moment of the wall clock (svc_time_now_ms's), or when the wall
// clock is set: stepped either way, or carried on by a resume from suspend
// (the kernel cancels a wall-clock timer on both, and the distance between
// the wall and the monotonic clock is compared at every look in case a step
// came between two looks).
using alarm_handle = int;
enum alarm_reason { ALARM_DUE, ALARM_CLOCK_SET, ALARM_NONE };
struct clock_jump {
    int64_t wall_ms;    // how far the wall clock moved against the monotonic clock
    int64_t asleep_ms;  // of that, the time the machine was suspended
};
int svc_alarm_create(alarm_handle* handle);
// The alarm in an event loop: arm it for `until_ms`, watch the descriptors it
// gives (up to 2; readable when it is due or the clock was set), and after
// any of them was readable, or at any time, ask what happened without
// waiting: ALARM_NONE when nothing did. An unknown handle is EBADF.
int svc_alarm_arm(alarm_handle handle, int64_t until_ms);
int svc_alarm_descriptors(alarm_handle handle, int (&descriptors)[2]);
int svc_alarm_take(alarm_handle handle, alarm_reason* reason, clock_jump* jump);

// ---- Programs and priorities ----------------------------------------------------
// scope 2 = the thread; class 0 keeps the class, 1 idle (SCHED_IDLE), 2 regular
// (SCHED_OTHER, nice -(level*20/31)), 3 time-critical (SCHED_RR, priority
// 1 + level*98/31); delta (-31..31) moves the level within 0..31 (from 0 when
// the class changes); thread_id 0 or the caller's own id. What the user may
// not get fails (EPERM / EACCES) and leaves the thread as it was. Programs
// started from the thread inherit its priority.
constexpr int PRTYS_THREAD = 2;
constexpr int PRIORITY_LEVEL_MOST = 31;  // levels within a class run 0 to 31
int dos_set_prty(int scope, int priority_class, int delta, int thread_id);

// What a started program's priority becomes, worked out by the parent so
// that the child need only apply it: the class and level as dos_set_prty
// would give them to the calling thread after a change of -31 and then of
// `value` (class 0 keeps the caller's class).
struct svc_priority_plan {
    bool change = false;
    bool set_policy = false;
    bool set_nice = false;
    int policy = 0;
    int rt_priority = 0;
    int nice = 0;
};
int svc_plan_priority(int priority_class, int value, svc_priority_plan* plan);

struct exec_result {
    int termination;  // 0: the program exited; otherwise the signal that killed it
    int exit_code;    // its exit status; minus the signal number when killed
};
// A program started and then watched, not waited for: what the caller's event
// loop needs of it. One record of start settings, so that a start can grow
// settings without another argument.
struct program_start {
    const char* program;      // an old-style name is mapped; a name without '/' is looked up on PATH
    const char* arguments;    // "argv0\0argument text\0\0"; the text is split by svc_split_arguments
    const char* environment;  // null: the caller's; else "A=1\0B=2\0\0"
    const char* directory;    // null: the caller's working directory
    int priority_class = -1;  // -1: the calling thread's; else as dos_set_prty's class
    int priority_value = 0;
};
struct program_child {
    int pid = -1;            // also the id of its process group; -1 once reaped
    int pidfd = -1;          // readable once the program has ended; -1 when the kernel has none
    int output = -1;         // non-blocking read end of its standard output and error
    int priority_error = 0;  // the priority could not be had: the program runs at the caller's
};
// Starts `program` (an old-style name is mapped; a name without '/' is
// looked up on PATH) in two steps, so that several programs can go to
// their exec at once: svc_begin_program makes the child (0 with *launch
// set, or the code of a start that failed, nothing left to finish) and
// returns while it goes on; svc_finish_program waits for its exec (the
// launch is freed either way). The child gets /dev/null as standard input,
// one pipe for its standard output and error (whose non-blocking read end
// the caller gets), no other descriptor, the priority asked for (set in the
// child before the exec), an empty signal mask and the default disposition
// of every signal, a process group of its own (its group id is its process
// id), and SIGKILL should the calling thread end first. A program that
// cannot be found, read or executed fails with the code (ENOENT, EACCES,
// ENOEXEC), its name copied into fail_name. The calling thread finishes
// each launch it began.
struct program_launch;
int svc_begin_program(const program_start& start, program_launch** launch, char* fail_name,
                      std::size_t fail_size);
int svc_finish_program(program_launch* launch, program_child* child, char* fail_name, std::size_t fail_size);
// Reaps the program once it has ended: 0 with *result filled (its pidfd is
// closed, its output left open for what is still to read), EAGAIN while it
// runs, or a code.
int svc_reap_program(program_child* child, exec_result* result);
// One read of the program's output: 0 with *got bytes (0 at its end), EAGAIN
// when nothing is there now, or a code.
int svc_read_output(int output, void* buffer, std::size_t size, std::size_t* got);
void svc_close_output(program_child* child);
// Sends `signal` to the program's process group while it is not yet reaped.
int svc_signal_program(const program_child& child, int signal);
// After a crash of the agent: ends (SIGKILL) what is left of the process
// group `group` of a program that started at `started` (svc_time_now's
// seconds), if every process of the group is the user's and started no
// sooner than that, so that a reused group id is left alone. How many
// processes it reached. A group of such processes of which some are another
// user's (a set-user-ID program of the run) is left running: *runs_on.
int svc_end_stale_group(int group, int64_t started, bool* runs_on = nullptr);
// Whether any process of the group is there, whoever's it is.
bool svc_group_alive(int group);
// Splits an argument text as the program name is taken off an action string:
// blanks and tabs separate, quotes group, a backslash escapes a quote or a
// backslash; a lone pair of quotes is an empty argument.
std::vector<std::string> svc_split_arguments(const char* text);

// ---- Fault injection (tests) -------------------------------------------------------
// In test builds (programs and tests linked with skedo_faults), chosen calls
// can be made to fail; the programs people install ignore SKEDO_FAULT.
// In-process: svc_fail_nth. For a program under test, the environment variable
// SKEDO_FAULT, read at the first service call, holds one or more rules
// "call:n:error" separated by commas, e.g. SKEDO_FAULT="write:3:ENOSPC": the
// 3rd dos_write of the process (counting every handle, the log's too) fails
// with ENOSPC. Calls: write (dos_write, the data of svc_replace_file), flush
// (dos_flush, the file flush of svc_replace_file), rename (svc_replace_file),
// open (dos_open of files, svc_fopen, the temporary of svc_replace_file),
// accept (svc_pipe_accept), spawn (svc_begin_program), dirflush (the directory
// flush of svc_replace_file), thread (dos_create_thread), histwrite (each
// write of a run to the run history, which then fails as a full disk or a
// failing device would), stall (each turn of the agent's loop; the chosen
// one stops the loop for `error` milliseconds, as a hang would). Errors by name (ENOSPC, EIO, EACCES, EMFILE, ...)
// or number.
enum svc_call {
    SVC_WRITE,
    SVC_FLUSH,
    SVC_RENAME,
    SVC_OPEN,
    SVC_ACCEPT,
    SVC_SPAWN,
    SVC_DIR_FLUSH,
    SVC_THREAD,
    SVC_HISTORY_WRITE,
    SVC_LOOP_STALL,  // "stall": the agent's loop stops for `error` milliseconds (a hang, to test the watchdog)
    SVC_CALL_COUNT
};
// The error the next call of `call` is made to fail with, or 0 (always 0 in
// the programs people install); for stores outside the service layer.
int svc_fault(svc_call call);
// Makes the nth next call (1 = the next) of `call` fail with `error`, once;
// n 0 turns it off.
void svc_fail_nth(svc_call call, int n, int error);
// Number of calls of `call` made so far in this process.
long svc_call_count(svc_call call);

// ---- The user's terminal and editor (common/os2svc_terminal.cpp) -------------------
// Whether the stream is a terminal (a person reads or types there).
bool svc_is_terminal(std::FILE* stream);
// Writes `text` to the host path, created or replaced, readable and writable
// by its owner alone (mode 0600); a symbolic link there is not followed. 0
// or an errno value.
int svc_write_private_file(const std::string& path, const std::string& text);
// A new file of mode 0600 in $TMPDIR (else /tmp) named PREFIX plus six
// random characters plus SUFFIX, holding `text`; its path in *path. 0 or an
// errno value.
int svc_write_private_temp(const char* prefix, const char* suffix, const std::string& text,
                           std::string* path);
// Runs the program (looked up on PATH) with `words` as its arguments, the
// first being its name, on this process's terminal and handles, and waits for
// it. 0 with its exit status in *status (128 + N after signal N), or an errno
// value (ENOENT: no such program).
int svc_run_waiting(const std::vector<std::string>& words, int* status);
// The same with the program's standard output read into *output (its
// standard error stays this process's).
int svc_run_reading(const std::vector<std::string>& words, std::string* output, int* status);
