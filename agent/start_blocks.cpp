// The start-up blocks: filled from the front, counted by the pieces (nodes
// and records) still held in each.
#include "agent/start_blocks.h"

#include <cstdint>
#include <cstdlib>

#include "common/alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(piece, size) ASAN_POISON_MEMORY_REGION(piece, size)
#else
#define POISON(piece, size) ((void)(piece), (void)(size))
#endif

namespace {

// Block sizes double from this one, 64 KB, 128 KB and so on, up to the largest of 4 MB.
constexpr std::size_t FIRST_BLOCK_SIZE = 64 * 1024;
constexpr std::size_t LARGEST_BLOCK_SIZE = 4 * 1024 * 1024;
constexpr std::size_t ALIGNMENT = alignof(event_node);

struct start_block {
    unsigned char* base;
    std::size_t size;
    std::size_t used;
    std::size_t pieces;  // nodes and records not yet released
};

start_block* blocks = nullptr;
std::size_t block_count = 0;
std::size_t block_room = 0;
std::size_t next_size = FIRST_BLOCK_SIZE;

// Rounds up to a multiple of the alignment: were it 8, 20 would give 24, and 24 would stay 24.
std::size_t aligned(std::size_t size) { return (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT; }

// The block with room for `size` more bytes at its end: the last one, or a new one.
start_block* block_for(const char* caller, std::size_t size) {
    // Only the last block is tried, so space left at the end of the others stays unused.
    if (block_count > 0 && blocks[block_count - 1].size - blocks[block_count - 1].used >= size)
        return &blocks[block_count - 1];
    if (block_count == block_room) {
        const std::size_t room = block_room != 0 ? 2 * block_room : 16;
        blocks = static_cast<start_block*>(
            named_realloc(caller, "start-up block list", blocks, room * sizeof *blocks));
        block_room = room;
    }
    // A piece larger than the next regular size gets a block of exactly its own size.
    const std::size_t block_size = size > next_size ? size : next_size;
    auto* base = static_cast<unsigned char*>(named_alloc(caller, "start-up events", block_size));
    if (next_size < LARGEST_BLOCK_SIZE) next_size *= 2;
    blocks[block_count] = {base, block_size, 0, 0};
    return &blocks[block_count++];
}

}  // namespace

// Node and event lie side by side in one stretch but count as two pieces, since each is released
// by its own call.
event_node* start_block_node(const char* caller, const event* ev) {
    const std::size_t node_size = aligned(sizeof(event_node));
    const std::size_t piece_size = node_size + aligned(event_size(ev));
    start_block* block = block_for(caller, piece_size);
    unsigned char* place = block->base + block->used;
    auto* node = reinterpret_cast<event_node*>(place);
    *node = event_node{};
    node->event = event_copy_to(place + node_size, ev);
    block->used += piece_size;
    block->pieces += 2;
    return node;
}

// False means the address lies in no block, and nothing has changed.
bool start_blocks_release(void* piece, std::size_t size) {
    const auto at = reinterpret_cast<std::uintptr_t>(piece);
    for (std::size_t i = 0; i < block_count; ++i) {
        start_block& block = blocks[i];
        // Compared as integers, because the order of pointers into different allocations is
        // unspecified.
        const auto base = reinterpret_cast<std::uintptr_t>(block.base);
        if (at < base || at >= base + block.size) continue;
        // The memory is not reused while other pieces hold the block, so the address sanitizer is
        // told to report any later access.
        POISON(piece, size);
        if (--block.pieces == 0) {
            std::free(block.base);
            // The last entry fills the gap, so the list does not keep the order of allocation.
            blocks[i] = blocks[--block_count];
        }
        return true;
    }
    return false;
}
