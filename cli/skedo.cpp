// The entry of the command-line client: the command table with each command's
// usage text, `--help`, `--version`, and dispatch to the command handlers
// under the client's condition handler.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/cli.h"
#include "client/agent_client.h"

#ifndef SKEDO_VERSION
// Stands in when the build defines no version. A definition from the build must also expand to a
// string literal or pointer, because dispatch prints it with %s.
#define SKEDO_VERSION "unknown"
#endif

namespace {

// Each row gives the name, synopsis, summary, details and handler, and print_help lists the rows
// in this order. A newline in a synopsis starts another form of the command. The summary begins in
// lower case and has no full stop, since it is printed as it stands in the general list and turned
// into a sentence in the command's own help. Details end with a newline, or are null when there is
// nothing to add, as for resume.
const cli_command commands[] = {
    {"list", "list", "print the names of all events, one a line, in name order",
     "Names come in the agent's order: ascending, without regard to case.\n"
     "  --json  an array of the names\n",
     cli_list},
    {"show", "show NAME...\nshow --all", "print each event in the database's syntax",
     "Each event is printed in the database's syntax, from its \"Event:\" line to\n"
     "its last line, each set in the shortest form the reader takes (ranges,\n"
     "steps, month and weekday names; the database file keeps its own form);\n"
     "several events are parted as in the database. What show prints, add reads\n"
     "back as the same events.\n"
     "  --all      every event, in name order (as crontab -l lists a crontab)\n"
     "  --explain  after each event, its schedule in plain words (and a warning\n"
     "             about its action where one is due), as comment lines\n"
     "  --json     an array of objects, one per event (keys in skedo(1))\n",
     cli_show},
    {"add", "add [FILE]", "add the events written in FILE or on standard input",
     "The events go to the agent in the order of the input (standard input when\n"
     "FILE is left out or is -). The first event the agent refuses stops the\n"
     "command, which then says which events were added before it.\n"
     "Warnings (no action, shell syntax without a shell, no minute left) go to\n"
     "standard error in any case.\n"
     "  --explain  say each event added back in plain words, with a warning for an\n"
     "             action that will not run as a shell would run it (the default\n"
     "             when standard output is a terminal)\n",
     cli_add},
    {"modify", "modify NAME [FILE]", "replace the event NAME by the one event in FILE",
     "The input (standard input when FILE is left out or is -) must hold exactly\n"
     "one event. Its name may differ from NAME: the event is then renamed.\n"
     "  --explain  say the new event back in plain words, as add does\n",
     cli_modify},
    {"delete", "delete NAME...", "delete the events",
     "The first event the agent cannot delete stops the command, which then says\n"
     "which events were deleted before it.\n",
     cli_delete},
    {"next",
     "next [-n COUNT] [--from TIME] NAME\n"
     "next [-n COUNT] [--from TIME] [--clock CLOCK] --file FILE",
     "print the next run times of an event",
     "Prints the next COUNT run times of the agent's event NAME, or of the one\n"
     "event written in FILE, each the next one strictly after the one before,\n"
     "one a line as \"Www YYYY-MM-DD HH:MM\" (weekday Mon to Sun), or \"never\"\n"
     "when there is none (and no line after it). For NAME the agent gives the\n"
     "times on its own clock, whatever skedo's TZ; for FILE they are computed\n"
     "here by the agent's code on CLOCK, from TZ.\n"
     "  -n, --count COUNT  how many run times, 1 or more (default 5)\n"
     "  --from TIME        count from TIME instead of now, TIME's own minute\n"
     "                     included: now, today, tomorrow, a weekday (the next\n"
     "                     one), HH:MM (its next coming), +90m, +2h, +3d,\n"
     "                     \"YYYY-MM-DD[ HH:MM[:SS]]\" (or with T for the blank) on\n"
     "                     the same clock as the times, or @SECONDS since 1970\n"
     "                     (UTC); a day's word may take \" HH:MM\" after it\n"
     "  --file FILE        the event written in FILE (- for standard input); the\n"
     "                     agent is not asked\n"
     "  --clock CLOCK      with --file: \"standard\" (the default), local standard\n"
     "                     time, daylight saving never applied, as skedoba counts\n"
     "                     by default; or \"local\", the wall clock with daylight\n"
     "                     saving, as skedoba /CLOCK=LOCAL counts\n"
     "  --json             an array of objects with the keys seconds (since 1970)\n"
     "                     and time (ISO 8601 with the clock's offset); \"never\"\n"
     "                     ends the array early\n",
     cli_next},
    {"check", "check [--database] [FILE]", "read FILE as add or the agent would; print every notice",
     "Reads FILE (standard input when FILE is left out or is -) as add reads its\n"
     "input: the magic and header lines may be left out, and at least one event\n"
     "is expected. Every notice the reader makes goes to standard output with its\n"
     "line number, as the agent's log would give it. The exit status is 0 when\n"
     "add would take the input, else 1. Warnings go to standard error in any case.\n"
     "  --database  read FILE as the agent reads its database at start-up: the\n"
     "              magic line is required and a file without events is fine\n"
     "  --explain   say each event back in plain words, with warnings (the default\n"
     "              when standard output is a terminal)\n",
     cli_check},
    {"status", "status [--json] [NAME...]", "print when events run next and how they last ran",
     "One line per event (all of them, or those named), in name order: NAME, NEXT\n"
     "(\"Www YYYY-MM-DD HH:MM\", \"never\", or \"disabled\"), LAST (the start of the\n"
     "last run, \"YYYY-MM-DD HH:MM:SS\", or \"-\") and RESULT: ok, status N, signal N,\n"
     "failed to start, timed out, stopped, skipped, interrupted (the agent ended\n"
     "during the run), running, or - (no run yet); \", queued\" when a run asked for\n"
     "by hand waits. Times are local standard time.\n"
     "  --json  an array of objects with the keys name, enabled, running, queued,\n"
     "          next (seconds since 1970, or null) and last (null, or an object\n"
     "          with due, start, end (null while running), result (ok, status,\n"
     "          signal, failed, running, timeout, stopped, skipped, interrupted),\n"
     "          code (exit status or signal, else null) and manual)\n",
     cli_status},
    {"history", "history [-n COUNT] [--json] NAME", "print the event's last runs, newest first",
     "One line per run: its start (\"YYYY-MM-DD HH:MM:SS\"), how long it ran, its\n"
     "result as status prints it, and \"manual\" when it was started by hand.\n"
     "  -n, --count COUNT  how many runs (default 10)\n"
     "  --json             an array of the \"last\" objects of status --json\n",
     cli_history},
    {"log", "log [--run K] NAME\nlog -f [NAME]", "print what the event's program wrote in a run",
     "Prints the bytes the program wrote to its standard output and error in its\n"
     "last run, or with --run K in its K-th last run, exactly as they stand in\n"
     "the agent's log. When the log no longer holds them (rotated or truncated),\n"
     "says so and exits with status 1.\n"
     "  -f, --follow  print the output of the event's run as it comes (waiting\n"
     "                for the run to start), then its status line, and exit as\n"
     "                run --wait does; without NAME, every run's output, each\n"
     "                line after its event's name, until Ctrl-C\n",
     cli_log},
    {"run", "run [--wait] NAME", "run the event now, once, without changing its schedule",
     "The agent runs the program as soon as no other program of its runs (one at\n"
     "a time), and records the run as started by hand.\n"
     "  --wait  wait for that run to end and exit with the program's exit status\n"
     "          (128 + N when a signal N ended it, 127 when it could not start)\n",
     cli_run_now},
    {"stop", "stop NAME...", "end the running program of each event",
     "The agent sends SIGTERM to the program's process group (the program and the\n"
     "children it started), and SIGKILL ten seconds later to whatever is still\n"
     "there; the run is recorded as stopped. A stop also ends the event's retries,\n"
     "a try planned but not yet running included. The command waits until the\n"
     "program has ended. An event whose program does not run and that has no try\n"
     "planned is an error.\n",
     cli_stop},
    {"enable", "enable NAME...", "let disabled events run again", "Each event is scheduled again from now.\n",
     cli_enable},
    {"disable", "disable NAME...", "keep events from running, without deleting them",
     "A disabled event stays in the database and in every list, and keeps its\n"
     "history; it never runs until it is enabled. The agent keeps the flag over\n"
     "restarts (a \"Disabled: yes\" line in the event's block).\n",
     cli_disable},
    {"edit", "edit", "edit every event at once in your editor",
     "Writes every event, as show prints them, to a private temporary file and\n"
     "opens it in $VISUAL, else $EDITOR, else editor, else vi. When the editor\n"
     "exits with status 0, the difference goes to the agent: events matched by\n"
     "name are changed, new names added, missing ones deleted (a renamed event\n"
     "is deleted and added), one line per change. Before the first change the\n"
     "agent's database is saved to skedo.db.bak beside it (mode 0600). A text\n"
     "with notices is not sent: you are asked to edit it again. Deleting every\n"
     "event is asked first. When the agent refuses a change, edit says what was\n"
     "done and keeps the edited text in a file it names. The file starts with a\n"
     "few comment lines on the format, which the reader skips.\n",
     cli_edit},
    {"import", "import [--dry-run] [--force] [FILE]", "add one event per job line of a crontab",
     "Reads a crontab from FILE, standard input for -, or without FILE the output\n"
     "of crontab -l, and adds one event per job line, named after the program its\n"
     "command runs (cd DIR && make nightly is make; env, nice, sudo, exec,\n"
     "timeout, nohup and a test such as [ -x PROG ] && are looked past). Each\n"
     "command runs as /bin/sh -c \"COMMAND\", as cron runs it; SHELL= lines name\n"
     "another shell, CRON_TZ= and TZ= lines give the events after them a Zone\n"
     "row, RANDOM_DELAY= a Random-delay row, other settings Environment rows;\n"
     "@reboot runs at each start of the agent (an At: start row). A job the agent\n"
     "has already (the same schedule and action) is \"already there\" and not added\n"
     "again. Where cron's meaning needs care the import keeps it and says what it\n"
     "did: a line that restricts both day fields (cron runs on either) becomes\n"
     "two events, NAME and \"NAME (weekday)\". Lines that cannot\n"
     "come over (a % in the command, cron's own MAILTO=) are named with their line\n"
     "numbers, and then nothing is added.\n"
     "  --dry-run  print the events as show would, under the names the import\n"
     "             would give them, and add nothing\n"
     "  --force    add the other lines' events even when some are left out\n",
     cli_import},
    {"export", "export --to TARGET [--dir DIR] [--force] [--gate] [--image IMAGE] [NAME...]",
     "write events as systemd timers, Kubernetes CronJobs or a crontab",
     "Writes the events named, or every event of the agent, as another engine's\n"
     "files, and reports on standard error, for every event and row, whether it\n"
     "is carried exactly, approximated (and how), or not carried. Anything not\n"
     "exact writes nothing and exits with status 1, unless --force. Times are\n"
     "written in the event's zone, or on the agent's clock.\n"
     "  --to TARGET    systemd: skedo-NAME.timer and skedo-NAME.service;\n"
     "                 kubernetes: a batch/v1 CronJob, skedo-NAME.yaml;\n"
     "                 crontab: a crontab's lines, for another machine's cron\n"
     "  --dir DIR      one file per event and kind in DIR (made when missing),\n"
     "                 instead of standard output\n"
     "  --force        write what is not carried exactly all the same\n"
     "  --gate         a pattern the target cannot say goes out as the smallest\n"
     "                 broader schedule, whose unit or container runs skedo gate\n"
     "                 first (with skedo-NAME.event, the event it reads); skipped\n"
     "                 days, skipped minutes and pauses are carried by it too\n"
     "  --image IMAGE  the container image of the CronJobs (kubernetes; required)\n"
     "  --skedo PROGRAM  the skedo the gate runs (default: skedo, on the PATH)\n",
     cli_export},
    {"gate", "gate NAME [--at TIME] [--file FILE]", "exit 0 when a minute is one of the event's runs, else 1",
     "Exits with status 0 when the minute of TIME (default: now) is one of the\n"
     "runs of the event NAME, counted as the agent counts them: its zone, skipped\n"
     "days, skipped minutes, pause and disabled flag included; 1 when it is not;\n"
     "2 on an error. Another engine's unit or container runs it before the\n"
     "program (skedo export --gate).\n"
     "  --at TIME    \"YYYY-MM-DD HH:MM[:SS]\" on the event's clock, or @SECONDS\n"
     "  --file FILE  the event NAME of FILE (- for standard input), counted on its\n"
     "               zone or else on standard time, instead of the agent's\n",
     cli_gate},
    {"env", "env NAME", "print the directory and environment the event's program gets",
     "The first line, \"# directory: DIR\", is where the program starts; then each\n"
     "variable NAME=value, in the order the program gets them: the base of the\n"
     "agent's environment (HOME, USER, LOGNAME, SHELL, PATH, LANG and LC_*, TZ,\n"
     "XDG_*, DISPLAY, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS), the event's\n"
     "Environment rows, then SKEDO_EVENT, SKEDO_DUE (its next run's) and, for a\n"
     "run by hand, SKEDO_MANUAL. SKEDO_RUN, the run's row in the history, is set\n"
     "when a run starts and is not printed.\n",
     cli_env},
    {"skip", "skip NAME DATE...\nskip --next NAME", "skip whole days, or only the next occurrence",
     "Each DATE (YYYY-MM-DD, today, tomorrow, a weekday, +3d: a day of the event's\n"
     "own clock) is kept as a \"Skip\" row of the event: it does not run on that\n"
     "day. --next skips only the next occurrence, kept as a \"Skip-once\" row; the\n"
     "agent records a skipped run for each occurrence left out so.\n",
     cli_skip},
    {"pause", "pause NAME --until TIME", "no runs before TIME, then on by itself",
     "TIME is \"YYYY-MM-DD HH:MM\", tomorrow, a weekday (the next one), HH:MM (its\n"
     "next coming), +90m, +2h, +3d, or another form next --from takes; it is read\n"
     "on the event's own clock and kept as a \"Paused-until\" row.\n"
     "Unlike disable, the event runs again from TIME on without a further command.\n",
     cli_pause},
    {"resume", "resume NAME...", "end the pause of each event now", nullptr, cli_resume},
};

// One example per command, for `skedo help COMMAND`.
struct command_example {
    // Joined to the command table by comparing the text with cli_command::name. A name that
    // matches no command causes no error; its example is just never shown.
    const char* command;
    const char* text;  // lines, each shown indented
};

// The order here does not matter, because cli_print_command_help searches by name. Keep one row
// per command: each matching row would print its own "Example:" heading.
const command_example examples[] = {
    {"list", "skedo list\nskedo list --json\n"},
    {"show",
     "skedo show backup > backup.ev    # the event, to edit and give to modify\n"
     "skedo show --all > all.ev        # every event, for add on another agent\n"
     "skedo show --explain backup      # and what it means\n"},
    {"add",
     "skedo add <<'EOF'\nEvent: backup\nAction-spec: \"/usr/local/bin/backup --all\"\nHour: 3\nMin: "
     "15\nEOF\n"},
    {"modify", "skedo show backup > backup.ev\n\"$EDITOR\" backup.ev\nskedo modify backup backup.ev\n"},
    {"delete", "skedo delete backup\n"},
    {"next", "skedo next -n 3 backup\nskedo next --from '2027-01-01 00:00' --file backup.ev\n"},
    {"check", "skedo check backup.ev\nskedo check --database ~/.local/share/skedo/skedo.db\n"},
    {"status", "skedo status\nskedo status backup\n"},
    {"history", "skedo history -n 3 backup\n"},
    {"log",
     "skedo log backup            # what the last run wrote\nskedo log --run 2 backup    # the run before\n"
     "skedo log -f backup         # its run, as it goes\n"},
    {"run", "skedo run --wait backup && echo done\n"},
    {"stop", "skedo stop backup\n"},
    {"enable", "skedo enable backup\n"},
    {"disable", "skedo disable backup\n"},
    {"edit",
     "skedo edit                  # in $VISUAL, else $EDITOR\n"
     "skedo list                  # after a mistake: stop the agent and copy\n"
     "                            # ~/.local/share/skedo/skedo.db.bak over skedo.db\n"},
    {"import",
     "skedo import --dry-run      # what crontab -l would become\n"
     "skedo import jobs.txt       # a saved crontab\n"},
    {"export",
     "skedo export --to systemd --dir ~/.config/systemd/user backup\n"
     "skedo export --to kubernetes --image registry.example/tools:1 --gate\n"},
    {"gate", "skedo gate backup --at '2027-03-31 18:30' && echo a run\n"},
    {"env", "skedo env backup            # what backup's program starts with\n"},
    {"skip", "skedo skip backup 2027-12-25 2027-12-26\nskedo skip --next backup\n"},
    {"pause", "skedo pause backup --until '2027-08-01 00:00'\nskedo pause backup --until tomorrow\n"},
    {"resume", "skedo resume backup\n"},
};

// Written with fputs and not as a format string, so a percent sign added here needs no doubling.
const char* const general_help =
    "Input of add, modify and next --file is the database's own syntax (see\n"
    "skedo.db(5)): the same keyword lines, comments, quoting, names and ranges,\n"
    "read by the agent's reader; the magic and header lines may be left out.\n"
    "Each \"Event\" line starts one event. A notice in the input is printed with\n"
    "its line number, and nothing is sent.\n"
    "\n"
    "Exit status: 0 on success; 1 when the agent refuses (its text follows on\n"
    "standard error), cannot be reached, or the input has notices; 2 when the\n"
    "command line is wrong.\n"
    "\n"
    "'skedo COMMAND --help' or 'skedo help COMMAND' prints the usage of one command.\n"
    "\n"
    "Examples:\n"
    "  Add an event from standard input, a backup at 03:15 every day:\n"
    "    skedo add <<'EOF'\n"
    "    Event: backup\n"
    "    Action-spec: \"/usr/local/bin/backup --all\"\n"
    "    Hour: 3\n"
    "    Min: 15\n"
    "    EOF\n"
    "  See when it runs next:\n"
    "    skedo next backup\n"
    "  See how it ran:\n"
    "    skedo status backup; skedo history backup\n";

// The match is exact and case counts, so "List" or a shortened "stat" is not found. The pointer
// leads into the static table and stays good for the whole run; null means no such command, which
// callers pass on to unknown_command.
const cli_command* find_command(const char* name) {
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would be dead after the return.
    for (const cli_command& command : commands)
        if (std::strcmp(command.name, name) == 0) return &command;
    return nullptr;
}

// Each line of `text`, the first after `first_prefix`, the others after
// `next_prefix`.
void print_lines(std::FILE* stream, const char* text, const char* first_prefix, const char* next_prefix) {
    // The first prefix is used once and then replaced for good at the end of the first pass. The
    // synopsis "show NAME...\nshow --all" thus gives "Usage: skedo show NAME..." and, below it,
    // "skedo show --all" behind blanks. An empty text prints nothing, not even the prefix.
    const char* prefix = first_prefix;
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        // The line is printed from the middle of `text` without a copy, so its length goes to
        // "%.*s", which takes an int; hence the casts.
        int length = end ? int(end - line) : int(std::strlen(line));
        std::fprintf(stream, "%s%.*s\n", prefix, length, line);
        prefix = next_prefix;
        // The newline is stepped over only when there is one. A last line without it leaves `line`
        // on the terminating zero, where the loop stops, instead of one past it. A text that ends
        // in a newline gives no extra blank line for the same reason.
        line += length + (end ? 1 : 0);
    }
}

