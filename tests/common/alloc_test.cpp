// Named allocation (a failure raises condition 2 naming caller, size and
// purpose; a failed resize keeps the old block) and the ASCII
// case-insensitive comparisons.
#include "common/alloc.h"
#include "common/nocase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/conditions.h"

namespace {

// More than any heap gives, small enough not to trip size checks.
constexpr std::size_t TOO_BIG = std::size_t(1) << 60;

struct alloc_call {
    void* block;
    std::size_t size;
    bool resize;
};

void run_alloc(void* argument) {
    auto* call = static_cast<alloc_call*>(argument);
    if (call->resize)
        call->block = named_realloc("event_year", "year table", call->block, call->size);
    else
        call->block = named_alloc("rq_add", "new event", call->size);
}

int16_t trapped(alloc_call& call, const char** message) {
    static condition_list* list = [] {
        condition_list* made = condition_list_new(0, 0);
        set_catch_all(made, 1, nullptr);
        return made;
    }();
    int16_t result = trap_error(run_alloc, &call, list, message);
    if (result == -1) {
        EXPECT_EQ(list->caught, COND_NO_MEMORY);
    }
    return result;
}

TEST(NamedAlloc, FailuresRaiseConditionTwoWithTheCallersTexts) {
    const std::string size = std::to_string(TOO_BIG);
    struct {
        bool resize;
        const char* expected;
    } cases[] = {
        {false, "rq_add: Error allocating %s bytes for new event"},
        {true, "event_year: Error re-allocating %s bytes for year table"},  // null block too
    };
    for (const auto& c : cases) {
        alloc_call call{nullptr, TOO_BIG, c.resize};
        const char* message = nullptr;
        ASSERT_EQ(trapped(call, &message), -1);
        char expected[200];
        std::snprintf(expected, sizeof expected, c.expected, size.c_str());
        EXPECT_STREQ(message, expected);
    }
}

TEST(NamedAlloc, ResizeKeepsContentsAndAFailedResizeKeepsTheOldBlock) {
    alloc_call call{nullptr, 4, true};
    const char* message = nullptr;
    ASSERT_EQ(trapped(call, &message), 0);
    std::memcpy(call.block, "abc", 4);
    call.size = 4000;
    ASSERT_EQ(trapped(call, &message), 0);
    EXPECT_STREQ(static_cast<char*>(call.block), "abc");

    void* kept = call.block;
    call.size = TOO_BIG;
    ASSERT_EQ(trapped(call, &message), -1);
    EXPECT_EQ(call.block, kept);  // not overwritten: the raise left before the store
    EXPECT_STREQ(static_cast<char*>(kept), "abc");
    std::free(kept);
}

TEST(CompareNocase, FoldsAsciiLettersOnlyAndGivesExactSigns) {
    struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Backup", "BACKUP", 0}, {"a_b", "aZb", -1},  // '_' sorts before the folded 'z'
        {"abc", "ab", 1},        {"", "", 0},
        {"", "a", -1},           {"[", "A", -1},        // the six characters between 'Z' and 'a' come first
        {"`x", "Zx", -1},        {"apple", "Zoo", -1},  // folded: 'a' < 'z', not 'a' > 'Z'
        {"\xc9", "\xe9", -1},                           // no folding outside ASCII
        {"b", "a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_nocase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_nocase(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(CompareNocase, BoundedCompareStopsAfterNAndComparesEndsUnfolded) {
    struct {
        const char* a;
        const char* b;
        std::size_t n;
        int expected;
    } cases[] = {
        {"/db=C:\\X", "/DB=", 4, 0},   {"/D", "/DB=", 4, -1},  // the shorter string ends first
        {"/Log=x.log", "/LOG=", 5, 0}, {"/LOGX", "/LOG=", 5, 1}, {"anything", "else", 0, 0},
        {"abcX", "ABCY", 3, 0},        {"ab", "ab", 10, 0},      {"a", "A", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_nocase_n(c.a, c.b, c.n), c.expected) << c.a << " vs " << c.b << " n=" << c.n;
}

}  // namespace
