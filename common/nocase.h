// The ASCII case-insensitive comparison used for event names, keywords and
// command-line prefixes.
#pragma once

#include <cstddef>

// Exactly -1, 0 or +1. Folds 'A'..'Z' only, so "[\]^_`" sort before letters.
int compare_nocase(const char* a, const char* b);
int compare_nocase_n(const char* a, const char* b, std::size_t n);
