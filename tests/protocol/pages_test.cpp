// The paged names and status rows on the wire: what the agent writes the
// client reads back, a page fills its 512 bytes and no more, and replies that
// lie about their contents are refused instead of read past.
#include "protocol/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test fills a raw MESSAGE_SIZE buffer through a page_builder, then hands the same bytes to
// the matching reader and compares. The names reader passes names out one at a time through a
// callback, so this function casts `context` back to the vector that names_of supplies and copies
// each name into it. Refusals are provoked by rewriting single bytes or the header's length in a
// reply that was built correctly.
void keep(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

std::vector<std::string> names_of(const unsigned char* reply, int* count, uint8_t* flags) {
    // The count is kept apart from the names so that a refused reply (-1) can be told from an
    // empty page (0).
    std::vector<std::string> names;
    *count = read_names_reply(reply, flags, keep, &names);
    return names;
}

TEST(PageProtocol, NamesComeBackAsWrittenUntilThePageIsFull) {
    unsigned char reply[MESSAGE_SIZE];
    page_builder page{reply, {}};
    reply_names_start(&page);
    std::vector<std::string> written;
    // Names that share beginnings, differ in case, and one of 99 characters.
    for (int i = 0;; ++i) {
        std::string name = i == 3 ? std::string(99, 'x') : "Backup home " + std::to_string(1000 + i);
        // Falls between "Backup home 1004" and "Backup home 1006": a beginning matched without
        // regard to case would come back with the wrong letters.
        if (i == 5) name = "backup Home";
        if (!reply_names_add(&page, name.c_str())) break;
        written.push_back(name);
    }
    EXPECT_GT(written.size(), 60u);  // a name that shares its first 12 bytes takes 6
    EXPECT_LE(message_length(reply), MESSAGE_SIZE);
    // The next name was refused with fewer than 8 bytes left. Written whole, such a name needs 16
    // characters and a NUL, so the page can only get this full if shared beginnings are left out.
    EXPECT_GT(message_length(reply), MESSAGE_SIZE - 8);
    // Set once the page is full: the flag must find its place in the bytes already there and leave
    // names and count unchanged.
    reply_add_flags(reply, REPLY_MORE);
    int count = 0;
    uint8_t flags = 0;
    EXPECT_EQ(names_of(reply, &count, &flags), written);
    EXPECT_EQ(count, int(written.size()));
    EXPECT_EQ(flags, REPLY_MORE);
}

TEST(PageProtocol, StatusRowsKeepEveryField) {
    unsigned char reply[MESSAGE_SIZE];
    page_builder page{reply, {}};
    const time_value now = 1800000000;
    reply_status_rows_start(&page, now);
    event_status rows[4] = {};
    std::strcpy(rows[0].name, "a never run");
    rows[0].enabled = true;
    rows[0].next = TIME_NEVER;
    std::strcpy(rows[1].name, "a running one");
    rows[1].enabled = rows[1].running = rows[1].queued = rows[1].has_last = true;
    rows[1].next = now + 3600;
    rows[1].last = {0, now - 60, now - 59, 0, RUN_RUNNING, false, false, RUN_NO_CODE};
    std::strcpy(rows[2].name, "b disabled");
    rows[2].next = now - 7 * 86400;
    rows[2].has_last = true;
    // Unlike the running row above, this run has ended, so its end time is compared below as well.
    rows[2].last = {0, now - 86400, now - 86000, now - 85000, RUN_SIGNAL, true, true, 9};
    std::strcpy(rows[3].name, "far off");
    rows[3].enabled = rows[3].has_last = true;
    rows[3].next = INT64_MAX - 1;  // differences wrap and come back
    // Taking `now` from this due time would fall below the 64-bit range. The code is one above the
    // lowest 32-bit int, so its sign and full width must survive too.
    rows[3].last = {0, INT64_MIN + 5, 0, -1, RUN_STATUS, false, true, -2147483647};
    for (const event_status& row : rows) ASSERT_TRUE(reply_status_rows_add(&page, &row));
    event_status read[STATUS_ROWS_PAGE_MAX];
    uint8_t flags = 0;
    // ASSERT, because the loop below reads four entries of `read`.
    ASSERT_EQ(read_status_rows_reply(reply, &flags, read, STATUS_ROWS_PAGE_MAX), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(read[i].name, rows[i].name);
        EXPECT_EQ(read[i].enabled, rows[i].enabled);
        EXPECT_EQ(read[i].running, rows[i].running);
        EXPECT_EQ(read[i].queued, rows[i].queued);
        EXPECT_EQ(read[i].next, rows[i].next);
        ASSERT_EQ(read[i].has_last, rows[i].has_last);
        if (!rows[i].has_last) continue;
        const run_record &a = read[i].last, &b = rows[i].last;
        EXPECT_EQ(a.due, b.due);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.ended, b.ended);
        // The end of an unfinished run, such as row 1, is not part of what must come back.
        if (b.ended) {
            EXPECT_EQ(a.end, b.end);
        }
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.manual, b.manual);
        EXPECT_EQ(a.code, b.code);
    }
}

TEST(PageProtocol, MalformedRepliesAreRefused) {
    // Zeroed because the over-long case depends on it: bytes past the real end would read as a run
    // of empty names.
    unsigned char reply[MESSAGE_SIZE] = {};
    page_builder page{reply, {}};
    reply_names_start(&page);
    ASSERT_TRUE(reply_names_add(&page, "abc"));
    ASSERT_TRUE(reply_names_add(&page, "abd"));
    // 13 bytes: the first name's entry is at 5 to 9 (shared count, "abc", NUL), the second's at 10
    // to 12 (shared count 2, "d", NUL). Changing byte 10 to 4 therefore claims more than the 3
    // characters of "abc".
    const int length = message_length(reply);
    struct {
        const char* what;
        int at;  // byte to change, or -1
        unsigned char to;
        int new_length;
    } cases[] = {
        {"shares more than the name before holds", 10, 4, length},
        {"the first name shares with nothing", 5 + 0, 1, length},
        {"a name without its NUL", -1, 0, length - 1},
        {"a length beyond the buffer: zeros, empty names", -1, 0, 9999},
    };
    for (const auto& c : cases) {
        unsigned char bad[MESSAGE_SIZE];
        std::memcpy(bad, reply, MESSAGE_SIZE);
        if (c.at >= 0) bad[c.at] = c.to;
        // The header is rewritten for every case; those that change a byte keep the true length,
        // so only that byte is false.
        set_message_header(bad, RP_NAMES, uint16_t(c.new_length));
        int count = 0;
        uint8_t flags = 0;
        names_of(bad, &count, &flags);
        EXPECT_EQ(count, -1) << c.what;
    }
    // A row cut inside a number.
    reply_status_rows_start(&page, 0);
    event_status row{};
    std::strcpy(row.name, "x");
    // The value needs 31 bits and so more than one byte, which lets a cut of one byte fall inside
    // it.
    row.next = 1 << 30;
    ASSERT_TRUE(reply_status_rows_add(&page, &row));
    set_message_header(reply, RP_STATUS_ROWS, uint16_t(message_length(reply) - 1));
    uint8_t flags = 0;
    event_status read[1];
    EXPECT_EQ(read_status_rows_reply(reply, &flags, read, 1), -1);
}

}  // namespace
