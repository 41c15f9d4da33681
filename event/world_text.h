// The written forms of the values of an event's own world, shared by the
// database's reader and writer, the command-line client and the dialog:
// dates, minutes, environment rows and directories.
#pragma once

#include <cstdint>

// "YYYY-MM-DD" of a real date from 1900 to 9999, as days since 1970-01-01.
bool world_read_date(const char* text, int32_t* day);
// "YYYY-MM-DD HH:MM" (the hour may have one digit), as calendar seconds.
bool world_read_minute(const char* text, int64_t* calendar);
// "NAME=value", "-NAME" (removed) or "+NAME" (the agent's passed through),
// NAME of letters, digits and underscores, not starting with a digit.
bool world_environment_valid(const char* row);
// An absolute path, "~" or "~/...".
bool world_directory_valid(const char* path);
constexpr int WORLD_DATE_SIZE = 11;    // "YYYY-MM-DD" and its NUL
constexpr int WORLD_MINUTE_SIZE = 17;  // "YYYY-MM-DD HH:MM" and its NUL
void world_format_date(char* text, int32_t day);
void world_format_minute(char* text, int64_t calendar);
