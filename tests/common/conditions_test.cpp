// The error-condition system: receiving and intercepting frames, matching,
// the catch-all, the message ring, cut messages, and what happens across the
// agent's two threads.
#include "common/conditions.h"

#include "common/alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lists live as long as the program in the system; here they are freed when
// the test program ends.
std::vector<owned<condition_list>> lists;

condition_list* new_list(int16_t capacity, int16_t has_handlers) {
    condition_list* list = condition_list_new(capacity, has_handlers);
    lists.emplace_back(list);
    return list;
}

condition_list* catch_all_list() {
    condition_list* list = new_list(0, 0);
    set_catch_all(list, 1, nullptr);
    return list;
}

struct raise_case {
    int16_t code;
    const char* message;
};

void raise_it(void* argument) {
    auto* c = static_cast<raise_case*>(argument);
    return_error(c->code, c->message);
}

void raise_formatted_long(void*) { return_errorf(4, "%s-%0120d", "long", 7); }

TEST(Conditions, ListOfCapacityZeroWithCatchAllReceivesEveryCode) {
    condition_list* list = catch_all_list();
    for (int16_t code : {int16_t(0), int16_t(1), int16_t(258), int16_t(-32767)}) {
        raise_case c{code, "any"};
        const char* message = nullptr;
        EXPECT_EQ(trap_error(raise_it, &c, list, &message), -1);
        EXPECT_EQ(list->caught, code);
        EXPECT_STREQ(message, "any");
    }
}

TEST(Conditions, MatchingEntryGivesItsPlaceAndNormalReturnGivesZero) {
    condition_list* list = new_list(3, 0);
    add_condition(list, 5, nullptr);
    add_condition(list, 9, nullptr);
    add_condition(list, 7, nullptr);
    raise_case c{7, "seven"};
    const char* message = nullptr;
    EXPECT_EQ(trap_error(raise_it, &c, list, &message), 3);
    EXPECT_STREQ(message, "seven");
    EXPECT_EQ(trap_error([](void*) {}, nullptr, list, &message), 0);
}

// The inner list lacks the code and has no catch-all: its frame is passed and
// the outer one receives; nothing after the inner trap_error runs.
struct nested_state {
    condition_list* inner;
    bool after_inner = false;
    int16_t inner_result = 99;
};

void inner_then_raise(void* argument) {
    auto* state = static_cast<nested_state*>(argument);
    const char* message = nullptr;
    raise_case c{42, "deep"};
    state->inner_result = trap_error(raise_it, &c, state->inner, &message);
    state->after_inner = true;
}

TEST(Conditions, UnmatchedInnerFrameIsPassedToTheOuterOne) {
    nested_state state{new_list(1, 0)};
    add_condition(state.inner, 41, nullptr);
    condition_list* outer = catch_all_list();
    const char* message = nullptr;
    EXPECT_EQ(trap_error(inner_then_raise, &state, outer, &message), -1);
    EXPECT_EQ(outer->caught, 42);
    EXPECT_STREQ(message, "deep");
    EXPECT_FALSE(state.after_inner);
    EXPECT_EQ(state.inner_result, 99);
    // Both frames are gone: a trap on an empty stack still works.
    raise_case again{1, "again"};
    EXPECT_EQ(trap_error(raise_it, &again, outer, &message), -1);
}

int16_t handler_a(int16_t, const char*) { return 1; }
int16_t handler_b(int16_t, const char*) { return 1; }

void add_to_full(void* list) { add_condition(static_cast<condition_list*>(list), 3, nullptr); }

