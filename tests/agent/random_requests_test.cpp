// A long random mix of requests against a real agent, checked against a
// model of its events after every step: adds, modifies (renames among them),
// deletes, enables and disables, runs by hand, events that follow others,
// minutes passing with programs running, the clock set back and forward, a
// suspend, restarts. After each step the get-next chain, every event's
// record (its name, disabled flag and After row) and the file the agent
// wrote from its list must agree with the model: a list and tree out of
// step, a node lost or freed twice shows there, or ends the agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/nocase.h"
#include "event/event.h"
#include "event/flow_rows.h"
#include "event/pack.h"
#include "protocol/message.h"
#include "protocol/request_kinds.h"
#include "support/agent_test.h"
#include "support/raw_requests.h"

namespace {

// Leaders never follow; followers follow a leader's name (which may not
// exist), so that no mix makes a cycle. Names come in several cases.
const char* const LEADERS[] = {"lead", "Lead", "LEAD2", "lead2", "l3"};
const char* const FOLLOWERS[] = {"follow", "FOLLOW", "f2", "F2", "f3"};

struct model_event {
    std::string name;   // as last sent
    std::string after;  // "" for a leader
    int hour = raw::EVERY_MINUTE;
    bool directory = false;  // a row of its own world
    bool at_resume = false;
    bool slow = false;  // runs on while the requests that follow are served
    bool disabled = false;
};

// Keyed by the folded name: names are unique without regard to case.
using model = std::map<std::string, model_event>;

std::string folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

owned<event> record_of(const model_event& e) {
    event_reset();
    event_name(e.name.c_str());
    event_action(e.slow ? "/bin/sleep 0.1" : "/bin/true");
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    if (e.hour != raw::EVERY_MINUTE) {
        event_hour(e.hour);
        event_minute(15);
    }
    if (e.directory) event_directory("/tmp");
    if (!e.after.empty()) event_flow_row(EXTRA_AFTER, e.after.c_str());
    if (e.at_resume) event_flow_row(EXTRA_AT, "resume");
    return event_make();
}

bytes add_request(const model_event& e) {
    unsigned char m[MESSAGE_SIZE];
    const int length = request_add(m, record_of(e).get());
    return bytes(m, m + length);
}

bytes modify_request(const std::string& old_name, const model_event& e) {
    unsigned char m[MESSAGE_SIZE];
    const int length = request_modify(m, old_name.c_str(), record_of(e).get());
    return bytes(m, m + length);
}

class RandomRequests : public agent_test {
  protected:
    std::mt19937 random{29};
    model events;

    std::string pick(const char* const* names, std::size_t count) { return names[random() % count]; }

    model_event random_event(bool leader) {
        model_event e;
        e.name = leader ? pick(LEADERS, std::size(LEADERS)) : pick(FOLLOWERS, std::size(FOLLOWERS));
        if (!leader) e.after = pick(LEADERS, std::size(LEADERS));
        e.hour = random() % 2 == 0 ? raw::EVERY_MINUTE : int(random() % 24);
        e.directory = random() % 3 == 0;
        e.at_resume = random() % 4 == 0;
        e.slow = random() % 2 == 0;
        return e;
    }

    void add_one() {
        const model_event e = random_event(random() % 2 == 0);
        const std::string reply = raw::ask(home, add_request(e));
        if (events.count(folded(e.name)) != 0) {
            EXPECT_EQ(reply, "error 0: " + std::string(TEXT_EVENT_EXISTS)) << e.name;
            return;
        }
        EXPECT_EQ(reply, "OK") << e.name;
        events[folded(e.name)] = e;
    }

    // A new pattern and rows, often a new name of the same kind.
    void modify_one() {
        const bool leader = random() % 2 == 0;
        const std::string old_name =
            leader ? pick(LEADERS, std::size(LEADERS)) : pick(FOLLOWERS, std::size(FOLLOWERS));
        model_event e = random_event(leader);
        const std::string reply = raw::ask(home, modify_request(old_name, e));
        const auto old = events.find(folded(old_name));
        if (old == events.end()) {
            EXPECT_EQ(reply, "error 0: " + std::string(TEXT_NO_SUCH_EVENT)) << old_name;
            return;
        }
        const bool renamed = folded(e.name) != folded(old_name);
        if (renamed && events.count(folded(e.name)) != 0) {
            EXPECT_EQ(reply, "error 0: " + std::string(TEXT_DUPLICATE_NAME)) << old_name << " to " << e.name;
            return;
        }
        EXPECT_EQ(reply, "OK") << old_name << " to " << e.name;
        e.disabled = old->second.disabled;
        events.erase(old);
        if (renamed)  // the followers follow the new name
            for (auto& [key, other] : events)
                if (folded(other.after) == folded(old_name)) other.after = e.name;
        events[folded(e.name)] = e;
    }

