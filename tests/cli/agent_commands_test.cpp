// The agent's commands of skedo (list, show, add, modify, delete, next NAME)
// against a real skedoba in a temporary directory: results, the database
// file they leave, refusals with their texts and exit statuses, and no agent.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_skedo.h"
#include "common/os2svc.h"
#include "protocol/pages.h"
#include "support/agent_process.h"
#include "support/example_database.h"
#include "support/test_clock.h"

namespace {

// Two events written freely, as a person might: names, ranges, colons left
// out, the magic line left out.
const char* const hand_written =
    "# two events\n"
    "Event: \"backup\"\n"
    "Priority: -1 -1\n"
    "Action-spec: \"C:\\\\UTIL\\\\BACKUP.EXE /A\"\n"
    "Day-of: Week Mon-Fri\n"
    "Min 30\n"
    "Hour: 18\n"
    "\n"
    "Event: 'Month end \"report\"'\n"
    "Priority 2 0\n"
    "Action-spec \"C:\\\\BIN\\\\REPORT.EXE\"\n"
    "Year: 1990-1991 1993\n"
    "Month: Jan, Apr, Jul, Oct\n"
    "Day-of: month 1 15 20 31\n"
    "Hour: 8\n"
    "Min: 0 45\n";

// The example's backup event under the lower-case name hand_written gives it,
// which shows that names are found and ordered without regard to case.
const char* const backup_block =
    "Event: \"backup\"\n"
    "Priority: -1 -1\n"
    "Action-type: Run\n"
    "Action-spec: \"C:\\\\UTIL\\\\BACKUP.EXE /A\"\n"
    "Day-of: week 0 1 2 3 4\n"
    "Hour: 18\n"
    "Min: 30\n";

class AgentCommandsTest : public skedo_agent_test {
  protected:
    std::string database() const { return read_text_file(home.skedo_dir() + "/skedo.db"); }
    // The database from its first event's "Event:" line on.
    std::string database_events() const {
        std::string text = database();
        std::size_t first = text.find("\nEvent: ");
        return first == std::string::npos ? "" : text.substr(first + 1);
    }
    void add_events(const std::string& text) {
        skedo_result added = skedo({"add"}, text);
        ASSERT_EQ(added.status, 0) << added.err;
    }
};

TEST_F(AgentCommandsTest, AddListShowModifyAndDeleteAnEventsLife) {
    skedo_result added = skedo({"add", "-"}, hand_written);
    EXPECT_EQ(added.status, 0);
    // Not at a terminal nothing is said back, but a warning still reaches
    // standard error.
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err,
              "skedo: Month end \"report\": warning: nothing will run: its last minute has passed\n");

    // Name order is the agent's: without regard to case.
    skedo_result listed = skedo({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "backup\nMonth end \"report\"\n");

    // The database holds the events in time order: the one that never runs last.
    std::string events = database_events();
    ASSERT_EQ(events, std::string(backup_block) + example_separator + example_month_end_block);
    // show prints each set in its shortest form; the file keeps its own.
    auto shortest = [](std::string text) {
        text.replace(text.find("Day-of: week 0 1 2 3 4"), 22, "Day-of: week Mon-Fri");
        if (text.find("Month: 0 3 6 9") != std::string::npos)
            text.replace(text.find("Month: 0 3 6 9"), 14, "Month: */3");
        return text;
    };
    skedo_result shown = skedo({"show", "BACKUP", "month end \"report\""});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, shortest(events));
    EXPECT_EQ(skedo({"check", home.skedo_dir() + "/skedo.db"}).status, 0);

