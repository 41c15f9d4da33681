// The event dialog's Advanced section: the controls of an event's own world
// (directory, zone, environment, retries, skipped days and minutes, pause,
// notifications), read, checked, shown and merged into the event builder.
#pragma once

#include <string>

#include "event/event.h"
#include "ua/pm.h"

// What the section's controls hold.
struct world_controls {
    std::string directory, zone, environment, retry_count, retry_minutes, skip, skip_once, paused_until;
    std::string flow;  // the When line: Wait-for, Group, After, Only-if, Spread, Random-delay, At
    bool retry_on = false;
    int notify = -1;  // the ticked box (a notify_choice), -1: none, which stands for the default

    bool operator==(const world_controls&) const = default;
};

// The text of a field of `dialog` that takes at most `most` bytes, read up
// to one byte past that: a longer text the program set shows as longer,
// never cut to fit.
std::string control_text(window_handle dialog, int16_t id, int16_t most);
world_controls world_read(window_handle dialog);
// Shows the rows of `ev` in the controls.
void world_fill(window_handle dialog, const event* ev);
// Shows what an event without a row has: the default notify box ticked
// when none is.
void world_show_defaults(window_handle dialog);
// The first value the rows cannot take, as a warning text, or "" when all
// can be taken.
std::string world_problem(const world_controls& now);
// Sets the builder's rows from the controls: every group when `all`, else
// only those that differ from `filled` (as the dialog opened), so that an
// event modified without a change in this section keeps its rows as they
// were. A value that cannot be taken leaves its row out.
void world_build(const world_controls& now, const world_controls& filled, bool all);
// What the rows mean as the controls hold them, or what is wrong with them.
std::string world_summary(const world_controls& now);
// Each text field of the section takes a most of bytes (the directory what
// the record does, EVENT_TEXT_MOST): more is refused as it is typed or
// pasted. world_text_refused notes why for a field of the section that
// refused an edit, and says whether it was one.
void world_limit_texts(window_handle dialog);
bool world_text_refused(int16_t id);
// Keeps one notify box at most ticked, the retry entries greyed while their
// box is clear; called for every change of a control.
void world_control_changed(window_handle dialog, int16_t id);
