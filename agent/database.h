// The event database file: read once at start-up into the event list,
// rewritten whole (and safely) after every change.
#pragma once

void db_read();   // notes problems; only a failed allocation raises
void db_write();  // raises condition 3 when the file cannot be written
void rdmkevent(); // makes the pending event, if any, and inserts it
