// The run history module on real SQLite files in a temporary directory: what
// it records and gives back, renames and deletes, its bounds after many runs,
// and the files it cannot use (corrupt, from a newer layout, not openable).
#include "agent/run_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/agent_process.h"
#include "support/notes.h"

namespace {

class RunHistory : public ::testing::Test {
  protected:
    agent_home home;
    std::string path = home.root + "/skedo.db.history";

    void TearDown() override { hist_close(); }

    std::vector<note> open(history_limits limits = HISTORY_LIMITS) {
        return notes_of([&] { hist_open(path.c_str(), limits); });
    }

    std::vector<int64_t> ids_of(const char* name, int room = 1000) {
        std::vector<run_record> runs(std::size_t(room) + 1);
        const int count = hist_page(name, 0, runs.data(), room);
        std::vector<int64_t> ids;
        for (int i = 0; i < count; ++i) ids.push_back(runs[std::size_t(i)].id);
        return ids;
    }

    // The files moved aside from the history's path.
    std::vector<std::string> set_aside() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.root)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("skedo.db.history.corrupt-", 0) == 0) names.push_back(name);
        }
        return names;
    }
};

TEST_F(RunHistory, RecordsRunsAndFindsThemByNameWithoutRegardToCase) {
    ASSERT_TRUE(open().empty());
    const run_output output{7, 8, 100, -1};
    const int64_t first = hist_record_start("Backup", 60, 61, false, &output);
    ASSERT_GT(first, 0);
    run_record run;
    ASSERT_EQ(hist_last_run("BACKUP", &run), 1);
    EXPECT_EQ(run.result, RUN_RUNNING);
    EXPECT_FALSE(run.ended);
    hist_record_end(first, 65, RUN_SIGNAL, 9, 180);
    const int64_t second = hist_record_start("backup", 120, 121, true, nullptr);
    hist_record_end(second, 121, RUN_FAILED, RUN_NO_CODE, -1);
    const int64_t skipped = hist_record_skip("backup", 180, 200);

    EXPECT_EQ(ids_of("backup"), (std::vector<int64_t>{skipped, second, first}));
    run_output where;
    ASSERT_EQ(hist_output("backup", first, &run, &where), 1);
    EXPECT_EQ((std::vector<int64_t>{run.due, run.start, run.end, run.result, run.code, run.manual}),
              (std::vector<int64_t>{60, 61, 65, RUN_SIGNAL, 9, 0}));
    EXPECT_EQ(
        (std::vector<int64_t>{int64_t(where.log_device), int64_t(where.log_inode), where.start, where.end}),
        (std::vector<int64_t>{7, 8, 100, 180}));
    ASSERT_EQ(hist_output("backup", second, &run, &where), 1);
    EXPECT_TRUE(run.manual);
    EXPECT_EQ(run.code, RUN_NO_CODE);
    EXPECT_EQ(where.start, -1);
    EXPECT_EQ(hist_output("other", first, &run, &where), 0);
    ASSERT_EQ(hist_last_run("backup", &run), 1);
    EXPECT_EQ(run.result, RUN_SKIPPED);

    // Pages go back from an id.
    run_record page[2];
    ASSERT_EQ(hist_page("backup", skipped, page, 2), 2);
    EXPECT_EQ(page[0].id, second);
    EXPECT_EQ(page[1].id, first);

    hist_rename("BACKUP", "nightly");
    EXPECT_EQ(ids_of("backup"), std::vector<int64_t>{});
    EXPECT_EQ(ids_of("Nightly").size(), 3u);
    hist_delete("nightly");
    EXPECT_EQ(hist_run_count(), 0);
    EXPECT_EQ(hist_last_run("nightly", &run), 0);
}

// A run the agent never saw end (it was killed) is marked when the history
// is opened again; ids are never used twice, even after a delete.
TEST_F(RunHistory, ReopeningMarksCutOffRunsAndKeepsIdsGrowing) {
    ASSERT_TRUE(open().empty());
    const int64_t cut_off = hist_record_start("a", 1, 1, false, nullptr);
    hist_close();
    ASSERT_TRUE(open().empty());
    run_record run;
    ASSERT_EQ(hist_last_run("a", &run), 1);
    EXPECT_EQ(run.result, RUN_INTERRUPTED);
    hist_delete("a");
    EXPECT_GT(hist_record_start("b", 2, 2, false, nullptr), cut_off);
}

// The newest runs of every event stay; the oldest beyond them go first.
TEST_F(RunHistory, StaysBoundedAfterTwoHundredThousandRuns) {
    ASSERT_TRUE(open().empty());
    for (int i = 0; i < 200000; ++i) {
        // One busy event, and a quiet one whose 150 runs are all old.
        const char* name = i < 150 ? "quiet" : "busy";
        ASSERT_GT(hist_record_skip(name, i, i), 0) << i;
    }
    EXPECT_LE(hist_run_count(), HISTORY_LIMITS.max_runs);
    EXPECT_GE(hist_run_count(), HISTORY_LIMITS.max_runs - HISTORY_LIMITS.max_runs / 100);
    EXPECT_EQ(ids_of("quiet").size(), std::size_t(HISTORY_LIMITS.keep_per_event));
    const std::vector<int64_t> busy = ids_of("busy", 200000);
    EXPECT_EQ(busy.front(), 200000);
    EXPECT_EQ(int64_t(busy.size()), hist_run_count() - HISTORY_LIMITS.keep_per_event);
    // The file shrinks in use, not only in rows: pages of removed runs are reused.
    const auto size = std::filesystem::file_size(path);
    for (int i = 0; i < 5000; ++i) hist_record_skip("busy", i, i);
    EXPECT_LE(std::filesystem::file_size(path), size + size / 10);
}

