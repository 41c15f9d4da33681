// The two worker threads that send the desktop program's requests, the table
// of what each kind of job does there, and the bookkeeping of jobs in flight.
// A worker runs each job under a frame of its own that keeps the job's notes
// (they are shown later, on the window thread) and receives any raise, so a
// failed request never shows a box from the wrong thread or ends the program.
#include "ua/agent_jobs.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "client/agent_client.h"
#include "client/agent_pages.h"
#include "client/agent_runs.h"
#include "common/conditions.h"
#include "common/os2svc.h"

namespace {

// ---- The work of each kind, on a worker thread ----------------------------------
void keep_listed(owned<event> ev, void* context) {
    auto* job = static_cast<agent_job*>(context);
    job->names.push_back(event_name_of(ev.get()));
    job->events.push_back(std::move(ev));
}

// Every event on one connection (the panel and the list's columns need each
// record); a failure midway keeps the events before it, as a get-next chain did.
void work_list(agent_job* job) { agent_each_event(keep_listed, job); }

void work_get(agent_job* job) { job->ev = agent_get(job->name.c_str()); }

void work_add(agent_job* job) {
    job->accepted = agent_add(job->ev.get());
    if (job->accepted) work_list(job);
}

void work_modify(agent_job* job) {
    job->accepted = agent_modify(job->name.c_str(), job->ev.get());
    if (job->accepted) work_list(job);
}

// The event is fetched first, so that Undo can bring it back as the agent
// held it; a fetch that fails is not reported, the delete says what is wrong.
void work_delete(agent_job* job) {
    std::size_t notes = job->notes.size();
    job->ev = agent_get(job->name.c_str());
    job->notes.resize(notes);
    job->accepted = agent_del(job->name.c_str());
    if (job->accepted) work_list(job);
}

void work_status(agent_job* job) {
    std::string after;
    bool more = true;
    while (more) {
        event_status page[STATUS_PAGE_MAX];
        int n = agent_status_page(after.c_str(), page, &more, &job->history_unavailable);
        if (n <= 0) break;
        job->statuses.insert(job->statuses.end(), page, page + n);
        after = page[n - 1].name;
    }
    // Times show on the agent's clock; its zone is taken to be the desktop's own.
    char tz[64];
    bool tz_set = false;
    if (!more) agent_clock_zone(&job->clock, tz, sizeof tz, &tz_set);
    // An agent that does not know the request still gives the statuses.
    const std::size_t notes = job->notes.size();
    job->running_known = agent_running(&job->running);
    // After the statuses: a run that ended before them has its try planned
    // by now (the agent plans it as the run ends). An older agent tells none.
    if (!agent_retries(&job->retries)) job->retries.clear();
    if (!agent_waiting(&job->waiting)) job->waiting.clear();
    job->notes.resize(notes);
}

constexpr int HISTORY_SHOWN = 50;              // runs the history window lists
constexpr std::size_t OUTPUT_SHOWN = 1 << 20;  // bytes of one run's output it shows

void work_history(agent_job* job) {
    int64_t before = 0;
    bool more = true;
    while (more && int(job->runs.size()) < HISTORY_SHOWN) {
        run_record page[HISTORY_PAGE_MAX];
        int n = agent_history(job->name.c_str(), before, HISTORY_PAGE_MAX, page, &more,
                              &job->history_unavailable);
        if (n <= 0) break;
        job->runs.insert(job->runs.end(), page, page + n);
        before = page[n - 1].id;
    }
}

// The output chunk by chunk, up to OUTPUT_SHOWN bytes.
// A notification's run as the history holds it, with its try (the status
// gives none); the status's when the history cannot tell.
void take_history_record(agent_job* job) {
    run_record run;
    bool more = false, unavailable = false;
    const std::size_t notes = job->notes.size();
    if (agent_history(job->name.c_str(), job->run_id + 1, 1, &run, &more, &unavailable) == 1 &&
        run.id == job->run_id)
        job->runs = {run};
    job->notes.resize(notes);
}

void work_output(agent_job* job) {
    if (job->for_notification) take_history_record(job);
    int64_t total = 0;
    bool running = false;
    while (job->output.size() < OUTPUT_SHOWN) {
        unsigned char chunk[OUTPUT_CHUNK_MAX];
        int n = agent_output(job->name.c_str(), job->run_id, int64_t(job->output.size()), chunk, &total,
                             &running);
        if (n < 0) return;
        job->output.append(reinterpret_cast<const char*>(chunk), size_t(n));
        if (n == 0 || int64_t(job->output.size()) >= total) break;
    }
    job->output_whole = int64_t(job->output.size()) >= total;
}

void work_run_now(agent_job* job) { job->accepted = agent_run_now(job->name.c_str()); }
void work_enable(agent_job* job) { job->accepted = agent_enable(job->name.c_str()); }
void work_disable(agent_job* job) { job->accepted = agent_disable(job->name.c_str()); }
void work_stop(agent_job* job) { job->accepted = agent_stop(job->name.c_str()); }

constexpr uint32_t WATCH_MS = 30000;  // a long poll's wait; the agent answers at once on a change

void work_watch(agent_job* job) { job->accepted = agent_wait_change(&job->changes, WATCH_MS); }

struct job_entry {
    job_kind kind;
    void (*work)(agent_job* job);
    job_lane lane;
    bool change;  // changes the agent's events: one at a time
};

const job_entry job_table[JOB_KINDS] = {
    {JOB_LIST, work_list, LANE_WAITING, false},
    {JOB_GET, work_get, LANE_WAITING, false},
    {JOB_ADD, work_add, LANE_WAITING, true},
    {JOB_MODIFY, work_modify, LANE_WAITING, true},
    {JOB_DELETE, work_delete, LANE_WAITING, true},
    {JOB_STATUS, work_status, LANE_AT_ONCE, false},
    {JOB_HISTORY, work_history, LANE_AT_ONCE, false},
    {JOB_OUTPUT, work_output, LANE_AT_ONCE, false},
    {JOB_RUN_NOW, work_run_now, LANE_AT_ONCE, true},
    {JOB_ENABLE, work_enable, LANE_WAITING, true},
    {JOB_DISABLE, work_disable, LANE_WAITING, true},
    // Not a change: a stop must get through while changes wait for the program.
    {JOB_STOP, work_stop, LANE_AT_ONCE, false},
    {JOB_WATCH, work_watch, LANE_WATCH, false},
};

const job_entry& entry_of(const agent_job* job) { return job_table[job->kind]; }

// ---- Lanes ---------------------------------------------------------------------------
struct lane_state {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<agent_job*> queue;
    bool started = false;
    int running = 0;  // jobs taken from the queue and not yet done with
};

// Made once and never destroyed: the workers wait on them until the process
// ends, and a condition variable destroyed under a waiter blocks the exit.
lane_state* const lanes = new lane_state[LANES];
std::atomic<unsigned> generation{1};
std::atomic<window_handle> answer_window{HWND_NONE};  // jobs_set_receiver
int in_flight[LANES];                                 // window thread only
int changes_in_flight;                                // window thread only

thread_local agent_job* current_job = nullptr;

// The worker's note handler: a note made by a job's work joins the job. Notes
// of other threads go on to the older frames.
int16_t keep_note(int16_t code, const char* message) {
    if (current_job == nullptr) return 1;
    current_job->notes.push_back({code, message});
    return 0;
}

void run_work(void* job) {
    auto* j = static_cast<agent_job*>(job);
    entry_of(j).work(j);
}

// Runs one job; a raise (an event too large for a request, say) becomes one
// more note instead of the end of the program.
void run_job(agent_job* job, condition_list* receiver) {
    current_job = job;
    const char* message = nullptr;
    if (trap_error(run_work, job, receiver, &message) != 0)
        job->notes.push_back({receiver->caught, message ? message : ""});
    current_job = nullptr;
}

agent_job* next_job(lane_state& lane) {
    std::unique_lock<std::mutex> lock(lane.mutex);
    lane.wake.wait(lock, [&] { return !lane.queue.empty(); });
    agent_job* job = lane.queue.front();
    lane.queue.pop_front();
    ++lane.running;
    return job;
}

void serve_lane(void* argument) {
    lane_state& lane = *static_cast<lane_state*>(argument);
    condition_list* receiver = condition_list_new(0, 0);
    set_catch_all(receiver, 1, nullptr);
    for (;;) {
        agent_job* job = next_job(lane);
        run_job(job, receiver);
        if (job->generation == generation.load())
            win_post_msg(answer_window != HWND_NONE ? answer_window.load() : job->reply_to, WM_AGENT_DONE,
                         mp_from_pointer(job), 0);
        else
            job_free(job);
        std::lock_guard<std::mutex> lock(lane.mutex);
        --lane.running;
    }
}

// Each worker has a frame whose handler keeps its jobs' notes.
void run_lane(lane_state& lane) {
    condition_list* keeper = condition_list_new(0, 1);
    set_catch_all(keeper, 1, keep_note);
    intercept_error(serve_lane, &lane, keeper);
}

void waiting_lane_main() { run_lane(lanes[LANE_WAITING]); }
void at_once_lane_main() { run_lane(lanes[LANE_AT_ONCE]); }
void watch_lane_main() { run_lane(lanes[LANE_WATCH]); }
void (*const lane_mains[LANES])() = {waiting_lane_main, at_once_lane_main, watch_lane_main};

}  // namespace

