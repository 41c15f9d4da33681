// The event list's searches against the plain walks that define them: after
// every insert, move and unlink of a long random run, the list order, the links,
// the count of nodes with rows of their own world,
// find by name (first in list order among names equal in any case) and
// get-next (the first of the smallest greater names), and the walk of names
// from one on, must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "agent/event_index.h"
#include "agent/event_list.h"
#include "common/nocase.h"
#include "event/event.h"
#include "support/event_list_testing.h"
#include "support/tz_pin.h"

namespace {

// Few names, in several cases, so that equal names and near misses abound;
// some share their first eight bytes or end there, and "[" and "_" lie
// between the upper and the lower case letters.
const char* const NAMES[] = {"a",
                             "A",
                             "b",
                             "B",
                             "ab",
                             "AB",
                             "aB",
                             "abc",
                             "b_",
                             "B[",
                             "",
                             "zz",
                             "ZZ",
                             "Backup of",
                             "BACKUP OF ",
                             "backup o",
                             "Backup oz",
                             "backup of home",
                             "BACKUP OF HOME"};

// A pattern from a few, so that many nodes share a time; some never occur.
owned<event> random_event(std::mt19937& random) {
    event_reset();
    event_name(NAMES[random() % std::size(NAMES)]);
    event_action("true");
    if (random() % 5 == 0) event_directory("/tmp");  // a row of its own world
    switch (random() % 4) {
        case 0: break;  // every minute
        case 1:
            event_hour(int(random() % 3));
            event_minute(0);
            break;
        case 2: event_year(1990, 1991); break;  // never again
        default:
            event_mday(int(random() % 2) + 1);
            event_hour(12);
            event_minute(30);
            break;
    }
    return event_make();
}

std::vector<event_node*> list_nodes() {
    std::vector<event_node*> nodes;
    for (event_node* n = event_list; n != nullptr; n = n->next) nodes.push_back(n);
    return nodes;
}

// The definitions: a walk of the whole list from the head.
event_node* walked_find(const char* name) {
    for (event_node* n = event_list; n != nullptr; n = n->next)
        if (compare_nocase(event_name_of(n->event), name) == 0) return n;
    return nullptr;
}

event_node* walked_next(const char* name) {
    event_node* best = nullptr;
    for (event_node* n = event_list; n != nullptr; n = n->next)
        if (compare_nocase(name, event_name_of(n->event)) < 0 &&
            (best == nullptr || compare_nocase(event_name_of(n->event), event_name_of(best->event)) < 0))
            best = n;
    return best;
}

// The nodes a walk of the name tree hands on, at most `most`.
struct taken_nodes {
    std::vector<event_node*> nodes;
    std::size_t most;
};

bool take_node(event_node* node, void* context) {
    auto* taken = static_cast<taken_nodes*>(context);
    taken->nodes.push_back(node);
    return taken->nodes.size() < taken->most;
}

// What a walk of the name tree from `name` must give: get-next after get-next
// (checked against its walk above).
std::vector<event_node*> chained_next(const char* name, std::size_t most) {
    std::vector<event_node*> nodes;
    for (event_node* n = event_find_next(name); n != nullptr && nodes.size() < most;
         n = event_find_next(event_name_of(n->event)))
        nodes.push_back(n);
    return nodes;
}

// The list, its links and the searches against the walks.
void expect_agreement(const std::vector<event_node*>& expected, int step) {
    ASSERT_EQ(list_nodes(), expected) << "step " << step;
    const auto with_extras = std::count_if(expected.begin(), expected.end(),
                                           [](const event_node* n) { return n->event->has_extras; });
    ASSERT_EQ(event_list_with_extras(), std::size_t(with_extras)) << "step " << step;
    for (const char* name : NAMES) {
        ASSERT_EQ(event_find(name), walked_find(name)) << "find \"" << name << "\" at step " << step;
        ASSERT_EQ(event_find_next(name), walked_next(name)) << "next \"" << name << "\" at step " << step;
    }
    // From the start, from before equal names, and stopped early.
    for (const char* name : {"", "ab", "Backup of"})
        for (std::size_t most : {std::size_t(2), std::size_t(1000)}) {
            taken_nodes taken{{}, most};
            index_each_named_after(name, take_node, &taken);
            ASSERT_EQ(taken.nodes, chained_next(name, most))
                << "walk from \"" << name << "\" at step " << step;
        }
}

event_node* random_node(std::mt19937& random) { return event_node_new("test", random_event(random)); }

// Inserts, moves and unlinks at random, checking after every step; the
// list starts as `expected`.
void random_run(std::mt19937& random, std::vector<event_node*>& expected, int steps) {
    for (int step = 0; step < steps; ++step) {
        if (!expected.empty() && random() % 3 == 0) {
            const std::size_t i = random() % expected.size();
            event_node* n = expected[i];
            event_unlink(n);
            expected.erase(expected.begin() + long(i));
            event_node_free(n);
        } else {
            // A new node, or one moved as the scheduler and modify move them.
            event_node* n = nullptr;
            if (!expected.empty() && random() % 2 == 0) {
                const std::size_t i = random() % expected.size();
                n = expected[i];
                event_unlink(n);
                expected.erase(expected.begin() + long(i));
            } else {
                n = random_node(random);
            }
            event_insert(n);
            std::size_t place = 0;
            while (place < expected.size() && expected[place]->next_time <= n->next_time) ++place;
            expected.insert(expected.begin() + long(place), n);
        }
        expect_agreement(expected, step);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(EventIndex, AgreesWithWalkingTheList) {
    tz_pin zone("UTC0");
    std::mt19937 random(17);
    std::vector<event_node*> expected;  // the list as insertion by walking builds it
    random_run(random, expected, 3000);
    clear_event_list();
    EXPECT_EQ(event_find("a"), nullptr);
    EXPECT_EQ(event_find_next(""), nullptr);
}

// Start-up enters the whole file at once: the same list as one insertion
// after another (equal times in file order), and trees that later inserts,
// moves and unlinks keep working on.
TEST(EventIndex, EnteringAllAtOnceAgreesWithWalkingTheList) {
    tz_pin zone("UTC0");
    std::mt19937 random(23);
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(700)}) {
        std::vector<event_node*> file;
        for (std::size_t i = 0; i < count; ++i) file.push_back(random_node(random));
        for (std::size_t i = 0; i < count; ++i) file[i]->next = i + 1 < count ? file[i + 1] : nullptr;
        event_insert_all(count > 0 ? file[0] : nullptr, count);
        std::vector<event_node*> expected = file;
        std::stable_sort(expected.begin(), expected.end(), [](const event_node* a, const event_node* b) {
            return a->next_time < b->next_time;
        });
        expect_agreement(expected, -1);
        random_run(random, expected, 1000);
        clear_event_list();
    }
}

}  // namespace
