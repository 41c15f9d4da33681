// Inside the database reader: the names of the events read so far, each with
// the line of its "Event" line, found without regard to case (compare_nocase).
// A slot holds part of a hash of the folded name, the line and where the
// name lies: in the sink's keeping, when it lends the name, or else in the
// table's own blocks of names. No allocation per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/alloc.h"

// How full the table may become, in percent, before it grows; and how full a
// table reserved for the names expected is when they are all in. The table
// lives beside every event read until the last, so it is kept full: a probe
// reads the next slot, mostly in the same cache line, and the tags spare
// reading names (1,000,000 names: 14 MiB, and parsing takes as long as at
// 70 %).
constexpr std::size_t NAME_TABLE_MOST_FULL = 92;
constexpr std::size_t NAME_TABLE_RESERVED_FULL = 84;

struct name_table {
    // Twelve bytes: where the name lies in 48 bits, all that a process's
    // addresses take, and 16 bits of its hash that do not choose its place.
    struct slot {
        int32_t line;  // 0: an empty slot
        uint32_t name_low;
        uint16_t name_high;
        uint16_t tag;  // the hash's low 16 bits
    };
    owned<slot[]> slots;  // open addressing, linear probing, never over NAME_TABLE_MOST_FULL
    std::size_t capacity = 0;
    std::size_t count = 0;
    // The table's copies of the names, blocks that never move.
    std::vector<owned<char>> blocks;
    std::size_t block_left = 0;
};

// The hash the table keeps of the first `length` characters of a name.
uint32_t name_table_hash(const char* name, std::size_t length);
// The line of the name equal to the first `length` characters of `name`
// without regard to case, or null; `hash` is name_table_hash of them.
const int32_t* name_table_find(const name_table* table, const char* name, std::size_t length, uint32_t hash);
const int32_t* name_table_find(const name_table* table, const char* name);  // a whole C string
// Makes room for this many names at least, so that the table need not grow
// (and move every slot) while they are entered.
void name_table_reserve(name_table* table, std::size_t names);
// Starts fetching the slot where a name of this hash would be looked up.
void name_table_prefetch(const name_table* table, uint32_t hash);
// Enters the name (NUL-terminated, `length` characters) with its line (1 up),
// unless an equal one is there already. A lent name stays where it is, and
// must stay readable and unchanged as long as the table; any other is copied.
void name_table_add(name_table* table, const char* name, std::size_t length, uint32_t hash, int32_t line,
                    bool lent);
