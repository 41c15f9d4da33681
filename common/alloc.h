// Named allocation: a failed allocation raises condition 2 with a message that
// names the caller and the purpose.
#pragma once

#include <cstddef>

// Never return null; on failure they raise condition 2. Blocks are released
// with std::free.
void* named_alloc(const char* caller, const char* purpose, std::size_t size);
void* named_realloc(const char* caller, const char* purpose, void* block, std::size_t size);
