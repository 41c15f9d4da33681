// The events that are due but wait instead of starting (RQ_WAITING): each
// with the minute its run stands for and why it waits, as `skedo status`
// says it ("queued: group disk busy (backup since 18:30)"), paged by a count
// of entries to pass over (docs/protocol.md). Numbers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/timeconv.h"
#include "event/event.h"
#include "protocol/message.h"

constexpr uint16_t RP_WAITING = 300;
constexpr int WAIT_REASON_MOST = 160;  // bytes of a reason, its NUL not counted

struct waiting_entry {
    std::string name;
    time_value since;
    std::string reason;
};

// ---- Clients ----------------------------------------------------------------------
void request_waiting(unsigned char* request, uint16_t skip);
// The entries of an RP_WAITING (the caller has checked the type), appended to
// *entries: their count, or -1 when the reply is malformed. *more when
// further entries follow.
int read_waiting_reply(const unsigned char* reply, std::vector<waiting_entry>* entries, bool* more);

// ---- Agent ------------------------------------------------------------------------
// The `skip` of an RQ_WAITING; false when the body is too short.
bool waiting_request_skip(const unsigned char* request, uint16_t* skip);
void reply_waiting_start(unsigned char* reply);
// Appends one entry (a reason cut to WAIT_REASON_MOST); false, with nothing
// written, when it does not fit: the reply is then marked as followed by more.
bool reply_waiting_add(unsigned char* reply, const char* name, time_value since, const char* reason);
