// The waiting events' reply: entries read back as written, a full page
// marked, and a reply cut or lying about its texts refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/waiting.h"

namespace {

// Fills one reply with entries until one is refused, then reads it back. The loop uses a name and
// reason of the greatest length used here, so the last entry also shows that neither is shortened.
// Nothing in the test sets the mark for more entries; it is expected simply because the page
// filled up.
TEST(Waiting, EntriesReadBackAndAFullPageSaysMoreFollow) {
    unsigned char reply[MESSAGE_SIZE];
    reply_waiting_start(reply);
    ASSERT_TRUE(reply_waiting_add(reply, "scrub", 1800, "queued: group disk busy (backup since 18:30)"));
    const std::string long_name(EVENT_TEXT_SIZE - 1, 'n');
    const std::string long_reason(WAIT_REASON_MOST, 'r');
    int added = 1;
    while (reply_waiting_add(reply, long_name.c_str(), 60, long_reason.c_str())) ++added;
    std::vector<waiting_entry> entries;
    bool more = false;
    ASSERT_EQ(read_waiting_reply(reply, &entries, &more), added);
    EXPECT_TRUE(more);
    EXPECT_EQ(entries[0].name, "scrub");
    EXPECT_EQ(entries[0].since, 1800);
    EXPECT_EQ(entries[0].reason, "queued: group disk busy (backup since 18:30)");
    EXPECT_EQ(entries.back().reason, long_reason);
}

TEST(Waiting, ACutOrFalseReplyIsRefused) {
    unsigned char reply[MESSAGE_SIZE];
    reply_waiting_start(reply);
    ASSERT_TRUE(reply_waiting_add(reply, "scrub", 1800, "queued"));
    const int length = message_length(reply);
    std::vector<waiting_entry> entries;
    bool more = false;
    // 5 ends just before the count at byte 5, 10 ends inside the first entry, and the last drops a
    // single byte from the end.
    for (int cut : {5, 10, length - 1}) {
        set_message_header(reply, RP_WAITING, uint16_t(cut));
        EXPECT_EQ(read_waiting_reply(reply, &entries, &more), -1) << cut;
    }
    // The true length is put back first, so that the count is the only thing wrong.
    set_message_header(reply, RP_WAITING, uint16_t(length));
    reply[5] = 2;  // a count beyond its entries
    EXPECT_EQ(read_waiting_reply(reply, &entries, &more), -1);
}

}  // namespace
