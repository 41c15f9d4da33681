// The agent's process-wide settings and handles, shared by start-up, the
// request handlers, the scheduler, the database and the log.
#pragma once

#include <cstdint>

#include "common/conditions.h"
#include "common/os2svc.h"
#include "common/timeconv.h"

struct priority_setting {
    int16_t priority_class;
    int16_t value;
};

extern const char* database_name;           // "\SKEDO\SKEDO.DB" unless "/DB=" says otherwise
extern const char* log_name;                // "\SKEDO\SKEDO.LOG" unless "/LOG=" says otherwise
extern const char* pipe_name;               // "\PIPE\SKEDO"
extern priority_setting agent_priority;     // the agent's own priority (0, 0)
extern time_clock agent_clock;              // event times and log stamps: standard unless "/CLOCK=LOCAL"
extern int agent_jobs;                      // programs that may run at once: 1 unless "/JOBS=" says otherwise
extern condition_list* main_conditions;     // intercepting frame of the whole agent
extern condition_list* request_conditions;  // receiving frames of the request handlers
extern sem_handle event_sem;                // held for the agent's life: one agent per run directory
