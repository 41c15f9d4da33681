// The follow stream on the client's side: the request, the agent's first
// answer (RP_OK, or its refusal), then the messages for as long as they come.
#include "client/agent_follow.h"

#include "client/agent_client.h"
#include "common/condition_codes.h"
#include "common/conditions.h"

namespace {

// A run may start hours from now: a stream waits for its next message this long.
constexpr long FOLLOW_WAIT_MS = 365L * 24 * 3600 * 1000;

struct follow_state {
    agent_follow_sink put;
    void* context;
    bool stopped = false;
};

int take(void* data) {
    follow_state* state = static_cast<follow_state*>(data);
    const unsigned char* reply = agent_reply_buffer();
    if (message_type(reply) == RP_OK) return 1;
    follow_message message{};
    if (!read_follow_message(reply, message_length(reply), &message)) {
        note_errorf(COND_AGENT, "Background agent sent a malformed follow message.");
        return -1;
    }
    if (state->put(message, state->context) == 1) return 1;
    state->stopped = true;
    return 0;
}

}  // namespace

bool agent_follow(const char* name, agent_follow_sink put, void* context) {
    request_named(agent_request_buffer(), RQ_FOLLOW, name);
    follow_state state{put, context};
    agent_set_time_limit(FOLLOW_WAIT_MS);
    const int16_t result = agent_transact_stream(take, &state);
    agent_set_time_limit(0);
    if (result < 0)
        note_errorf(COND_AGENT, "The background agent cannot follow runs (it is older than this skedo).");
    return result == 1 && state.stopped;
}
