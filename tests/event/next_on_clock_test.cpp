// The next occurrence on the local wall clock: a year of occurrences in zones
// with whole-hour, half-hour and no changes of clock, against a walk of every
// real minute that applies the rules for skipped and repeated minutes, and
// against systemd's calendar events away from the changes.
#include "event/next_on_clock.h"
#include "common/alloc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "event/next_occurrence.h"

#include "support/tz_pin.h"

namespace {

namespace ch = std::chrono;

using event_ptr = owned<event>;

struct pattern {
    const char* name;
    const char* calendar;  // the same as a systemd calendar event
    uint32_t days = 0;     // bit d-1 = day d of the month; 0 = every day
    uint32_t hours = 0;
    uint64_t minutes = 0;
};

const pattern PATTERNS[] = {
    {"every minute", "*-*-* *:*:00"},
    {"02:30 daily", "*-*-* 02:30:00", 0, 1u << 2, uint64_t(1) << 30},
    {"01:30 daily", "*-*-* 01:30:00", 0, 1u << 1, uint64_t(1) << 30},
    {"00:00 on the 1st", "*-*-01 00:00:00", 1u, 1u, 1u},
    {"every 15 minutes", "*-*-* *:00/15:00", 0, 0, 1u | 1u << 15 | 1u << 30 | uint64_t(1) << 45},
};

event_ptr make_event(const pattern& p) {
    event_reset();
    event_name("t");
    event_set_days(DAY_OF_MONTH, p.days);
    event_set_hours(p.hours);
    event_set_minutes(uint32_t(p.minutes), uint32_t(p.minutes >> 32));
    return event_make();
}

bool in(uint64_t set, int value) { return set == 0 || (set >> value & 1) != 0; }

// Whether the wall-clock minute (seconds as if UTC) matches the pattern.
bool matches(const pattern& p, int64_t wall) {
    const ch::sys_seconds s{ch::seconds{wall}};
    const ch::sys_days day = ch::floor<ch::days>(s);
    const ch::hh_mm_ss time{s - day};
    const unsigned mday = unsigned(ch::year_month_day{day}.day());
    return in(p.days, int(mday) - 1) && in(p.hours, int(time.hours().count())) &&
           in(p.minutes, int(time.minutes().count()));
}

int64_t wall_of(time_value t) {
    const std::time_t moment = t;
    std::tm fields;
    localtime_r(&moment, &fields);
    return t + fields.tm_gmtoff;
}

time_value utc(int year, unsigned month, unsigned day) {
    return ch::sys_seconds{ch::sys_days{ch::year{year} / month / day}}.time_since_epoch().count();
}

// The runs the rules give, found by walking every real minute of [from, to):
// a minute runs when its wall time matches, unless the event is for given
// hours and the wall clock showed that time before (a repeat); a minute
// after a jump forward also runs when a skipped wall minute matched.
std::vector<time_value> walk_real_minutes(const pattern& p, time_value from, time_value to) {
    std::vector<time_value> runs;
    const bool every_hour = p.hours == 0;
    int64_t previous = wall_of(from - 60);
    int64_t highest = previous;
    for (time_value m = from; m < to; m += 60) {
        const int64_t wall = wall_of(m);
        bool due = matches(p, wall) && (every_hour || wall > highest);
        for (int64_t skipped = previous + 60; skipped < wall && !due; skipped += 60)
            due = matches(p, skipped);
        if (due) runs.push_back(m);
        previous = wall;
        highest = std::max(highest, wall);
    }
    return runs;
}

std::vector<time_value> follow(const event* ev, time_value from, time_value to) {
    std::vector<time_value> runs;
    for (time_value t = next_occurrence_on(ev, from - 60, CLOCK_LOCAL); t < to;
         t = next_occurrence_on(ev, t, CLOCK_LOCAL))
        runs.push_back(t);
    return runs;
}

// Lists of a year's minutes are long: the first difference says more.
void expect_same_runs(const std::vector<time_value>& got, const std::vector<time_value>& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return;
    auto text = [](const std::vector<time_value>& runs, std::size_t k) {
        return k < runs.size() ? "@" + std::to_string(runs[k]) : std::string("nothing");
    };
    ADD_FAILURE() << "run " << i << " of " << want.size() << ": got " << text(got, i) << ", want "
                  << text(want, i);
}

// Changes of clock in [from, to): the first second of each new offset.
std::vector<time_value> changes(time_value from, time_value to) {
    std::vector<time_value> found;
    for (time_value t = from; t < to; t += 60)
        if (wall_of(t) - t != wall_of(t - 60) - (t - 60)) found.push_back(t);
    return found;
}

struct zone_case {
    const char* tz;
    int change_count;  // in 2026
};

// Whole-hour changes at different wall times (New York at 02:00 both ways,
// Berlin at 02:00 and 03:00), Lord Howe's half hour, a POSIX rule string,
// and Kathmandu's offset of 5:45 without changes.
const zone_case ZONES[] = {
    {"America/New_York", 2},       {"Europe/Berlin", 2},  {"Australia/Lord_Howe", 2},
    {"EST5EDT,M3.2.0,M11.1.0", 2}, {"Asia/Kathmandu", 0},
};

TEST(NextOnClock, AYearOfOccurrencesFollowsTheRulesForChanges) {
    const time_value from = utc(2026, 1, 1), to = utc(2027, 1, 1);
    for (const zone_case& z : ZONES) {
        tz_pin zone(z.tz);
        SCOPED_TRACE(z.tz);
        EXPECT_EQ(int(changes(from, to).size()), z.change_count);
        for (const pattern& p : PATTERNS) {
            SCOPED_TRACE(p.name);
            event_ptr ev = make_event(p);
            const std::vector<time_value> runs = walk_real_minutes(p, from, to);
            expect_same_runs(follow(ev.get(), from, to), runs);
            // Backwards: each run is the latest one due at its own moment, and
            // the run before it the latest one due a second earlier.
            std::vector<time_value> at_runs, before_runs;
            for (std::size_t i = 1; i < runs.size(); ++i) {
                at_runs.push_back(previous_occurrence_on(ev.get(), runs[i], CLOCK_LOCAL));
                before_runs.push_back(previous_occurrence_on(ev.get(), runs[i] - 1, CLOCK_LOCAL));
            }
            expect_same_runs(at_runs,
                             std::vector<time_value>(runs.begin() + (runs.empty() ? 0 : 1), runs.end()));
            expect_same_runs(before_runs,
                             std::vector<time_value>(runs.begin(), runs.end() - (runs.empty() ? 0 : 1)));
        }
    }
}

// The cases the rules are about, by name, in New York's 2026 changes
// (8 March 02:00 EST -> 03:00 EDT, 1 November 02:00 EDT -> 01:00 EST).
TEST(NextOnClock, NewYorkChangesByExample) {
    tz_pin zone("America/New_York");
    const int EST = 5 * 3600, EDT = 4 * 3600;
    auto at = [](int month, int day, int hour, int minute, int west) {
        return utc(2026, unsigned(month), unsigned(day)) + hour * 3600 + minute * 60 + west;
    };
    struct example {
        const char* what;
        int pattern;
        time_value now, expected;
    } examples[] = {
        {"02:30 is skipped: it runs at 03:00 EDT", 1, at(3, 8, 1, 0, EST), at(3, 8, 3, 0, EDT)},
        {"and once only: next day at 02:30", 1, at(3, 8, 3, 0, EDT), at(3, 9, 2, 30, EDT)},
        {"01:30 repeated: its first pass", 2, at(11, 1, 0, 0, EDT), at(11, 1, 1, 30, EDT)},
        {"and not the second", 2, at(11, 1, 1, 30, EDT), at(11, 2, 1, 30, EST)},
        {"every minute: 01:59 EST to 03:00 EDT", 0, at(3, 8, 1, 59, EST), at(3, 8, 3, 0, EDT)},
        {"every minute: 01:59 EDT to 01:00 EST", 0, at(11, 1, 1, 59, EDT), at(11, 1, 1, 0, EST)},
        {"every minute through the second pass", 0, at(11, 1, 1, 30, EST), at(11, 1, 1, 31, EST)},
        {"every 15 minutes: 01:45 EDT to 01:00 EST", 4, at(11, 1, 1, 45, EDT), at(11, 1, 1, 0, EST)},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.what);
        event_ptr ev = make_event(PATTERNS[e.pattern]);
        EXPECT_EQ(next_occurrence_on(ev.get(), e.now, CLOCK_LOCAL), e.expected);
    }
    // Backwards, from inside the skipped and the repeated hour's later pass.
    const example latest[] = {
        {"02:30 was due at the jump", 1, at(3, 8, 3, 10, EDT), at(3, 8, 3, 0, EDT)},
        {"01:30 at its first pass, which lies after 01:10 on the clock", 2, at(11, 1, 1, 10, EST),
         at(11, 1, 1, 30, EDT)},
        {"every 15 minutes on the later pass", 4, at(11, 1, 1, 10, EST), at(11, 1, 1, 0, EST)},
        {"every 15 minutes: the first pass's last before the change", 4, at(11, 1, 1, 59, EDT) + 59,
         at(11, 1, 1, 45, EDT)},
    };
    for (const example& e : latest) {
        SCOPED_TRACE(e.what);
        event_ptr ev = make_event(PATTERNS[e.pattern]);
        EXPECT_EQ(previous_occurrence_on(ev.get(), e.now, CLOCK_LOCAL), e.expected);
    }
}

