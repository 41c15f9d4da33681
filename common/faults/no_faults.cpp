// The service layer of the programs people install: no call is ever made to
// fail on purpose, and SKEDO_FAULT means nothing.
#include "common/os2svc_internal.h"

int svc_fault(svc_call) { return 0; }