    skedo_result next = skedo({"next", "-n", "2", "--from", "1990-12-31 12:00", "backup"});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "Mon 1990-12-31 18:30\nTue 1991-01-01 18:30\n");

    // What show prints, add reads back as the same events.
    std::string before = database();
    ASSERT_EQ(skedo({"delete", "backup", "Month end \"report\""}).status, 0);
    EXPECT_EQ(skedo({"list"}).out, "");
    skedo_result again = skedo({"add"}, shown.out);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(database(), before);

    // A modify may rename; everything else stays.
    std::string renamed = std::string(backup_block).replace(0, 15, "Event: \"nightly backup\"");
    skedo_result modified = skedo({"modify", "Backup"}, renamed);
    EXPECT_EQ(modified.status, 0) << modified.err;
    EXPECT_EQ(skedo({"list"}).out, "Month end \"report\"\nnightly backup\n");
    EXPECT_EQ(skedo({"show", "nightly backup"}).out, shortest(renamed));

    skedo_result deleted = skedo({"delete", "nightly backup", "Month end \"report\""});
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(deleted.out + deleted.err, "");
    skedo_result empty = skedo({"list"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(database_events(), "");
}

// A deadline and a timeout go to the agent and come back in show's output,
// and a modify without them takes them away.
TEST_F(AgentCommandsTest, LimitsTravelToTheAgentAndBack) {
    add_events("Event: x\nAction-spec: true\nTimeout 5\ndeadline: 90\nMin: 1\n");
    const std::string with_limits =
        "Event: \"x\"\nPriority: 0 0\nAction-type: Run\nAction-spec: \"true\"\nMin: 1\n"
        "Deadline: 90\nTimeout: 5\n";
    EXPECT_EQ(skedo({"show", "x"}).out, with_limits);
    EXPECT_EQ(database_events(), with_limits);
    ASSERT_EQ(skedo({"modify", "x"}, "Event: x\nAction-spec: true\nMin: 1\n").status, 0);
    EXPECT_EQ(skedo({"show", "x"}).out,
              "Event: \"x\"\nPriority: 0 0\nAction-type: Run\nAction-spec: \"true\"\nMin: 1\n");
}

// Steps are stored as their values; the last days and n-th weekdays cross
// the socket, reach the file and come back after a restart, byte for byte.
TEST_F(AgentCommandsTest, NewDayFormsAndStepsSurviveARestart) {
    add_events(
        "Event: report\nAction-spec: r\nDay-of: month 1 last last-2\nDay-of: week Fri#last\n"
        "Hour: 8-18/5\nMin: */20\n");
    const char* const block =
        "Event: \"report\"\n"
        "Priority: 0 0\n"
        "Action-type: Run\n"
        "Action-spec: \"r\"\n"
        "Day-of: month 1 last last-2\n"
        "Day-of: week Fri#last\n"
        "Hour: 8 13 18\n"
        "Min: 0 20 40\n";
    EXPECT_EQ(database_events(), block);
    EXPECT_EQ(skedo({"next", "-n", "3", "--from", "2024-05-29 18:41", "report"}).out,
              "Fri 2024-05-31 08:00\nFri 2024-05-31 08:20\nFri 2024-05-31 08:40\n");
    const std::string before = database();
    agent.stop();
    ASSERT_TRUE(agent.start());
    // show gives the user's own notation back.
    const std::string shown = std::string(block).replace(std::string(block).find("Hour:"), 27, "");
    EXPECT_EQ(skedo({"show", "report"}).out, shown + "Hour: 8-18/5\nMin: */20\n");
    add_events("Event: other\nAction-spec: o\n");
    ASSERT_EQ(skedo({"delete", "other"}).status, 0);
    EXPECT_EQ(database(), before);
}

TEST_F(AgentCommandsTest, RefusalsPrintTheAgentsTextAndChangeNothing) {
    add_events("Event: a\nMin: 1\nEvent: b\nMin: 2\n");
    std::string before = database();
    // 160 single years, four bytes each when packed: more than a reply holds.
    std::string too_big = "Event: big\n";
    for (int i = 0; i < 160; ++i)
        too_big +=
            (i % 40 == 0 ? "Year:" : "") + (" " + std::to_string(2 * i + 1)) + (i % 40 == 39 ? "\n" : "");

    struct refusal {
        std::vector<std::string> arguments;
        std::string input;
        std::string err;
    } cases[] = {
        {{"add"}, "Event: A\n", "skedo: Error 0: Event already exists.\n"},
        {{"show", "nope"}, "", "skedo: Error 0: Event not found.\n"},
        {{"show", "--", "-a"}, "", "skedo: Error 0: Event not found.\n"},
        {{"next", "nope"}, "", "skedo: Error 0: Event not found.\n"},
        {{"delete", "nope"}, "", "skedo: Error 0: No such event.\n"},
        {{"modify", "nope"}, "Event: c\n", "skedo: Error 0: No such event.\n"},
        {{"modify", "a"}, "Event: B\n", "skedo: Error 0: Duplicate event name.\n"},
        {{"add"},
         too_big,
         "skedo: db_read(), line 1: \"big\" too large for a reply; years from 227 on are now \"big (2)\".\n"
         "skedo: standard input: 1 notice in the input; nothing done\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments.back() : ""));
        skedo_result result = skedo(c.arguments, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(database(), before);
    EXPECT_EQ(skedo({"list"}).out, "a\nb\n");
}

// The times of a disabled event's pattern come with a word that it runs at
// none of them (before, they read as if it ran).
TEST_F(AgentCommandsTest, NextOfADisabledEventSaysItIsDisabled) {
    add_events("Event: off\nMin: 5\n");
    ASSERT_EQ(skedo({"disable", "off"}).status, 0);
    const skedo_result r = skedo({"next", "-n", "1", "--from", "2030-01-01 00:00", "off"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tue 2030-01-01 00:05\n");
    EXPECT_EQ(r.err, "skedo: \"off\" is disabled: it runs at none of these times until it is enabled\n");
}

// A reader that closes the pipe early (head) ends the client quietly, by
// SIGPIPE as it ends cat; before, the client said "can't write to standard
// output" and exited 1.
TEST_F(AgentCommandsTest, AReaderThatClosesThePipeEndsTheClientQuietly) {
    agent.stop();
    std::string text = "SKEDO-DATABASE\n";
    for (int i = 0; i < 8000; ++i)
        text += "\nEvent: \"event number " + std::to_string(i) + " of many\"\nMin: 1\n";
    write_text_file(home.skedo_dir() + "/skedo.db", text);
    ASSERT_TRUE(agent.start({}, {clock.env()}));
    const std::string err = home.root + "/err", status = home.root + "/status";
    const std::string line = "bash -c '\"" SKEDO_BIN_DIR "/skedo\" list 2>" + err +
                             " | head -n 1 >/dev/null; echo ${PIPESTATUS[0]} >" + status + "'";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(read_text_file(status), "141\n");
    EXPECT_EQ(read_text_file(err), "");
}

// A list the agent ended before its last page (here one that sends a full
// page and closes, as the agent does to a client it drops) prints nothing of
// it: before, the names came out and then "Can't send to background agent.".
TEST(ListEndedEarly, PrintsNothingAndSaysSo) {
    agent_home home;
    home_env env{home};
    int pipe = -1;
    ASSERT_EQ(dos_make_nmpipe("\\PIPE\\SKEDO", &pipe), 0);
    std::thread agent_that_ends([pipe] {
        pollfd waiting{svc_pipe_listener(pipe), POLLIN, 0};
        int connection = -1;
        if (poll(&waiting, 1, 10000) <= 0 || svc_pipe_accept(pipe, &connection) != 0) return;
        unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
        std::size_t received = 0, sent = 0;
        pollfd client{connection, POLLIN, 0};
        if (poll(&client, 1, 5000) > 0 &&
            svc_connection_receive(connection, request, sizeof request, &received) == 0) {
            page_builder page{reply, {}};
            reply_names_start(&page);
            reply_names_add(&page, "first");
            reply_add_flags(reply, REPLY_MORE);
            svc_connection_send(connection, reply, message_length(reply), &sent);
        }
        svc_connection_close(connection);
    });
    const skedo_result r = run_skedo(home, {"list"});
    agent_that_ends.join();
    dos_close(pipe);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "skedo: The agent ended the list early.\n");
}

// show --all is crontab -l: every event, which add on an empty agent takes
// back as the same events, their own world's rows included.
TEST_F(AgentCommandsTest, ShowAllIntoAddOnAnEmptyAgentGivesTheSameEvents) {
    add_events(hand_written);
    add_events(
        "Event: report\nAction-spec: r\nDay-of: month 1 last last-2\nDay-of: week Fri#last\n"
        "Hour: 8-18/5\nMin: */20\nDisabled\nTimeout: 5\n"
        "Event: w\nAction-spec: \"/bin/true\"\nMonth: Jan-Mar\nZone: \"Europe/Berlin\"\n"
        "Environment: \"LANG=C\"\nRetry: 2 10\n");
    const skedo_result all = skedo({"show", "--all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.find("Event: \"backup\""), 0u) << all.out;  // name order
    EXPECT_NE(all.out.find("Day-of: week Mon-Fri\n"), std::string::npos) << all.out;
    agent_home other;
    agent_process second(other);
    ASSERT_TRUE(second.start({}, {clock.env()}));  // the same time: the same order in the file
    const skedo_result added = run_skedo(other, {"add"}, all.out);
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(run_skedo(other, {"show", "--all"}).out, all.out);
    EXPECT_EQ(read_text_file(other.skedo_dir() + "/skedo.db"), database());
    // Names and --all do not go together; an empty agent shows nothing.
    EXPECT_EQ(skedo({"show", "--all", "w"}).status, 2);
    agent_home empty;
    agent_process third(empty);
    ASSERT_TRUE(third.start());
    const skedo_result none = run_skedo(empty, {"show", "--all"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

TEST_F(AgentCommandsTest, SeveralEventsStopAtTheFirstRefusalAndSayWhatWasDone) {
    add_events("Event: b\n");
    skedo_result added = skedo({"add"}, "Event: a\nEvent: b\nEvent: c\n");
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err,
              "skedo: a: warning: nothing will run\n"
              "skedo: Error 0: Event already exists.\n"
              "skedo: \"b\" not added; added before it: \"a\"\n");
    EXPECT_EQ(skedo({"list"}).out, "a\nb\n");

    skedo_result deleted = skedo({"delete", "a", "nope", "b"});
    EXPECT_EQ(deleted.status, 1);
    EXPECT_EQ(deleted.err,
              "skedo: Error 0: No such event.\n"
              "skedo: \"nope\" not deleted; deleted before it: \"a\"\n");
    EXPECT_EQ(skedo({"list"}).out, "b\n");

    skedo_result shown = skedo({"show", "b", "nope", "b"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out.find("Event: \"b\""), 0u);
    EXPECT_EQ(shown.out.find("Event:", 1), std::string::npos);
}

TEST_F(AgentCommandsTest, InputWithNoticesOrTheWrongNumberOfEventsSendsNothing) {
    add_events("Event: keep\nHour: 3\n");
    std::string before = database();
    struct bad_input {
        std::vector<std::string> arguments;
        std::string input;
        std::string err;
    } cases[] = {
        {{"add"},
         "Event: new\nMin: 5\nFoo: 1\nDay-of: year 3\n",
         "skedo: db_read(), line 3: Unrecognized element \"Foo\".\n"
         "skedo: db_read(), line 4: invalid day-of: \"year\".\n"
         "skedo: db_read(), line 4: event \"new\" disabled until this line is fixed.\n"
         "skedo: standard input: 3 notices in the input; nothing done\n"},
        {{"add"},
         "# nothing but a comment\n",
         "skedo: standard input: no event in the input (an event starts with an \"Event\" line)\n"},
        {{"modify", "keep"},
         "Event: x\nEvent: y\n",
         "skedo: standard input: 2 events in the input; one is expected\n"},
        {{"modify", "keep"},
         "Event: x\nHour 3-\nMin\n",
         "skedo: db_read(), line 3: too few arguments for \"Min\".\n"
         "skedo: standard input: 1 notice in the input; nothing done\n"},
        {{"add", "missing.ev"}, "", "skedo: can't open \"missing.ev\": No such file or directory\n"},
    };
    for (const bad_input& c : cases) {
        SCOPED_TRACE(c.input);
        skedo_result result = skedo(c.arguments, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(database(), before);
}

// A hand-written database whose names are equal but for case, and whose one
// event holds more years than a reply: the agent logs how it took them, every
// name is listed and reachable, and the file it writes next holds them all,
// under names that no longer clash, and passes check.
TEST(AgentCommandsOnAHandWrittenFile, EveryEventIsListedAndKept) {
    agent_home home;
    std::string text =
        "SKEDO-DATABASE\nEvent: Backup\nHour: 1\nEvent: BACKUP\nHour: 2\nEvent: backup\nHour: 3\n"
        "Event: big\nAction-spec: /bin/true\n";
    text.insert(text.find("Hour: 3"), "Action-spec: \"backup --all\"\n");
    for (int i = 0; i < 150; ++i)
        text += (i % 40 == 0 ? "\nYear:" : "") + (" " + std::to_string(2000 + 2 * i));
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(home.skedo_dir() + "/skedo.db", text + "\n");
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    const std::string log = home.log();
    for (const char* notice :
         {"db_read(), line 4: name \"BACKUP\" taken at line 2; renamed \"BACKUP (2)\".",
          "db_read(), line 6: name \"backup\" taken at line 2; renamed \"backup (3)\".",
          "db_read(), line 9: \"big\" too large for a reply; years from 2222 on are now \"big (2)\"."})
        EXPECT_NE(log.find(notice), std::string::npos) << notice << "\n" << log;

    const std::string names = "Backup\nBACKUP (2)\nbackup (3)\nbig\nbig (2)\n";
    skedo_result listed = run_skedo(home, {"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, names);
    skedo_result shown = run_skedo(home, {"show", "backup (3)", "big (2)"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.find("Event: \"backup (3)\"\nPriority: 0 0\nAction-type: Run\n"
                             "Action-spec: \"backup --all\"\nHour: 3\n"),
              0u)
        << shown.out;
    EXPECT_NE(shown.out.find(
                  "Event: \"big (2)\"\nPriority: 0 0\nAction-type: Run\nAction-spec: \"/bin/true\"\nYear:"),
              std::string::npos)
        << shown.out;

    // The next change rewrites the file; after a restart all is as it was.
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: new\nAction-spec: /bin/true\n").status, 0);
    std::string written = read_text_file(home.skedo_dir() + "/skedo.db");
    for (int i = 0; i < 150; ++i)
        EXPECT_NE(written.find(" " + std::to_string(2000 + 2 * i)), std::string::npos) << 2000 + 2 * i;
    // The two backups without an action string are written without one: the
    // file passes check.
    skedo_result checked = run_skedo(home, {"check", "--database", home.skedo_dir() + "/skedo.db"});
    EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 0) << checked.out;
    EXPECT_EQ(checked.out.find("too large"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("taken"), std::string::npos) << checked.out;
    agent.stop();
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(run_skedo(home, {"list"}).out, names + "new\n");
}

// Each command that needs the agent says so, once, when there is none:
// neither a socket nor, after the agent was killed, anyone behind it.
// next NAME is answered by the agent on its own clock, whatever skedo's TZ:
// an agent on New York's wall clock and one on its standard time, asked from
// Kathmandu. More times than one reply holds come in parts.
TEST(AgentNext, TimesAreTheAgentsClockWhateverTheClientsZone) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/CLOCK=LOCAL"}, {"TZ=America/New_York"}));
    const std::vector<std::string> kathmandu = {"TZ=Asia/Kathmandu"};
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: nightly\nHour: 2\nMin: 30\n\nEvent: tick\n", kathmandu).status,
              0);
    struct asked {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    } cases[] = {
        {{"next", "-n", "3", "--from", "2026-03-07 12:00", "nightly"},
         0,
         "Sun 2026-03-08 03:00\nMon 2026-03-09 02:30\nTue 2026-03-10 02:30\n",
         ""},
        {{"next", "-n", "3", "--from", "@1793512680", "tick"},
         0,  // 01:58 EDT, 1 November: its own minute first
         "Sun 2026-11-01 01:58\nSun 2026-11-01 01:59\nSun 2026-11-01 01:00\n",
         ""},
        {{"next", "--from", "2026-03-08 02:30", "nightly"},
         1,
         "",
         "skedo: Error 0: No such time on the agent's clock.\n"},
    };
    for (const asked& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        skedo_result result = run_skedo(home, c.arguments, "", kathmandu);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    skedo_result many =
        run_skedo(home, {"next", "-n", "50", "--from", "2026-01-01 00:00", "tick"}, "", kathmandu);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 50);
    EXPECT_NE(many.out.find("\nThu 2026-01-01 00:42\nThu 2026-01-01 00:43\n"), std::string::npos) << many.out;
    EXPECT_EQ(many.out.substr(many.out.size() - 21), "Thu 2026-01-01 00:49\n");
    agent.stop();

    ASSERT_TRUE(agent.start({}, {"TZ=EST5EDT"}));
    skedo_result standard =
        run_skedo(home, {"next", "-n", "1", "--from", "@1782907200", "nightly"}, "", kathmandu);
    EXPECT_EQ(standard.out, "Thu 2026-07-02 02:30\n");  // 07:00 EST on 1 July, all year
}

// status shows the agent's times on the agent's clock too.
TEST(AgentNext, StatusShowsTheAgentsClock) {
    agent_home home;
    agent_process agent(home);
    test_clock clock(home);
    clock.set(utc(2027, 1, 5, 12, 0));  // before the event's one noon
    ASSERT_TRUE(agent.start({"/CLOCK=LOCAL"}, {"TZ=America/New_York"}));
    const std::vector<std::string> kathmandu = {"TZ=Asia/Kathmandu"};
    ASSERT_EQ(run_skedo(home, {"add"},
                        "Event: noon\nYear: 2027\nMonth: Jul\nDay-of: month 1\nHour: 12\nMin: 0\n", kathmandu)
                  .status,
              0);
    skedo_result status = run_skedo(home, {"status", "noon"}, "", kathmandu);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Thu 2027-07-01 12:00"), std::string::npos) << status.out;
}

TEST(AgentCommandsWithoutAgent, SayTheAgentCannotBeContacted) {
    agent_home home;
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"show", "a"}, {"add"}, {"modify", "a"}, {"delete", "a", "b"}, {"next", "a"}};
    auto check_all = [&](const char* when) {
        for (const auto& arguments : commands) {
            SCOPED_TRACE(std::string(when) + ": " + arguments[0]);
            skedo_result result = run_skedo(home, arguments, "Event: a\n");
            EXPECT_EQ(result.status, 1);
            // The first line as it always was; then the socket tried and how
            // to start the agent.
            EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                      "skedo: Can't contact background agent.\n");
            EXPECT_NE(result.err.find("\nskedo: tried the socket " + home.socket_path() + "\n"),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("systemctl --user start skedoba"), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        }
    };
    check_all("never started");
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    agent.kill();  // its socket stays behind
    check_all("killed");
}

}  // namespace
