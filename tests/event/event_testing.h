// Shared by the event tests: records that free themselves, the "tick" event
// used throughout, comparison of two records, and running code under a
// receiving frame to see the condition it raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/alloc.h"
#include "common/conditions.h"
#include "event/event.h"

using event_ptr = owned<event>;

// tick: 1990-1991, January and July, Monday and Friday, 02:30, no priority, x.exe.
inline event_ptr make_tick() {
    event_reset();
    event_name("tick");
    event_year(1990, 1991);
    event_month(0);
    event_month(6);
    event_wday(0);
    event_wday(4);
    event_hour(2);
    event_minute(30);
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    event_action_type(ACTION_RUN);
    event_action("x.exe");
    return event_make();
}

inline void expect_same_event(const event* a, const event* b) {
    EXPECT_STREQ(event_name_of(a), event_name_of(b));
    ASSERT_EQ(a->year_count, b->year_count);
    const year_range* a_years = event_years_of(a);
    const year_range* b_years = event_years_of(b);
    for (int i = 0; i < a->year_count; ++i) {
        EXPECT_EQ(a_years[i].first, b_years[i].first) << "range " << i;
        EXPECT_EQ(a_years[i].last, b_years[i].last) << "range " << i;
    }
    EXPECT_EQ(a->months, b->months);
    EXPECT_EQ(a->day_kind, b->day_kind);
    EXPECT_EQ(a->days, b->days);
    EXPECT_EQ(a->days_from_end, b->days_from_end);
    for (int w = 0; w < 7; ++w) EXPECT_EQ(a->nth_weekdays[w], b->nth_weekdays[w]) << "weekday " << w;
    EXPECT_EQ(a->hours, b->hours);
    EXPECT_EQ(a->minutes[0], b->minutes[0]);
    EXPECT_EQ(a->minutes[1], b->minutes[1]);
    EXPECT_EQ(a->priority_class, b->priority_class);
    EXPECT_EQ(a->priority_value, b->priority_value);
    EXPECT_EQ(a->action_type, b->action_type);
    EXPECT_STREQ(event_action_of(a), event_action_of(b));
    EXPECT_EQ(a->deadline, b->deadline);
    EXPECT_EQ(a->timeout, b->timeout);
}

// What a body raised: the code (0 when it returned) and the message.
struct raised {
    int16_t code;
    std::string message;
};

inline raised raised_by(const std::function<void()>& body) {
    static condition_list* list = [] {
        condition_list* l = condition_list_new(1, 0);
        set_catch_all(l, 1, nullptr);
        return l;
    }();
    const char* message = nullptr;
    auto run = [](void* argument) { (*static_cast<const std::function<void()>*>(argument))(); };
    int16_t result = trap_error(run, const_cast<std::function<void()>*>(&body), list, &message);
    if (result == 0) return {0, ""};
    return {list->caught, message != nullptr ? message : ""};
}
