// The five request handlers of the agent's pipe: add, delete, get, get-next
// and modify, each run under the shared frame that holds the event list.
#include <cstdlib>

#include "agent/agent.h"
#include "agent/event_database.h"
#include "database/database.h"
#include "agent/event_list.h"
#include "agent/scheduler.h"
#include "common/conditions.h"
#include "event/pack.h"
#include "event/protocol.h"

namespace {

constexpr const char* GUARDED = "event list";
// Every event held must fit in the RP_EVENT of a get, or the get ends the agent.
constexpr const char* TEXT_TOO_LARGE = "Event too large for a reply.";

// Whether the event, packed, fits in the RP_EVENT of a get.
bool fits_reply(const event* ev) { return packed_size(ev) <= MESSAGE_SIZE - HEADER_SIZE; }

request_buffers* buffers_of(void* argument) { return static_cast<request_buffers*>(argument); }

// The code of the condition that trap_error delivered with `result`.
int16_t caught_code(condition_list* list, int16_t result) {
    return result > 0 ? list->entries[result - 1].code : list->caught;
}

// The frame every handler shares: the list is held for the whole request,
// and a condition raised in the body releases it and is raised again. No
// frame of the main thread receives that, so the agent ends without a reply.
void run_request(const char* caller, error_body body, void* buffers) {
    get_sem(caller, GUARDED, event_sem);
    const char* message = nullptr;
    const int16_t result = trap_error(body, buffers, request_conditions, &message);
    rel_sem(caller, GUARDED, event_sem);
    if (result != 0) return_error(caught_code(request_conditions, result), message);
}

// Rewrites the database after a change of the list. When the file cannot be
// written, db_write raises: the change is taken back before the condition
// goes on, so the list never holds an event that the client was not told was
// stored, not even for the moments before the agent ends.
void write_or_undo(void (*undo)(void* state), void* state) {
    const char* message = nullptr;
    const int16_t result = trap_error([](void*) { db_write(); }, nullptr, request_conditions, &message);
    if (result == 0) return;
    const int16_t code = caught_code(request_conditions, result);
    undo(state);
    return_error(code, message);
}

// The packed event of an add or modify request as a new record, or null after
// an error reply when the request holds none or the event cannot be stored.
event* unpack_request(request_buffers* b) {
    int16_t length = 0;
    const unsigned char* packed = request_packed(b->request, &length);
    if (packed == nullptr) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return nullptr;
    }
    event* ev = unpack(packed, length);
    // An event acknowledged with RP_OK must come back from the file as it was.
    const char* refusal = db_unstorable(ev);
    if (refusal == nullptr && !fits_reply(ev)) refusal = TEXT_TOO_LARGE;
    if (refusal != nullptr) {
        std::free(ev);
        reply_error(b->reply, 0, refusal);
        return nullptr;
    }
    return ev;
}

// The name of a request, or null after an error reply when its NUL is not
// within the bytes received.
const char* name_of(request_buffers* b) {
    const char* name = request_name(b->request);
    if (name == nullptr) reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
    return name;
}

void free_node(event_node* node) {
    std::free(node->event);
    std::free(node);
}

void undo_add(void* state) {
    auto* node = static_cast<event_node*>(state);
    event_unlink(node);
    free_node(node);
}

void add_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    event* ev = unpack_request(b);
    if (ev == nullptr) return;
    if (event_find(ev->name) != nullptr) {
        reply_error(b->reply, 0, TEXT_EVENT_EXISTS);
        std::free(ev);
        return;
    }
    event_node* node = event_node_new("rq_add", ev);
    event_insert(node);
    write_or_undo(undo_add, node);
    schedule_changed();
    reply_ok(b->reply);
}

void undo_del(void* state) { event_insert(static_cast<event_node*>(state)); }

// The node is freed only once the file no longer holds it.
void del_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    event_node* node = event_find(name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
        return;
    }
    event_unlink(node);
    write_or_undo(undo_del, node);
    free_node(node);
    schedule_changed();
    reply_ok(b->reply);
}

// Replies with the event, or refuses one too large for a reply (an event
// read from a hand-edited file may hold more year ranges than fit), which
// would otherwise make the packer end the agent.
void reply_event_or_refuse(unsigned char* reply, const event* ev) {
    if (fits_reply(ev)) reply_event(reply, ev);
    else reply_error(reply, 0, TEXT_TOO_LARGE);
}

void get_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* node = event_find(name);
    if (node != nullptr) reply_event_or_refuse(b->reply, node->event);
    else reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
}

// The event with the smallest name greater than the given one, whatever the
// order of the list; the empty name gives the smallest of all.
void getnext_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* next = event_find_next(name);
    if (next != nullptr) reply_event_or_refuse(b->reply, next->event);
    else reply_ok(b->reply);
}

struct modify_state {
    event_node* node;
    event* old_record;
};

void undo_modify(void* state) {
    auto* s = static_cast<modify_state*>(state);
    event_unlink(s->node);
    std::free(s->node->event);
    s->node->event = s->old_record;
    event_insert(s->node);
}

// The node leaves the list while the replacement's name is looked up, so the
// event may keep its name or change only its case. The old record is freed
// once the file holds the replacement.
void modify_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    event* replacement = unpack_request(b);
    if (replacement == nullptr) return;
    event_node* node = event_find(name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
        std::free(replacement);
        return;
    }
    event_unlink(node);
    if (event_find(replacement->name) != nullptr) {
        reply_error(b->reply, 0, TEXT_DUPLICATE_NAME);
        std::free(replacement);
        event_insert(node);
        return;
    }
    modify_state state{node, node->event};
    node->event = replacement;
    event_insert(node);
    write_or_undo(undo_modify, &state);
    std::free(state.old_record);
    schedule_changed();
    reply_ok(b->reply);
}

}  // namespace

void rq_add(void* buffers) { run_request("rq_add", add_body, buffers); }
void rq_del(void* buffers) { run_request("rq_del", del_body, buffers); }
void rq_get(void* buffers) { run_request("rq_get", get_body, buffers); }
void rq_getnext(void* buffers) { run_request("rq_getnext", getnext_body, buffers); }
void rq_modify(void* buffers) { run_request("rq_modify", modify_body, buffers); }
