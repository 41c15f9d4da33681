// The requests of a client that changes many events at once (skedo edit):
// the compare-and-change, a modify or delete of an event that is still what
// the client saw, checked and made in one step of the loop, so that no other
// client's change can come between the look and the change; and the backup
// of the database beside the agent's own file.
#include <string>
#include <utility>

#include "agent/event_database.h"
#include "common/os2svc.h"

#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/run_queue.h"
#include "protocol/change_if.h"
#include "protocol/message.h"

namespace {

void change_if_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    change_if_request request;
    if (!parse_change_if(b->request, &request)) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return;
    }
    owned<event> replacement;
    if (request.kind == CHANGE_IF_MODIFY) {
        replacement = unpack_storable(b, request.packed, request.packed_length);
        if (replacement == nullptr) return;
    }
    event_node* node = event_find(request.name);
    // Gone meanwhile is changed meanwhile too.
    if (node == nullptr || event_fingerprint(node->event) != request.seen) {
        reply_error(b->reply, 0, TEXT_CHANGED_MEANWHILE);
        return;
    }
    if (replacement == nullptr) {
        delete_node(b, node);
        return;
    }
    // The replacement is the event as the client wants it, enabled or
    // disabled included; a disabled event has no run waiting.
    replace_node(b, node, std::move(replacement));
    if (node->event->disabled) run_queue_drop(node);
}

}  // namespace

void rq_change_if(void* buffers) { run_request("rq_change_if", change_if_body, buffers); }

void rq_backup(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    std::string path;
    if (const int code = db_save_backup(&path); code != 0) {
        const std::string text = "can't save the database to \"" + path + "\": " + svc_error_text(code);
        reply_error(b->reply, 0, text.c_str());
        return;
    }
    reply_ok(b->reply);
}
