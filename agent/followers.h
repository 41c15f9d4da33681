// The clients that follow runs as they go (RQ_FOLLOW): each keeps its
// connection, and the running programs' output and ends are written to it as
// they come. A client that reads too slowly loses output, never holds the
// agent: what its socket and a bounded queue cannot take is left out and
// counted in a "[N bytes left out]" line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/event_loop.h"
#include "event/run_record.h"

// The request: RP_OK for every event or a name the agent knows, else
// "Event not found."; the connection then goes to followers_take.
void rq_follow(void* buffers);
// Takes the connection of an RQ_FOLLOW that was answered RP_OK: the agent
// writes its stream from here on. The caller forgets the connection.
void followers_take(int fd, const char* name);
// A program's output, and its end with its status line.
void followers_output(const char* name, int64_t run, const char* bytes, std::size_t size);
void followers_end(const char* name, int64_t run, run_result result, int32_t code, const char* line);
// The loop's side: each follower's connection, watched for its going away
// and, while it has messages waiting, for room to write.
void followers_sources(loop_sources& sources);
int followers_open();
void followers_close_all();  // the agent stops
