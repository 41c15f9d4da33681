// What an event's program starts with (RQ_ENVIRONMENT): its working
// directory and its environment, as the agent would start it now
// (docs/protocol.md). The header is that of protocol/message.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/message.h"

constexpr uint16_t RP_ENVIRONMENT = 281;
constexpr const char* TEXT_ENVIRONMENT_TOO_LARGE = "Environment too large for a reply.";

// ---- Agent ------------------------------------------------------------------------
// RP_ENVIRONMENT: the directory and its NUL, then the environment block
// "A=1\0B=2\0\0", into a reply of `room` bytes; false, with nothing
// written, when it does not fit.
bool reply_environment(unsigned char* reply, std::size_t room, const std::string& directory,
                       const std::string& block);

// ---- Clients ----------------------------------------------------------------------
// The directory and the variables of an RP_ENVIRONMENT of `size` bytes (the
// caller has checked the type); false when it is malformed.
bool read_environment_reply(const unsigned char* reply, std::size_t size, std::string* directory,
                            std::vector<std::string>* variables);
