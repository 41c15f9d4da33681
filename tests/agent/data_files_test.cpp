// The real agent and its data files: one agent per database whatever its run
// directory, a database and log that must be regular files, symbolic links
// written through (and refused when another user's), a read-only database
// that runs its events but refuses changes, and a change that counts once its
// file is in place.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/test_clock.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char* const example_database =
    "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n\nEvent: \"kept\"\nPriority: -1 -1\n"
    "Action-type: Run\nAction-spec: \"sh -c \\\"echo ran > ran.txt\\\"\"\n";

// An agent that must refuse to start: it ends with status 1 and says why.
void expect_refused(agent_home& home, const std::vector<std::string>& arguments, const std::string& why) {
    agent_process agent(home);
    agent.spawn(arguments);
    EXPECT_EQ(agent.wait_exit(), 1) << "still running with " << arguments.back();
    EXPECT_TRUE(contains(agent.stderr_text(), why)) << agent.stderr_text();
}

// A second agent with a run directory of its own reaches the same database
// directly, through a symbolic link or through a hard link: all are refused,
// also once the first has replaced the file, and the first serves on.
TEST(DataFiles, SecondAgentOnTheSameDatabaseStopsAtStart) {
    agent_home first_home, second_home;
    const std::string database = first_home.root + "/events.db";
    const std::string link = second_home.root + "/link.db";
    const std::string hard_link = first_home.root + "/hard.db", later_link = first_home.root + "/later.db";
    ASSERT_EQ(symlink(database.c_str(), link.c_str()), 0);
    write_text_file(database, example_database);
    ASSERT_EQ(::link(database.c_str(), hard_link.c_str()), 0);
    agent_process first(first_home);
    ASSERT_TRUE(first.start({"/DB=" + database}));
    for (const std::string& name : {database, link, hard_link})
        expect_refused(second_home, {"/DB=" + name},
                       "skedoba: Database \"" + name + "\": another agent already serves this database.\n");
    ASSERT_EQ(raw::ask(first_home, raw::add("one")), "OK");  // a new file, a new inode
    ASSERT_EQ(::link(database.c_str(), later_link.c_str()), 0);
    expect_refused(second_home, {"/DB=" + later_link},
                   "skedoba: Database \"" + later_link + "\": another agent already serves this database.\n");
    std::filesystem::remove(hard_link);
    std::filesystem::remove(later_link);
    EXPECT_EQ(raw::ask(first_home, raw::add("two")), "OK");
    EXPECT_EQ(raw::chain(first_home), "kept one two");
    // Once the first has ended, the database is free again.
    first.stop();
    agent_process next(second_home);
    ASSERT_TRUE(next.start({"/DB=" + link}));
    EXPECT_EQ(raw::chain(second_home), "kept one two");
}

