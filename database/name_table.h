// Inside the database reader: the names of the events read so far, each with
// the line of its "Event" line, found without regard to case (compare_nocase).
// The names lie one after another in one block and the table holds only where
// each starts, so that a file of a million events costs a few dozen bytes per
// name and no allocation per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct name_table {
    struct slot {
        uint64_t hash;      // of the folded name
        std::size_t start;  // where the name begins in `text`, plus one; 0: empty
        int32_t line;
    };
    std::vector<slot> slots;  // open addressing, a power of two long, never over half full
    std::size_t count = 0;
    std::vector<char> text;  // the names, each ended by a NUL
};

// The line of the name equal to `name` without regard to case, or null.
const int32_t* name_table_find(const name_table* table, const char* name);
// Enters the name with its line, unless an equal one is there already.
void name_table_add(name_table* table, const char* name, int32_t line);
