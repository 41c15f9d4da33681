// Requests for an event's status, runs and output, and to run, enable or
// disable it, each one exchange through the agent client's buffers.
#include "client/agent_runs.h"

#include <cstring>

#include "client/agent_client.h"
#include "common/conditions.h"

namespace {

// A reply of the wrong type or layout is the agent's fault, noted as such.
bool reply_is(uint16_t type) {
    // Looks at this thread's reply buffer, so it has a meaning only after a successful exchange
    // and before the next one.
    if (message_type(agent_reply_buffer()) == type) return true;
    note_errorf(COND_AGENT, "Unexpected reply from background agent.");
    return false;
}

// Returns -1 so that the functions that give a count can return it directly; agent_status, which
// reports failure as 0, drops the value.
int malformed() {
    note_errorf(COND_AGENT, "Unexpected reply from background agent.");
    return -1;
}

int16_t named_request(uint16_t type, const char* name) {
    request_named(agent_request_buffer(), type, name);
    return agent_transact();
}

}  // namespace

int16_t agent_status(const char* name, event_status* status, bool* history_unavailable) {
    request_status(agent_request_buffer(), STATUS_ONE, name);
    if (agent_transact() == 0 || !reply_is(RP_STATUS)) return 0;
    uint8_t flags = 0;
    if (read_status_reply(agent_reply_buffer(), &flags, status, 1) != 1) {
        malformed();
        return 0;
    }
    *history_unavailable = flags & REPLY_HISTORY_UNAVAILABLE;
    return 1;
}

int agent_status_page(const char* after, event_status* entries, bool* more, bool* history_unavailable) {
    request_status(agent_request_buffer(), STATUS_AFTER, after);
    if (agent_transact() == 0 || !reply_is(RP_STATUS)) return -1;
    uint8_t flags = 0;
    const int count = read_status_reply(agent_reply_buffer(), &flags, entries, STATUS_PAGE_MAX);
    if (count < 0) return malformed();
    *more = flags & REPLY_MORE;
    *history_unavailable = flags & REPLY_HISTORY_UNAVAILABLE;
    return count;
}

int agent_history(const char* name, int64_t before, int count, run_record* runs, bool* more,
                  bool* history_unavailable) {
    if (count > HISTORY_PAGE_MAX) count = HISTORY_PAGE_MAX;
    request_history(agent_request_buffer(), name, before, uint16_t(count < 0 ? 0 : count));
    if (agent_transact() == 0 || !reply_is(RP_HISTORY)) return -1;
    uint8_t flags = 0;
    const int read = read_history_reply(agent_reply_buffer(), &flags, runs, HISTORY_PAGE_MAX);
    if (read < 0) return malformed();
    *more = flags & REPLY_MORE;
    *history_unavailable = flags & REPLY_HISTORY_UNAVAILABLE;
    return read;
}

int agent_output(const char* name, int64_t run, int64_t offset, unsigned char* data, int64_t* total,
                 bool* running) {
    request_output(agent_request_buffer(), name, run, offset);
    if (agent_transact() == 0 || !reply_is(RP_OUTPUT)) return -1;
    const unsigned char* chunk = nullptr;
    const int size = read_output_reply(agent_reply_buffer(), total, running, &chunk);
    if (size < 0) return malformed();
    std::memcpy(data, chunk, std::size_t(size));
    return size;
}

int16_t agent_run_now(const char* name) { return named_request(RQ_RUN_NOW, name); }
int16_t agent_enable(const char* name) { return named_request(RQ_ENABLE, name); }
int16_t agent_disable(const char* name) { return named_request(RQ_DISABLE, name); }
int16_t agent_stop(const char* name) { return named_request(RQ_STOP, name); }
