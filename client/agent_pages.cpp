// Paged names and status rows, and the event fetched at once, each one
// exchange on the agent's socket.
#include "client/agent_pages.h"

#include <cstring>
#include <string>

#include "client/agent_client.h"
#include "common/conditions.h"
#include "common/nocase.h"

namespace {

int unexpected() {
    note_errorf(COND_AGENT, "Unexpected reply from background agent.");
    return -1;
}

bool exchange(uint16_t type, const char* name, uint16_t reply_type) {
    request_named(agent_request_buffer(), type, name);
    if (agent_transact() == 0) return false;
    if (message_type(agent_reply_buffer()) == reply_type) return true;
    unexpected();
    return false;
}

// A full page that names nothing would have the caller ask again for ever.
int checked_count(int count, bool more) { return count == 0 && more ? unexpected() : count; }

struct climbing {
    std::string previous;
    agent_name_sink put;
    void* context;
    bool climbs = true;
};

void put_climbing(const char* name, void* context) {
    auto* state = static_cast<climbing*>(context);
    if (!state->climbs) return;
    if (compare_nocase(name, state->previous.c_str()) <= 0) {
        note_errorf(COND_AGENT, "The agent gave \"%.40s\" after \"%.40s\".", name, state->previous.c_str());
        state->climbs = false;
        return;
    }
    state->previous = name;
    state->put(name, state->context);
}

}  // namespace

int agent_names_page(const char* after, agent_name_sink put, void* context, bool* more) {
    if (!exchange(RQ_NAMES, after, RP_NAMES)) return -1;
    uint8_t flags = 0;
    const int count = read_names_reply(agent_reply_buffer(), &flags, put, context);
    if (count < 0) return unexpected();
    *more = flags & REPLY_MORE;
    return checked_count(count, *more);
}

bool agent_each_name(agent_name_sink put, void* context) {
    climbing state{"", put, context};
    for (bool more = true; more;) {
        // A page is asked for after the last name taken.
        const std::string after = state.previous;
        if (agent_names_page(after.c_str(), put_climbing, &state, &more) < 0) return false;
        if (!state.climbs) return false;
        if (more && state.previous == after) return unexpected() == 0;
    }
    return true;
}

int agent_status_rows_page(const char* after, event_status* rows, bool* more, bool* history_unavailable) {
    if (!exchange(RQ_STATUS_ROWS, after, RP_STATUS_ROWS)) return -1;
    uint8_t flags = 0;
    const int count = read_status_rows_reply(agent_reply_buffer(), &flags, rows, STATUS_ROWS_PAGE_MAX);
    if (count < 0) return unexpected();
    *more = flags & REPLY_MORE;
    *history_unavailable = flags & REPLY_HISTORY_UNAVAILABLE;
    return checked_count(count, *more);
}

event* agent_get_now(const char* name) {
    if (!exchange(RQ_GET_NOW, name, RP_EVENT)) return nullptr;
    return reply_unpack(agent_reply_buffer());
}

bool agent_running(std::vector<running_entry>* entries) {
    entries->clear();
    int64_t after = 0;
    for (bool more = true; more;) {
        request_running(agent_request_buffer(), after);
        if (agent_transact() == 0) return false;
        if (message_type(agent_reply_buffer()) != RP_RUNNING) return unexpected() == 0;
        running_entry page[MESSAGE_SIZE / 22];
        const int count = read_running_reply(agent_reply_buffer(), page, MESSAGE_SIZE / 22, &more);
        if (count < 0) return unexpected() == 0;
        if (checked_count(count, more) < 0) return false;
        for (int i = 0; i < count; ++i) {
            if (page[i].history_id <= after) return unexpected() == 0;
            after = page[i].history_id;
            entries->push_back(page[i]);
        }
        if (count == 0) break;
    }
    return true;
}
