// The paged names and status rows, and the event fetched at once, through
// the client functions against a real skedoba with its real history: every
// event comes once, in the agent's order, over many pages, and each row says
// what the one-event status says. The streams of every page on one
// connection: a reader that does not take them costs the others nothing and
// sees the changes made meanwhile, one that goes away is forgotten.
#include "client/agent_pages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/agent_client.h"
#include "client/agent_runs.h"
#include "common/alloc.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "support/agent_test.h"
#include "support/notes.h"

namespace {

// The database file of events named `names`, each running /bin/true at
// 03:MM, minute by minute, written before the agent starts.
void write_database(const agent_home& home, const std::vector<std::string>& names) {
    std::string text = "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "\nEvent: \"" + names[i] +
                "\"\nAction-type: Run\nAction-spec: \"/bin/true\"\nHour: 3\nMin: " + std::to_string(i % 60) +
                "\n";
    mkdir(home.skedo_dir().c_str(), 0700);
    write_text_file(home.skedo_dir() + "/skedo.db", text);
}

class AgentPages : public agent_test {
  protected:
    std::vector<std::string> names;  // in the agent's order

    void SetUp() override {
        // Names that share beginnings and differ in case, and a few of the
        // longest kind, so that pages hold many and few.
        for (int i = 0; i < 400; ++i) {
            std::string name = (i % 3 == 0   ? "Backup "
                                : i % 3 == 1 ? "backup_"
                                             : "report ") +
                               std::to_string(i);
            if (i % 97 == 0) name += std::string(88, 'z');
            names.push_back(name);
        }
        write_database(home, names);
        agent_test::SetUp();
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return compare_nocase(a.c_str(), b.c_str()) < 0;
        });
    }
};

// The next message on a raw connection, empty when the agent has closed it
// (or nothing came within 10 s).
bytes next_message(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 10000) <= 0) return {};
    bytes message(MESSAGE_SIZE + 100);
    const ssize_t n = recv(fd, message.data(), message.size(), 0);
    message.resize(n > 0 ? std::size_t(n) : 0);
    return message;
}

