// Events that follow others: an After row makes an event due when a run of
// the event it names ends with the result it asks for; an Only-if row lets
// an occurrence run only when a run of the event it names ended ok within
// its window, by the run history.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "agent/event_list.h"
#include "event/run_record.h"

// A run of the event `name` has ended with `result`: every enabled event
// with an After row for that name and result is due at `now` (once however
// many runs end before it starts); those whose row asks for the other
// result are put in *passed over, for the scheduler to record as skipped.
void chains_run_ended(const char* name, run_result result, time_value now, std::vector<event_node*>* passed);

// The cycle, "a, b, a", that the event's After row would close among the
// events of the list, or "" when there is none.
std::string chains_cycle(const event* ev);

// The events changed with one rewrite when an event they name is renamed or
// deleted: each node with its old record, kept until the file holds the new.
struct chain_changes {
    // Each node changed, with its record and time before the change.
    struct replaced {
        event_node* node;
        event* record;
        time_value next_time;
    };
    std::vector<replaced> old;
    std::string deleted;  // chains_orphan's: the notices wait for the file
};
// Gives the After and Only-if rows that name `old_name` the name `new_name`.
void chains_rename(const char* old_name, const char* new_name, chain_changes* changes);
// Disables each enabled event whose After or Only-if row names `name`, with
// a notice: it would otherwise never, or always, run.
void chains_orphan(const char* name, chain_changes* changes);
// The file holds the changes: the old records go (and the disabled events
// are noted). Or it does not: they come back.
void chains_keep(chain_changes* changes);
void chains_undo(chain_changes* changes);

// Why the event may not run now by its Only-if row ("fetch did not succeed
// within 24h"), or "" when it may (or has no such row).
std::string chains_only_if_reason(const event* ev, time_value now);