// FIFOs, directories and devices in the place of the database or the log
// stop the agent at once, and are left as they were.
TEST(DataFiles, DatabaseOrLogThatIsNoRegularFileIsRefused) {
    agent_home home;
    const std::string fifo = home.root + "/fifo", dir = home.root + "/dir";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    struct {
        const char* option;
        const char* what;
        std::string name;
    } cases[] = {
        {"/DB=", "Database", fifo}, {"/DB=", "Database", dir}, {"/DB=", "Database", "/dev/null"},
        {"/LOG=", "Log", fifo},     {"/LOG=", "Log", dir},     {"/LOG=", "Log", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + c.name);
        expect_refused(home, {c.option + c.name},
                       std::string(c.what) + " \"" + c.name + "\" is not a regular file.");
    }
    struct stat status;
    ASSERT_EQ(stat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// The rewrite replaces the link's target, in the target's directory; the
// link stays a link.
TEST(DataFiles, DatabaseThatIsALinkIsWrittenThroughToItsTarget) {
    agent_home home;
    const std::string elsewhere = home.root + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const std::string target = elsewhere + "/events.db", link = home.root + "/link.db";
    write_text_file(target, example_database);
    ASSERT_EQ(symlink("elsewhere/events.db", link.c_str()), 0);
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/DB=" + link}));
    ASSERT_EQ(raw::ask(home, raw::add("new")), "OK");
    agent.stop();
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_TRUE(contains(read_text_file(target), "Event: \"new\"")) << read_text_file(target);
    EXPECT_TRUE(contains(read_text_file(target), "Event: \"kept\""));
    for (const auto& entry : std::filesystem::directory_iterator(home.root))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

// A link that another user made in a directory that is not theirs is not
// followed, for the database and the log alike.
TEST(DataFiles, LinkOfAnotherUserIsRefused) {
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == geteuid()) GTEST_SKIP() << "no other user";
    agent_home home;
    const std::string target = home.root + "/target", link = home.root + "/planted";
    write_text_file(target, example_database);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    if (lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) GTEST_SKIP() << "cannot give a link away";
    expect_refused(home, {"/DB=" + link}, "Database \"" + link + "\" is a symbolic link of another user.");
    expect_refused(home, {"/LOG=" + link}, "Log \"" + link + "\" is a symbolic link of another user.");
    EXPECT_EQ(read_text_file(target), example_database);
}

int mode_of(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// The run history holds event names, times and where the output lies: it and
// its journals are created for the user alone, and a history that others
// could read is made private at the next start, which is noted.
TEST(DataFiles, RunHistoryAndItsJournalsAreTheUsersAlone) {
    agent_home home;
    const std::string history = home.root + "/events.db.history";
    const mode_t old_mask = umask(022);
    agent_process agent(home);
    const bool started = agent.start({"/DB=" + home.root + "/events.db"});
    umask(old_mask);
    ASSERT_TRUE(started) << agent.stderr_text();
    ASSERT_EQ(raw::ask(home, raw::add("one")), "OK");
    for (const char* file : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(history + file), 0600) << file;
    agent.stop();

    for (const char* file : {"", "-wal", "-shm"})
        if (mode_of(history + file) >= 0) chmod((history + file).c_str(), 0644);
    ASSERT_TRUE(agent.start({"/DB=" + home.root + "/events.db"}));
    EXPECT_EQ(mode_of(history), 0600);
    EXPECT_TRUE(
        contains(home.log(), "Run history \"" + history + "\" was open to other users; now only yours"))
        << home.log();
}

// In a shared sticky directory another user's link in the history's place
// is not followed: nothing is written where it points, the agent serves on
// without a history and says why.
TEST(DataFiles, RunHistoryNeverFollowsALinkOfAnotherUser) {
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == geteuid()) GTEST_SKIP() << "no other user";
    agent_home home;
    const std::string shared = home.root + "/shared", aim = home.root + "/aim";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    chmod(shared.c_str(), 01777);
    for (const char* journal : {"", "-wal"}) {
        SCOPED_TRACE(*journal ? "at the journal" : "at the history");
        std::filesystem::remove_all(aim);
        std::filesystem::remove(shared + "/events.db.history");
        const std::string link = shared + "/events.db.history" + journal;
        if (*journal) write_text_file(shared + "/events.db.history", "");
        ASSERT_EQ(symlink(aim.c_str(), link.c_str()), 0);
        if (lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            GTEST_SKIP() << "cannot give a link away";
        agent_process agent(home);
        ASSERT_TRUE(agent.start({"/DB=" + shared + "/events.db"})) << agent.stderr_text();
        EXPECT_EQ(raw::ask(home, raw::add(std::string("one") + journal)), "OK");
        EXPECT_FALSE(std::filesystem::exists(aim));
        EXPECT_TRUE(contains(home.log(), "Run history \"" + shared + "/events.db.history\" not used: "))
            << home.log();
        agent.stop();
        std::filesystem::remove(link);
    }
}

// A hand edit moved over the database while the agent runs (a new file,
// as editors and mv make it) is never overwritten: the change is refused,
// the agent's events are kept beside it once, and both stay.
TEST(DataFiles, FileChangedUnderTheAgentIsNotOverwritten) {
    agent_home home;
    const std::string database = home.root + "/events.db";
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/DB=" + database}));
    ASSERT_EQ(raw::ask(home, raw::add("one")), "OK");
    const std::string hand_edit = "SKEDO-DATABASE\nEvent: \"by hand\"\nHour: 4\n";
    write_text_file(home.root + "/edited.db", hand_edit);
    ASSERT_EQ(rename((home.root + "/edited.db").c_str(), database.c_str()), 0);
    const std::string refused =
        "error 0: Database file was changed by another program: the change was not stored.";
    EXPECT_EQ(raw::ask(home, raw::add("two")), refused);
    EXPECT_EQ(raw::ask(home, raw::del("one")), refused);
    EXPECT_EQ(read_text_file(database), hand_edit);
    EXPECT_EQ(raw::chain(home), "one");
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(home.root))
        if (entry.path().filename().string().rfind("events.db.agent-", 0) == 0) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(contains(read_text_file(kept[0]), "Event: \"one\"\n"));
    EXPECT_FALSE(contains(read_text_file(kept[0]), "two"));
    EXPECT_TRUE(contains(home.log(),
                         "Database \"" + database + "\" was changed by another program: not overwritten."))
        << home.log();
    EXPECT_TRUE(contains(home.log(), "The agent's events are kept in \"" + kept[0] + "\".")) << home.log();
    // A restart reads the hand edit.
    agent.stop();
    ASSERT_TRUE(agent.start({"/DB=" + database}));
    EXPECT_EQ(raw::chain(home), "by hand");
    EXPECT_EQ(raw::ask(home, raw::add("three")), "OK");
}

// A rewrite killed midway leaves its temporary; the next agent removes it at
// its start, and leaves files of other names alone.
TEST(DataFiles, TemporaryOfAKilledRewriteIsRemovedAtStart) {
    agent_home home;
    const std::string stale = home.root + "/.events.db.new-Ab12Cd",
                      other = home.root + "/.events.db.new-kept.txt";
    write_text_file(stale, "SKEDO-DATABASE\n");
    write_text_file(other, "mine\n");
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/DB=" + home.root + "/events.db"}));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// Without write permission the file stays byte for byte: its event runs (at
// the next minute, two seconds away on the agent's clock), and every change
// is refused with a reply while the agent serves on.
TEST(DataFiles, ReadOnlyDatabaseRunsItsEventsAndRefusesChanges) {
    agent_home home;
    ASSERT_EQ(mkdir(home.skedo_dir().c_str(), 0700), 0);
    const std::string database = home.skedo_dir() + "/skedo.db";
    write_text_file(database, example_database);
    ASSERT_EQ(chmod(database.c_str(), 0444), 0);
    test_clock clock(home);
    clock.set(clock.now() / 60 * 60 + 58);
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {clock.env()}));
    for (const bytes& change : {raw::add("new"), raw::modify("kept", "renamed"), raw::del("kept")})
        EXPECT_EQ(raw::ask(home, change), "error 0: Database is read-only.");
    EXPECT_EQ(raw::chain(home), "kept");
    EXPECT_TRUE(contains(home.log(), "is read-only: its events run, changes are refused.")) << home.log();
    EXPECT_TRUE(wait_until([&] { return read_text_file(home.root + "/ran.txt") == "ran\n"; }, 75000))
        << home.log();
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(read_text_file(database), example_database);
}

// The rename succeeded and only the directory flush failed: the change is in
// the file, so it is answered as stored and the agent serves on.
TEST(DataFiles, ChangeCountsOnceItsFileIsInPlace) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=dirflush:1:EIO"}));
    EXPECT_EQ(raw::ask(home, raw::add("stored")), "OK");
    EXPECT_TRUE(agent.running());
    EXPECT_TRUE(contains(home.log(), "db_write(): fsync(" + home.skedo_dir() + "): Input/output error"))
        << home.log();
    EXPECT_EQ(raw::ask(home, raw::add("next")), "OK");
    agent.stop();
    agent_process restarted(home);
    ASSERT_TRUE(restarted.start());
    EXPECT_EQ(raw::chain(home), "next stored");
}

}  // namespace
