// The frame of the request handlers that wait for the event list, and the
// helpers every handler shares.
#include "agent/request_frame.h"

#include "agent/agent.h"
#include "agent/changes.h"
#include "agent/event_database.h"
#include "protocol/message.h"

namespace {

// The code of the condition that trap_error delivered with `result`.
int16_t caught_code(condition_list* list, int16_t result) {
    return result > 0 ? list->entries[result - 1].code : list->caught;
}

}  // namespace

request_buffers* buffers_of(void* argument) { return static_cast<request_buffers*>(argument); }

// The loop runs one handler at a time and no program holds the list, so
// the body needs no lock.
void run_request(const char*, error_body body, void* buffers) {
    const char* message = nullptr;
    const int16_t result = trap_error(body, buffers, request_conditions, &message);
    if (result == 0) return;
    const int16_t code = caught_code(request_conditions, result);
    // The change was taken back; the client hears why and the agent serves on.
    static_assert(COND_DB_NO_SPACE == COND_DB_READ_ONLY && COND_DB_NOT_WRITTEN == COND_DB_READ_ONLY,
                  "every refusal of a rewrite is answered");
    if (code == COND_DB_READ_ONLY || code == COND_DB_CHANGED) {
        reply_error(buffers_of(buffers)->reply, 0, message);
        return;
    }
    return_error(code, message);
}

void write_or_undo(void (*undo)(void* state), void* state) {
    const char* message = nullptr;
    const int16_t result = trap_error([](void*) { db_write(); }, nullptr, request_conditions, &message);
    if (result == 0) {
        changes_event_list();
        return;
    }
    const int16_t code = caught_code(request_conditions, result);
    undo(state);
    if (code == COND_DB_CHANGED) db_keep_agents_events();
    return_error(code, message);
}

const char* name_of(request_buffers* b) {
    const char* name = request_name(b->request);
    if (name == nullptr) reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
    return name;
}

event_node* named_node(request_buffers* b) {
    const char* name = name_of(b);
    if (name == nullptr) return nullptr;
    event_node* node = event_find(name);
    if (node == nullptr) reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
    return node;
}

owned<event> event_with_disabled(owned<event> ev, bool disabled) {
    if (ev->disabled == disabled) return ev;
    owned<event> copy = event_copy(ev.get());
    copy->disabled = disabled;
    return copy;
}

void undo_replacement(void* state) {
    auto* s = static_cast<replacement_state*>(state);
    event_unlink(s->node);
    event_record_free(s->node->event);
    s->node->event = s->old_record;
    event_insert_at(s->node, s->old_next_time);
}