    void delete_one() {
        const std::string name =
            random() % 2 == 0 ? pick(LEADERS, std::size(LEADERS)) : pick(FOLLOWERS, std::size(FOLLOWERS));
        const std::string reply = raw::ask(home, raw::del(name));
        const auto found = events.find(folded(name));
        if (found == events.end()) {
            EXPECT_EQ(reply, "error 0: " + std::string(TEXT_NO_SUCH_EVENT)) << name;
            return;
        }
        EXPECT_EQ(reply, "OK") << name;
        events.erase(found);
        for (auto& [key, other] : events)  // an orphaned follower is disabled
            if (folded(other.after) == folded(name)) other.disabled = true;
    }

    void named_request(uint16_t type) {
        const std::string name =
            random() % 2 == 0 ? pick(LEADERS, std::size(LEADERS)) : pick(FOLLOWERS, std::size(FOLLOWERS));
        const std::string reply = raw::ask(home, agent_name_message(type, name));
        const auto found = events.find(folded(name));
        if (type == RQ_RUN_NOW) return;  // refused for a disabled or running event: not modelled
        if (found == events.end()) {
            EXPECT_EQ(reply.rfind("error 0: ", 0), 0u) << name << ": " << reply;
            return;
        }
        EXPECT_EQ(reply, "OK") << name;
        found->second.disabled = type == RQ_DISABLE;
    }

    void move_clock() {
        switch (random() % 5) {
            case 0:
            case 1: clock.pass(60); break;
            case 2: clock.set(clock.now() - 2 * 3600); break;
            case 3: clock.set(clock.now() + 3 * 3600 + 60); break;
            default: clock.suspend(1800); break;
        }
        EXPECT_TRUE(clock.taken());
    }

    // The chain, each record and the file against the model.
    void expect_agreement(int step) {
        std::vector<std::string> sorted;
        for (const auto& [key, e] : events) sorted.push_back(e.name);
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return compare_nocase(a.c_str(), b.c_str()) < 0;
        });
        std::string expected_chain;
        for (const std::string& name : sorted) expected_chain += (expected_chain.empty() ? "" : " ") + name;
        ASSERT_EQ(raw::chain(home), expected_chain) << "step " << step << "\n" << home.log();

        for (const auto& [key, e] : events) {
            const bytes reply = agent_request(home, raw::get(e.name));
            unsigned char m[MESSAGE_SIZE] = {};
            ASSERT_GE(reply.size(), std::size_t(HEADER_SIZE)) << "step " << step;
            std::copy(reply.begin(), reply.begin() + std::min<std::size_t>(reply.size(), MESSAGE_SIZE), m);
            ASSERT_EQ(message_type(m), RP_EVENT) << e.name << " at step " << step;
            const owned<event> got{reply_unpack(m)};
            EXPECT_EQ(event_name_of(got.get()), e.name) << "step " << step;
            EXPECT_EQ(got->disabled, e.disabled) << e.name << " at step " << step;
            EXPECT_EQ(got->has_extras ? event_flow_of(got.get()).after : "", e.after)
                << e.name << " at step " << step;
        }

        // The file is written by walking the list: each event once.
        std::vector<std::string> in_file;
        const std::string text = read_text_file(home.skedo_dir() + "/skedo.db");
        for (std::size_t at = text.find("\nEvent: \""); at != std::string::npos;
             at = text.find("\nEvent: \"", at + 1)) {
            const std::size_t from = at + 9;
            in_file.push_back(text.substr(from, text.find('"', from) - from));
        }
        std::sort(in_file.begin(), in_file.end(), [](const std::string& a, const std::string& b) {
            return compare_nocase(a.c_str(), b.c_str()) < 0;
        });
        EXPECT_EQ(in_file, sorted) << "step " << step;
    }
};

TEST_F(RandomRequests, TheAgentAgreesWithAModelAfterEveryStep) {
    for (int step = 0; step < 1500; ++step) {
        const unsigned what = random() % 16;
        if (what < 5)
            add_one();
        else if (what < 8)
            modify_one();
        else if (what < 10)
            delete_one();
        else if (what == 10)
            named_request(RQ_DISABLE);
        else if (what == 11)
            named_request(RQ_ENABLE);
        else if (what == 12)
            named_request(RQ_RUN_NOW);
        else if (what < 15)
            move_clock();
        else if (step % 5 == 0) {  // a restart reads the file into the list at once
            agent.stop();
            ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
        }
        ASSERT_TRUE(agent.running()) << "step " << step << "\n" << agent.stderr_text();
        expect_agreement(step);
        if (HasFatalFailure() || HasFailure()) return;
    }
}

}  // namespace