// Standard time is the plain search itself, daylight saving or not.
TEST(NextOnClock, StandardClockIsThePlainSearch) {
    tz_pin zone("America/New_York");
    event_ptr ev = make_event(PATTERNS[1]);
    for (time_value t = utc(2026, 3, 1); t < utc(2026, 12, 1); t += 86400 * 7 + 3600) {
        EXPECT_EQ(next_occurrence_on(ev.get(), t, CLOCK_STANDARD), next_occurrence(ev.get(), t));
        EXPECT_EQ(previous_occurrence_on(ev.get(), t, CLOCK_STANDARD), previous_occurrence(ev.get(), t));
    }
}

// With a spread both directions meet the same moved occurrences: from any
// moment, the one after the latest occurrence at or before it is the next
// one, and the latest at or before the moment before the next is that
// latest one; each stays on its own side of the moment. On both clocks,
// across New York's changes, an occurrence moved up to the next one's
// minute (every 15 minutes) and one moved by the whole offset (daily).
TEST(NextOnClock, ASpreadMovesTheOccurrencesAlikeBothWays) {
    tz_pin zone("America/New_York");
    for (const pattern* p : {&PATTERNS[1], &PATTERNS[4]}) {
        event_reset();
        event_name("spread");
        event_set_days(DAY_OF_MONTH, p->days);
        event_set_hours(p->hours);
        event_set_minutes(uint32_t(p->minutes), uint32_t(p->minutes >> 32));
        event_flow_row(EXTRA_SPREAD, "30");
        const event_ptr ev = event_make();
        ASSERT_GT(event_spread_offset(ev.get()), 0);
        for (time_clock clock : {CLOCK_LOCAL, CLOCK_STANDARD})
            for (time_value from : {utc(2026, 3, 7), utc(2026, 10, 31)})
                for (time_value now = from; now < from + 3 * 86400; now += 7 * 60 + 13) {
                    SCOPED_TRACE(std::string(p->name) + (clock == CLOCK_LOCAL ? " local " : " standard ") +
                                 std::to_string(now));
                    const time_value before = previous_occurrence_on(ev.get(), now, clock);
                    const time_value after = next_occurrence_on(ev.get(), now, clock);
                    ASSERT_LE(before, now);
                    ASSERT_GT(after, now);
                    EXPECT_EQ(next_occurrence_on(ev.get(), before, clock), after);
                    EXPECT_EQ(previous_occurrence_on(ev.get(), after - 1, clock), before);
                }
    }
}