void print_synopsis(std::FILE* stream, const char* synopsis) {
    // The second prefix starts with seven blanks, the width of "Usage: ", so that the word skedo
    // lines up under itself when a command has several forms.
    print_lines(stream, synopsis, "Usage: skedo ", "       skedo ");
}

void print_help(std::FILE* stream) {
    std::fputs(
        "Usage: skedo COMMAND [ARGUMENT...]\n"
        "Lists, shows, adds, changes and deletes the events of the running skedo\n"
        "agent (skedoba), tells when an event will next run and how it ran, runs,\n"
        "enables and disables events, and checks event files.\n"
        "\n"
        "Commands:\n",
        stream);
    // The command part of the help comes from the table, so a new row appears here without further
    // work. The global options below are fixed text and have to follow changes in dispatch by
    // hand.
    for (const cli_command& command : commands) {
        // Both prefixes are the same here, so every form of a command with several synopsis lines
        // is indented alike above its single summary line.
        print_lines(stream, command.synopsis, "  ", "  ");
        std::fprintf(stream, "      %s\n", command.summary);
    }
    std::fputs(
        "  --help, -h\n"
        "      print this text\n"
        "  --version\n"
        "      print the version\n"
        "  --timeout SECONDS COMMAND ...\n"
        "      wait at most SECONDS for each answer of the agent (default: 60 for\n"
        "      add, modify, delete, enable and disable, which rewrite the\n"
        "      database, 5 for every other request)\n"
        "\n",
        stream);
    std::fputs(general_help, stream);
}

