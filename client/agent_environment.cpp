#include "client/agent_environment.h"

#include <vector>

#include "client/agent_client.h"
#include "common/condition_codes.h"
#include "common/conditions.h"
#include "protocol/environment.h"
#include "protocol/message.h"

bool agent_environment(const char* name, std::string* directory, std::vector<std::string>* variables) {
    std::vector<unsigned char> request(MESSAGE_SIZE);
    request_named(request.data(), RQ_ENVIRONMENT, name);
    if (agent_transact_long(request.data()) == 0) return false;
    std::size_t size = 0;
    const unsigned char* reply = agent_long_reply(&size);
    if (size < HEADER_SIZE || message_type(reply) != RP_ENVIRONMENT ||
        !read_environment_reply(reply, size, directory, variables)) {
        note_errorf(COND_AGENT, "Unexpected reply from background agent.");
        return false;
    }
    return true;
}
