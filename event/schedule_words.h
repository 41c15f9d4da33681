// An event said back in plain words: its schedule ("at 08:00 every day in
// February") and the warnings about its action that the format's traps call
// for (no action at all, shell syntax given to a program that is no shell).
// Pure functions of the record, for the command-line client and the desktop.
#pragma once

#include <string>

#include "common/timeconv.h"
#include "event/event.h"

// The schedule of `ev` in words, without its name: when in the day, on which
// days, in which months and years, and "(disabled)" after a disabled one.
std::string schedule_words(const event* ev);

constexpr const char* TEXT_NO_ACTION = "nothing will run";
constexpr const char* TEXT_NO_SHELL = "runs without a shell: write /bin/sh -c \"...\" to use one";

// The warning an action deserves, or null: TEXT_NO_ACTION for an empty one,
// TEXT_NO_SHELL for one with shell syntax (a pipe, a redirection, ";", "&&",
// "$", a backquote or a glob) in its arguments when its program is not a
// shell. Neither stops the event from being taken.
const char* action_warning(const event* ev);

constexpr const char* TEXT_NO_MINUTE_LEFT = "nothing will run: its last minute has passed";
constexpr const char* TEXT_NO_DATE = "nothing will run: no date matches its pattern";

// The warning a schedule deserves at `now`, or null: TEXT_NO_MINUTE_LEFT when
// a pattern that names real minutes has none left on either clock (its last
// year has gone by, say), TEXT_NO_DATE when it had none since 1970 either
// (30 February, 29 February of a year that has none). A set that holds only
// values no calendar has is said so by schedule_words.
const char* schedule_warning(const event* ev, time_value now);
constexpr const char* TEXT_TIMES_NOT_USED =
    "its time rows are not used: it runs after the event its After row names";
