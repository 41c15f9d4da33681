// The five request handlers of the agent's pipe: add, delete, get, get-next
// and modify, each run under the shared frame that holds the event list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "agent/agent.h"
#include "agent/chains.h"
#include "agent/event_database.h"
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/run_history.h"
#include "agent/scheduler.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "database/database.h"
#include "event/pack.h"
#include "protocol/message.h"
#include "protocol/pack_check.h"
#include "protocol/parts.h"

namespace {

// The packed event of an add or modify request as a new record, or null after
// an error reply when the request holds none or the event cannot be stored.
owned<event> unpack_request(request_buffers* b) {
    int16_t length = 0;
    const unsigned char* packed = request_packed(b->request, &length, b->request_size);
    if (packed == nullptr) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return nullptr;
    }
    return unpack_storable(b, packed, length);
}

void undo_add(void* state) {
    auto* node = static_cast<event_node*>(state);
    event_unlink(node);
    event_node_free(node);
}

void add_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    owned<event> ev = unpack_request(b);
    if (ev == nullptr) return;
    if (event_find(event_name_of(ev.get())) != nullptr) {
        reply_error(b->reply, 0, TEXT_EVENT_EXISTS);
        return;
    }
    if (db_has_control(event_name_of(ev.get())))
        note_errorf(COND_NOTICE, "rq_add: event name \"%.40s\" holds control characters.",
                    db_shown(event_name_of(ev.get())).c_str());
    event_node* node = event_node_new("rq_add", std::move(ev));
    event_insert(node);
    write_or_undo(undo_add, node);
    schedule_changed();
    reply_ok(b->reply);
}

// Back at its time: an occurrence due and waiting stays due.
void undo_del(void* state) {
    auto* node = static_cast<event_node*>(state);
    event_insert_at(node, node->next_time);
}

void del_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    event_node* node = named_node(b);
    if (node != nullptr) delete_node(b, node);
}

void get_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* node = event_find(name);
    if (node != nullptr)
        reply_event_to(b, node->event);
    else
        reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
}

// The event with the smallest name greater than the given one, whatever the
// order of the list; the empty name gives the smallest of all.
void getnext_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* next = event_find_next(name);
    if (next != nullptr)
        reply_event_to(b, next->event);
    else
        reply_ok(b->reply);
}

void modify_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    owned<event> replacement = unpack_request(b);
    if (replacement == nullptr) return;
    event_node* node = event_find(name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
        return;
    }
    owned<event> kept = event_with_disabled(std::move(replacement), node->event->disabled);
    if (const char* refusal = kept->disabled ? nullptr : db_unstored_refusal(kept.get())) {
        reply_error(b->reply, 0, refusal);
        return;
    }
    replace_node(b, node, std::move(kept));
}

}  // namespace

// An event with a long text goes only in the long form, which a client of
// an older tree cannot read.
bool reply_event_or_refuse(unsigned char* reply, const event* ev) {
    if (!event_fits_message(ev)) {
        reply_error(reply, 0, TEXT_EVENT_TOO_LARGE);
        return false;
    }
    reply_event(reply, ev);
    return true;
}

bool reply_event_to(request_buffers* b, const event* ev) {
    if (!b->long_form || packed_size(ev) > event_packed_room(ev)) return reply_event_or_refuse(b->reply, ev);
    reply_event_long(b->reply, ev);
    return true;
}

namespace {

// The refusal of an event whose After rows, with those of the events they
// name, come back to it; "" for none.
std::string cycle_refusal(const event* ev) {
    const std::string cycle = chains_cycle(ev);
    return cycle.empty() ? "" : "After rows would make a cycle: " + cycle + ".";
}

}  // namespace

owned<event> unpack_storable(request_buffers* b, const unsigned char* packed, int16_t length) {
    bool whole = false;
    owned<event> ev{unpack_whole(packed, length, &whole)};
    // An event acknowledged with RP_OK must be stored as sent and come back
    // from the file as it was.
    const char* refusal = packed_not_kept(packed, length, whole, ev.get());
    if (refusal == nullptr) refusal = db_unstorable(ev.get());
    if (refusal == nullptr && packed_size(ev.get()) > event_packed_room(ev.get()))
        refusal = TEXT_EVENT_TOO_LARGE;
    std::string cycle;
    if (refusal == nullptr && !(cycle = cycle_refusal(ev.get())).empty()) refusal = cycle.c_str();
    if (refusal != nullptr) {
        reply_error(b->reply, 0, refusal);
        return nullptr;
    }
    return ev;
}

namespace {

// A change's undo together with that of the events that follow it.
struct undo_with_followers {
    void (*undo)(void* state);
    void* state;
    chain_changes* followers;
};

void undo_both(void* state) {
    auto* u = static_cast<undo_with_followers*>(state);
    chains_undo(u->followers);
    u->undo(u->state);
}

}  // namespace

// The node is freed only once the file no longer holds it. A running
// program of the event runs on to its end. Its runs stay in the history
// under its name (the history's pruning bounds them), so that an event added
// again under that name, an undo for one, shows them again.
void delete_node(request_buffers* b, event_node* node) {
    event_unlink(node);
    chain_changes followers;
    chains_orphan(event_name_of(node->event), &followers);
    undo_with_followers undo{undo_del, node, &followers};
    write_or_undo(undo_both, &undo);
    chains_keep(&followers);
    event_node_free(node);
    schedule_changed();
    reply_ok(b->reply);
}

// The node leaves the list while the replacement's name is looked up, so the
// event may keep its name or change only its case. The old record is freed
// once the file holds the replacement. A new name takes its runs along.
void replace_node(request_buffers* b, event_node* node, owned<event> replacement) {
    event_unlink(node);
    if (event_find(event_name_of(replacement.get())) != nullptr) {
        reply_error(b->reply, 0, TEXT_DUPLICATE_NAME);
        event_insert_at(node, node->next_time);  // as it was: an occurrence due and waiting stays due
        return;
    }
    replacement_state state{node, node->event, node->next_time};
    node->event = replacement.release();
    event_insert(node);
    chain_changes followers;
    chains_rename(event_name_of(state.old_record), event_name_of(node->event), &followers);
    // The rows that named the old name name the new one now: a cycle the
    // request's own check could not see (the event following its old name,
    // or one that does) is taken back whole.
    if (const std::string cycle = cycle_refusal(node->event); !cycle.empty()) {
        chains_undo(&followers);
        undo_replacement(&state);
        reply_error(b->reply, 0, cycle.c_str());
        return;
    }
    undo_with_followers undo{undo_replacement, &state, &followers};
    write_or_undo(undo_both, &undo);
    chains_keep(&followers);
    if (std::strcmp(event_name_of(state.old_record), event_name_of(node->event)) != 0)
        hist_rename(event_name_of(state.old_record), event_name_of(node->event));
    event_record_free(state.old_record);
    schedule_changed();
    reply_ok(b->reply);
}

void rq_add(void* buffers) { run_request("rq_add", add_body, buffers); }
void rq_del(void* buffers) { run_request("rq_del", del_body, buffers); }
void rq_get(void* buffers) { run_request("rq_get", get_body, buffers); }
void rq_getnext(void* buffers) { run_request("rq_getnext", getnext_body, buffers); }
void rq_modify(void* buffers) { run_request("rq_modify", modify_body, buffers); }
