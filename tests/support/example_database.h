// Test helper: the documented example database as the agent writes it, in
// pieces (the header, the two event blocks, the line between blocks) and
// whole, for tests of the writer, the reader and the programs that use them.
#pragma once

#include <string>

inline const char* const example_header =
    "SKEDO-DATABASE\n"
    "\n"
    "# This is the events database for SKEDOBA.\n"
    "# It is normally maintained by SKEDOBA.  It can be\n"
    "# edited by hand or by another program, but care must\n"
    "# be taken to preserve its integrity.\n"
    "#\n"
    "# Some hints:\n"
    "#\n"
    "# Strings should be quoted.  Internal quotes can be\n"
    "#  included by preceding them with a backslash.\n"
    "# Most numerical values (e.g., month, day of week) are\n"
    "#  zero-based; monday is 0, January is 0, etc.  Notable\n"
    "#  exception is day of month, which is 1-based.\n"
    "#  Months and weekdays can be expressed by their common\n"
    "#  three-letter abbreviation.\n"
    "# The format is described in skedo.db(5) and in the\n"
    "#  README.md that comes with skedo.\n"
    "\n"
    "Version: 1 0\n"
    "Priority: 0 0\n";

inline const char* const example_backup_block =
    "Event: \"Backup\"\n"
    "Priority: -1 -1\n"
    "Action-type: Run\n"
    "Action-spec: \"C:\\\\UTIL\\\\BACKUP.EXE /A\"\n"
    "Day-of: week 0 1 2 3 4\n"
    "Hour: 18\n"
    "Min: 30\n";

inline const char* const example_month_end_block =
    "Event: \"Month end \\\"report\\\"\"\n"
    "Priority: 2 0\n"
    "Action-type: Run\n"
    "Action-spec: \"C:\\\\BIN\\\\REPORT.EXE\"\n"
    "Year: 1990-1991 1993\n"
    "Month: 0 3 6 9\n"
    "Day-of: month 1 15 20 31\n"
    "Hour: 8\n"
    "Min: 0 45\n";

// What the writer puts before each event's block.
inline const char* const example_separator = "\n# ---------------\n\n";

// The whole file: the header, then each block after a separator.
inline std::string example_file() {
    return std::string(example_header) + example_separator + example_backup_block + example_separator +
           example_month_end_block;
}
