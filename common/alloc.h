// Named allocation: a failed allocation raises condition 2 with a message that
// names the caller and the purpose.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

// Never return null; on failure they raise condition 2. Blocks are released
// with std::free.
void* named_alloc(const char* caller, const char* purpose, std::size_t size);
void* named_realloc(const char* caller, const char* purpose, void* block, std::size_t size);

// The owner of a block of malloc or named_alloc (an event record, a C
// string, an array): released with std::free when the owner goes.
struct free_deleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using owned = std::unique_ptr<T, free_deleter>;