// Printed for mistakes made before any command is known; once a command is chosen, cli_usage_error
// shows that command's own synopsis instead. The names are written out by hand, so a command added
// to the table must be added here as well.
void print_short_usage(std::FILE* stream) {
    std::fputs(
        "Usage: skedo COMMAND [ARGUMENT...]\n"
        "Commands: list, show, add, modify, delete, next, check, status, history,\n"
        "log, run, stop, enable, disable, edit, import, export, gate, env, skip,\n"
        "pause, resume.\n"
        "Try 'skedo --help'.\n",
        stream);
}

// Carries main's arguments through the single void pointer that cli_run hands to dispatch. argv[1]
// is the next word to interpret; take_time_limit moves the view forward, after which argv[0] is no
// longer the program's name.
struct invocation {
    int argc;
    char** argv;
};

// The edit distance of two words, a swap of two neighbours counting one.
int distance(const char* a, const char* b) {
    const int n = int(std::strlen(a)), m = int(std::strlen(b));
    // d[i][j] is the number of edits between the first i characters of `a` and the first j of `b`.
    // The extra row and column stand for the empty prefix, which is why both sizes are one more
    // than the word lengths.
    std::vector<std::vector<int>> d(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1)));
    // Turning i characters into nothing takes i deletions, and the next loop says the same of j
    // insertions. Every later cell builds on these edges.
    for (int i = 0; i <= n; ++i) d[i][0] = i;
    for (int j = 0; j <= m; ++j) d[0][j] = j;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are a character dropped from `a`, a character added to it, and
            // a replacement, which is free when both characters are equal. The cells above and to
            // the left are already filled because both loops run upwards.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Checks whether the last two characters are the same pair in reverse order. For
            // "lits" and "list" this holds at i = 4, j = 4, so the result is d[2][2] + 1 = 1,
            // where replacements alone would give 2. The tests for i and j above 1 keep the
            // indexes from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The command a mistyped word most likely meant, or null: the nearest within
