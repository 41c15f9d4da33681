// The client side of the paged requests: the names of all events, and their
// status rows, every page on one connection (a reply's worth per exchange
// from an agent without streams), answered also while programs run; and one
// event fetched at once.
// Used by the command-line client and the desktop program. Every failure is
// noted as condition 1, as agent_transact notes it.
#pragma once

#include <vector>

#include "common/alloc.h"
#include "event/event.h"
#include "protocol/pages.h"
#include "protocol/retries.h"
#include "protocol/running.h"
#include "protocol/waiting.h"

using agent_name_sink = void (*)(const char* name, void* context);

// The names that follow `after` ("" for the first) in the agent's order, as
// many as one reply holds, each handed to `put`: their count, or -1 after a
// note. *more when names may follow the last one given.
int agent_names_page(const char* after, agent_name_sink put, void* context, bool* more);
// Every name, all pages on one connection (a page per exchange from an agent
// without streams), checking that each follows the one before (so a faulty
// agent cannot keep us going round). False after a note; the names before it
// have been handed on.
bool agent_each_name(agent_name_sink put, void* context);

using agent_event_sink = void (*)(owned<event> ev, void* context);

// Every event in name order, each a new record handed to `put`, all on one
// connection (one RQ_GETNEXT
// exchange an event from an agent without the stream), checking that each
// follows the one before. False after a note; the events before it have
// been handed on.
bool agent_each_event(agent_event_sink put, void* context);

// The status rows that follow `after` in name order, at most
// STATUS_ROWS_PAGE_MAX into `rows` (their running_since and run ids are not
// given): their count, or -1 after a note.
int agent_status_rows_page(const char* after, event_status* rows, bool* more, bool* history_unavailable);

// Every event's status row in name order (their running_since and run ids
// are not given), all pages on one connection (or a page per exchange from
// an agent without streams). False after a note; *history_unavailable when
// the agent could not tell the last runs.
bool agent_all_status_rows(std::vector<event_status>* rows, bool* history_unavailable);

// The named event, as agent_get gives it, without waiting for a running
// action: a new record owned by the caller, or null after a note.
owned<event> agent_get_now(const char* name);

// Every program that runs now, page after page, by growing history id:
// true, or false after a note.
bool agent_running(std::vector<running_entry>* entries);

// Every try the agent has planned for a failed run, in name order: true, or
// false after a note (an agent of before the request answers "Invalid request.").
bool agent_retries(std::vector<planned_retry>* entries);
// Every event that is due but waits (a place in its group, its conditions),
// with why: true, or false after a note. An agent that does not know the
// request is taken as one where nothing waits.
bool agent_waiting(std::vector<waiting_entry>* entries);
