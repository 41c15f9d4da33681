// The directory and environment an event's program gets (RQ_ENVIRONMENT),
// asked of the agent in the long form.
#pragma once

#include <string>
#include <vector>

// The event's working directory and its variables, "NAME=value" in the
// order the program gets them; false after a note.
bool agent_environment(const char* name, std::string* directory, std::vector<std::string>* variables);