void keep(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

TEST_F(AgentPages, EveryNameComesOnceInOrderOverPages) {
    std::vector<std::string> listed;
    ASSERT_TRUE(agent_each_name(keep, &listed));
    ASSERT_EQ(listed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(listed[i], names[i]) << i;
    // Many names a page: far fewer exchanges than names.
    int pages = 0;
    std::vector<std::string> after_one;
    bool more = true;
    for (std::string after; more; ++pages) {
        const std::size_t before = after_one.size();
        ASSERT_GE(agent_names_page(after.c_str(), keep, &after_one, &more), 0);
        after = after_one.back();
        EXPECT_GT(after_one.size(), before);
    }
    EXPECT_LT(pages, 30);
    EXPECT_GT(pages, 1);
    // Resumed after a name the agent does not hold, the page starts at the next.
    std::vector<std::string> from_middle;
    ASSERT_GE(agent_names_page("backup_5", keep, &from_middle, &more), 1);
    EXPECT_EQ(from_middle[0], *std::upper_bound(names.begin(), names.end(), std::string("backup_5"),
                                                [](const std::string& a, const std::string& b) {
                                                    return compare_nocase(a.c_str(), b.c_str()) < 0;
                                                }));
}

// The messages of one stream on a raw connection, up to the agent's close.
std::vector<bytes> stream_messages(const agent_home& home, uint16_t type, const std::string& after) {
    std::vector<bytes> messages;
    const int reader = agent_connect(home);
    if (reader < 0) return messages;
    const bytes request = agent_name_message(type, after);
    if (send(reader, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
        for (bytes m = next_message(reader); !m.empty(); m = next_message(reader)) messages.push_back(m);
    close(reader);
    return messages;
}

void keep_event(owned<event> ev, void* context) {
    static_cast<std::vector<owned<event>>*>(context)->push_back(std::move(ev));
}

TEST_F(AgentPages, EveryEventComesAsGetNextGivesIt) {
    // Each message of the stream is the get-next reply after the name before,
    // byte for byte, and the last is the chain's end.
    const std::vector<bytes> streamed = stream_messages(home, RQ_EVENTS_STREAM, "");
    ASSERT_EQ(streamed.size(), names.size() + 1);
    std::string after;
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        SCOPED_TRACE(after);
        ASSERT_LE(streamed[i].size(), std::size_t(MESSAGE_SIZE));
        ASSERT_EQ(streamed[i], agent_request(home, agent_name_message(RQ_GETNEXT, after)));
        if (i == names.size()) break;
        ASSERT_EQ(message_type(streamed[i].data()), RP_EVENT);
        const owned<event> ev{reply_unpack(streamed[i].data())};
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(event_name_of(ev.get()), names[i]);
        after = event_name_of(ev.get());
    }
    EXPECT_EQ(message_type(streamed.back().data()), RP_OK);
    // Resumed after a name the agent does not hold, it starts at the next.
    const std::vector<bytes> from_middle = stream_messages(home, RQ_EVENTS_STREAM, "backup_5");
    ASSERT_GE(from_middle.size(), 2u);
    EXPECT_EQ(from_middle[0], agent_request(home, agent_name_message(RQ_GETNEXT, "backup_5")));

    // The client takes the same records, all of them.
    std::vector<owned<event>> events;
    ASSERT_TRUE(agent_each_event(keep_event, &events));
    ASSERT_EQ(events.size(), names.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(event_name_of(events[i].get()), names[i]);
        EXPECT_STREQ(event_action_of(events[i].get()), "/bin/true");
    }
}

// Every event's row, page after page and all pages on one connection, checked
// against the status of the one event (which the agent reads from its
// history file); how many had runs.
int rows_agree_with_one_event_status(const std::vector<std::string>& names) {
    std::vector<event_status> rows;
    bool more = true;
    int pages = 0;
    for (std::string after; more; ++pages) {
        event_status page[STATUS_ROWS_PAGE_MAX];
        bool unavailable = true;
        const int count = agent_status_rows_page(after.c_str(), page, &more, &unavailable);
        EXPECT_GT(count, 0);
        if (count <= 0) return -1;
        EXPECT_FALSE(unavailable);
        rows.insert(rows.end(), page, page + count);
        after = page[count - 1].name;
    }
    EXPECT_LT(pages, 40);
    EXPECT_EQ(rows.size(), names.size());
    std::vector<event_status> streamed;
    bool unavailable = true;
    EXPECT_TRUE(agent_all_status_rows(&streamed, &unavailable));
    EXPECT_FALSE(unavailable);
    EXPECT_EQ(streamed.size(), names.size());
    int with_runs = 0;
    for (std::size_t i = 0; i < 2 * rows.size() && i < 2 * names.size() && i < 2 * streamed.size(); ++i) {
        SCOPED_TRACE(names[i / 2]);
        event_status one{};
        EXPECT_EQ(agent_status(names[i / 2].c_str(), &one, &unavailable), 1);
        const event_status& row = i % 2 == 0 ? rows[i / 2] : streamed[i / 2];
        EXPECT_EQ(row.name, names[i / 2]);
        EXPECT_EQ(row.enabled, one.enabled);
        EXPECT_EQ(row.running, one.running);
        EXPECT_EQ(row.queued, one.queued);
        EXPECT_EQ(row.next, one.next);
        EXPECT_EQ(row.has_last, one.has_last);
        if (!one.has_last || !row.has_last) continue;
        with_runs += i % 2;
        EXPECT_EQ(row.last.due, one.last.due);
        EXPECT_EQ(row.last.start, one.last.start);
        EXPECT_EQ(row.last.ended, one.last.ended);
        EXPECT_EQ(row.last.end, one.last.end);
        EXPECT_EQ(row.last.result, one.last.result);
        EXPECT_EQ(row.last.code, one.last.code);
        EXPECT_EQ(row.last.manual, one.last.manual);
    }
    return with_runs;
}

bool ran(const char* name) {
    event_status s{};
    bool unavailable = false;
    return agent_status(name, &s, &unavailable) && s.has_last && s.last.ended;
}

TEST_F(AgentPages, StatusRowsSayWhatTheOneEventStatusSays) {
    // Some events with runs: two by hand, one of them disabled since.
    for (const char* name : {"Backup 3", "report 2"}) ASSERT_EQ(agent_run_now(name), 1);
    ASSERT_TRUE(wait_until([] { return ran("report 2") && ran("Backup 3"); }));
    ASSERT_EQ(agent_disable("report 2"), 1);
    EXPECT_EQ(rows_agree_with_one_event_status(names), 2);

    // The rows follow what happens after they were first asked for: a run
    // that starts and ends, an event renamed with its runs, one deleted.
    ASSERT_EQ(agent_run_now("backup_4"), 1);
    ASSERT_TRUE(wait_until([] { return ran("backup_4"); }));
    const owned<event> before{agent_get("Backup 3")};
    ASSERT_NE(before.get(), nullptr);
    event_reset();
    event_name("Backup three");
    event_action(event_action_of(before.get()));
    event_hour(3);
    const owned<event> renamed = event_make();
    ASSERT_EQ(agent_modify("Backup 3", renamed.get()), 1);
    ASSERT_EQ(agent_del("report 2"), 1);
    std::vector<std::string> now;
    ASSERT_TRUE(agent_each_name(keep, &now));
    EXPECT_EQ(rows_agree_with_one_event_status(now), 2);
    event_status three{};
    bool unavailable = false;
    ASSERT_EQ(agent_status("Backup three", &three, &unavailable), 1);
    EXPECT_TRUE(three.has_last);
}

TEST_F(AgentPages, AnEventIsFetchedAtOnce) {
    const owned<event> ev{agent_get_now("BACKUP 3")};
    ASSERT_NE(ev.get(), nullptr);
    EXPECT_STREQ(event_name_of(ev.get()), "Backup 3");
    EXPECT_STREQ(event_action_of(ev.get()), "/bin/true");
    std::vector<note> notes = notes_of([] { EXPECT_EQ(agent_get_now("nothing"), nullptr); });
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Error 0: Event not found.");
}

// `count` names that differ in their first bytes and are long, so that a
// page holds five and the stream of names is far more than a socket holds.
std::vector<std::string> long_names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[100];
        std::snprintf(name, sizeof name, "%04d%s", i, std::string(84, 'x').c_str());
        names.push_back(name);
    }
    return names;
}

void keep_name(const char* name, void* context) {
    static_cast<std::set<std::string>*>(context)->insert(name);
}

class PageStreams : public agent_test {
  protected:
    std::vector<std::string> names;  // in the agent's order

    void SetUp() override {
        names = long_names(2000);
        write_database(home, names);
        agent_test::SetUp();
    }
};

TEST_F(PageStreams, AReaderThatWaitsCostsOthersNothingAndSeesTheChangesMadeMeanwhile) {
    const int reader = agent_connect(home);
    ASSERT_GE(reader, 0);
    const bytes request = agent_name_message(RQ_NAMES_STREAM, "");
    ASSERT_EQ(send(reader, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    bytes first = next_message(reader);
    ASSERT_GT(first.size(), 5u);
    // The first page is the one the paged request gives.
    EXPECT_EQ(first, agent_request(home, agent_name_message(RQ_NAMES, "")));

    // The reader takes nothing more for now: its socket fills and the agent
    // serves the others, whose changes reach the pages not yet written.
    ASSERT_EQ(agent_del(names.back().c_str()), 1);
    event_reset();
    event_name("9999 added meanwhile");
    event_action("/bin/true");
    event_hour(4);
    owned<event> added = event_make();
    ASSERT_EQ(agent_add(added.get()), 1);
    event_reset();
    event_name("0000 added behind");
    event_action("/bin/true");
    event_hour(4);
    added = event_make();
    ASSERT_EQ(agent_add(added.get()), 1);
    std::set<std::string> listed;
    ASSERT_TRUE(agent_each_name(keep_name, &listed));
    EXPECT_EQ(listed.size(), names.size() + 1);

    // Then the rest, each page within a message and after the one before, the
    // last one marked.
    std::vector<std::string> streamed;
    int pages = 0;
    for (bytes page = first; !page.empty(); page = next_message(reader), ++pages) {
        ASSERT_LE(page.size(), std::size_t(MESSAGE_SIZE));
        ASSERT_EQ(message_type(page.data()), RP_NAMES);
        ASSERT_EQ(message_length(page.data()), page.size());
        uint8_t flags = 0;
        const std::size_t before = streamed.size();
        ASSERT_GE(read_names_reply(page.data(), &flags, keep, &streamed), 0);
        if ((flags & REPLY_MORE) == 0) {
            EXPECT_TRUE(next_message(reader).empty()) << "a message after the last page";
            break;
        }
        EXPECT_GT(streamed.size(), before);
    }
    close(reader);
    EXPECT_GT(pages, 300);
    for (std::size_t i = 1; i < streamed.size(); ++i)
        ASSERT_LT(compare_nocase(streamed[i - 1].c_str(), streamed[i].c_str()), 0) << streamed[i];
    std::vector<std::string> expected(names.begin(), names.end() - 1);
    expected.push_back("9999 added meanwhile");
    EXPECT_EQ(streamed, expected);
}

TEST_F(PageStreams, AReaderThatGoesAwayIsForgottenQuietly) {
    for (uint16_t type : {RQ_NAMES_STREAM, RQ_STATUS_ROWS_STREAM, RQ_EVENTS_STREAM}) {
        const int reader = agent_connect(home);
        ASSERT_GE(reader, 0);
        const bytes request = agent_name_message(type, "");
        ASSERT_EQ(send(reader, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        EXPECT_FALSE(next_message(reader).empty());
        close(reader);
    }
    std::set<std::string> listed;
    ASSERT_TRUE(agent_each_name(keep_name, &listed));
    EXPECT_EQ(listed.size(), names.size());
    std::vector<event_status> rows;
    bool unavailable = true;
    ASSERT_TRUE(agent_all_status_rows(&rows, &unavailable));
    EXPECT_FALSE(unavailable);
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].name, names[i]);
    std::vector<owned<event>> events;
    ASSERT_TRUE(agent_each_event(keep_event, &events));
    ASSERT_EQ(events.size(), names.size());
    for (std::size_t i = 0; i < events.size(); ++i) ASSERT_EQ(event_name_of(events[i].get()), names[i]);
    agent.stop();
    EXPECT_EQ(home.log().find("Pipe"), std::string::npos) << home.log();
}

// More clients than the bound of connections being read connect while a
// stream is being taken: they make room among themselves, and the stream
// goes on to its last page (it was the oldest connection and went first).
TEST_F(PageStreams, ClientsConnectingBeyondTheBoundNeverCutAStreamBeingTaken) {
    const int reader = agent_connect(home);
    ASSERT_GE(reader, 0);
    const bytes request = agent_name_message(RQ_NAMES_STREAM, "");
    ASSERT_EQ(send(reader, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::vector<std::string> streamed;
    uint8_t flags = 0;
    bytes page = next_message(reader);
    ASSERT_GE(read_names_reply(page.data(), &flags, keep, &streamed), 0);
    std::vector<int> silent;
    for (int i = 0; i < 100; ++i) silent.push_back(agent_connect(home));
    // Each silent client is in the agent's list once the agent answers a
    // request made after it.
    std::set<std::string> listed;
    ASSERT_TRUE(agent_each_name(keep_name, &listed));
    while ((flags & REPLY_MORE) != 0) {
        page = next_message(reader);
        ASSERT_FALSE(page.empty()) << "the stream ended after " << streamed.size() << " names";
        ASSERT_GE(read_names_reply(page.data(), &flags, keep, &streamed), 0);
    }
    close(reader);
    for (int fd : silent) close(fd);
    EXPECT_EQ(streamed.size(), names.size());
}

// A stream that ends before its last page is no whole list: the client
// says so instead of taking it for one.
TEST_F(PageStreams, AStreamEndedEarlyIsNoWholeList) {
    struct cut {
        agent_process* agent;
        std::vector<std::string> names;
    } state{&agent, {}};
    auto take = [](const char* name, void* context) {
        auto* taken = static_cast<cut*>(context);
        if (taken->names.empty()) taken->agent->kill();
        taken->names.push_back(name);
    };
    std::vector<note> notes;
    bool whole = true;
    notes = notes_of([&] { whole = agent_each_name(take, &state); });
    EXPECT_FALSE(whole);
    EXPECT_LT(state.names.size(), names.size());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "The agent ended the list early.");
}

class EmptyList : public agent_test {};

TEST_F(EmptyList, IsOneLastPageOnEachStreamAndABadNameOneRefusal) {
    for (uint16_t type : {RQ_NAMES_STREAM, RQ_STATUS_ROWS_STREAM}) {
        const int reader = agent_connect(home);
        ASSERT_GE(reader, 0);
        const bytes request = agent_name_message(type, "");
        ASSERT_EQ(send(reader, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        const bytes page = next_message(reader);
        ASSERT_GE(page.size(), 5u);
        EXPECT_EQ(message_type(page.data()), type == RQ_NAMES_STREAM ? RP_NAMES : RP_STATUS_ROWS);
        EXPECT_EQ(page.size(), type == RQ_NAMES_STREAM ? 5u : 13u);
        EXPECT_EQ(page[4], 0);
        EXPECT_TRUE(next_message(reader).empty());
        close(reader);
    }
    // The events' stream of an empty list is the chain's end alone.
    const std::vector<bytes> events_streamed = stream_messages(home, RQ_EVENTS_STREAM, "");
    ASSERT_EQ(events_streamed.size(), 1u);
    EXPECT_EQ(events_streamed[0], agent_request(home, agent_name_message(RQ_GETNEXT, "")));
    EXPECT_EQ(message_type(events_streamed[0].data()), RP_OK);
    // A name without its NUL is refused, with one reply.
    for (uint16_t type : {RQ_NAMES_STREAM, RQ_EVENTS_STREAM}) {
        const int refused = agent_connect(home);
        ASSERT_GE(refused, 0);
        const bytes bad = agent_message(type, {'a', 'b'});
        ASSERT_EQ(send(refused, bad.data(), bad.size(), MSG_NOSIGNAL), ssize_t(bad.size()));
        const bytes error = next_message(refused);
        ASSERT_GE(error.size(), 8u);
        EXPECT_EQ(message_type(error.data()), RP_ERROR);
        EXPECT_STREQ(reply_text(error.data()), TEXT_INVALID_REQUEST);
        EXPECT_TRUE(next_message(refused).empty());
        close(refused);
    }
    std::vector<owned<event>> events;
    EXPECT_TRUE(agent_each_event(keep_event, &events));
    EXPECT_TRUE(events.empty());

    std::set<std::string> listed;
    EXPECT_TRUE(agent_each_name(keep_name, &listed));
    EXPECT_TRUE(listed.empty());
    std::vector<event_status> rows(1);
    bool unavailable = true;
    EXPECT_TRUE(agent_all_status_rows(&rows, &unavailable));
    EXPECT_TRUE(rows.empty());
}

// An agent of before the streams, which cannot run here: it answers them
// "Invalid request." and each paged request with its page of `names`, one
// exchange a connection, on the socket the clients use.
struct agent_without_streams {
    std::vector<std::string> names;
    int pipe = -1;
    std::atomic<int> exchanges = 0;
    std::atomic<bool> done = false;
    std::thread serving;

    explicit agent_without_streams(std::vector<std::string> list) : names(std::move(list)) {
        if (dos_make_nmpipe("\\PIPE\\SKEDO", &pipe) != 0) return;
        serving = std::thread([this] {
            while (!done) {
                pollfd entry{svc_pipe_listener(pipe), POLLIN, 0};
                if (poll(&entry, 1, 20) <= 0) continue;
                int connection = -1;
                if (svc_pipe_accept(pipe, &connection) != 0) continue;
                pollfd client{connection, POLLIN, 0};
                unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
                std::size_t received = 0, sent = 0;
                if (poll(&client, 1, 2000) > 0 &&
                    svc_connection_receive(connection, request, sizeof request, &received) == 0) {
                    answer(request, reply);
                    svc_connection_send(connection, reply, message_length(reply), &sent);
                    ++exchanges;
                }
                svc_connection_close(connection);
            }
        });
    }
    ~agent_without_streams() {
        done = true;
        if (serving.joinable()) serving.join();
        if (pipe >= 0) dos_close(pipe);
    }

    // The event after `after`, running /bin/true at 03:00, or the end.
    void answer_getnext(const char* after, unsigned char* reply) {
        for (const std::string& name : names) {
            if (compare_nocase(name.c_str(), after) <= 0) continue;
            event_reset();
            event_name(name.c_str());
            event_action("/bin/true");
            event_hour(3);
            const owned<event> ev = event_make();
            reply_event(reply, ev.get());
            return;
        }
        reply_ok(reply);
    }

    void answer(const unsigned char* request, unsigned char* reply) {
        const uint16_t type = message_type(request);
        if (type == RQ_GETNEXT) {
            answer_getnext(request_name(request), reply);
            return;
        }
        if (type != RQ_NAMES && type != RQ_STATUS_ROWS) {
            reply_error(reply, 0, TEXT_INVALID_REQUEST);
            return;
        }
        page_builder page{reply, {}};
        if (type == RQ_NAMES)
            reply_names_start(&page);
        else
            reply_status_rows_start(&page, 1'700'000'000);
        for (const std::string& name : names) {
            if (compare_nocase(name.c_str(), request_name(request)) <= 0) continue;
            event_status row{};
            std::snprintf(row.name, sizeof row.name, "%s", name.c_str());
            row.enabled = true;
            row.next = 1'700'000'060;
            if (!(type == RQ_NAMES ? reply_names_add(&page, name.c_str())
                                   : reply_status_rows_add(&page, &row))) {
                reply_add_flags(reply, REPLY_MORE);
                return;
            }
        }
    }
};

TEST(AgentWithoutStreams, IsAskedAPageAnExchangeWithoutANote) {
    agent_home home;
    home_env env{home};
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back(std::to_string(100 + i) + " event");
    agent_without_streams old{names};
    ASSERT_GE(old.pipe, 0);
    std::vector<std::string> listed;
    std::vector<event_status> rows;
    std::vector<owned<event>> events;
    const std::vector<note> notes = notes_of([&] {
        EXPECT_TRUE(agent_each_name(keep, &listed));
        bool unavailable = true;
        EXPECT_TRUE(agent_all_status_rows(&rows, &unavailable));
        EXPECT_FALSE(unavailable);
        EXPECT_TRUE(agent_each_event(keep_event, &events));
    });
    EXPECT_TRUE(notes.empty()) << notes[0].text;
    EXPECT_EQ(listed, names);
    ASSERT_EQ(events.size(), names.size());
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(event_name_of(events[i].get()), names[i]);
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].next, 1'700'000'060);
    }
    // Each stream asked once and refused, then several pages each, and an
    // exchange an event.
    EXPECT_GT(old.exchanges, 6 + 300);
}

}  // namespace