// a third of the word's length (at least one edit).
const char* nearest_command(const char* word) {
    // The division drops the remainder: "disbale" with 7 letters allows 2 edits, "shop" with 4
    // allows 1. Words of one or two letters would get 0, so max raises them to 1.
    const int most = std::max(1, int(std::strlen(word)) / 3);
    const char* best = nullptr;
    // Starting one above the limit lets the single comparison in the loop do two jobs. A command
    // too far away never gets in, and of two equally near ones the earlier in the table stays:
    // "shop" is one edit from both "show" and "stop", and "show" is suggested.
    int best_distance = most + 1;
    for (const cli_command& command : commands) {
        const int d = distance(word, command.name);
        if (d < best_distance) best = command.name, best_distance = d;
    }
    return best;
}

// Only suggests and never runs the nearest command, since a guess might be delete. All of it goes
// to standard error, and the status is returned so that callers can end with this call.
int unknown_command(const char* name) {
    if (const char* meant = nearest_command(name))
        cli_error("unknown command \"%s\"; did you mean \"%s\"?", name, meant);
    else
        cli_error("unknown command \"%s\"", name);
    print_short_usage(stderr);
    return CLI_USAGE;
}

// "skedo help" prints the general help, "skedo help COMMAND" that command's.
int help_command(const invocation* call) {
    // argc still counts the program and the word "help", so 3 means one topic and 2 means none.
    // After these two checks argc is exactly 3 and argv[2] can be read.
    if (call->argc > 3) {
        cli_error("help takes at most one command");
        print_short_usage(stderr);
        return CLI_USAGE;
    }
    if (call->argc == 2) {
        print_help(stdout);
        return CLI_OK;
    }
    const cli_command* topic = find_command(call->argv[2]);
    // A mistyped topic is answered like a mistyped command, suggestion and usage status included.
    if (topic == nullptr) return unknown_command(call->argv[2]);
    cli_print_command_help(stdout, topic);
    return CLI_OK;
}

