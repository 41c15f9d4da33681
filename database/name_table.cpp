// The reader's table of names: open addressing on a hash of the folded name.
#include "database/name_table.h"

#include <cstring>

#include "common/alloc.h"

namespace {

constexpr std::size_t NAME_BLOCK_SIZE = 65536;  // a name takes at most 100 bytes of it

unsigned char folded(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// The first `length` characters of `name` equal `kept` (a C string) as
// compare_nocase compares.
bool equal_nocase(const char* kept, const char* name, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (kept[i] != name[i] && (kept[i] == '\0' || folded(kept[i]) != folded(name[i]))) return false;
    return kept[length] == '\0';
}

// The slot holding the name, or the empty slot where it would go.
std::size_t slot_of(const name_table* table, const char* name, std::size_t length, uint32_t hash) {
    const std::size_t mask = table->slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const name_table::slot& slot = table->slots[i];
        if (slot.line == 0) return i;
        if (slot.hash == hash && equal_nocase(slot.name, name, length)) return i;
    }
}

void grow(name_table* table) {
    std::vector<name_table::slot> old;
    old.swap(table->slots);
    table->slots.assign(old.empty() ? 1024 : 2 * old.size(), name_table::slot{0, 0, nullptr});
    const std::size_t mask = table->slots.size() - 1;
    for (const name_table::slot& slot : old) {
        if (slot.line == 0) continue;
        std::size_t i = slot.hash & mask;
        while (table->slots[i].line != 0) i = (i + 1) & mask;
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

// FNV-1a over the name with A to Z folded, as compare_nocase folds, its two
// halves joined.
uint32_t name_table_hash(const char* name, std::size_t length) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ folded(name[i])) * 0x100000001b3u;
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

void name_table_prefetch(const name_table* table, uint32_t hash) {
    if (!table->slots.empty()) __builtin_prefetch(&table->slots[hash & (table->slots.size() - 1)]);
}

void name_table_add(name_table* table, const char* name, std::size_t length, uint32_t hash, int32_t line) {
    if (2 * (table->count + 1) > table->slots.size()) grow(table);
    name_table::slot& slot = table->slots[slot_of(table, name, length, hash)];
    if (slot.line != 0) return;
    slot = {hash, line, table->borrows ? name : kept_copy(table, name, length)};
    ++table->count;
}
