// Named allocation (a failed allocation raises condition 2 with a message that
// names the caller and the purpose) and the ASCII case-insensitive comparison
// used for event names, keywords and command-line prefixes.
#pragma once

#include <cstddef>

// Never return null; on failure they raise condition 2. Blocks are released
// with std::free.
void* named_alloc(const char* caller, const char* purpose, std::size_t size);
void* named_realloc(const char* caller, const char* purpose, void* block, std::size_t size);

// Exactly -1, 0 or +1. Folds 'A'..'Z' only, so "[\]^_`" sort before letters.
int compare_nocase(const char* a, const char* b);
int compare_nocase_n(const char* a, const char* b, std::size_t n);
