// The reader's table of names: open addressing on a hash of the folded name.
#include "database/name_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/alloc.h"
#include "common/condition_codes.h"
#include "common/conditions.h"
#include "common/nocase.h"

namespace {

constexpr std::size_t NAME_BLOCK_SIZE = 65536;  // a name takes at most 100 bytes of it
constexpr std::size_t HUGE_PAGE = 2 << 20;

// The first `length` characters of `name` (none of them NUL) equal `kept`
// (a C string) as compare_nocase compares.
bool equal_nocase(const char* kept, const char* name, std::size_t length) {
    return compare_nocase_n(kept, name, length) == 0 && kept[length] == '\0';
}

// Where a name of this hash is looked for first: the hash scaled to the
// table's length, which need not be a power of two.
std::size_t home_of(const name_table* table, uint32_t hash) {
    return std::size_t((uint64_t(hash) * table->capacity) >> 32);
}

std::size_t next_slot(const name_table* table, std::size_t i) { return i + 1 == table->capacity ? 0 : i + 1; }

const char* name_of(const name_table::slot& slot) {
    return reinterpret_cast<const char*>(uintptr_t(slot.name_high) << 32 | slot.name_low);
}

uint16_t tag_of(uint32_t hash) { return uint16_t(hash); }

// The slot holding the name, or the empty slot where it would go.
std::size_t slot_of(const name_table* table, const char* name, std::size_t length, uint32_t hash) {
    for (std::size_t i = home_of(table, hash);; i = next_slot(table, i)) {
        const name_table::slot& slot = table->slots[i];
        if (slot.line == 0) return i;
        if (slot.tag == tag_of(hash) && equal_nocase(name_of(slot), name, length)) return i;
    }
}

// The length of a table of at least `slots` slots: a large one fills whole
// huge pages.
std::size_t rounded_capacity(std::size_t slots) {
    if (slots < 1024) return 1024;
    const std::size_t size = slots * sizeof(name_table::slot);
    if (size < HUGE_PAGE) return slots;
    return (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE / sizeof(name_table::slot);
}

// Empty slots; a large table in huge pages where the system gives them, since
// every look-up lands on a page of its own.
name_table::slot* new_slots(std::size_t count) {
    const std::size_t size = count * sizeof(name_table::slot);
    const std::size_t pages_size = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* block = nullptr;
    if (size >= HUGE_PAGE) {
        block = std::aligned_alloc(HUGE_PAGE, pages_size);
        if (block != nullptr) madvise(block, pages_size, MADV_HUGEPAGE);  // only a hint
    }
    if (block == nullptr) block = named_alloc("db_read", "name table", size);
    std::memset(block, 0, size);
    return static_cast<name_table::slot*>(block);
}

// Only a part of each hash is kept, so the names are hashed again.
void grow(name_table* table, std::size_t capacity) {
    const owned<name_table::slot[]> old = std::move(table->slots);
    const std::size_t old_capacity = table->capacity;
    table->capacity = capacity;
    table->slots.reset(new_slots(table->capacity));
    for (std::size_t k = 0; k < old_capacity; ++k) {
        const name_table::slot& slot = old[k];
        if (slot.line == 0) continue;
        std::size_t i = home_of(table, name_table_hash(name_of(slot), std::strlen(name_of(slot))));
        while (table->slots[i].line != 0) i = next_slot(table, i);
        table->slots[i] = slot;
    }
}

const char* kept_copy(name_table* table, const char* name, std::size_t length) {
    if (length + 1 > table->block_left) {
        table->blocks.emplace_back(static_cast<char*>(named_alloc("db_read", "names", NAME_BLOCK_SIZE)));
        table->block_left = NAME_BLOCK_SIZE;
    }
    char* copy = table->blocks.back().get() + (NAME_BLOCK_SIZE - table->block_left);
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    table->block_left -= length + 1;
    return copy;
}

}  // namespace

// Eight characters at a time, A to Z folded as compare_nocase folds them (a
// byte below 0x80 from 'A' to 'Z' gains 0x20), each word mixed in, then the
// length; the last word is filled with zeros.
uint32_t name_table_hash(const char* name, std::size_t length) {
    constexpr uint64_t ONES = 0x0101010101010101u, HIGH = 0x8080808080808080u;
    uint64_t hash = length * 0x9e3779b97f4a7c15u;
    for (std::size_t at = 0; at < length; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, name + at, length - at < 8 ? length - at : 8);
        const uint64_t low = word & ~HIGH;
        const uint64_t from_a = low + (0x80 - 'A') * ONES;      // high bit: at least 'A'
        const uint64_t past_z = low + (0x80 - 'Z' - 1) * ONES;  // high bit: beyond 'Z'
        word |= (from_a & ~past_z & ~word & HIGH) >> 2;
        hash = (hash ^ word) * 0xff51afd7ed558ccdu;
        hash ^= hash >> 32;
    }
    hash ^= hash >> 29;
    hash *= 0xc4ceb9fe1a85ec53u;
    return uint32_t(hash ^ (hash >> 32));
}

const int32_t* name_table_find(const name_table* table, const char* name, std::size_t length, uint32_t hash) {
    if (table->count == 0) return nullptr;
    const name_table::slot& slot = table->slots[slot_of(table, name, length, hash)];
    return slot.line != 0 ? &slot.line : nullptr;
}

const int32_t* name_table_find(const name_table* table, const char* name) {
    const std::size_t length = std::strlen(name);
    return name_table_find(table, name, length, name_table_hash(name, length));
}

void name_table_reserve(name_table* table, std::size_t names) {
    const std::size_t capacity = rounded_capacity(names * 100 / NAME_TABLE_RESERVED_FULL);
    if (capacity > table->capacity) grow(table, capacity);
}

void name_table_prefetch(const name_table* table, uint32_t hash) {
    if (table->capacity != 0) __builtin_prefetch(&table->slots[home_of(table, hash)]);
}

void name_table_add(name_table* table, const char* name, std::size_t length, uint32_t hash, int32_t line,
                    bool lent) {
    if ((table->count + 1) * 100 > table->capacity * NAME_TABLE_MOST_FULL)
        grow(table, rounded_capacity(2 * table->capacity));
    name_table::slot& slot = table->slots[slot_of(table, name, length, hash)];
    if (slot.line != 0) return;
    const auto at = uintptr_t(lent ? name : kept_copy(table, name, length));
    if (at >> 48 != 0)
        return_errorf(COND_NO_MEMORY, "db_read(): a name at %p lies beyond the table's reach",
                      reinterpret_cast<void*>(at));
    slot = {line, uint32_t(at), uint16_t(at >> 32), tag_of(hash)};
    ++table->count;
}
