// The services of the command-line client that deal with the person at the
// terminal: whether a stream is one.
#include <unistd.h>

#include "common/os2svc.h"

bool svc_is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }
