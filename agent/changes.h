// The agent's change counters: one moves with every change of the event
// list, one with every start, end and skip of a run. They start at 1, so a
// client's 0 never matches; waiting clients are answered when either moves.
#pragma once

#include "protocol/changes.h"

void changes_event_list();
void changes_run();
change_counters changes_now();
