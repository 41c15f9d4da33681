// The agent's event database: read once at start-up into the event list,
// rewritten whole after every change, under the file name and priority of the
// agent's settings.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "agent/event_list.h"

// Notes problems; raises only when an existing file could not be taken.
// `with_deadline`, when given, receives the nodes of the enabled events that
// have a deadline, for schedule_missed_at_start.
void db_read(std::vector<event_node*>* with_deadline = nullptr);
// Raises COND_DB_NOT_WRITTEN with "The database could not be written (why):
// the change was not stored." (TEXT_NO_SPACE for a full device) when the
// file cannot be written, COND_DB_READ_ONLY with TEXT_DATABASE_READ_ONLY when
// the user may not write it; the old file stays as it is.
void db_write();
// Whether the database file is there and the user may not write it.
bool db_read_only();

constexpr const char* TEXT_DATABASE_READ_ONLY = "Database is read-only.";
constexpr const char* TEXT_NO_SPACE = "No space left on the device: the change was not stored.";
constexpr const char* TEXT_DATABASE_CHANGED =
    "Database file was changed by another program: the change was not stored.";
// After db_write refused with TEXT_DATABASE_CHANGED and the change was taken
// back: writes the agent's events beside the file that someone else put
// there, once for each such file, so that both are kept.
void db_keep_agents_events();
// The agent's events, as it writes them, to "<database>.bak" (mode 0600),
// for a client about to change many events: 0, or the code of the failure.
// *path: the file.
int db_save_backup(std::string* path);
