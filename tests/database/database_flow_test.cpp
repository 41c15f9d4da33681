// The flow rows (Wait-for, Group, After, Only-if, Spread, Random-delay, At)
// in the database: written after the other rows in one order, read back to
// the same record on both of the reader's paths and through the packed form;
// a value the row cannot take is a notice and keeps the event disabled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/read_blocks.h"
#include "event/event.h"
#include "event/flow_rows.h"
#include "event/pack.h"
#include "support/notes.h"

namespace {

const std::string HEAD = "Event: \"f\"\nPriority: -1 -1\nAction-type: Run\nAction-spec: \"/bin/true\"\n";

TEST(DatabaseFlow, EveryRowIsWrittenAfterTheWorldAndReadsBackTheSame) {
    const std::string block = HEAD +
                              "Hour: 3\nMin: 0\nDeadline: 60\n"
                              "Notify: never\n"
                              "Wait-for: ac-power\n"
                              "Wait-for: idle 10\n"
                              "Wait-for: command \"/usr/bin/ping -c 1 host\"\n"
                              "Group: disk 2\n"
                              "After: \"nightly fetch\" failed\n"
                              "Only-if: fetch ok within 24h\n"
                              "Spread: 30\n"
                              "Random-delay: 5\n"
                              "At: start\n"
                              "At: resume\n";
    expect_reads_back(block);
    // By hand, in another order and case, a row given twice: the writer's form.
    const read_result r = read_text(HEAD +
                                    "at: resume\nSPREAD: 10\nAt: start\nspread: 30\ngroup: disk 2\n"
                                    "Random-delay: 5\nOnly-if: fetch OK within 24H\nwait-for: IDLE 10\n"
                                    "After: \"nightly fetch\" FAILED\nwait-for: ac-power\nAt: start\n"
                                    "Wait-for: command \"/usr/bin/ping -c 1 host\"\n"
                                    "Notify: never\nHour: 3\nMin: 0\nDeadline: 60\n");
    EXPECT_TRUE(r.notes.empty()) << r.notes[0];
    ASSERT_EQ(r.blocks.size(), 1u);
    // The waits keep their order; At start comes once.
    EXPECT_EQ(r.blocks[0],
              HEAD +
                  "Hour: 3\nMin: 0\nDeadline: 60\nNotify: never\nWait-for: idle 10\n"
                  "Wait-for: ac-power\nWait-for: command \"/usr/bin/ping -c 1 host\"\n"
                  "Group: disk 2\nAfter: \"nightly fetch\" failed\nOnly-if: fetch ok within 24h\n"
                  "Spread: 30\nRandom-delay: 5\nAt: resume\nAt: start\n");
}

TEST(DatabaseFlow, DefaultsAreLeftOut) {
    const read_result r = read_text(HEAD + "Group: disk 1\nAfter: fetch ok\n");
    EXPECT_TRUE(r.notes.empty()) << r.notes[0];
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0], HEAD + "Group: disk\nAfter: fetch\n");
}

// Each value a row cannot take is noted with its line and the event is kept
// disabled: it never runs without the condition its file gives it.
TEST(DatabaseFlow, ValuesTheRowsCannotTakeDisableTheEvent) {
    const struct {
        const char* line;
        const char* notice;
    } cases[] = {
        {"Wait-for: sunshine", "invalid Wait-for \"sunshine\": ac-power, network, idle MINUTES or command"},
        {"Wait-for: idle 0", "invalid Wait-for \"idle\""},
        {"Wait-for: command /bin/probe -x", "\"Wait-for\" takes 2 arguments"},
        {"Group: disk 100", "invalid Group \"disk\""},
        {"After: fetch maybe", "invalid After \"fetch\": NAME and ok, failed or done"},
        {"Only-if: fetch ok", "invalid Only-if \"fetch\": NAME ok within DURATION"},
        {"Only-if: fetch ok within 400d", "invalid Only-if \"fetch\""},
        {"Only-if: fetch failed within 2h", "invalid Only-if \"fetch\""},
        {"Spread: 0", "invalid Spread \"0\": 1 to 1440 minutes"},
        {"Random-delay: 1441", "invalid Random-delay \"1441\""},
        {"At: login", "invalid At \"login\": start or resume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const read_result r = read_text(HEAD + c.line + "\n");
        ASSERT_EQ(r.blocks.size(), 1u);
        EXPECT_TRUE(r.disabled[0]);
        ASSERT_FALSE(r.notes.empty());
        EXPECT_NE(r.notes[0].text.find(c.notice), std::string::npos) << r.notes[0].text;
    }
}

// A record from a client must hold the text the reader would make.
TEST(DatabaseFlow, AFlowRowNotAsTheFileWritesItIsUnstorable) {
    for (const char* text : {"sunshine", "idle 0", "idle  5", ""}) {
        event_reset();
        event_name("f");
        event_flow_row(EXTRA_WAIT_FOR, text);
        const owned<event> ev = event_make();
        EXPECT_NE(db_unstorable(ev.get()), nullptr) << text;
    }
    event_reset();
    event_name("f");
    event_flow_row(EXTRA_WAIT_FOR, "idle 5");
    const owned<event> ev = event_make();
    EXPECT_EQ(db_unstorable(ev.get()), nullptr);
}

}  // namespace
