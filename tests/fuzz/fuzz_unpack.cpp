// libFuzzer target for unpack and for taking messages apart: any bytes unpack
// without reading outside them, and whatever record comes out packs and
// unpacks again to an equal record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "event/event.h"
#include "event/pack.h"
#include "protocol/message.h"

namespace {

bool same_event(const event* a, const event* b) {
    if (std::strcmp(event_name_of(a), event_name_of(b)) != 0 ||
        std::strcmp(event_action_of(a), event_action_of(b)) != 0)
        return false;
    if (a->year_count != b->year_count ||
        std::memcmp(event_years_of(a), event_years_of(b), sizeof(year_range) * a->year_count) != 0)
        return false;
    return a->months == b->months && a->day_kind == b->day_kind && a->days == b->days &&
           a->days_from_end == b->days_from_end &&
           std::memcmp(a->nth_weekdays, b->nth_weekdays, sizeof a->nth_weekdays) == 0 &&
           a->hours == b->hours && a->minutes[0] == b->minutes[0] && a->minutes[1] == b->minutes[1] &&
           a->priority_class == b->priority_class && a->priority_value == b->priority_value &&
           a->action_type == b->action_type && a->disabled == b->disabled && a->deadline == b->deadline &&
           a->timeout == b->timeout;
}

// The record holds what the builder keeps: sorted, disjoint, non-adjoining
// ranges, a name of at most 99 bytes and an action of at most 4,096.
bool well_formed(const event* ev) {
    const year_range* years = event_years_of(ev);
    for (int i = 0; i < ev->year_count; ++i) {
        if (years[i].first > years[i].last) return false;
        if (i > 0 && years[i - 1].last + 1 >= years[i].first) return false;
    }
    return std::strlen(event_name_of(ev)) < EVENT_TEXT_SIZE &&
           std::strlen(event_action_of(ev)) <= std::size_t(EVENT_TEXT_MOST);
}

void check_round_trip(const event* ev) {
    static unsigned char packed[32767];
    if (packed_size(ev) > static_cast<int>(sizeof packed)) return;
    int size = pack(ev, packed, static_cast<int16_t>(sizeof packed));
    if (size != packed_size(ev)) std::abort();
    const owned<event> again{unpack(packed, static_cast<int16_t>(size))};
    if (!same_event(ev, again.get())) std::abort();
}

// The first MESSAGE_SIZE bytes as a received message, in a block of that size.
void check_message(const uint8_t* data, size_t size) {
    if (size < HEADER_SIZE || size > MESSAGE_SIZE) return;
    const owned<unsigned char> block{static_cast<unsigned char*>(std::malloc(MESSAGE_SIZE))};
    unsigned char* m = block.get();
    std::memset(m, 0xAA, MESSAGE_SIZE);
    std::memcpy(m, data, size);
    if (const char* name = request_name(m)) (void)std::strlen(name);
    int16_t length = 0;
    // Each event read is freed at once: only a crash or a leak counts.
    if (const unsigned char* body = request_packed(m, &length)) {
        const owned<event> request_event{unpack(body, length)};
    }
    (void)std::strlen(reply_text(m));
    const owned<event> reply_event{reply_unpack(m)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int16_t length = static_cast<int16_t>(size > 32767 ? 32767 : size);
    const owned<event> ev{unpack(data, length)};
    if (!well_formed(ev.get())) std::abort();
    check_round_trip(ev.get());
    check_message(data, size);
    return 0;
}
