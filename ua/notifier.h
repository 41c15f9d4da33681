// Desktop notifications of runs: which runs of the agent's status are new
// and worth telling (each event's Notify choice; failures by default), the
// texts of a notification, and the actions on it ("Show output" opens the
// history window at that run, "Run again" runs the event now).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "event/event.h"
#include "protocol/retries.h"
#include "protocol/runs.h"
#include "ua/pm.h"

struct agent_job;

struct told_run {
    std::string name;
    run_record run;
};

// The last run seen of each event, by name as the agent spells it.
using seen_runs = std::map<std::string, int64_t>;

// The runs of `statuses` that ended since `seen` says and that the event's
// choice asks to tell (`choice_of` gives it by name); `seen` then holds the
// statuses' last runs. With `first` true nothing is told: runs from before
// the program started are not news.
// A failed run whose event has a try planned (`retries`) or runs again now
// is not told yet: a retried failure is told once, after its last try.
std::vector<told_run> notify_new_runs(seen_runs& seen, const std::vector<event_status>& statuses,
                                      const std::vector<planned_retry>& retries,
                                      notify_choice (*choice_of)(const char* name), bool first);
// One run: the title is the event's name, the body its result and the last
// lines of its output. Several: "N runs failed" (or "N runs ended") and a
// line per run.
std::string notify_title(const std::vector<told_run>& runs);
std::string notify_body(const std::vector<told_run>& runs, const std::string& output);
constexpr int NOTIFY_OUTPUT_LINES = 4;  // lines of output a notification shows

// ---- In the program --------------------------------------------------------------
// Starts telling runs through the notification service, answers arriving at
// `client`; false, after saying so once on the status line, when there is no
// service. `lookup` finds the listed event of a name (for its choice).
bool notifier_start(window_handle client, const event* (*lookup)(const char* name));
void notifier_stop();
// A new status of every event: what is new is gathered for NOTIFY_GATHER_MS
// (the client's timer NOTIFY_TIMER), so that runs that end together go out as
// one notification, then told by notifier_timer.
void notifier_statuses(const std::vector<event_status>& statuses, const std::vector<planned_retry>& retries);
constexpr uint16_t NOTIFY_TIMER = 3;
constexpr long NOTIFY_GATHER_MS = 1000;
void notifier_timer();
// An output job the notifier asked for: the notification goes out. False
// for any other job.
bool notifier_job_done(agent_job* job);
// WM_NOTIFY_ACTION: first the notification, second the action's index.
void notifier_action(msg_param first, msg_param second);