// "--timeout SECONDS" in front of the command: how long each exchange with
// the agent may take. False after the usage message for a value that is no
// number of seconds from 0.1 to a day.
bool take_time_limit(invocation* call) {
    // When nothing follows the option, the empty string takes the place of the value and is
    // refused by the check below with the same message as a bad number.
    const char* text = call->argc > 2 ? call->argv[2] : "";
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The test on *end refuses trailing text such as "5s", and also words with no number at all,
    // where strtod leaves end at the start. The range is written as a negated "inside" test on
    // purpose: strtod accepts "nan", for which both comparisons are false, so the negation refuses
    // it. Testing for "below or above" would let it through.
    if (*text == '\0' || *end != '\0' || !(seconds >= 0.1 && seconds <= 86400)) {
        cli_error("--timeout needs a number of seconds from 0.1 to 86400");
        print_short_usage(stderr);
        return false;
    }
    // The limit is passed on in milliseconds, and adding 0.5 rounds to the nearest one: 1.2346
    // seconds become 1235, not 1234.
    agent_set_time_limit(long(seconds * 1000 + 0.5));
    // Drops the option and its value from view. "skedo --timeout 5 list" goes from argc 4 to 2,
    // with argv[1] now "list", so the rest of dispatch works as if the option had not been given.
    // A value that is refused returns earlier and leaves the call unchanged.
    call->argc -= 2;
    call->argv += 2;
    return true;
}

