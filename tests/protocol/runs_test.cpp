// The bytes of the status, history and output messages as docs/protocol.md
// gives them, replies read back as they were built, and readers that refuse
// what lies outside a message.
#include "protocol/runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Takes only the bytes the header's length covers, so what lies unset behind them in the buffer
// never enters a comparison.
bytes message(const unsigned char* m) { return bytes(m, m + message_length(m)); }

TEST(RunProtocol, RequestsAreLaidOutAsDocumented) {
    unsigned char m[MESSAGE_SIZE];
    request_status(m, STATUS_AFTER, "ab");
    // Type and length come first, two bytes each, low byte first. The length counts the header
    // too: 4 + 1 for the scope + 3 for "ab" and its NUL = 8.
    EXPECT_EQ(message(m), (bytes{5, 0, 8, 0, 1, 'a', 'b', 0}));
    request_history(m, "x", 0x0102030405060708, 100);
    EXPECT_EQ(message(m), (bytes{6, 0, 16, 0, 8, 7, 6, 5, 4, 3, 2, 1, 100, 0, 'x', 0}));
    request_output(m, "x", 3, 500);
    // 500 is 0x01F4, hence F4 then 1. The length is 4 + 8 + 8 + 2 = 22.
    EXPECT_EQ(message(m), (bytes{7, 0, 22, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xF4, 1, 0, 0, 0, 0, 0, 0, 'x', 0}));

    const char* name = nullptr;
    int64_t run = 0, offset = 0;
    ASSERT_TRUE(parse_output_request(m, &name, &run, &offset));
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(run, 3);
    EXPECT_EQ(offset, 500);
    // The name's NUL must lie inside the length.
    set_message_header(m, RQ_OUTPUT, 21);
    // With length 21 the message ends at 'x'. The NUL is still in the buffer behind it, but must
    // not count.
    EXPECT_FALSE(parse_output_request(m, &name, &run, &offset));
    uint8_t scope = 0;
    // The builder writes a scope of 2 as given; it is the parser that refuses it.
    request_status(m, 2, "a");
    EXPECT_FALSE(parse_status_request(m, &scope, &name));
}

TEST(RunProtocol, RepliesReadBackAsBuiltAndFillUp) {
    const run_record run{41, 60, 61, 65, RUN_SIGNAL, true, true, 9};
    unsigned char m[MESSAGE_SIZE];
    reply_history_start(m, 0);
    int added = 0;
    while (reply_history_add(m, &run)) ++added;
    // After the 6 leading bytes 506 remain: thirteen records of 38 take 494, a fourteenth would
    // not fit.
    EXPECT_EQ(added, HISTORY_PAGE_MAX);
    EXPECT_EQ(message_length(m), 6 + HISTORY_PAGE_MAX * RUN_RECORD_SIZE);
    // The record itself, after flags and count.
    EXPECT_EQ(bytes(m + 6, m + 6 + RUN_RECORD_SIZE),
              (bytes{41, 0, 0, 0, 0, 0,  0, 0, 60, 0, 0, 0, 0, 0,          0, 0, 61, 0, 0,
                     0,  0, 0, 0, 0, 65, 0, 0, 0,  0, 0, 0, 0, RUN_SIGNAL, 3, 9, 0,  0, 0}));
    run_record back[HISTORY_PAGE_MAX];
    // Starts with every bit set, so the 0 expected below shows that the reader wrote it.
    uint8_t flags = 0xFF;
    ASSERT_EQ(read_history_reply(m, &flags, back, HISTORY_PAGE_MAX), HISTORY_PAGE_MAX);
    EXPECT_EQ(flags, 0);
    // Flattens a record into numbers so that one comparison covers them all. The try fields are
    // not among them; the retry test below checks those.
    auto fields = [](const run_record& r) {
        return std::vector<int64_t>{r.id, r.due, r.start, r.end, r.result, r.manual, r.ended, r.code};
    };
    EXPECT_EQ(fields(back[12]), fields(run));

    event_status status{};
    std::strcpy(status.name, "backup");
    status.enabled = false;
    status.queued = true;
    status.next = TIME_NEVER;
    status.has_last = true;
    status.last = run;
    reply_status_start(m, REPLY_HISTORY_UNAVAILABLE);
    ASSERT_TRUE(reply_status_add(m, &status));
    // Must add to the flag given at the start, not replace it: both are expected below.
    reply_add_flags(m, REPLY_MORE);
    event_status read{};
    ASSERT_EQ(read_status_reply(m, &flags, &read, 1), 1);
    EXPECT_EQ(flags, REPLY_HISTORY_UNAVAILABLE | REPLY_MORE);
    EXPECT_STREQ(read.name, "backup");
    EXPECT_EQ((bytes{read.enabled, read.running, read.queued, read.has_last}), (bytes{0, 0, 1, 1}));
    EXPECT_EQ(read.next, TIME_NEVER);
    EXPECT_EQ(read.last.id, 41);
    // A reply cut inside its entry is refused, not read past its length.
    set_message_header(m, RP_STATUS, uint16_t(message_length(m) - 1));
    EXPECT_EQ(read_status_reply(m, &flags, &read, 1), -1);
}

