// What the files of the command-line client share: the command table's
// record, exit statuses, the option parser, notices and guarded calls, event
// input in the database's syntax, and the time texts of `next`.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/conditions.h"
#include "common/timeconv.h"
#include "event/event.h"
#include "event/run_record.h"

constexpr int CLI_OK = 0;
constexpr int CLI_FAILED = 1;  // a refusal, no agent, notices in the input
constexpr int CLI_USAGE = 2;   // a wrong command line

struct cli_command;
using cli_handler = int (*)(const cli_command* self, int argc, char** argv);

struct cli_command {
    const char* name;
    const char* synopsis;  // lines after "skedo ", one form a line
    const char* summary;   // one line for the command list
    const char* details;   // further lines of `skedo COMMAND --help`, or null
    cli_handler run;       // argv holds what follows the command's name
};

// ---- Commands (commands_*.cpp) ---------------------------------------------------
int cli_list(const cli_command* self, int argc, char** argv);
int cli_show(const cli_command* self, int argc, char** argv);
int cli_add(const cli_command* self, int argc, char** argv);
int cli_modify(const cli_command* self, int argc, char** argv);
int cli_delete(const cli_command* self, int argc, char** argv);
int cli_next(const cli_command* self, int argc, char** argv);
int cli_check(const cli_command* self, int argc, char** argv);
int cli_status(const cli_command* self, int argc, char** argv);
int cli_history(const cli_command* self, int argc, char** argv);
int cli_log(const cli_command* self, int argc, char** argv);
// log --follow: the runs of the event (null: of every event) as they go.
int cli_log_follow(const char* name);
// The exit status that stands for how a run ended, as a shell gives it.
int exit_status_of_run(const run_record& run);
int cli_run_now(const cli_command* self, int argc, char** argv);
int cli_enable(const cli_command* self, int argc, char** argv);
int cli_stop(const cli_command* self, int argc, char** argv);
int cli_disable(const cli_command* self, int argc, char** argv);
int cli_edit(const cli_command* self, int argc, char** argv);
int cli_import(const cli_command* self, int argc, char** argv);
int cli_env(const cli_command* self, int argc, char** argv);
int cli_export(const cli_command* self, int argc, char** argv);
int cli_gate(const cli_command* self, int argc, char** argv);

// The agent's database when it runs without /DB= (edit saves it beside
// itself before it changes anything).
constexpr const char* CLI_DATABASE_NAME = "\\SKEDO\\SKEDO.DB";
int cli_skip(const cli_command* self, int argc, char** argv);
int cli_pause(const cli_command* self, int argc, char** argv);
int cli_resume(const cli_command* self, int argc, char** argv);

// ---- Usage (skedo.cpp) --------------------------------------------------------------
// Prints "skedo: " and the formatted text, the command's usage lines and a
// pointer to --help on standard error; returns CLI_USAGE.
int cli_usage_error(const cli_command* self, const char* format, ...) __attribute__((format(printf, 2, 3)));
void cli_print_command_help(std::FILE* stream, const cli_command* self);

// ---- Options (options.cpp) ------------------------------------------------------------
struct cli_option {
    const char* long_name;  // "--from"
    char short_name;        // 'n', or 0
    bool is_flag = false;   // takes no value; given, its value is ""
};

constexpr int CLI_MAX_OPTIONS = 6;

struct cli_parsed {
    const char* values[CLI_MAX_OPTIONS] = {};  // per option, the last value given, or null
    std::vector<char*> operands;
};

// Splits a command's arguments into option values (an option takes a value,
// "--from X", "--from=X", "-n X", "-nX", unless it is a flag) and operands. "--" ends the
// options and "-" is an operand. -1 when parsed; otherwise the status to end
// with: CLI_OK after printing the command's help for "--help" or "-h",
// CLI_USAGE after a usage error.
int cli_parse(const cli_command* self, int argc, char** argv, const cli_option* options, int option_count,
              cli_parsed* parsed);
// "--help" or "-h".
bool cli_is_help(const char* word);
// Makes the operands event names as records hold them: a longer one is cut
// as the agent's reader cuts it (99 bytes, never half a UTF-8 character), so
// that a name as a file spells it finds its event. -1 (no usage error).
int cli_check_names(const cli_command* self, const std::vector<char*>& names);