agent_job* job_new(job_kind kind, window_handle reply_to) {
    auto* job = new agent_job;
    job->kind = kind;
    job->reply_to = reply_to;
    return job;
}

void job_submit(agent_job* job) {
    const job_entry& e = entry_of(job);
    job->generation = generation.load();
    ++in_flight[e.lane];
    if (e.change) ++changes_in_flight;
    lane_state& lane = lanes[e.lane];
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (!lane.started) {
        int id = 0;
        lane.started = dos_create_thread(lane_mains[e.lane], &id) == 0;
    }
    lane.queue.push_back(job);
    lane.wake.notify_one();
}

void jobs_set_receiver(window_handle window) { answer_window = window; }

agent_job* job_received(msg_param first) {
    auto* job = static_cast<agent_job*>(mp_pointer(first));
    if (job->generation != generation.load()) {
        job_free(job);
        return nullptr;
    }
    const job_entry& e = entry_of(job);
    --in_flight[e.lane];
    if (e.change) --changes_in_flight;
    return job;
}

void job_show_notes(agent_job* job) {
    for (const job_note& n : job->notes) note_error(n.code, n.text.c_str());
    job->notes.clear();
}

void job_free(agent_job* job) { delete job; }

int jobs_in_flight(job_lane lane) { return in_flight[lane]; }
int jobs_in_flight() { return in_flight[LANE_WAITING] + in_flight[LANE_AT_ONCE]; }
bool job_change_in_flight() { return changes_in_flight > 0; }

void jobs_abandon() {
    ++generation;
    for (int l = 0; l < LANES; ++l) {
        lane_state& lane = lanes[l];
        std::lock_guard<std::mutex> lock(lane.mutex);
        for (agent_job* job : lane.queue) job_free(job);
        lane.queue.clear();
    }
    for (int& n : in_flight) n = 0;
    changes_in_flight = 0;
}

bool jobs_idle() {
    for (int l : {LANE_WAITING, LANE_AT_ONCE}) {
        lane_state& lane = lanes[l];
        std::lock_guard<std::mutex> lock(lane.mutex);
        if (!lane.queue.empty() || lane.running > 0) return false;
    }
    return true;
}