TEST(RunProtocol, ARetryCarriesItsTryAfterItsRecordAndAPageHoldsFewer) {
    run_record retry{42, 60, 121, 125, RUN_STATUS, false, true, 3};
    retry.try_number = 2;
    retry.tries = 4;
    unsigned char m[MESSAGE_SIZE];
    reply_history_start(m, 0);
    int added = 0;
    while (reply_history_add(m, &retry)) ++added;
    // Each retry takes 38 + 2 = 40 bytes, so 12 fit into the 506 where 13 plain records would.
    EXPECT_EQ(added, (MESSAGE_SIZE - 6) / (RUN_RECORD_SIZE + RETRY_FIELDS_SIZE));
    // Flags bit 2, then try and tries after the code.
    EXPECT_EQ(bytes(m + 6 + 32, m + 6 + RUN_RECORD_SIZE + RETRY_FIELDS_SIZE),
              (bytes{RUN_STATUS, 2 | 4, 3, 0, 0, 0, 2, 4}));
    run_record back[HISTORY_PAGE_MAX];
    uint8_t flags = 0;
    ASSERT_EQ(read_history_reply(m, &flags, back, HISTORY_PAGE_MAX), added);
    // The last record is the telling one: a reader that stepped by the plain record size would be
    // out of place long before it.
    EXPECT_EQ((std::vector<int64_t>{back[added - 1].id, back[added - 1].try_number, back[added - 1].tries}),
              (std::vector<int64_t>{42, 2, 4}));
    // A status reply's last run stays its 38 bytes.
    event_status status{};
    std::strcpy(status.name, "x");
    status.has_last = true;
    status.last = retry;
    reply_status_start(m, 0);
    ASSERT_TRUE(reply_status_add(m, &status));
    // 2 is "x" with its NUL. Had the retry fields been written, the message would be 2 bytes
    // longer.
    EXPECT_EQ(message_length(m), 6 + 2 + 17 + RUN_RECORD_SIZE);
}

TEST(RunProtocol, OutputChunksStopAtTheMessage) {
    unsigned char m[MESSAGE_SIZE];
    const std::vector<unsigned char> data(2000, 'z');
    // Offers far more than a message holds; the builder must cut the data to what fits behind the
    // output header.
    reply_output(m, 2000, true, data.data(), data.size());
    EXPECT_EQ(message_length(m), MESSAGE_SIZE);
    int64_t total = 0;
    bool running = false;
    const unsigned char* chunk = nullptr;
    EXPECT_EQ(read_output_reply(m, &total, &running, &chunk), OUTPUT_CHUNK_MAX);
    EXPECT_EQ(total, 2000);
    EXPECT_TRUE(running);
    // The chunk points into the message itself, so it is valid only as long as `m` is kept
    // unchanged.
    EXPECT_EQ(chunk, m + OUTPUT_HEADER_SIZE);
}

}  // namespace
