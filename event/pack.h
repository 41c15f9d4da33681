// The packed byte form of an event: tagged elements (tag, length of the whole
// element, body), numbers big-endian, ended by the two bytes 255, 0.
#pragma once

#include <cstdint>

#include "common/alloc.h"
#include "event/event.h"

constexpr unsigned char TAG_NAME = 0;
constexpr unsigned char TAG_YEARS = 1;
constexpr unsigned char TAG_MONTHS = 2;
constexpr unsigned char TAG_DAYS = 3;
constexpr unsigned char TAG_HOURS = 4;
constexpr unsigned char TAG_MINUTES = 5;
constexpr unsigned char TAG_PRIORITY = 6;
constexpr unsigned char TAG_ACTION_TYPE = 7;
constexpr unsigned char TAG_ACTION = 8;
constexpr unsigned char TAG_DISABLED = 9;  // body: one byte, 1; written only for a disabled event
// Written only for an event that has the limit, so that an event without
// one packs exactly as before: 32-bit minutes.
constexpr unsigned char TAG_DEADLINE = 10;
constexpr unsigned char TAG_TIMEOUT = 11;
// Written only when the event uses them, so that other events pack as before.
constexpr unsigned char TAG_DAYS_FROM_END = 12;  // days_from_end, 32 bits
constexpr unsigned char TAG_NTH_WEEKDAYS = 13;   // nth_weekdays, one byte per weekday
// The rows of the event's own world, each written only for an event that
// has it: texts with their NUL, numbers big-endian.
constexpr unsigned char TAG_DIRECTORY = 14;     // the working directory
constexpr unsigned char TAG_ENVIRONMENT = 15;   // one "NAME=value" or "-NAME", an element each
constexpr unsigned char TAG_RETRY = 16;         // count (1 byte), minutes (16 bits)
constexpr unsigned char TAG_ZONE = 17;          // the zone's text
constexpr unsigned char TAG_SKIP = 18;          // skipped days, 32 bits each, at most 63 an element
constexpr unsigned char TAG_SKIP_ONCE = 19;     // a skipped minute, 64-bit calendar seconds
constexpr unsigned char TAG_PAUSED_UNTIL = 20;  // the end of a pause, 64-bit calendar seconds
constexpr unsigned char TAG_NOTIFY = 21;        // the notification choice, 1 byte
constexpr unsigned char TAG_FLOW = 22;          // a flow row: its kind (1 byte) and its text
constexpr unsigned char TAG_UNSTORED = 23;      // a database line the record could not hold, as written
constexpr unsigned char TAG_END = 255;
constexpr int PACK_SKIP_DAYS_PER_ELEMENT = 63;

// An element's length byte describes at most PACK_ELEMENT_MOST bytes. A text
// element longer than that (only a text longer than EVENT_SHORT_TEXT_MOST
// makes one) has the length byte PACK_LONG_ELEMENT and then the whole
// element's length as a 16-bit number: tag, 1, length, body.
constexpr int PACK_ELEMENT_MOST = 255;
constexpr unsigned char PACK_LONG_ELEMENT = 1;

// One length byte describes at most 255 bytes: a TAG_YEARS element carries at
// most 62 ranges (4 + 4 * 62 = 252), so more ranges take several elements.
constexpr int PACK_YEARS_PER_ELEMENT = 62;

// Writes the packed form of `ev` into `buffer`, which has `room` bytes free,
// and returns the bytes written. When the event does not fit, raises condition
// 1 "pack: not enough room to pack event." (the bytes written so far stay).
int pack(const event* ev, unsigned char* buffer, int16_t room);

// The number of bytes pack writes for `ev`.
int packed_size(const event* ev);

// The element at `at`, of the `left` bytes that remain: its body and the
// body's size, and the whole element's size as the return; 0 when the
// element is malformed (a length below its header, or past the bytes).
int packed_element(const unsigned char* at, int left, const unsigned char** body, int* body_size);

// Reads the packed form from the `length` bytes at `buffer` into a new record
// (made by event_make, owned by the caller). Never reads outside those bytes:
// it stops at the end element, at a length byte of 0 (or a long element's
// length below 4), at an element that
// runs past the bytes or is too short for its tag's layout, or at a string
// without its NUL inside the element; the record holds what came before.
// Resets the event builder first.
owned<event> unpack(const unsigned char* buffer, int16_t length);
// As unpack; *whole says whether every element up to the end was read.
owned<event> unpack_whole(const unsigned char* buffer, int16_t length, bool* whole);

// Resets the event builder to hold every field of `ev`, by way of its packed
// form, so that whatever the packed form carries (fields added later among
// them) comes along. Changing a few fields and calling event_make then gives
// `ev` with only those fields changed.
void event_load(const event* ev);
