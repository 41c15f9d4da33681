// Condition codes of every program, one name per meaning. The numbers are
// what users see ("skedo(%d): ..." in the log and on standard error), so
// several meanings share a number; never change one.
#pragma once

#include <cstdint>

// 0: a problem in what a person wrote, noted and passed over.
constexpr int16_t COND_NOTICE = 0;  // database lines, dialog fields, selections
// 1: a service that failed, or something that cannot be handled as it stands.
// No caller tells these apart by their number: the agent's start takes
// every one raised there as a refusal to start.
constexpr int16_t COND_PIPE = 1;            // the agent's socket: create, connect, read, write, refuse
constexpr int16_t COND_AGENT_START = 1;     // the agent cannot start or must stop
constexpr int16_t COND_PACK_NO_ROOM = 1;    // an event does not fit the room given
constexpr int16_t COND_NOT_A_DATABASE = 1;  // a file without the magic line
constexpr int16_t COND_ACTION = 1;          // a program that cannot run, a priority that cannot be set
constexpr int16_t COND_AGENT = 1;           // a client cannot reach the agent, or the agent refused
constexpr int16_t COND_INPUT_REQUIRED = 1;  // the event dialog: a field that must be filled
constexpr int16_t COND_HISTORY = 1;         // the run history cannot be opened, read or written
constexpr int16_t COND_DESKTOP = 1;         // the desktop program's files, tray and notifications
// Heap blocks of named allocation.
constexpr int16_t COND_NO_MEMORY = 2;
// The database file cannot be replaced.
constexpr int16_t COND_DB_WRITE = 3;
// The database file may not be written: a change is refused with a reply.
constexpr int16_t COND_DB_READ_ONLY = 4;
constexpr int16_t COND_DB_NO_SPACE = 4;     // the device is full: the change is refused, the agent serves on
constexpr int16_t COND_DB_NOT_WRITTEN = 4;  // any other failed rewrite: refused the same way
// Someone else changed the file: the change is refused, and the agent's
// events are kept aside. A number of its own, since the refusal after it
// differs from the others'.
constexpr int16_t COND_DB_CHANGED = 5;
constexpr int16_t COND_UNKNOWN_ACTION = 257;
constexpr int16_t COND_SEMAPHORE = 258;  // the event-list semaphore cannot be claimed or released
// The condition system itself.
constexpr int16_t COND_CONDITIONS_NO_MEMORY = int16_t(0x8001);  // its own lists and frames
constexpr int16_t COND_NO_HANDLER = int16_t(0x8002);
constexpr int16_t COND_LIST_FULL = int16_t(0x8003);