// Text for standard output: at a terminal, with the control characters of
// event names shown as \xHH (line feeds kept), so that a name cannot move
// the cursor or recolour the screen; to a file or pipe, byte for byte.
std::string cli_for_terminal(const char* text);

// ---- Notices and guarded calls (notices.cpp) ---------------------------------------------
// Runs body(argument) with the client's condition handler installed: every
// noted condition is printed and counted. A condition raised and not received
// inside is printed too; the result is then CLI_FAILED, else the body's status.
int cli_run(int (*body)(void* argument), void* argument);
// Runs function(argument) under a receiving frame: false after a raised
// condition, whose message has been printed.
bool cli_guard(error_body function, void* argument);
// Notices so far (the handler's count); a call that failed left one more.
int cli_notice_count();
// Where notices go: null for standard error as "skedo: TEXT" (the default),
// or a stream that gets the bare text, one a line (`check` prints them as its
// result).
void cli_notices_to(std::FILE* stream);
// "skedo: " and the formatted text, a line on standard error.
void cli_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Event input (input.cpp) ------------------------------------------------------------
struct cli_input {
    const char* name = nullptr;  // the file as given, or "standard input"
    std::vector<owned<event>> events;
    int notices = 0;
};

// Reads the events written in `path` ("-" or null: standard input) in the
// database's syntax, the magic and header lines optional. Every notice is
// printed with its line number. False when the file cannot be opened, the
// text has notices or it holds no event (each reported, nothing else done).
bool cli_read_events(const char* path, cli_input* input);
// The refusal of input that holds no event, on standard error.
void cli_no_event_error(const char* name);
// cli_read_events for commands that take exactly one event.
const event* cli_read_one_event(const char* path, cli_input* input);

// ---- Plain words (explain.cpp) ----------------------------------------------------------
// Whether to say events back in plain words: when `forced` (an --explain
// option's value) is given, or standard output is a terminal.
bool cli_explaining(const char* forced);
// "PREFIXNAME: SCHEDULE IN WORDS" and, when its action deserves one,
// "PREFIXNAME: warning: TEXT", a line each.
void cli_explain(std::FILE* stream, const event* ev, const char* prefix = "");
// What a command that takes events (check, add, modify, edit, import) says
// of each: when `explaining`, the words on standard output (with the warnings
// too, unless it is a terminal); the warnings always on standard error, as
// "skedo: NAME: warning: TEXT".
void cli_say_back(const event* ev, bool explaining, const char* prefix = "");

// ---- Times (times.cpp) ------------------------------------------------------------------
// A time as people write it: "now", "+90m", "+2h", "+3d" and "@SECONDS" as a
// moment (*is_moment); "YYYY-MM-DD[ HH:MM[:SS]]" (or with T), "today",
// "tomorrow" or a weekday (the next one after today), each optionally followed
// by " HH:MM[:SS]", and "HH:MM[:SS]" alone (its next coming) as calendar
// seconds (common/timeconv.h), to be read on a clock. `now_calendar` gives
// the calendar seconds of now on that clock; it is asked only for the forms
// that count from today. False when the text is none of these or names no
// date.
bool cli_read_time(const char* text, time_value* value, bool* is_moment,
                   const std::function<int64_t()>& now_calendar);
// The forms cli_read_time takes, for usage messages.
extern const char* const CLI_TIME_FORMS;
constexpr int CLI_RUN_TIME_SIZE = 64;  // room for any 16-bit field
// "Www YYYY-MM-DD HH:MM" of calendar seconds (a moment plus its clock's
// offset), weekday Mon to Sun.
void cli_format_calendar(char* text, int64_t calendar);
// The same of a moment on `clock`, from TZ.
void cli_format_run_time(char* text, time_value t, time_clock clock = CLOCK_STANDARD);
// Asks the agent for its clock and takes its TZ as skedo's own, so that the
// agent's times (status, history) print as the agent counts them. False
// after a printed failure.
bool cli_take_agent_clock(time_clock* clock);
// "YYYY-MM-DD HH:MM:SS" of a moment on `clock`, from TZ.
void cli_format_stamp(char* text, time_value t, time_clock clock = CLOCK_STANDARD);