// Runs inside cli_run, so a condition raised by a command ends as a printed message and
// CLI_FAILED. It reads argv[1] at once and relies on main having checked that there is one.
int dispatch(void* argument) {
    auto* call = static_cast<invocation*>(argument);
    // take_time_limit changes `call` as part of this condition, and the argc test after it looks
    // at the shortened list. The option is taken once only; a second "--timeout" is looked up as a
    // command and refused.
    if (std::strcmp(call->argv[1], "--timeout") == 0 && (!take_time_limit(call) || call->argc < 2)) {
        // Tells the two failures apart. A bad value has already been reported and leaves argc at 2
        // or more, so nothing is added; "skedo --timeout 5" alone ends with argc 1 and still needs
        // the usage text.
        if (call->argc < 2) print_short_usage(stderr);
        return CLI_USAGE;
    }
    // Read only now, because taking the time limit moves argv.
    const char* word = call->argv[1];
    if (cli_is_help(word)) {
        print_help(stdout);
        return CLI_OK;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::printf("skedo %s\n", SKEDO_VERSION);
        return CLI_OK;
    }
    // "help" is handled before the table is searched, so a table row of that name would never be
    // reached.
    if (std::strcmp(word, "help") == 0) return help_command(call);
    const cli_command* command = find_command(word);
    if (command == nullptr) return unknown_command(word);
    // The program's name and the command word are left out, since cli_parse starts at index 0:
    // "skedo next -n 3 backup" hands over the three words "-n", "3" and "backup". The row itself
    // goes along so that the handler can print its own usage.
    return command->run(command, call->argc - 2, call->argv + 2);
}

