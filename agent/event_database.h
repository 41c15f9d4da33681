// The agent's event database: read once at start-up into the event list,
// rewritten whole after every change, under the file name and priority of the
// agent's settings.
#pragma once

#include <cstdint>

void db_read();   // notes problems; raises only when an existing file could not be taken
void db_write();  // raises condition 3 when the file cannot be written
