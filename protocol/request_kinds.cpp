/*
 * Keeps one constant row per request type and answers lookups by scanning the rows for the type
 * number. The client's time limit comes from the same row, so lookup and limit cannot disagree
 * about which types are known. Only the long poll adds to its row, with the wait carried in the
 * request itself.
 */
#include "protocol/request_kinds.h"

#include "protocol/changes.h"
#include "protocol/message.h"

// The last two columns are independent: RQ_BACKUP has the long wait although its change flag is
// false.
const request_kind request_kinds[] = {
    {RQ_ADD, "RQ_ADD", REWRITE_WAIT_MS, true},
    {RQ_MODIFY, "RQ_MODIFY", REWRITE_WAIT_MS, true},
    {RQ_DEL, "RQ_DEL", REWRITE_WAIT_MS, true},
    {RQ_GET, "RQ_GET", ANSWER_WAIT_MS, false},
    {RQ_GETNEXT, "RQ_GETNEXT", ANSWER_WAIT_MS, false},
    {RQ_STATUS, "RQ_STATUS", ANSWER_WAIT_MS, false},
    {RQ_HISTORY, "RQ_HISTORY", ANSWER_WAIT_MS, false},
    {RQ_OUTPUT, "RQ_OUTPUT", ANSWER_WAIT_MS, false},
    {RQ_RUN_NOW, "RQ_RUN_NOW", ANSWER_WAIT_MS, false},
    {RQ_ENABLE, "RQ_ENABLE", REWRITE_WAIT_MS, true},
    {RQ_DISABLE, "RQ_DISABLE", REWRITE_WAIT_MS, true},
    {RQ_STOP, "RQ_STOP", ANSWER_WAIT_MS, false},
    {RQ_NEXT, "RQ_NEXT", ANSWER_WAIT_MS, false},
    {RQ_NAMES, "RQ_NAMES", ANSWER_WAIT_MS, false},
    {RQ_STATUS_ROWS, "RQ_STATUS_ROWS", ANSWER_WAIT_MS, false},
    {RQ_GET_NOW, "RQ_GET_NOW", ANSWER_WAIT_MS, false},
    {RQ_WAIT_CHANGE, "RQ_WAIT_CHANGE", ANSWER_WAIT_MS, false},
    {RQ_NAMES_STREAM, "RQ_NAMES_STREAM", ANSWER_WAIT_MS, false},
    {RQ_STATUS_ROWS_STREAM, "RQ_STATUS_ROWS_STREAM", ANSWER_WAIT_MS, false},
    {RQ_EVENTS_STREAM, "RQ_EVENTS_STREAM", ANSWER_WAIT_MS, false},
    {RQ_RUNNING, "RQ_RUNNING", ANSWER_WAIT_MS, false},
    {RQ_CHANGE_IF, "RQ_CHANGE_IF", REWRITE_WAIT_MS, true},
    {RQ_BACKUP, "RQ_BACKUP", REWRITE_WAIT_MS, false},
    {RQ_FOLLOW, "RQ_FOLLOW", ANSWER_WAIT_MS, false},
    {RQ_ENVIRONMENT, "RQ_ENVIRONMENT", ANSWER_WAIT_MS, false},
    {RQ_RETRIES, "RQ_RETRIES", ANSWER_WAIT_MS, false},
    {RQ_WAITING, "RQ_WAITING", ANSWER_WAIT_MS, false},
};
// Counted here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere.
const std::size_t request_kind_count = sizeof request_kinds / sizeof request_kinds[0];

// The pointer leads into the static table, so it stays valid and is not to be freed.
const request_kind* request_kind_of(uint16_t type) {
    for (const request_kind& kind : request_kinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

long request_wait_ms(const unsigned char* request) {
    const uint16_t type = message_type(request);
    const request_kind* kind = request_kind_of(type);
    const long wait = kind != nullptr ? kind->client_wait_ms : ANSWER_WAIT_MS;
    // The exact length is required before parsing, so a long poll of another size gets just its
    // row's wait. One asking for 30000 ms gets 5000 + 30000 = 35000.
    if (type != RQ_WAIT_CHANGE || message_length(request) != WAIT_CHANGE_LENGTH) return wait;
    change_counters seen;
    uint32_t asked_ms;
    parse_wait_change(request, &seen, &asked_ms);
    return wait + long(asked_ms);
}
