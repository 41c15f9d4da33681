// Message layouts of the pipe: the bytes of requests and replies as the
// builders lay them out, and taking them apart without reading past the
// message (buffers are heap blocks of exactly MESSAGE_SIZE bytes).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "event/event_testing.h"
#include "event/pack.h"
#include "protocol/message.h"

namespace {

using bytes = std::vector<unsigned char>;

struct message {
    std::unique_ptr<unsigned char[]> data{new unsigned char[MESSAGE_SIZE]};
    message() { std::fill(data.get(), data.get() + MESSAGE_SIZE, 0xAA); }
    unsigned char* get() { return data.get(); }
    // The message's first `count` bytes.
    bytes head(int count) const { return bytes(data.get(), data.get() + count); }
};

TEST(Protocol, HeaderIsLowByteFirst) {
    message m;
    set_message_header(m.get(), 0x0102, 0x0304);
    EXPECT_EQ(m.head(4), (bytes{0x02, 0x01, 0x04, 0x03}));
    EXPECT_EQ(message_type(m.get()), 0x0102);
    EXPECT_EQ(message_length(m.get()), 0x0304);
}

// The name, its NUL and a pad byte that the length counts.
TEST(Protocol, NamedRequests) {
    struct named_case {
        uint16_t type;
        const char* name;
        bytes data;  // without the pad byte
    };
    const named_case cases[] = {
        {RQ_DEL, "abc", {0x02, 0x00, 0x09, 0x00, 'a', 'b', 'c', 0x00}},
        {RQ_GETNEXT, "", {0x04, 0x00, 0x06, 0x00, 0x00}},
        {RQ_GET, "Backup", {0x03, 0x00, 0x0C, 0x00, 'B', 'a', 'c', 'k', 'u', 'p', 0x00}},
    };
    for (const auto& c : cases) {
        message m;
        int length = request_named(m.get(), c.type, c.name);
        EXPECT_EQ(length, static_cast<int>(c.data.size()) + 1) << c.name;
        EXPECT_EQ(m.head(static_cast<int>(c.data.size())), c.data) << c.name;
        EXPECT_STREQ(request_name(m.get()), c.name);
    }
}

TEST(Protocol, OkReplyIsFourBytesAndNothingElse) {
    message m;
    reply_ok(m.get());
    EXPECT_EQ(m.head(6), (bytes{0x00, 0x01, 0x04, 0x00, 0xAA, 0xAA}));
}

TEST(Protocol, ErrorReplyLayout) {
    message m;
    reply_error(m.get(), 0, TEXT_NO_SUCH_EVENT);
    bytes expected = {0x01, 0x01, 0x16, 0x00, 0x00, 0x00};
    for (const char* c = "No such event."; *c != '\0'; ++c)
        expected.push_back(static_cast<unsigned char>(*c));
    expected.push_back(0x00);
    EXPECT_EQ(message_length(m.get()), 22);
    EXPECT_EQ(m.head(21), expected);
    EXPECT_EQ(reply_code(m.get()), 0);
    EXPECT_STREQ(reply_text(m.get()), "No such event.");

    reply_error(m.get(), -2, "x");
    EXPECT_EQ(m.head(4), (bytes{0x01, 0x01, 0x09, 0x00}));
    EXPECT_EQ(reply_code(m.get()), -2);
}

TEST(Protocol, OverlongErrorTextIsCutToTheMessage) {
    message m;
    std::string text(1000, 't');
    reply_error(m.get(), 0, text.c_str());
    EXPECT_EQ(message_length(m.get()), MESSAGE_SIZE);
    EXPECT_EQ(std::string(reply_text(m.get())), text.substr(0, MESSAGE_SIZE - 8));
}

TEST(Protocol, UnterminatedErrorTextReadsAsEmpty) {
    message m;
    set_message_header(m.get(), RP_ERROR, MESSAGE_SIZE);
    EXPECT_STREQ(reply_text(m.get()), "");
}

TEST(Protocol, EventReplyAndAddRequestCarryThePackedEvent) {
    event_ptr tick = make_tick();
    bytes packed(64);
    packed.resize(pack(tick.get(), packed.data(), 64));

    message reply;
    EXPECT_EQ(reply_event(reply.get(), tick.get()), 59);
    EXPECT_EQ(reply.head(4), (bytes{0x02, 0x01, 63, 0x00}));
    EXPECT_EQ(bytes(reply.get() + 4, reply.get() + 63), packed);
    expect_same_event(event_ptr(reply_unpack(reply.get())).get(), tick.get());

    message request;
    EXPECT_EQ(request_add(request.get(), tick.get()), 63);
    EXPECT_EQ(request.head(4), (bytes{0x00, 0x00, 63, 0x00}));
    int16_t length = 0;
    const unsigned char* body = request_packed(request.get(), &length);
    EXPECT_EQ(body, request.get() + 4);
    EXPECT_EQ(length, 59);
}

TEST(Protocol, ModifyRequestPutsTheEventAfterTheName) {
    event_ptr tick = make_tick();
    for (const char* name : {"old", ""}) {
        message m;
        int name_size = static_cast<int>(std::strlen(name)) + 1;
        EXPECT_EQ(request_modify(m.get(), name, tick.get()), 4 + name_size + 59);
        EXPECT_EQ(message_type(m.get()), RQ_MODIFY);
        EXPECT_STREQ(request_name(m.get()), name);
        int16_t length = 0;
        const unsigned char* body = request_packed(m.get(), &length);
        EXPECT_EQ(body, m.get() + 4 + name_size);
        EXPECT_EQ(length, 59);
        expect_same_event(event_ptr(unpack(body, length)).get(), tick.get());
    }
}

// An event with 99-character texts and `ranges` disjoint years.
event_ptr make_wide(int ranges) {
    event_reset();
    event_name(std::string(99, 'N').c_str());
    event_action(std::string(99, 'A').c_str());
    for (int i = 0; i < ranges; ++i) event_year(static_cast<int16_t>(2 * i), static_cast<int16_t>(2 * i));
    return event_make();
}

// The room of a modify is what the name leaves of the message: with a
// 99-character name, 41 ranges fill it to the last byte and 42 do not fit.
TEST(Protocol, ModifyRoomEndsAtTheMessageSize) {
    std::string name(99, 'o');
    message m;
    EXPECT_EQ(request_modify(m.get(), name.c_str(), make_wide(41).get()), MESSAGE_SIZE);
    event_ptr too_wide = make_wide(42);
    raised r = raised_by([&] { request_modify(m.get(), name.c_str(), too_wide.get()); });
    EXPECT_EQ(r.code, COND_PACK_NO_ROOM);
    EXPECT_EQ(r.message, "pack: not enough room to pack event.");
}

// 65 ranges take two year elements and fill the reply's 508 bytes.
TEST(Protocol, EventReplyThatDoesNotFitRaises) {
    message m;
    EXPECT_EQ(reply_event(m.get(), make_wide(65).get()), 508);
    event_ptr too_wide = make_wide(66);
    EXPECT_EQ(raised_by([&] { reply_event(m.get(), too_wide.get()); }).code, COND_PACK_NO_ROOM);
}

TEST(Protocol, LongNamesAreCutTo99) {
    std::string name(600, 'n');
    message m;
    EXPECT_EQ(request_named(m.get(), RQ_DEL, name.c_str()), 6 + 99);
    EXPECT_EQ(std::string(request_name(m.get())), name.substr(0, 99));
}

// Requests come from other processes: names without their NUL inside the
// request, and lengths that pass the buffer, are not followed.
TEST(Protocol, TakingApartMalformedMessages) {
    message m;
    set_message_header(m.get(), RQ_DEL, 10);
    std::fill(m.get() + 4, m.get() + MESSAGE_SIZE, 'x');
    EXPECT_EQ(request_name(m.get()), nullptr);
    m.get()[10] = 0;  // just outside the request's 10 bytes
    EXPECT_EQ(request_name(m.get()), nullptr);
    int16_t length = 0;
    EXPECT_EQ(request_packed(m.get(), &length), nullptr);  // a delete carries no event

    set_message_header(m.get(), RQ_MODIFY, 0xFFFF);
    m.get()[10] = 'x';
    EXPECT_EQ(request_packed(m.get(), &length), nullptr);

    set_message_header(m.get(), RQ_ADD, 3);
    EXPECT_NE(request_packed(m.get(), &length), nullptr);
    EXPECT_EQ(length, 0);

    set_message_header(m.get(), RP_EVENT, 0xFFFF);
    event_ptr(reply_unpack(m.get()));
    set_message_header(m.get(), RP_EVENT, 2);
    EXPECT_STREQ(event_name_of(event_ptr(reply_unpack(m.get())).get()), "");
}

}  // namespace
