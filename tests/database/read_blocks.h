// Test helper: reads database text through the real reader and keeps what
// each event became, as the writer writes it, directly and after a pack and
// an unpack, with the notices of the reading.
#pragma once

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
            [](event* made, int, void* into) -> const char* {
                auto* r = static_cast<read_result*>(into);
                const owned<event> own{made};
                r->blocks.push_back(db_event_block(made).get());
                r->disabled.push_back(made->disabled);
                std::vector<unsigned char> packed(std::size_t(packed_size(made)));
                const int size = pack(made, packed.data(), int16_t(packed.size()));
                const owned<event> back{unpack(packed.data(), int16_t(size))};
                r->repacked.push_back(db_event_block(back.get()).get());
                return nullptr;
            },
            &result);
        std::fclose(stream);
    });
    return result;
}
