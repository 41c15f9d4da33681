// The search trees beside the event list: randomized balanced trees (treaps)
// whose links live in the nodes, one ordered like the list, one by name.
// Nothing here allocates, so keeping them up to date cannot fail.
#include "agent/event_index.h"

#include <vector>

#include <algorithm>
#include <bit>

#include "agent/start_blocks.h"
#include "common/alloc.h"
#include "common/nocase.h"

namespace {

// One tree: its root, which pair of links in the node it uses, and its order.
// Keys are unique: ties are broken by the node's insertion count.
struct tree {
    event_node* root;
    event_node* event_node::*left;
    event_node* event_node::*right;
    bool (*before)(const event_node* a, const event_node* b);
};

bool list_before(const event_node* a, const event_node* b) {
    if (a->next_time != b->next_time) return a->next_time < b->next_time;
    return a->order < b->order;
}

// The first eight bytes of a name, folded as compare_nocase folds them and
// padded with NULs, read as one number: unequal numbers order their names as
// compare_nocase does, so the names themselves (one more memory access for
// every node on the way down) are compared only when the numbers are equal.
uint64_t name_key(const char* name) {
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(*name);
        if (c != 0) ++name;
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        key = key << 8 | c;
    }
    return key;
}

// compare_nocase(name, the node's name), given name_key(name).
int compare_to(uint64_t key, const char* name, const event_node* node) {
    if (key != node->name_key) return key < node->name_key ? -1 : 1;
    return compare_nocase(name, event_name_of(node->event));
}

bool name_before(const event_node* a, const event_node* b) {
    const int c = compare_to(a->name_key, event_name_of(a->event), b);
    return c != 0 ? c < 0 : a->order < b->order;
}

tree by_time = {nullptr, &event_node::time_left, &event_node::time_right, list_before};
tree by_name = {nullptr, &event_node::name_left, &event_node::name_right, name_before};

uint64_t insertions = 0;

// A node's tree weight, a hash of its insertion count: unrelated to the
// keys, and distinct for distinct counts (the mix is one to one), so the
// node need not store it.
uint64_t weight(const event_node* node) {
    uint64_t x = node->order;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 31;
    return x;
}

// Splits the subtree at `t` into the nodes before `key` and the others.
void split(const tree& k, event_node* t, const event_node* key, event_node** low, event_node** high) {
    if (t == nullptr) {
        *low = *high = nullptr;
    } else if (k.before(t, key)) {
        split(k, t->*k.right, key, &(t->*k.right), high);
        *low = t;
    } else {
        split(k, t->*k.left, key, low, &(t->*k.left));
        *high = t;
    }
}

// Joins two subtrees, every node of `low` before every node of `high`.
event_node* merge(const tree& k, event_node* low, event_node* high) {
    if (low == nullptr) return high;
    if (high == nullptr) return low;
    if (weight(low) > weight(high)) {
        low->*k.right = merge(k, low->*k.right, high);
        return low;
    }
    high->*k.left = merge(k, low, high->*k.left);
    return high;
}

event_node* insert(const tree& k, event_node* t, event_node* node) {
    if (t == nullptr || weight(node) > weight(t)) {
        split(k, t, node, &(node->*k.left), &(node->*k.right));
        return node;
    }
    if (k.before(node, t))
        t->*k.left = insert(k, t->*k.left, node);
    else
        t->*k.right = insert(k, t->*k.right, node);
    return t;
}

// Takes the node out of the subtree at `t`; *before becomes the node right
// before it in the tree's order (null for the first), from the way down.
event_node* erase(const tree& k, event_node* t, event_node* node, event_node** before) {
    if (t == nullptr) return nullptr;
    if (t == node) {
        if (node->*k.left != nullptr) {
            event_node* last = node->*k.left;
            while (last->*k.right != nullptr) last = last->*k.right;
            *before = last;
        }
        return merge(k, node->*k.left, node->*k.right);
    }
    if (k.before(node, t)) {
        t->*k.left = erase(k, t->*k.left, node, before);
    } else {
        *before = t;
        t->*k.right = erase(k, t->*k.right, node, before);
    }
    return t;
}

// Of the nodes in the subtree at `t` whose name equals `name`, the first in
// list order. Names that compare equal may differ in case, and only a
// database written by hand holds more than one of them.
event_node* first_named(event_node* t, uint64_t key, const char* name) {
    while (t != nullptr) {
        const int c = compare_to(key, name, t);
        if (c == 0) break;
        t = c < 0 ? t->name_left : t->name_right;
    }
    if (t == nullptr) return nullptr;
    event_node* best = t;
    for (event_node* side : {first_named(t->name_left, key, name), first_named(t->name_right, key, name)})
        if (side != nullptr && list_before(side, best)) best = side;
    return best;
}

