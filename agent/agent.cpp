// The agent's process-wide settings and handles, with their compiled-in
// defaults; start-up replaces the names given on the command line.
#include "agent/agent.h"

const char* database_name = "\\SKEDO\\SKEDO.DB";
const char* log_name = "\\SKEDO\\SKEDO.LOG";
const char* pipe_name = "\\PIPE\\SKEDO";
priority_setting agent_priority = {0, 0};
time_clock agent_clock = CLOCK_STANDARD;
int agent_jobs = 1;
condition_list* main_conditions = nullptr;
condition_list* request_conditions = nullptr;
sem_handle event_sem = 0;
