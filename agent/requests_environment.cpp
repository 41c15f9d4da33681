// RQ_ENVIRONMENT: the directory and environment an event's program would
// start with now, made by the same functions a run uses, so that what
// `skedo env` prints is what the program gets.
#include <string>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/run_world.h"
#include "common/os2svc.h"
#include "event/next_on_clock.h"
#include "protocol/environment.h"
#include "protocol/message.h"

namespace {

void environment_body(void* argument) {
    request_buffers* b = buffers_of(argument);
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* node = event_find(name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
        return;
    }
    const event* ev = node->event;
    // Its next run's; SKEDO_RUN is known only when a run starts.
    const time_value due = node->next_time != TIME_NEVER ? node->next_time : svc_time_now();
    const int32_t due_east = int32_t(event_calendar_of(ev, due, agent_clock) - due);
    const std::string directory = run_directory(ev, svc_home_directory());
    const std::string block =
        run_environment(ev, svc_environment(), {event_name_of(ev), due, due_east, -1, false},
                        {svc_home_directory(), svc_user_name()});
    const std::size_t room = b->long_form ? std::size_t(LONG_MESSAGE_MOST) : std::size_t(MESSAGE_SIZE);
    if (!reply_environment(b->reply, room, directory, block))
        reply_error(b->reply, 0, TEXT_ENVIRONMENT_TOO_LARGE);
}

}  // namespace

void rq_environment(void* buffers) { run_request("rq_environment", environment_body, buffers); }