// What index_add gives a node before it enters the trees.
void number(event_node* node) {
    node->order = ++insertions;
    node->name_key = name_key(event_name_of(node->event));
}

// How many nodes ahead a pass over nodes fetches.
constexpr std::size_t PREFETCH_AHEAD = 16;

// A node and the key it is sorted by, held together so that sorting reads
// the node only where keys are equal. By name: eight folded bytes of the
// name from some depth on. By time: the time and the place in the order
// given, in one word (time_keys).
struct sort_entry {
    uint64_t key;
    event_node* node;
};

// The tree of nodes already in its order, in one pass: each node takes the
// nodes of the right spine that weigh less as its left subtree and hangs
// itself to the right of the first that weighs more. Weights being distinct,
// this is the tree that inserting them one by one would give. The spine is
// about twice the logarithm of the count long.
event_node* build(const tree& k, const sort_entry* sorted, std::size_t count) {
    owned<event_node*> spine;
    std::size_t height = 0, room = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Sorted nodes lie anywhere in memory: fetched ahead instead of waited for.
        if (i + PREFETCH_AHEAD < count) __builtin_prefetch(sorted[i + PREFETCH_AHEAD].node, 1);
        event_node* node = sorted[i].node;
        const uint64_t node_weight = weight(node);
        event_node* below = nullptr;
        while (height > 0 && weight(spine.get()[height - 1]) < node_weight) below = spine.get()[--height];
        node->*k.left = below;
        node->*k.right = nullptr;
        if (height > 0) spine.get()[height - 1]->*k.right = node;
        if (height == room) {
            room = room != 0 ? 2 * room : 64;
            auto* grown = static_cast<event_node**>(
                named_realloc("index_build", "tree spine", spine.get(), room * sizeof(event_node*)));
            (void)spine.release();  // moved into `grown`
            spine.reset(grown);
        }
        spine.get()[height++] = node;
    }
    return height > 0 ? spine.get()[0] : nullptr;
}

bool order_before(const sort_entry& a, const sort_entry& b) { return a.node->order < b.node->order; }

// Sorts entries whose names agree, folded, in their first `depth` bytes, by
// the eight bytes that follow, then each run of equal such bytes by the
// next eight, and so on: each name is read once per eight bytes instead of
// twice per comparison. Equal names keep the order of entering
// (node->order).
void sort_by_name(sort_entry* entries, std::size_t count, std::size_t depth) {
    if (count < 2) return;
    if (depth > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i + PREFETCH_AHEAD < count) start_block_fetch(entries[i + PREFETCH_AHEAD].node);
            entries[i].key = name_key(event_name_of(entries[i].node->event) + depth);
        }
    }
    std::sort(entries, entries + count,
              [](const sort_entry& a, const sort_entry& b) { return a.key < b.key; });
    for (std::size_t first = 0, last; first < count; first = last) {
        const uint64_t key = entries[first].key;
        for (last = first + 1; last < count && entries[last].key == key; ++last) {}
        if ((key & 0xff) != 0)  // no name of the run ends within these bytes
            sort_by_name(entries + first, last - first, depth + 8);
        else
            std::sort(entries + first, entries + last, order_before);
    }
}

// The name tree of the chained nodes, in the order of name_before.
event_node* build_by_name(event_node* chain, std::size_t count, sort_entry* sorted) {
    std::size_t i = 0;
    for (event_node* node = chain; node != nullptr; node = node->next)
        sorted[i++] = {name_key(event_name_of(node->event)), node};
    sort_by_name(sorted, count, 0);
    return build(by_name, sorted, count);
}

// Each chained node's time and place in the chain as one word: its time's
// offset from the earliest (the latest offset but one for no time at all)
// shifted past the bits of the place, so that keys are distinct and no tie
// reads a node. Times too far apart for that would take more events than a
// memory holds; they keep the bare time, and ties read the nodes' order.
void time_keys(event_node* chain, std::size_t count, sort_entry* sorted) {
    const auto unsigned_time = [](time_value t) { return uint64_t(t) ^ (uint64_t(1) << 63); };
    uint64_t earliest = UINT64_MAX, latest = 0;
    for (event_node* node = chain; node != nullptr; node = node->next) {
        if (node->next_time == TIME_NEVER) continue;
        earliest = std::min(earliest, unsigned_time(node->next_time));
        latest = std::max(latest, unsigned_time(node->next_time));
    }
    const uint64_t never = earliest <= latest ? latest - earliest + 1 : 0;  // the offset of no time
    const int place_bits = std::bit_width(count);
    const bool packed = place_bits < 64 && never < (uint64_t(1) << (64 - place_bits));
    std::size_t i = 0;
    for (event_node* node = chain; node != nullptr; node = node->next, ++i) {
        uint64_t key = unsigned_time(node->next_time);
        if (packed) key = (node->next_time == TIME_NEVER ? never : key - earliest) << place_bits | i;
        sorted[i] = {key, node};
    }
}

