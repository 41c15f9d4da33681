// Test helper: reads database text through the real reader and keeps what
// each event became, as the writer writes it, directly and after a pack and
// an unpack, with the notices of the reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/database.h"
#include "event/pack.h"
#include "support/notes.h"

struct read_result {
    std::vector<note> notes;
    std::vector<std::string> blocks;    // db_event_block of each event read
    std::vector<std::string> repacked;  // the same after a pack and an unpack
    std::vector<bool> disabled;
};

inline read_result read_text(const std::string& text, int flags = 0) {
    read_result result;
    result.notes = notes_of([&] {
        std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        db_read_stream(
            stream, "test", flags | DB_MAGIC_OPTIONAL,
            [](owned<event> made, int, void* into) -> const char* {
                auto* r = static_cast<read_result*>(into);
                r->blocks.push_back(db_event_block(made.get()).get());
                r->disabled.push_back(made->disabled);
                std::vector<unsigned char> packed(std::size_t(packed_size(made.get())));
                const int size = pack(made.get(), packed.data(), int16_t(packed.size()));
                const owned<event> back{unpack(packed.data(), int16_t(size))};
                r->repacked.push_back(db_event_block(back.get()).get());
                return nullptr;
            },
            &result);
        std::fclose(stream);
    });
    return result;
}

// Reads `block` on both of the reader's paths: each gives one enabled event,
// without a notice, that the writer writes back as `block`, also after a
// pack and an unpack.
inline void expect_reads_back(const std::string& block) {
    for (int flags : {0, DB_GENERAL_PATH}) {
        SCOPED_TRACE(flags == 0 ? "with the shortcuts" : "through the general reader");
        const read_result r = read_text(block, flags);
        EXPECT_TRUE(r.notes.empty()) << r.notes[0];
        ASSERT_EQ(r.blocks.size(), 1u);
        EXPECT_EQ(r.blocks[0], block);
        EXPECT_EQ(r.repacked[0], block);
        EXPECT_FALSE(r.disabled[0]);
    }
}