// When every event is busy, the total still holds: the oldest go regardless.
TEST_F(RunHistory, TotalBoundHoldsWhenEveryEventHasItsShare) {
    ASSERT_TRUE(open({50, 10}).empty());
    for (int i = 0; i < 200; ++i) hist_record_skip(("e" + std::to_string(i % 10)).c_str(), i, i);
    EXPECT_LE(hist_run_count(), 50);
    EXPECT_EQ(ids_of("e9").front(), 200);
}

// Another process holding the file locked loses a run's record, noted once,
// and recording goes on once the lock is gone.
TEST_F(RunHistory, LockedFileLosesOnlyTheRunsMeanwhile) {
    ASSERT_TRUE(open().empty());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<note> notes = notes_of([] {
        EXPECT_EQ(hist_record_start("a", 1, 1, false, nullptr), 0);
        EXPECT_EQ(hist_record_start("a", 2, 2, false, nullptr), 0);
    });
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find("locked"), std::string::npos) << notes[0];
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_GT(hist_record_start("a", 3, 3, false, nullptr), 0);
    EXPECT_EQ(hist_run_count(), 1);
}

TEST_F(RunHistory, AHistoryWithoutTriesGainsThemAndItsRowsAreEachTheOnlyTry) {
    // A file of the layout before tries, with one run.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " event TEXT NOT NULL COLLATE NOCASE, due INTEGER NOT NULL, started INTEGER NOT NULL,"
                     " ended INTEGER, result TEXT NOT NULL, code INTEGER, manual INTEGER NOT NULL DEFAULT 0,"
                     " log_device INTEGER, log_inode INTEGER, output_start INTEGER, output_end INTEGER);"
                     "CREATE INDEX runs_by_event ON runs(event, id);"
                     "ALTER TABLE runs ADD COLUMN output BLOB; ALTER TABLE runs ADD COLUMN pid INTEGER;"
                     "INSERT INTO runs (event, due, started, ended, result, code)"
                     " VALUES ('a', 60, 60, 61, 'status', 1);"
                     "PRAGMA user_version = 2;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    chmod(path.c_str(), 0600);
    const std::vector<note> notes = open();
    ASSERT_TRUE(notes.empty()) << notes[0];
    const int64_t retry = hist_record_start("a", 60, 120, false, nullptr, {0, 0, 2, 4});
    run_record last;
    ASSERT_EQ(hist_last_run_kept("a", &last), 1);
    EXPECT_EQ((std::vector<int>{last.try_number, last.tries}), (std::vector<int>{2, 4}));
    hist_record_end(retry, 121, RUN_OK, 0, -1);
    hist_close();
    ASSERT_TRUE(open().empty());
    run_record runs[2];
    ASSERT_EQ(hist_page("a", 0, runs, 2), 2);
    EXPECT_EQ((std::vector<int>{runs[0].try_number, runs[0].tries}), (std::vector<int>{2, 4}));
    EXPECT_EQ((std::vector<int>{runs[1].try_number, runs[1].tries, runs[1].result}),
              (std::vector<int>{0, 0, RUN_STATUS}));
}

TEST_F(RunHistory, UnusableFilesNeverStopTheCaller) {
    // Random bytes: moved aside (kept), noted, and a fresh history started.
    std::string garbage;
    for (int i = 0; i < 5000; ++i) garbage += char(i * 7919 % 251);
    write_text_file(path, garbage);
    chmod(path.c_str(), 0600);  // private, so that the only notice is the move
    std::vector<note> notes = open();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find("Run history corrupt, moved to"), std::string::npos) << notes[0];
    EXPECT_TRUE(hist_available());
    EXPECT_GT(hist_record_start("a", 1, 1, false, nullptr), 0);
    std::vector<std::string> names = set_aside();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(read_text_file(home.root + "/" + names[0]) == garbage);
    hist_close();

    // A layout from a newer skedo is left alone, and nothing is recorded.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    notes = open();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find("newer skedo"), std::string::npos) << notes[0];
    EXPECT_FALSE(hist_available());
    run_record run;
    EXPECT_EQ(hist_record_start("a", 1, 1, false, nullptr), 0);
    EXPECT_EQ(hist_last_run("a", &run), -1);
    hist_close();

    // A path that cannot be a file at all.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    notes = open();
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_FALSE(hist_available());
    EXPECT_EQ(hist_page("a", 0, &run, 1), -1);
}

}  // namespace
