// The shortest items the reader takes for a set of values, for the blocks
// that show and edit print (database/short_sets.cpp).
#pragma once

#include <string>
#include <vector>

// The real values of a field, and the names that may stand for them
// (names[v - lowest]), or null for numbers.
struct db_set_domain {
    int lowest, highest;
    const char* const* names;
};

// Items that the reader reads back as exactly `values` (ascending, distinct,
// each within the domain), as few characters as this finds, in the order of
// their first values.
std::vector<std::string> db_shortest_items(const std::vector<int>& values, const db_set_domain& domain);
