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
                              "Spread: 30\n"
                              "Random-delay: 5\n"
                              "At: start\n"
                              "At: resume\n";
    for (int flags : {0, DB_GENERAL_PATH}) {
        const read_result r = read_text(block, flags);
        EXPECT_TRUE(r.notes.empty()) << r.notes[0];
        ASSERT_EQ(r.blocks.size(), 1u);
        EXPECT_EQ(r.blocks[0], block);
        EXPECT_EQ(r.repacked[0], block);
        EXPECT_FALSE(r.disabled[0]);
    }
    // By hand, in another order and case, a row given twice: the writer's form.
    const read_result r = read_text(HEAD +
                                    "at: resume\nSPREAD: 10\nAt: start\nspread: 30\n"
                                    "Random-delay: 5\nAt: start\n"
                                    "Notify: never\nHour: 3\nMin: 0\nDeadline: 60\n");
    EXPECT_TRUE(r.notes.empty()) << r.notes[0];
    ASSERT_EQ(r.blocks.size(), 1u);
    // The last Spread holds; At start comes once.
    EXPECT_EQ(r.blocks[0], HEAD +
                               "Hour: 3\nMin: 0\nDeadline: 60\nNotify: never\n"
                               "Spread: 30\nRandom-delay: 5\nAt: resume\nAt: start\n");
}

// Each value a row cannot take is noted with its line and the event is kept
// disabled: it never runs without the condition its file gives it.
TEST(DatabaseFlow, ValuesTheRowsCannotTakeDisableTheEvent) {
    const struct {
        const char* line;
        const char* notice;
    } cases[] = {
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
    for (const char* text : {"0", "5 ", "05", ""}) {
        event_reset();
        event_name("f");
        event_flow_row(EXTRA_SPREAD, text);
        const owned<event> ev{event_make()};
        EXPECT_NE(db_unstorable(ev.get()), nullptr) << text;
    }
    event_reset();
    event_name("f");
    event_flow_row(EXTRA_SPREAD, "5");
    const owned<event> ev{event_make()};
    EXPECT_EQ(db_unstorable(ev.get()), nullptr);
}

}  // namespace
