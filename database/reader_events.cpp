// The making of each event the reader has built: names kept unique without
// regard to case, and events too large for a reply shared out over several,
// so that every event of a hand-written file can be listed, fetched and
// changed by the clients. Both changes are noted.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "database/reader_state.h"
#include "event/pack.h"
#include "protocol/message.h"

namespace {

// The name as names are compared: ASCII A to Z folded, nothing else.
std::string folded(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

// The first of "NAME (2)", "NAME (3)", ... that no event of this reading has,
// NAME cut so that the whole fits the builder's 99 characters.
std::string free_name(reader_state* state, const std::string& name) {
    int& next = state->next_free.try_emplace(folded(name), 2).first->second;
    for (;; ++next) {
        std::string suffix = " (" + std::to_string(next) + ")";
        std::string candidate =
            name.substr(0, event_text_kept(name.c_str(), EVENT_TEXT_SIZE - 1 - suffix.size())) + suffix;
        if (name_table_find(&state->names, candidate.c_str()) == nullptr) return candidate;
    }
}

// `hash` is name_table_hash of the record's name. The table refers to the
// name where the sink keeps it, when it does; else it keeps a copy, taken
// before the sink may free the record.
void hand_out(reader_state* state, owned<event> made, uint32_t hash) {
    char name[EVENT_TEXT_SIZE];
    const std::size_t length = std::strlen(event_name_of(made.get()));
    std::memcpy(name, event_name_of(made.get()), length + 1);
    const char* lent = state->sink(std::move(made), state->pending_line, state->context);
    name_table_add(&state->names, lent != nullptr ? lent : name, length, hash, state->pending_line,
                   lent != nullptr);
}

uint32_t hash_of(const std::string& name) { return name_table_hash(name.data(), name.size()); }

// The most year ranges an event of the builder's other contents holds while
// it still fits a reply. Leaves the builder's year table empty.
std::size_t years_that_fit() {
    event_clear_years();
    const owned<event> bare = event_make();  // with one element of no ranges
    const int bare_size = packed_size(bare.get());
    const int room = event_packed_room(bare.get());
    auto size_with = [&](std::size_t n) {
        std::size_t elements =
            std::max<std::size_t>(1, (n + PACK_YEARS_PER_ELEMENT - 1) / PACK_YEARS_PER_ELEMENT);
        return bare_size + int(4 * n + 4 * (elements - 1));
    };
    std::size_t n = 0;
    while (size_with(n + 1) <= room) ++n;
    return n;
}

// An event too large for a reply (only a long year table makes one) could be
// neither listed nor fetched. Its year ranges are shared out, in order, over
// events that are otherwise the same: the first keeps the name, the others
// get free names. Their years are disjoint, so together they run at exactly
// the minutes the one event would.
void hand_out_in_parts(reader_state* state, owned<event> whole) {
    const year_range* whole_years = event_years_of(whole.get());
    const std::vector<year_range> years(whole_years, whole_years + whole->year_count);
    const std::string name = event_name_of(whole.get());
    whole.reset();
    for (std::size_t next = 0; next < years.size();) {
        std::string part_name = next == 0 ? name : free_name(state, name);
        event_name(part_name.c_str());
        std::size_t count = std::min(std::max<std::size_t>(1, years_that_fit()), years.size() - next);
        for (std::size_t i = next; i < next + count; ++i) event_year(years[i].first, years[i].last);
        if (next > 0)
            reader_notice(state, state->pending_line,
                          "\"%s\" too large for a reply; years from %d on are now \"%s\".", name.c_str(),
                          years[next].first, part_name.c_str());
        hand_out(state, event_make(), next == 0 ? state->pending_hash : hash_of(part_name));
        next += count;
    }
}

}  // namespace

// A later event with an earlier one's name would be hidden behind it from
// every client, so it gets a free name instead. The name is looked up only
// when the event is made or something else is noted, whichever comes first,
// so that its slot of the table has been fetched meanwhile: the notices come
// out in the same order.
void reader_name_event(reader_state* state, const char* name) {
    const std::size_t length = event_text_kept(name);  // as the builder keeps it
    event_name(name);
    std::memcpy(state->pending_name, name, length);
    state->pending_name[length] = '\0';
    state->pending_length = length;
    state->pending_hash = name_table_hash(name, length);
    state->name_unchecked = true;
    if (!state->shortcuts)
        reader_check_name(state);
    else
        name_table_prefetch(&state->names, state->pending_hash);
}

void reader_check_name(reader_state* state) {
    if (!state->name_unchecked) return;
    state->name_unchecked = false;
    const int32_t* taken =
        name_table_find(&state->names, state->pending_name, state->pending_length, state->pending_hash);
    if (taken == nullptr) return;
    const std::string given(state->pending_name, state->pending_length);
    std::string free = free_name(state, given);
    reader_notice(state, state->pending_line, "name \"%s\" taken at line %d; renamed \"%s\".", given.c_str(),
                  *taken, free.c_str());
    state->pending_hash = hash_of(free);
    event_name(free.c_str());
}

// An event whose rows of its own world make it too large for a reply loses
// rows from the last until it fits, and is kept disabled.
owned<event> make_fitting(reader_state* state) {
    owned<event> made = event_make();
    if (!made->has_extras || packed_size(made.get()) <= event_packed_room(made.get())) return made;
    int dropped = 0;
    while (packed_size(made.get()) > event_packed_room(made.get()) && event_drop_last_extra()) {
        ++dropped;
        made.reset();
        event_disabled(true);
        made = event_make();
    }
    reader_notice(state, state->pending_line,
                  "\"%.30s\" too large for a reply: %d rows not taken; event disabled.",
                  event_name_of(made.get()), dropped);
    return made;
}

void make_pending_event(reader_state* state) {
    if (!state->pending) return;
    reader_check_name(state);
    state->pending = false;
    if (state->pending_lost) event_disabled(true);
    state->pending_lost = false;
    owned<event> made = make_fitting(state);
    if (made->year_count < 2 || packed_size(made.get()) <= event_packed_room(made.get()))
        hand_out(state, std::move(made), state->pending_hash);
    else
        hand_out_in_parts(state, std::move(made));
}
