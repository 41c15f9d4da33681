// The background agent's entry: error frames, command line, start-up (the
// database, priority, semaphore, pipes, start lines, scheduler), the one
// loop that serves clients and watches programs, and the orderly end on a
// stop signal.
#include <malloc.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent.h"
#include "agent/connections.h"
#include "agent/event_database.h"
#include "agent/event_list.h"
#include "agent/event_loop.h"
#include "agent/journal.h"
#include "agent/log.h"
#include "agent/retries.h"
#include "agent/run_history.h"
#include "agent/runs.h"
#include "agent/scheduler.h"
#include "agent/service_notify.h"
#include "common/conditions.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "protocol/message.h"
#include "protocol/pages.h"
#include "protocol/runs.h"

namespace {

int argument_count;
char** arguments;
int request_pipe = -1;

// The run history lives beside the database, one for each database.
void open_history() {
    const std::string database = svc_host_path(database_name);
    hist_open(database.empty() ? "" : (database + ".history").c_str());
}

// The open mode (duplex, no inheritance), the pipe mode (message reads and
// writes, unlimited instances) and the timeout are kept for the record; the
// socket ignores them.
void make_pipe(const char* name, int* pipe) {
    int rc = dos_make_nmpipe(name, pipe);
    if (rc != 0) {
        note_errorf(COND_PIPE, "%s", svc_last_failure());
        return_errorf(COND_PIPE, "Can't create request pipe (%d)", rc);
    }
}

// The database and the log must be regular files (or absent) reached only
// through links the user may follow: a FIFO would hang the agent, a device
// would be replaced by a file. Raises condition 1 naming the file otherwise.
void check_data_file(const char* what, const char* name) {
    const int rc = svc_check_data_file(name);
    if (rc == 0) return;
    note_errorf(COND_AGENT_START, "%s", svc_last_failure());
    if (rc == SVC_NOT_REGULAR)
        return_errorf(COND_AGENT_START, "%s \"%s\" is not a regular file.", what, name);
    if (rc == SVC_FOREIGN_LINK)
        return_errorf(COND_AGENT_START, "%s \"%s\" is a symbolic link of another user.", what, name);
    return_errorf(COND_AGENT_START, "%s \"%s\" cannot be used (%d).", what, name, rc);
}

// One agent per database: the lock stands for the database file whatever
// run directory (and so whatever semaphore) the agent has.
void lock_database() {
    const int rc = svc_lock_file(database_name);
    if (rc == 0) return;
    note_errorf(COND_AGENT_START, "%s", svc_last_failure());
    if (rc == EWOULDBLOCK)
        return_errorf(COND_AGENT_START, "Database \"%s\": another agent already serves this database.",
                      database_name);
    return_errorf(COND_AGENT_START, "Can't lock database \"%s\" (%d)", database_name, rc);
}

// Descriptors the agent needs free at its start: it holds about 14 while it
// serves (standard handles, locks, sockets, stop event, alarm, history) and
// about 8 more at the busiest moment (the log held, a rewrite), two for each
// running program (its pidfd and output) and one for each client in hand;
// the rest is room to spare.
constexpr int DESCRIPTORS_NEEDED = 28;

// With fewer, opens would fail at any later moment; the agent stops at once
// instead, while the log can still be opened to say why.
void check_descriptors() {
    int room = 0, limit = 0;
    if (svc_descriptor_room(&room, &limit) != 0 || room >= DESCRIPTORS_NEEDED) return;
    return_errorf(COND_AGENT_START, "Too few file descriptors: %d free of a limit of %d; the agent needs %d.",
                  room, limit, DESCRIPTORS_NEEDED);
}

// The database and its run history, the agent's own priority, the event-list
// semaphore and the request pipe. Raises condition 1 when the semaphore
// or a pipe cannot be made.
void agent_init() {
    check_descriptors();
    check_data_file("Log", log_name);
    check_data_file("Database", database_name);
    std::vector<event_node*> with_deadline;
    db_read(&with_deadline);
    malloc_trim(0);  // what the reading freed goes back to the system, not only to the heap
    if (db_read_only())
        note_errorf(COND_DB_READ_ONLY, "Database \"%s\" is read-only: its events run, changes are refused.",
                    database_name);
    set_priority(0, agent_priority.priority_class, agent_priority.value);
    // The log names the call that failed and why (a run directory that is
    // not private, a second agent), which the code alone does not tell.
    int rc = dos_create_sem(0, &event_sem, "\\SEM\\SKBAEVNT");
    if (rc != 0) {
        note_errorf(COND_AGENT_START, "%s", svc_last_failure());
        if (rc == EWOULDBLOCK) {  // another agent of this run directory: of this database too?
            lock_database();
            return_errorf(COND_AGENT_START,
                          "Another agent already serves this run directory; give this one its own "
                          "XDG_RUNTIME_DIR.");
        }
        return_errorf(COND_AGENT_START, "Can't create event semaphore(%d)", rc);
    }
    // After the semaphore, so that a second agent of the same run directory
    // is refused as before; one of another run directory stops here.
    lock_database();
    // Only the one agent that holds the semaphore and the lock opens the history: opening
    // marks the runs a dead agent left running as interrupted (those whose
    // set-user-ID programs run on are taken up instead).
    open_history();
    for (const left_running& left : hist_take_runs_left_running())
        if (event_node* node = event_find(left.event.c_str())) runs_take_up(node, left);
    time_value alive = 0;
    const bool alive_known = hist_agent_alive(&alive) == 1;
    schedule_missed_at_start(std::move(with_deadline));
    schedule_at_start();
    retries_rebuild(svc_time_now());
    if (alive_known) schedule_missed_while_down(alive);
    schedule_note_alive();
    make_pipe(pipe_name, &request_pipe);
    // Clients of older versions asked some requests on a second socket: its
    // name is a link to the one socket.
    if (svc_pipe_alias(request_pipe, OLD_SECOND_PIPE_NAME) != 0)
        note_errorf(COND_PIPE, "%s", svc_last_failure());
    connections_listen(request_pipe);
}

// A refusal to start is the user's to read: its message alone on standard
// error (and in the log), without the lines of an unexpected end. Every
// condition 1 raised at the start is one, a socket that cannot be made too.
void init_or_refuse() {
    static_assert(COND_PIPE == COND_AGENT_START, "a socket that cannot be made refuses the start");
    condition_list* refusals = condition_list_new(1, 0);
    add_condition(refusals, COND_AGENT_START, nullptr);
    const char* message = nullptr;
    if (trap_error([](void*) { agent_init(); }, nullptr, refusals, &message) == 0) return;
    log_error(COND_AGENT_START, message);
    std::fprintf(stderr, "skedoba: %s\n", message);
    std::fflush(stderr);
    std::_Exit(1);
}

// The clock a "/CLOCK=" word names, any case; false for another word.
bool read_clock(const char* word, time_clock* clock) {
    if (compare_nocase(word, "STANDARD") == 0)
        *clock = CLOCK_STANDARD;
    else if (compare_nocase(word, "LOCAL") == 0)
        *clock = CLOCK_LOCAL;
    else
        return false;
    return true;
}

// "/JOURNAL=YES" or "/JOURNAL=NO", any case; false for another word.
bool read_journal(const char* word, journal_setting* setting) {
    if (compare_nocase(word, "YES") == 0)
        *setting = JOURNAL_YES;
    else if (compare_nocase(word, "NO") == 0)
        *setting = JOURNAL_NO;
    else
        return false;
    return true;
}

constexpr int JOBS_MOST = 64;

// The number a "/JOBS=" word gives, 1 to 64 in decimal; false for anything else.
bool read_jobs(const char* word, int* jobs) {
    int value = 0;
    if (*word == '\0') return false;
    for (; *word != '\0'; ++word) {
        if (*word < '0' || *word > '9') return false;
        value = value * 10 + (*word - '0');
        if (value > JOBS_MOST) return false;
    }
    if (value < 1) return false;
    *jobs = value;
    return true;
}

// Takes "/DB=name", "/LOG=name", "/CLOCK=STANDARD" or "/CLOCK=LOCAL",
// "/JOBS=n" and "/JOURNAL=YES" or "/JOURNAL=NO" (any case; a later one wins). False after the usage message for
// anything else.
bool read_command_line() {
    for (int i = 1; i < argument_count; ++i) {
        const char* argument = arguments[i];
        bool known = true;
        if (compare_nocase_n(argument, "/DB=", 4) == 0)
            database_name = argument + 4;
        else if (compare_nocase_n(argument, "/LOG=", 5) == 0)
            log_name = argument + 5;
        else if (compare_nocase_n(argument, "/CLOCK=", 7) == 0)
            known = read_clock(argument + 7, &agent_clock);
        else if (compare_nocase_n(argument, "/JOBS=", 6) == 0)
            known = read_jobs(argument + 6, &agent_jobs);
        else if (compare_nocase_n(argument, "/JOURNAL=", 9) == 0)
            known = read_journal(argument + 9, &agent_journal);
        else
            known = false;
        if (!known) {
            std::fputs("Usage: skedoba [/DB=name] [/LOG=name] [/CLOCK=STANDARD|LOCAL] [/JOBS=n]\n", stderr);
            return false;
        }
    }
    return true;
}

void write_start_lines() {
    get_log();
    log_write("");
    log_write("-----------------");
    log_write("SKEDOBA starts.");
    log_write("");
    rel_log();
}

// A TZ the C library does not know is taken as UTC without a word: said here,
// in the log and on standard error, since every time the agent keeps is off.
void say_unknown_zone() {
    const char* tz = std::getenv("TZ");
    if (svc_time_zone_known(tz)) return;
    note_errorf(COND_AGENT_START, "TZ \"%.40s\" is no time zone this system knows: times are UTC.", tz);
    std::fprintf(stderr, "skedoba: TZ \"%s\" is no time zone this system knows: times are UTC.\n", tz);
}

// How long a stop waits for the running programs to end after SIGTERM
// before their groups get SIGKILL, and for the requests in hand.
constexpr long STOP_GRACE_MS = 5000;

// Ends the agent once the loop has left after a stop signal: every program
// has ended (its run recorded), every request in hand is answered. Then the
// closing line, and the sockets are removed.
[[noreturn]] void agent_stop(int sig) {
    runs_kill_all();  // a program that would not die, if the loop gave up on it
    schedule_note_alive();
    hist_close();
    log_writef("SKEDOBA stops on signal %d.", sig);
    dos_close(request_pipe);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

// Returns 0 after the usage message; otherwise serves until a stop signal.
int agent_main() {
    request_conditions = condition_list_new(0, 0);
    set_catch_all(request_conditions, 1, nullptr);
    if (!read_command_line()) return 0;
    // From here on a stop signal ends the loop in order.
    if (int rc = svc_catch_stop_signals())
        return_errorf(COND_AGENT_START, "Can't catch stop signals (%d): %s", rc, svc_last_failure());
    notify_init();
    journal_init();
    init_or_refuse();
    write_start_lines();
    say_unknown_zone();
    schedule_init();
    notify_ready();
    loop_run(STOP_GRACE_MS);
    agent_stop(svc_stop_signal());
}

void run_agent(void*) { agent_main(); }

}  // namespace

int main(int argc, char** argv) {
    // Started without a standard handle, the agent would hand its number to
    // its lock or socket, which the log's redirection then closes.
    svc_open_standard_handles();
    argument_count = argc;
    arguments = argv;
    main_conditions = condition_list_new(0, 1);
    set_catch_all(main_conditions, 1, log_error);
    // What ends the agent (no memory, no thread, a failed write) is logged too.
    set_last_words(log_error);
    intercept_error(run_agent, nullptr, main_conditions);
    return 0;
}
