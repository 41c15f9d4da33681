// libFuzzer target for the database reader on any text: it reads without
// touching memory outside its buffers, every event it makes fits a reply,
// and every event it makes that the file can hold comes back unchanged from
// the block the writer makes of it, noted only for what the writer keeps on
// purpose (values outside their ranges, an empty action string).
// The reader's general path, without its shortcuts, reads the same (with
// the names copied by the reader rather than lent by the sink).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "common/conditions.h"
#include "database/database.h"
#include "event/pack.h"
#include "kept_notices.h"
#include "protocol/message.h"

namespace {

condition_list* notes = nullptr;
std::vector<std::string> noted;  // the texts of the current reading

int16_t quiet_note(int16_t, const char* text) {
    noted.push_back(text);
    return 0;
}

struct reading {
    std::vector<owned<event>> made;
    std::vector<int> lines;
    bool lends_names = true;  // false: the reader copies every name it keeps
};

const char* keep_event(owned<event> made, int line, void* context) {
    auto* into = static_cast<reading*>(context);
    const char* name = event_name_of(made.get());
    into->made.push_back(std::move(made));
    into->lines.push_back(line);
    return into->lends_names ? name : nullptr;
}

std::string block_of(const event* ev) { return db_event_block(ev).get(); }

int read_text(const char* text, std::size_t size, int flags, reading* into) {
    std::FILE* stream = fmemopen(const_cast<char*>(text), size, "r");
    if (stream == nullptr) return 0;
    int notices = db_read_stream(stream, "fuzz.db", flags, keep_event, into);
    std::fclose(stream);
    return notices;
}

void check_round_trip(const event* ev) {
    if (db_unstorable(ev) != nullptr) return;
    std::string block = block_of(ev);
    reading again;
    noted.clear();
    read_text(block.data(), block.size(), DB_MAGIC_OPTIONAL, &again);
    bool clean = true;
    for (const std::string& text : noted) clean = clean && kept_on_purpose(text);
    if (!clean || again.made.size() != 1 || block_of(again.made[0].get()) != block) {
        std::fprintf(stderr, "fuzz_db_read: block does not read back:\n%s", block.c_str());
        std::abort();
    }
}

struct input {
    const uint8_t* data;
    std::size_t size;
};

// The reader's shortcuts and its general path give the same notices, count
// and events.
void check_same_as_general(const input* in, int flags, const reading& fast, int fast_notices,
                           const std::vector<std::string>& fast_noted) {
    reading general;
    general.lends_names = false;
    noted.clear();
    const int notices =
        read_text(reinterpret_cast<const char*>(in->data), in->size, flags | DB_GENERAL_PATH, &general);
    bool same = notices == fast_notices && noted == fast_noted && general.lines == fast.lines &&
                general.made.size() == fast.made.size();
    for (std::size_t i = 0; same && i < fast.made.size(); ++i)
        same = block_of(general.made[i].get()) == block_of(fast.made[i].get()) &&
               general.made[i]->day_kind == fast.made[i]->day_kind &&
               general.made[i]->action_type == fast.made[i]->action_type;
    if (!same) {
        std::fprintf(stderr, "fuzz_db_read: the general path reads this differently\n");
        std::abort();
    }
}

void read_input(void* argument) {
    auto* in = static_cast<input*>(argument);
    for (int flags : {0, DB_MAGIC_OPTIONAL}) {
        reading first;
        noted.clear();
        const int notices = read_text(reinterpret_cast<const char*>(in->data), in->size, flags, &first);
        check_same_as_general(in, flags, first, notices, std::vector<std::string>(noted));
        for (const owned<event>& ev : first.made) {
            if (packed_size(ev.get()) > event_packed_room(ev.get())) {
                std::fprintf(stderr, "fuzz_db_read: event \"%s\" too large for a reply\n",
                             event_name_of(ev.get()));
                std::abort();
            }
            check_round_trip(ev.get());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen wants at least one byte
    if (notes == nullptr) {
        notes = condition_list_new(0, 1);
        set_catch_all(notes, 1, quiet_note);
    }
    input in{data, size};
    intercept_error(read_input, &in, notes);
    return 0;
}
