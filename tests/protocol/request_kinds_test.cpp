// The one table of request kinds: as docs/protocol.md lists them, and the
// time limits the clients take from it.
#include "protocol/request_kinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "protocol/changes.h"
#include "protocol/message.h"

namespace {

// The rows of the "Request kinds" table of docs/protocol.md, as written.
std::vector<std::string> documented_rows() {
    // A file that can't be opened yields no rows, so the comparison with the table fails instead
    // of passing unnoticed.
    std::ifstream in(std::string(SKEDO_SOURCE_DIR) + "/docs/protocol.md");
    std::vector<std::string> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // Rows are taken from this heading up to the next "### " one. A row must begin with "| ",
        // and the column titles, which begin with "| type ", are left out.
        if (line == "### Request kinds")
            inside = true;
        else if (inside && line.rfind("### ", 0) == 0)
            break;
        else if (inside && line.rfind("| ", 0) == 0 && line.rfind("| type ", 0) != 0)
            rows.push_back(line);
    }
    return rows;
}

std::string row_of(const request_kind& kind) {
    // Whole seconds, as the document writes them: 5000 ms becomes "5 s". The division drops any
    // remainder.
    std::string wait = std::to_string(kind.client_wait_ms / 1000) + " s";
    if (kind.type == RQ_WAIT_CHANGE) wait += " beyond its wait";
    return "| " + std::to_string(kind.type) + " | `" + kind.name + "` | " + wait + " | " +
           (kind.changes_database ? "yes" : "no") + " |";
}

TEST(RequestKinds, AreTheTableOfTheProtocolsDocument) {
    std::vector<std::string> table;
    std::set<uint16_t> types;
    for (std::size_t i = 0; i < request_kind_count; ++i) {
        table.push_back(row_of(request_kinds[i]));
        EXPECT_TRUE(types.insert(request_kinds[i].type).second) << request_kinds[i].name << " twice";
        // Compares addresses: the lookup must return this very entry, which a second entry of the
        // same type could not satisfy.
        EXPECT_EQ(request_kind_of(request_kinds[i].type), &request_kinds[i]);
    }
    // Vector equality covers order as well, so the array and the document must list the kinds in
    // the same sequence.
    EXPECT_EQ(table, documented_rows());
    // A reply's type is no request, so the lookup has nothing to return.
    EXPECT_EQ(request_kind_of(RP_OK), nullptr);
}

TEST(RequestKinds, GiveTheClientsTimeLimits) {
    unsigned char m[MESSAGE_SIZE] = {};
    struct wait_case {
        uint16_t type;
        // 0x7777 stands for a type outside the table, which gets 5000 ms.
        long expected_ms;
    } cases[] = {{RQ_ADD, 60000}, {RQ_DISABLE, 60000}, {RQ_GET, 5000}, {RQ_RUNNING, 5000}, {0x7777, 5000}};
    for (const wait_case& c : cases) {
        set_message_header(m, c.type, HEADER_SIZE);
        EXPECT_EQ(request_wait_ms(m), c.expected_ms) << c.type;
    }
    // The limit is the wait asked for plus 5000 ms for the answer: 1500 + 5000 = 6500.
    request_wait_change(m, {1, 2}, 1500);
    EXPECT_EQ(request_wait_ms(m), 6500);
    request_wait_change(m, {1, 2}, 3600000);  // the agent cuts a longer wait to a minute
    EXPECT_EQ(request_wait_ms(m), 65000);
}

}  // namespace
