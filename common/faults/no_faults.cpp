// The service layer of the programs people install: no call is ever made to
// fail on purpose, the wall clock is the system's, and SKEDO_FAULT and
// SKEDO_CLOCK_FILE mean nothing, and the journal is the system's.
#include "common/os2svc_internal.h"

int svc_fault(svc_call) { return 0; }

int64_t svc_clock_shift_ms() { return 0; }
int64_t svc_asleep_shift_ms() { return 0; }
int64_t svc_elapsed_shift_ms() { return 0; }
void svc_clock_shifts(int64_t* wall_ms, int64_t* elapsed_ms) { *wall_ms = *elapsed_ms = 0; }
int svc_clock_shift_watch() { return -1; }
void svc_clock_shift_reread(int) {}
void svc_clock_shift_acknowledge() {}
const char* svc_journal_socket() { return "/run/systemd/journal/socket"; }
