// Events and database texts for the benchmarks: the typical event, the load
// of many events, and the database text the agent would write for them.
#include "bench/bench_data.h"

#include <cstdio>
#include <cstdlib>

#include "database/database.h"

namespace {

// A fixed scramble of the index, so that name order and time order differ.
unsigned scramble(unsigned x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

void typical_pattern(unsigned r) {
    switch (r % 5) {
        case 0:  // daily
            event_hour(int(r / 5 % 24));
            event_minute(int(r / 120 % 60));
            break;
        case 1:  // working days
            for (int d = 0; d < 5; ++d) event_wday(d);
            event_hour(int(r / 5 % 24));
            event_minute(int(r / 120 % 60));
            break;
        case 2:  // monthly
            event_mday(int(r / 5 % 28) + 1);
            event_hour(int(r / 140 % 24));
            event_minute(0);
            break;
        case 3:  // every quarter of an hour
            for (int m = 0; m < 60; m += 15) event_minute(m);
            break;
        default:  // quarterly reports
            for (int m = 0; m < 12; m += 3) event_month(m);
            event_mday(1);
            event_mday(15);
            event_hour(8);
            event_minute(int(r / 5 % 60));
            break;
    }
}

}  // namespace

owned<event> bench_typical_event() {
    event_reset();
    event_name("Backup");
    event_action("C:\\UTIL\\BACKUP.EXE /A");
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    for (int d = 0; d < 5; ++d) event_wday(d);
    event_hour(18);
    event_minute(30);
    return event_make();
}

std::string bench_load_name(int index) {
    static const char* const prefixes[] = {"Task", "TASK", "task", "Report", "backup"};
    const unsigned r = scramble(unsigned(index));
    char name[48];
    std::snprintf(name, sizeof name, "%s %08x %d", prefixes[r % 5], r, index);
    return name;
}

owned<event> bench_load_event(int index) {
    const unsigned r = scramble(unsigned(index) + 0x9e3779b9U);
    event_reset();
    event_name(bench_load_name(index).c_str());
    event_action("/bin/true");
    if (index % 100 == 99)
        event_year(1990, 1999);
    else
        event_year(2030, 2039);
    typical_pattern(r);
    return event_make();
}

std::string bench_database_text(int count) {
    std::string text = "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n";
    for (int i = 0; i < count; ++i) {
        const owned<event> ev = bench_load_event(i);
        text += "\n# ---------------\n\n";
        text += db_event_block(ev.get()).get();
    }
    return text;
}
