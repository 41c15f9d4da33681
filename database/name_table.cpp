// The reader's table of names: open addressing on a hash of the folded name,
// the names themselves in one growing block.
#include "database/name_table.h"

#include <cstring>

#include "common/alloc.h"

namespace {

// FNV-1a over the name with A to Z folded, as compare_nocase folds.
uint64_t folded_hash(const char* name) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (; *name != '\0'; ++name) {
        unsigned char c = static_cast<unsigned char>(*name);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 0x100000001b3u;
    }
    return hash;
}

// The slot holding the name, or the empty slot where it would go.
std::size_t slot_of(const name_table* table, uint64_t hash, const char* name) {
    const std::size_t mask = table->slots.size() - 1;
    for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
        const name_table::slot& slot = table->slots[i];
        if (slot.start == 0) return i;
        if (slot.hash == hash && compare_nocase(&table->text[slot.start - 1], name) == 0) return i;
    }
}

void grow(name_table* table) {
    std::vector<name_table::slot> old;
    old.swap(table->slots);
    table->slots.assign(old.empty() ? 1024 : 2 * old.size(), name_table::slot{0, 0, 0});
    const std::size_t mask = table->slots.size() - 1;
    for (const name_table::slot& slot : old) {
        if (slot.start == 0) continue;
        std::size_t i = std::size_t(slot.hash) & mask;
        while (table->slots[i].start != 0) i = (i + 1) & mask;
        table->slots[i] = slot;
    }
}

}  // namespace

const int32_t* name_table_find(const name_table* table, const char* name) {
    if (table->count == 0) return nullptr;
    const name_table::slot& slot = table->slots[slot_of(table, folded_hash(name), name)];
    return slot.start != 0 ? &slot.line : nullptr;
}

void name_table_add(name_table* table, const char* name, int32_t line) {
    if (2 * (table->count + 1) > table->slots.size()) grow(table);
    const uint64_t hash = folded_hash(name);
    name_table::slot& slot = table->slots[slot_of(table, hash, name)];
    if (slot.start != 0) return;
    slot = {hash, table->text.size() + 1, line};
    table->text.insert(table->text.end(), name, name + std::strlen(name) + 1);
    ++table->count;
}
