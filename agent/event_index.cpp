// The search trees beside the event list: randomized balanced trees (treaps)
// whose links live in the nodes, one ordered like the list, one by name.
// Nothing here allocates, so keeping them up to date cannot fail.
#include "agent/event_index.h"

#include "common/alloc.h"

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
    return compare_nocase(name, node->event->name);
}

bool name_before(const event_node* a, const event_node* b) {
    const int c = compare_to(a->name_key, a->event->name, b);
    return c != 0 ? c < 0 : a->order < b->order;
}

tree by_time = {nullptr, &event_node::time_left, &event_node::time_right, list_before};
tree by_name = {nullptr, &event_node::name_left, &event_node::name_right, name_before};

uint64_t insertions = 0;
uint32_t weight_state = 0x9e3779b9u;

// xorshift32: tree weights need only be unrelated to the keys.
uint32_t next_weight() {
    weight_state ^= weight_state << 13;
    weight_state ^= weight_state >> 17;
    weight_state ^= weight_state << 5;
    return weight_state;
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
    if (low->weight > high->weight) {
        low->*k.right = merge(k, low->*k.right, high);
        return low;
    }
    high->*k.left = merge(k, low, high->*k.left);
    return high;
}

event_node* insert(const tree& k, event_node* t, event_node* node) {
    if (t == nullptr || node->weight > t->weight) {
        split(k, t, node, &(node->*k.left), &(node->*k.right));
        return node;
    }
    if (k.before(node, t))
        t->*k.left = insert(k, t->*k.left, node);
    else
        t->*k.right = insert(k, t->*k.right, node);
    return t;
}

event_node* erase(const tree& k, event_node* t, event_node* node) {
    if (t == nullptr) return nullptr;
    if (t == node) return merge(k, node->*k.left, node->*k.right);
    if (k.before(node, t))
        t->*k.left = erase(k, t->*k.left, node);
    else
        t->*k.right = erase(k, t->*k.right, node);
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

}  // namespace

void index_add(event_node* node) {
    node->order = ++insertions;
    node->weight = next_weight();
    node->name_key = name_key(node->event->name);
    by_time.root = insert(by_time, by_time.root, node);
    by_name.root = insert(by_name, by_name.root, node);
}

void index_remove(event_node* node) {
    by_time.root = erase(by_time, by_time.root, node);
    by_name.root = erase(by_name, by_name.root, node);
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

event_node* index_first_named(const char* name) {
    return first_named(by_name.root, name_key(name), name);
}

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
    return first_named(by_name.root, smallest->name_key, smallest->event->name);
}
