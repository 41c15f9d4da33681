// The written forms of the days counted from the end of the month ("last",
// "last-2") and of the n-th weekdays ("Mon#1", "Fri#last"), as the database
// writes them and the desktop program lists them.
#pragma once

#include <cstdint>

extern const char* const weekday_abbreviations[7];  // "Mon" .. "Sun", 0 = Monday

constexpr int DAY_FORM_SIZE = 16;  // the longest form, "last-31", and more
using day_form_sink = void (*)(const char* form, void* context);

// Hands `put` the form of every set bit, in ascending order: "last" for bit
// 0, "last-k" for bit k.
void day_forms_from_end(uint32_t days_from_end, day_form_sink put, void* context);

// Hands `put` "Mon#1" .. "Mon#5" and "Mon#last" for every set bit, Monday
// first and each weekday's forms in that order.
void day_forms_nth_weekdays(const uint8_t nth_weekdays[7], day_form_sink put, void* context);
