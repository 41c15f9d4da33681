// Whether a record unpacked from a request holds exactly what the request
// carried: the agent refuses a text it would cut or a value it would drop
// instead of storing less than it acknowledges.
#pragma once

#include <cstdint>

#include "event/event.h"

// Null when `ev`, unpacked from the `length` bytes at `buffer` (`whole`
// from unpack_whole), holds every element as sent; else the refusal, in
// the words the database reader uses for the same value.
const char* packed_not_kept(const unsigned char* buffer, int16_t length, bool whole, const event* ev);
