// Status, history, output, run now, enable and disable through the client
// functions, against a real skedoba and its real SQLite history in a
// temporary directory.
#include "client/agent_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "event/event.h"
#include "support/agent_process.h"
#include "support/agent_test.h"
#include "support/notes.h"

namespace {

// The event_* calls take no handle: they set fields in state shared by the whole process, and
// event_make() builds the event from it. The reset must therefore come first, or the new event
// could carry fields set for an earlier one.
owned<event> make_event(const std::string& name, const std::string& action, bool every_minute = false) {
    event_reset();
    event_name(name.c_str());
    event_action(action.c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    // One due time a day, which the schedule check in the first test relies on.
    if (!every_minute) {
        event_hour(3);
        event_minute(15);
    }
    return event_make();
}

class AgentRuns : public agent_test {
  protected:
    // ASSERT_* only returns from the function it stands in, so after a failure here the calling
    // test still goes on to its next line.
    void add(const std::string& name, const std::string& action) {
        const owned<event> ev = make_event(name, action);
        std::vector<note> notes = notes_of([&] { ASSERT_EQ(agent_add(ev.get()), 1); });
        ASSERT_TRUE(notes.empty()) << notes[0];
    }

    // Uses EXPECT_* since ASSERT_* needs a void function; when the request fails the caller gets
    // whatever the status then holds. `unavailable` starts true so that the check passes only if
    // the call cleared it.
    event_status status_of(const std::string& name) {
        event_status status{};
        bool unavailable = true;
        std::vector<note> notes =
            notes_of([&] { EXPECT_EQ(agent_status(name.c_str(), &status, &unavailable), 1); });
        EXPECT_TRUE(notes.empty()) << (notes.empty() ? note{} : notes[0]);
        EXPECT_FALSE(unavailable);
        return status;
    }

    // Waits until the event's last run has ended; that run.
    run_record ended_run(const std::string& name, int timeout_ms = 20000) {
        event_status status{};
        // Each poll overwrites `status`, so the record returned is the very one that met the
        // condition. On a timeout the test is marked failed and the last status seen is returned,
        // perhaps with no run in it.
        bool ended = wait_until(
            [&] {
                status = status_of(name);
                return status.has_last && status.last.ended && !status.running;
            },
            timeout_ms);
        EXPECT_TRUE(ended) << name << "\n" << home.log();
        return status.last;
    }

    // Reads the run's output chunk by chunk, asking each time from the offset already held, until
    // a call gives 0 bytes or fails. The notes are dropped here, so a failed read shows only as a
    // length that differs from `total`.
    std::string output_of(const std::string& name, int64_t run) {
        std::string text;
        int64_t total = 0;
        bool running = false;
        unsigned char chunk[OUTPUT_CHUNK_MAX];
        // Starts at 1 only to enter the loop.
        for (int size = 1; size > 0;) {
            notes_of([&] {
                size = agent_output(name.c_str(), run, int64_t(text.size()), chunk, &total, &running);
            });
            if (size > 0) text.append(reinterpret_cast<char*>(chunk), std::size_t(size));
        }
        EXPECT_EQ(int64_t(text.size()), total);
        return text;
    }
};

// Each way a program can end is recorded as such, with exactly the bytes it
// wrote (binary, no final newline, more than one reply's worth).
TEST_F(AgentRuns, RunByHandIsRecordedWithItsResultAndItsExactOutput) {
    std::string long_text(1500, 'x');
    // One row for each way to end. The binary output needs its explicit length of 7, since the
    // literal holds a NUL that would otherwise cut it to "a". Code 15 is SIGTERM, which the script
    // sends to itself, and a program that cannot be started has the error text as its output.
    struct ending {
        const char* name;
        std::string action;
        run_result result;
        int32_t code;
        std::string output;
    } endings[] = {
        {"binary", script("binary.sh", "printf 'a\\000b\\377\\r\\nc'"), RUN_OK, 0,
         std::string("a\0b\xff\r\nc", 7)},
        {"status", script("status.sh", "printf '%s' " + long_text + "; exit 3"), RUN_STATUS, 3, long_text},
        {"signal", script("signal.sh", "kill -TERM $$"), RUN_SIGNAL, 15, ""},
        {"missing", home.root + "/no-such-program", RUN_FAILED, RUN_NO_CODE,
         "DosExecPgm failed: 2 (No such file or directory)\n"},
    };
    for (const ending& e : endings) {
        add(e.name, e.action);
        // Taken before the request, so the recorded start can't be earlier.
        const time_value asked = svc_time_now();
        notes_of([&] { ASSERT_EQ(agent_run_now(e.name), 1); });
        const run_record run = ended_run(e.name);
        EXPECT_EQ(run.result, e.result) << e.name;
        EXPECT_EQ(run.code, e.code) << e.name;
        EXPECT_TRUE(run.manual) << e.name;
        EXPECT_GE(run.start, asked) << e.name;
        EXPECT_GE(run.end, run.start) << e.name;
        EXPECT_EQ(output_of(e.name, run.id), e.output) << e.name;
        // The schedule is left as it was: next 03:15.
        const event_status status = status_of(e.name);
        // 03:15 is 3 * 3600 + 15 * 60 = 11700 seconds into the day, whatever the date.
        EXPECT_EQ(status.next % 86400, 3 * 3600 + 15 * 60) << e.name;
        run_record runs[HISTORY_PAGE_MAX];
        // Each event is new and was run once, so a page of up to 10 holds one run and `more`, set
        // true beforehand, must come back false.
        bool more = true, unavailable = true;
        EXPECT_EQ(agent_history(e.name, 0, 10, runs, &more, &unavailable), 1) << e.name;
        EXPECT_FALSE(more);
        EXPECT_EQ(runs[0].id, run.id);
    }
}

// History pages go back from the newest run, and say when older runs remain.
TEST_F(AgentRuns, HistoryComesInPagesNewestFirst) {
    add("quick", "/bin/true");
    std::vector<int64_t> ids;
    for (int i = 0; i < 15; ++i) {
        notes_of([&] { ASSERT_EQ(agent_run_now("quick"), 1); });
        // Until the new run is recorded, the status still shows the previous one as ended. Waiting
        // for a higher id keeps that run from being counted twice.
        const int64_t previous = ids.empty() ? 0 : ids.back();
        ASSERT_TRUE(wait_until([&] {
            event_status s = status_of("quick");
            return s.has_last && s.last.ended && s.last.id > previous;
        })) << home.log();
        ids.push_back(status_of("quick").last.id);
    }
    std::vector<int64_t> seen;
    int64_t before = 0;
    // Starting from 0 asks for the newest runs; after that, the oldest id of each page is the
    // bound for the next.
    for (bool more = true; more;) {
        run_record runs[HISTORY_PAGE_MAX];
        bool unavailable = true;
        const int count = agent_history("quick", before, HISTORY_PAGE_MAX, runs, &more, &unavailable);
        // Also guards runs[count - 1] below, and stops the loop if a page comes back empty while
        // `more` stays true.
        ASSERT_GT(count, 0);
        for (int i = 0; i < count; ++i) seen.push_back(runs[i].id);
        before = runs[count - 1].id;
    }
    // Comparing with the ids reversed catches a run skipped or repeated where two pages meet, as
    // well as a wrong order.
    EXPECT_EQ(seen, std::vector<int64_t>(ids.rbegin(), ids.rend()));

    // A new name takes the runs along; a delete leaves them, for an event
    // added again under that name.
    const owned<event> renamed = make_event("renamed", "/bin/true");
    notes_of([&] { ASSERT_EQ(agent_modify("quick", renamed.get()), 1); });
    run_record runs[HISTORY_PAGE_MAX];
    bool more = false, unavailable = true;
    // Asked in capitals: the case of the name doesn't matter. A page of one run holds the newest.
    EXPECT_EQ(agent_history("RENAMED", 0, 1, runs, &more, &unavailable), 1);
    EXPECT_EQ(runs[0].id, ids.back());
    notes_of([&] { ASSERT_EQ(agent_del("renamed"), 1); });
    add("renamed", "/bin/true");
    EXPECT_EQ(agent_history("renamed", 0, 1, runs, &more, &unavailable), 1);
    EXPECT_EQ(runs[0].id, ids.back());
}

// While one program runs, every request is answered at once, and with one
// program at a time a run asked for by hand waits its turn.
TEST_F(AgentRuns, RequestsAreAnsweredWhileAnotherProgramRuns) {
    // The program loops until this file exists, so the test decides when it ends and the checks
    // between don't depend on timing.
    const std::string release = home.root + "/release";
    add("long", script("long.sh", "printf started; while [ ! -e " + release + " ]; do sleep 0.05; done"));
    add("after", "/bin/true");
    notes_of([&] { ASSERT_EQ(agent_run_now("long"), 1); });
    // Running, and recorded so: the mark comes a moment before the record.
    ASSERT_TRUE(wait_until([&] {
        const event_status s = status_of("long");
        return s.running && s.has_last && s.last.result == RUN_RUNNING;
    })) << home.log();

    notes_of([&] { ASSERT_EQ(agent_run_now("after"), 1); });
    EXPECT_FALSE(agent_request(home, agent_name_message(RQ_GET, "after"), 5000).empty());
    const event_status after = status_of("after");
    EXPECT_TRUE(after.queued);
    EXPECT_FALSE(after.running);
    const event_status running = status_of("long");
    // Output can be read while the run is still going; it is polled because the text may arrive
    // after the run is recorded.
    EXPECT_TRUE(wait_until([&] { return output_of("long", running.last.id) == "started"; }));

    write_text_file(release, "");
    const run_record first = ended_run("long");
    const run_record second = ended_run("after");
    // The second run was recorded later and started no earlier than the first ended, so the two
    // never overlapped.
    EXPECT_GT(second.id, first.id);
    EXPECT_GE(second.start, first.end);
}

// Each refusal returns 0 and leaves exactly one note with the agent's text.
TEST_F(AgentRuns, UnknownNamesAndDisabledEventsAreRefused) {
    add("off", "/bin/true");
    std::vector<note> notes = notes_of([] { EXPECT_EQ(agent_run_now("nothing"), 0); });
    EXPECT_EQ(notes, (std::vector<note>{{1, "Error 0: No such event."}}));
    notes = notes_of([] { EXPECT_EQ(agent_disable("off"), 1); });
    EXPECT_TRUE(notes.empty());
    notes = notes_of([] { EXPECT_EQ(agent_run_now("OFF"), 0); });
    EXPECT_EQ(notes, (std::vector<note>{{1, "Error 0: Event is disabled."}}));
    event_status status = status_of("off");
    EXPECT_FALSE(status.enabled);
    // A disabled event has no next run.
    EXPECT_EQ(status.next, TIME_NEVER);
    notes = notes_of([] {
        event_status s;
        bool unavailable;
        EXPECT_EQ(agent_status("nothing", &s, &unavailable), 0);
    });
    EXPECT_EQ(notes, (std::vector<note>{{1, "Error 0: No such event."}}));
    // The name of the second socket of older versions reaches the one socket.
    request_add(agent_request_buffer(), make_event("new", "/bin/true").get());
    // Sends what request_add() put in the shared request buffer, so that call must come first; the
    // reply is then read from the shared reply buffer.
    notes = notes_of([] { EXPECT_EQ(agent_transact_on(OLD_SECOND_PIPE_NAME), 1); });
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(message_type(agent_reply_buffer()), RP_OK);
}

}  // namespace
