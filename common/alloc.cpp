// Named allocation.
#include "common/alloc.h"

#include <cstdlib>

#include "common/conditions.h"

void* named_alloc(const char* caller, const char* purpose, std::size_t size) {
    // malloc(0) may return null, which would look like a failure; one byte avoids that.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        return_errorf(COND_NO_MEMORY, "%s: Error allocating %zu bytes for %s", caller, size, purpose);
    return block;
}

// A null block is allocated afresh. After success the old pointer must no longer be used.
void* named_realloc(const char* caller, const char* purpose, void* block, std::size_t size) {
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved == nullptr)
        return_errorf(COND_NO_MEMORY, "%s: Error re-allocating %zu bytes for %s", caller, size, purpose);
    return moved;
}
