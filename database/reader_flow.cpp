// Reading the flow rows (Wait-for, Group, After, Only-if, Spread,
// Random-delay, At): event/flow_rows.h says what each takes. A row that is
// not taken is noted and lost, so that the event is kept disabled rather
// than run without the condition its file gives it.
#include <string>

#include "database/reader_state.h"
#include "event/flow_rows.h"

void kw_flow(reader_state* state, char** tokens, int count) {
    const extra_kind kind = flow_kind_named(tokens[0]);
    std::string text, error;
    if (state->line_cut) return;  // the line's own notice says what was lost
    if (!flow_text(kind, tokens + 1, count - 1, &text, &error)) {
        reader_notice(state, state->line, "invalid %s \"%.20s\": %s.", flow_keyword(kind), tokens[1],
                      error.c_str());
        reader_value_lost(state);
        return;
    }
    event_flow_row(kind, text.c_str());
}