// Output that could not be written (a full disk) is a failure too: a script
// must not take a cut list for the whole one. A reader that closed the pipe
// (head, say) wanted no more: the client ends quietly, by SIGPIPE, as cat
// does.
bool reader_gone() {
    // POLLERR need not be asked for, as poll reports it in any case; for a pipe it means that the
    // reading end is closed.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // With a timeout of 0 the call returns at once. If poll fails or has nothing to report the
    // answer is false, and the trouble is then treated as an ordinary write error.
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

int finish_output(int status) {
    // Cleared so that an EPIPE seen below comes from this flush and is not left over from earlier
    // work of the command.
    errno = 0;
    // The flush finds errors in what is still buffered. ferror finds those of writes made earlier,
    // while the command ran; the flush may then succeed and leave errno at 0, which is why
    // reader_gone asks the pipe itself.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE || reader_gone()) {
            // The default action has to be restored before raising: with the signal ignored, raise
            // would return and the message below would be printed after all.
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
        }
        cli_error("can't write to standard output");
        // A command that failed keeps its own status, since that says more than the failed write;
        // only a success is turned into CLI_FAILED.
        return status == CLI_OK ? CLI_FAILED : status;
    }
    return status;
}

}  // namespace

void cli_print_command_help(std::FILE* stream, const cli_command* self) {
    print_synopsis(stream, self->synopsis);
    // Makes a sentence of the summary, "delete the events" becoming "Delete the events.". The
    // summary must have at least one character, because the rest is printed from summary + 1. The
    // cast is needed since toupper is undefined for negative char values other than EOF.
    std::fprintf(stream, "\n%c%s.\n", std::toupper(static_cast<unsigned char>(self->summary[0])),
                 self->summary + 1);
    if (self->details) std::fputs(self->details, stream);
    // Goes through the whole table without stopping at a match. A command with no example gets no
    // heading either, as the heading is printed only inside the match.
    for (const command_example& example : examples)
        if (std::strcmp(example.command, self->name) == 0) {
            std::fputs("\nExample:\n", stream);
            print_lines(stream, example.text, "  ", "  ");
        }
}