TEST(Conditions, AddRemoveAndCatchAllSwitch) {
    condition_list* list = new_list(2, 1);
    add_condition(list, 1, handler_a);
    add_condition(list, 1, handler_b);  // already there: unchanged
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].handler, handler_a);
    add_condition(list, 2, handler_b);

    const char* message = nullptr;
    condition_list* receiver = catch_all_list();
    EXPECT_EQ(trap_error(add_to_full, list, receiver, &message), -1);
    EXPECT_EQ(receiver->caught, COND_LIST_FULL);
    EXPECT_STREQ(message, "Condition list full in add_condition()");
    EXPECT_EQ(list->count, 2);

    remove_condition(list, 1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].code, 2);
    remove_condition(list, 77);
    EXPECT_EQ(list->count, 1);

    set_catch_all(list, 1, handler_a);
    set_catch_all(list, 0, handler_b);
    EXPECT_EQ(list->flags & CATCH_ALL, 0);
    EXPECT_EQ(list->default_handler, handler_a);
}

// Notes: which handlers run, in which order, and when the default line shows.
std::vector<std::string> calls;
int16_t stop_inner(int16_t code, const char* m) {
    calls.push_back("stop:" + std::to_string(code) + ":" + m);
    return 0;
}
int16_t pass_inner(int16_t code, const char* m) {
    calls.push_back("pass:" + std::to_string(code) + ":" + m);
    return 1;
}
int16_t outer_default(int16_t code, const char* m) {
    calls.push_back("outer:" + std::to_string(code) + ":" + m);
    return 1;
}

struct note_case {
    const char* name;
    condition_handler inner_entry;    // handler of code 5 in the inner list, may be null
    condition_handler inner_default;  // the inner catch-all handler, null: no catch-all
    int16_t code;
    std::vector<std::string> expected_calls;
    const char* expected_stderr;
};

struct note_run {
    condition_list* outer;
    condition_list* inner;
    int16_t code;
};

void note_under_inner(void* argument) {
    auto* run = static_cast<note_run*>(argument);
    intercept_error([](void* a) { note_errorf(static_cast<note_run*>(a)->code, "n%d", 1); }, run, run->inner);
}

TEST(Conditions, NotesWalkInterceptingFramesUntilAHandlerReturnsZero) {
    const note_case cases[] = {
        {"entry handler stops", stop_inner, nullptr, 5, {"stop:5:n1"}, ""},
        {"entry handler passes on", pass_inner, nullptr, 5, {"pass:5:n1", "outer:5:n1"}, ""},
        {"null entry falls to catch-all", nullptr, stop_inner, 5, {"stop:5:n1"}, ""},
        {"unlisted code, no inner catch-all", stop_inner, nullptr, 6, {"outer:6:n1"}, ""},
    };
    for (const note_case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        condition_list* outer = new_list(0, 1);
        set_catch_all(outer, 1, outer_default);
        condition_list* inner = new_list(1, 1);
        add_condition(inner, 5, c.inner_entry);
        if (c.inner_default) set_catch_all(inner, 1, c.inner_default);
        note_run run{outer, inner, c.code};
        testing::internal::CaptureStderr();
        intercept_error(note_under_inner, &run, outer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected_stderr);
        EXPECT_EQ(calls, c.expected_calls);
    }
}

TEST(Conditions, NoteThatNoHandlerTakesWritesTheDefaultLine) {
    testing::internal::CaptureStderr();
    note_error(12, "plain");
    condition_list* no_handlers = new_list(1, 1);
    add_condition(no_handlers, 3, pass_inner);
    intercept_error([](void*) { note_errorf(-32766, "%s", "unlisted"); }, nullptr, no_handlers);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "note_error: condition=12; plain\nnote_error: condition=-32766; unlisted\n");
}

TEST(Conditions, FormattedMessagesLongerThan99CharactersAreCut) {
    const char* message = nullptr;
    condition_list* list = catch_all_list();
    ASSERT_EQ(trap_error(raise_formatted_long, nullptr, list, &message), -1);
    std::string expected = "long-" + std::string(120 - 1, '0') + "7";
    EXPECT_EQ(std::string(message), expected.substr(0, 99));

    condition_list* recorder = new_list(0, 1);
    set_catch_all(recorder, 1, stop_inner);
    calls.clear();
    intercept_error([](void*) { note_errorf(1, "%0150d", 0); }, nullptr, recorder);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "stop:1:" + std::string(99, '0'));
}

