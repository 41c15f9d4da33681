// What the scheduler decides in one turn, as a function of the events (the
// list, the run queue and the planned tries, agent/event_list.h), the
// programs that run and the time alone: which runs start, which occurrences
// are skipped and why, and which wait. It changes nothing; the scheduler's
// turn carries the decisions out in their order (agent/scheduler.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/event_list.h"
#include "common/timeconv.h"

enum decision_kind : uint8_t {
    DECIDE_START,  // its program starts now
    DECIDE_SKIP,   // the occurrence is recorded as skipped, for `reason`
    DECIDE_WAIT,   // it waits for a slot, or for its own program to end
    DECIDE_DROP,   // a planned try that a disable or the next occurrence has ended
};

// Where a decision comes from.
enum decision_source : uint8_t {
    FROM_QUEUE,     // a run asked for by hand (run_queue)
    FROM_SCHEDULE,  // the event's occurrence has come (its next_time)
    FROM_RETRY,     // a planned try of a failed run (planned_tries)
};

struct turn_decision {
    decision_kind kind;
    decision_source source;
    event_node* node;
    // The minute a start or skip stands for: its occurrence (for a late one
    // the latest of its minutes that has come), the moment a run by hand was
    // asked for, or the minute a try repeats.
    time_value due;
    int try_number;  // 1; 2 and up for a planned try
    // A skip's reason: "still running", "late", or what the event's own rows
    // leave out ("skipped day", "skipped minute", "paused", ...).
    const char* reason;
    // A wait for a place in its group: the member that has run longest.
    const event_node* blocker = nullptr;
    // A wait for its Wait-for rows ("waiting for AC power since 09:00"), or a
    // skip's reason of its own ("no AC power before its deadline", "fetch did
    // not succeed within 24h"), which then stands for `reason`.
    std::string text;
};

// One object each in the whole program (inline), so that a reason may be told
// by its address: a string literal may have a copy in each file.
inline constexpr char SKIP_STILL_RUNNING[] = "still running";
inline constexpr char SKIP_LATE[] = "late";
inline constexpr char SKIP_OWN_TEXT[] = "own";  // the reason is the decision's text, which a skip then has

// What the decision asks of the world beyond the list: the first unmet
// Wait-for row of an event in words ("AC power"; the words of a skip for
// it in *missing), and why its Only-if row holds an occurrence back ("" when
// it does not). Null: every row holds.
struct turn_facts {
    std::string (*unmet)(const event* ev, time_value now, std::string* missing) = nullptr;
    std::string (*only_if)(const event* ev, time_value now) = nullptr;
};

struct turn_state {
    time_value now;
    time_clock clock;
    int free_slots;                          // programs that may start
    std::vector<const event_node*> running;  // the nodes whose program runs
    turn_facts facts;
};

// Every decision of the turn, in the order they are to be carried out: the
// queue oldest first, the occurrences that have come in list order, then the
// planned tries that have come, earliest first. A start takes a slot and
// counts as running for the decisions after it.
std::vector<turn_decision> decide_turn(turn_state state);