// Returns CLI_USAGE, so that a parser or handler can report and leave in one statement, as
// cli_parse does. cli_parse returns -1 when parsing went well, which keeps the two outcomes apart.
int cli_usage_error(const cli_command* self, const char* format, ...) {
    char text[200];
    va_list arguments;
    va_start(arguments, format);
    // The message is built here first because cli_error takes separate arguments and cannot be
    // given a va_list. vsnprintf keeps within the buffer, so a very long word from the command
    // line only cuts the message at 199 bytes.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Passed as an argument and not as the format: the text may repeat a word the user typed, and
    // a percent sign in it must not be read as a conversion.
    cli_error("%s", text);
    print_synopsis(stderr, self->synopsis);
    std::fprintf(stderr, "Try 'skedo %s --help'.\n", self->name);
    return CLI_USAGE;
}

int main(int argc, char** argv) {
    // Guarantees the argv[1] that dispatch reads without a check of its own.
    if (argc < 2) {
        print_short_usage(stderr);
        return CLI_USAGE;
    }
    invocation call = {argc, argv};
    // finish_output has to come last, after the command has written everything, so that a failed
    // write can still change the exit status. It runs outside cli_run, whose return value it
    // receives even when the command was ended by a raised condition.
    return finish_output(cli_run(dispatch, &call));
}