// The ring keeps a delivered message alive through nineteen further raises,
// and a message raised again is the same pointer, not a new copy.
TEST(Conditions, MessageRingKeepsAndReusesRaisedMessages) {
    condition_list* list = catch_all_list();
    const char* first = nullptr;
    raise_case c{1, "keep me"};
    ASSERT_EQ(trap_error(raise_it, &c, list, &first), -1);
    EXPECT_NE(first, c.message);  // a copy
    raise_case again{2, first};
    const char* second = nullptr;
    ASSERT_EQ(trap_error(raise_it, &again, list, &second), -1);
    EXPECT_EQ(second, first);
    for (int i = 0; i < 19; ++i) {
        raise_case other{3, "other"};
        const char* ignored;
        trap_error(raise_it, &other, list, &ignored);
    }
    EXPECT_STREQ(first, "keep me");
}

void raise_with_interceptor(void*) {
    condition_list* list = new_list(0, 1);
    set_catch_all(list, 1, pass_inner);
    intercept_error([](void*) { return_error(7, "boom"); }, nullptr, list);
}

TEST(ConditionsDeathTest, RaiseThatNoFrameReceivesEndsTheProgram) {
    const char* lines =
        "^note_error: condition=-32766; return_error\\(\\) can not find a handler\\.\n"
        "note_error: condition=7; boom\n$";
    // Intercepting frames on the way are popped, so their handlers see nothing.
    EXPECT_EXIT(raise_with_interceptor(nullptr), testing::ExitedWithCode(1), lines);
    // Receiving frames whose lists do not apply are passed.
    condition_list* other = new_list(1, 0);
    add_condition(other, 8, nullptr);
    EXPECT_EXIT(
        {
            const char* m;
            trap_error(raise_with_interceptor, nullptr, other, &m);
        },
        testing::ExitedWithCode(1), lines);
}

// A raise on a second thread is never delivered to the main thread's frame:
// that thread has no receiver, so the program ends.
void raise_on_other_thread(void*) {
    std::thread([] { return_errorf(1, "from thread %d", 2); }).join();
}

TEST(ConditionsDeathTest, RaiseOnAnotherThreadIsNotReceivedByThisThreadsFrame) {
    EXPECT_EXIT(
        {
            condition_list* list = catch_all_list();
            const char* m;
            trap_error(raise_on_other_thread, nullptr, list, &m);
            std::_Exit(3);  // delivered: wrong
        },
        testing::ExitedWithCode(1), "can not find a handler\\.\nnote_error: condition=1; from thread 2\n");
}

// The agent's shape: the main thread raises and receives inside request
// handlers while the scheduler thread notes into the main thread's
// intercepting frame. Neither sees the other's text.
std::atomic<int> scheduler_notes{0};
std::atomic<int> foreign_notes{0};
int16_t count_note(int16_t code, const char* message) {
    std::string expected = "scheduler note " + std::to_string(code);
    if (expected == message)
        ++scheduler_notes;
    else
        ++foreign_notes;
    return 0;
}

void main_thread_work(void* argument) {
    auto* mismatches = static_cast<int*>(argument);
    std::thread scheduler([] {
        for (int i = 0; i < 2000; ++i) note_errorf(int16_t(i % 100), "scheduler note %d", i % 100);
    });
    condition_list* list = catch_all_list();
    for (int i = 0; i < 2000; ++i) {
        const char* message = nullptr;
        auto raise = [](void* n) { return_errorf(9, "request %d", *static_cast<int*>(n)); };
        int16_t result = trap_error(raise, &i, list, &message);
        if (result != -1 || message != "request " + std::to_string(i)) ++*mismatches;
    }
    scheduler.join();
}

TEST(Conditions, TwoThreadsNotingAndRaisingAtOnceKeepTheirOwnTexts) {
    condition_list* main_list = new_list(0, 1);
    set_catch_all(main_list, 1, count_note);
    int mismatches = 0;
    intercept_error(main_thread_work, &mismatches, main_list);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(scheduler_notes, 2000);
    EXPECT_EQ(foreign_notes, 0);
}

}  // namespace
