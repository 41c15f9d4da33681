// The text forms of the days from the end and of the n-th weekdays.
#include "event/day_forms.h"

#include <cstdio>

#include "event/event.h"

// Turns bit sets of days into text, handing each form to the caller's sink as soon as it is
// written, with no allocation.
const char* const weekday_abbreviations[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

void day_forms_from_end(uint32_t days_from_end, day_form_sink put, void* context) {
    char form[DAY_FORM_SIZE];
    for (int k = 0; k < 32; ++k) {
        // A set of 0x5 gives "last", then "last-2".
        if (!(days_from_end >> k & 1)) continue;
        if (k == 0)
            std::snprintf(form, sizeof form, "last");
        else
            std::snprintf(form, sizeof form, "last-%d", k);
        // The next form overwrites this buffer, so a sink must copy any text it keeps.
        put(form, context);
    }
}

void day_forms_nth_weekdays(const uint8_t nth_weekdays[7], day_form_sink put, void* context) {
    char form[DAY_FORM_SIZE];
    for (int w = 0; w < 7; ++w)
        for (int b = 0; b < 6; ++b) {
            // Bits 6 and 7 are never tested, so they yield no form.
            if (!(nth_weekdays[w] >> b & 1)) continue;
            if ((1u << b) == NTH_LAST_BIT)
                std::snprintf(form, sizeof form, "%s#last", weekday_abbreviations[w]);
            else
                std::snprintf(form, sizeof form, "%s#%d", weekday_abbreviations[w], b + 1);
            put(form, context);
        }
}