// The "(in UTC)" times of systemd-analyze for `count` elapses after `base`;
// empty when the program is missing or cannot answer.
std::vector<time_value> systemd_elapses(const char* tz, const char* calendar, time_value base, int count) {
    const std::string command = "TZ='" + std::string(tz) +
                                "' systemd-analyze calendar --iterations=" + std::to_string(count) +
                                " --base-time=@" + std::to_string(base) + " '" + calendar + "' 2>/dev/null";
    std::vector<time_value> found;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return found;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int year, month, day, hour, minute, second;
        char weekday[4];
        if (std::sscanf(line, " (in UTC): %3s %d-%d-%d %d:%d:%d UTC", weekday, &year, &month, &day, &hour,
                        &minute, &second) == 7)
            found.push_back(utc(year, unsigned(month), unsigned(day)) + hour * 3600 + minute * 60 + second);
    }
    pclose(pipe);
    return found;
}

bool near_a_change(time_value t, const std::vector<time_value>& changes) {
    for (time_value c : changes)
        if (t > c - 2 * 3600 && t < c + 2 * 3600) return true;
    return false;
}

// Away from the hours around each change both give the same moments: over
// the year for the daily and monthly patterns, over the two days around each
// change for the frequent ones.
TEST(NextOnClock, AgreesWithSystemdAwayFromTheChanges) {
    if (systemd_elapses("EST5", "*-*-* 00:00:00", 0, 1).empty())
        GTEST_SKIP() << "systemd-analyze calendar --base-time is not available";
    const time_value from = utc(2026, 1, 1), to = utc(2027, 1, 1);
    for (const zone_case& z : ZONES) {
        tz_pin zone(z.tz);
        SCOPED_TRACE(z.tz);
        const std::vector<time_value> changed = changes(from, to);
        for (const pattern& p : PATTERNS) {
            SCOPED_TRACE(p.name);
            event_ptr ev = make_event(p);
            std::vector<std::pair<time_value, time_value>> windows;
            if (p.days != 0 || p.hours != 0)
                windows.push_back({from, to});
            else
                for (time_value c : changed) windows.push_back({c - 86400, c + 86400});
            for (const auto& [start, end] : windows) {
                const std::vector<time_value> all = follow(ev.get(), start, end);
                std::vector<time_value> ours, theirs;
                for (time_value t : all)
                    if (!near_a_change(t, changed)) ours.push_back(t);
                for (time_value t : systemd_elapses(z.tz, p.calendar, start - 1, int(all.size()) + 10))
                    if (t < end && !near_a_change(t, changed)) theirs.push_back(t);
                expect_same_runs(ours, theirs);
            }
        }
    }
}

}  // namespace