// The time tree of the chained nodes, numbered in chain order; then the
// nodes are linked in list order, which equal times keep.
event_node* build_by_time(event_node* chain, std::size_t count, sort_entry* sorted) {
    time_keys(chain, count, sorted);
    std::sort(sorted, sorted + count, [](const sort_entry& a, const sort_entry& b) {
        return a.key != b.key ? a.key < b.key : order_before(a, b);
    });
    event_node* root = build(by_time, sorted, count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + PREFETCH_AHEAD < count) __builtin_prefetch(sorted[i + PREFETCH_AHEAD].node, 1);
        sorted[i].node->next = i + 1 < count ? sorted[i + 1].node : nullptr;
    }
    return root;
}

}  // namespace

void index_add(event_node* node) {
    number(node);
    by_time.root = insert(by_time, by_time.root, node);
    by_name.root = insert(by_name, by_name.root, node);
}

event_node* index_build(event_node* chain, std::size_t count) {
    if (count == 0) return nullptr;
    for (event_node* node = chain; node != nullptr; node = node->next) number(node);
    // Both trees are sorted in one array in turn.
    const owned<sort_entry> sorted{
        static_cast<sort_entry*>(named_alloc("index_build", "sort keys", count * sizeof(sort_entry) + 1))};
    event_node* name_root = build_by_name(chain, count, sorted.get());
    by_time.root = build_by_time(chain, count, sorted.get());
    by_name.root = name_root;
    return sorted.get()[0].node;
}

event_node* index_remove(event_node* node) {
    event_node* previous = nullptr;
    by_time.root = erase(by_time, by_time.root, node, &previous);
    event_node* unused = nullptr;
    by_name.root = erase(by_name, by_name.root, node, &unused);
    return previous;
}

event_node* index_last_not_after(time_value t) {
    event_node* last = nullptr;
    for (event_node* n = by_time.root; n != nullptr;) {
        if (n->next_time <= t) {
            last = n;
            n = n->time_right;
        } else {
            n = n->time_left;
        }
    }
    return last;
}

event_node* index_first_named(const char* name) { return first_named(by_name.root, name_key(name), name); }

event_node* index_next_named(const char* name) {
    const uint64_t key = name_key(name);
    event_node* smallest = nullptr;
    for (event_node* n = by_name.root; n != nullptr;) {
        if (compare_to(key, name, n) < 0) {
            smallest = n;
            n = n->name_left;
        } else {
            n = n->name_right;
        }
    }
    if (smallest == nullptr) return nullptr;
    return first_named(by_name.root, smallest->name_key, event_name_of(smallest->event));
}

void index_each_named_after(const char* name, bool (*take)(event_node* node, void* context), void* context) {
    // The nodes still to visit whose left subtrees have been: an in-order
    // walk from the first name greater than `name`, one step a node.
    std::vector<event_node*> ahead;
    ahead.reserve(64);
    const uint64_t key = name_key(name);
    for (event_node* n = by_name.root; n != nullptr;) {
        if (compare_to(key, name, n) < 0) {
            ahead.push_back(n);
            n = n->name_left;
        } else {
            n = n->name_right;
        }
    }
    auto step = [&ahead]() -> event_node* {
        if (ahead.empty()) return nullptr;
        event_node* n = ahead.back();
        ahead.pop_back();
        for (event_node* left = n->name_right; left != nullptr; left = left->name_left) ahead.push_back(left);
        return n;
    };
    for (event_node* n = step(); n != nullptr;) {
        // Names that differ only in case come together: the first of them in
        // list order stands for them all, as index_next_named gives it.
        event_node* first = n;
        event_node* after = step();
        if (after != nullptr && compare_to(n->name_key, event_name_of(n->event), after) == 0) {
            first = index_first_named(event_name_of(n->event));
            while (after != nullptr && compare_to(n->name_key, event_name_of(n->event), after) == 0)
                after = step();
        }
        if (!take(first, context)) return;
        n = after;
    }
}
