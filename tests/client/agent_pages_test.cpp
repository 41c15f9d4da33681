// The paged names and status rows, and the event fetched at once, through
// the client functions against a real skedoba with its real history: every
// event comes once, in the agent's order, over many pages, and each row says
// what the one-event status says.
#include "client/agent_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/agent_client.h"
#include "client/agent_runs.h"
#include "common/nocase.h"
#include "support/agent_test.h"
#include "support/notes.h"

namespace {

class AgentPages : public agent_test {
  protected:
    std::vector<std::string> names;  // added, in the agent's order

    void SetUp() override {
        agent_test::SetUp();
        // Names that share beginnings and differ in case, and a few of the
        // longest kind, so that pages hold many and few.
        for (int i = 0; i < 400; ++i) {
            std::string name = (i % 3 == 0   ? "Backup "
                                : i % 3 == 1 ? "backup_"
                                             : "report ") +
                               std::to_string(i);
            if (i % 97 == 0) name += std::string(88, 'z');
            event_reset();
            event_name(name.c_str());
            event_action("/bin/true");
            event_hour(3);
            event_minute(i % 60);
            event* ev = event_make();
            ASSERT_EQ(agent_add(ev), 1);
            std::free(ev);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return compare_nocase(a.c_str(), b.c_str()) < 0;
        });
    }
};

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

// Every event's row, page after page, checked against the status of the one
// event (which the agent reads from its history file); how many had runs.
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
    int with_runs = 0;
    for (std::size_t i = 0; i < rows.size() && i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        event_status one{};
        bool unavailable = false;
        EXPECT_EQ(agent_status(names[i].c_str(), &one, &unavailable), 1);
        const event_status& row = rows[i];
        EXPECT_EQ(row.name, names[i]);
        EXPECT_EQ(row.enabled, one.enabled);
        EXPECT_EQ(row.running, one.running);
        EXPECT_EQ(row.queued, one.queued);
        EXPECT_EQ(row.next, one.next);
        EXPECT_EQ(row.has_last, one.has_last);
        if (!one.has_last || !row.has_last) continue;
        ++with_runs;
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
    event* renamed = agent_get("Backup 3");
    ASSERT_NE(renamed, nullptr);
    event_reset();
    event_name("Backup three");
    event_action(event_action_of(renamed));
    event_hour(3);
    std::free(renamed);
    renamed = event_make();
    ASSERT_EQ(agent_modify("Backup 3", renamed), 1);
    std::free(renamed);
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
    event* ev = agent_get_now("BACKUP 3");
    ASSERT_NE(ev, nullptr);
    EXPECT_STREQ(event_name_of(ev), "Backup 3");
    EXPECT_STREQ(event_action_of(ev), "/bin/true");
    std::free(ev);
    std::vector<note> notes = notes_of([] { EXPECT_EQ(agent_get_now("nothing"), nullptr); });
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Error 0: Event not found.");
}

}  // namespace
