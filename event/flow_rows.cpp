// The flow rows' table: each keyword with the kind it keeps, the reading of
// its values into the one text it keeps, and the reading of that text back
// into an event_flow for the scheduler and the words.
#include "event/flow_rows.h"

#include <cctype>
#include <cstring>

#include "common/nocase.h"
#include "common/tokens.h"

namespace {

// Turns the written values of a flow row into one fixed spelling, and that spelling back into
// fields and words. Values enter through flow_text, directly or from flow_rows_from_line, and go
// to the one reader for their kind, which checks them and writes the text to keep. The other way,
// event_flow_of walks a record's rows, splits each text into tokens and lets add_row fill an
// event_flow, from which the predicates and phrases are worked out. Records are only read here,
// and no state is kept between calls. Both directions must agree on the spelling, since
// flow_unstorable refuses a text that does not come out of its reader unchanged.
struct flow_row_kind {
    extra_kind kind;
    const char* keyword;
    // Whether an event may hold several rows of the kind. add_row gathers waits in a list and sets
    // one flag for each At word; for the other kinds a later row overwrites what an earlier one
    // set.
    bool repeats;
};

// The one place where keyword and kind are paired, searched in both directions. A further kind
// also needs a case in flow_text and in add_row, and a place in extra_is_flow, or its rows are
// refused or passed over.
constexpr flow_row_kind FLOW_KINDS[] = {
    {EXTRA_WAIT_FOR, "Wait-for", true},
    {EXTRA_GROUP, "Group", false},
    {EXTRA_AFTER, "After", false},
    {EXTRA_ONLY_IF, "Only-if", false},
    {EXTRA_SPREAD, "Spread", false},
    {EXTRA_RANDOM_DELAY, "Random-delay", false},
    {EXTRA_AT, "At", true},
    {EXTRA_EXPECT_SUCCESS, "Expect-success", false},
    {EXTRA_PING_URL, "Ping-url", false},
};

// Null for a kind outside the table, such as EXTRA_ZONE; flow_keyword and flow_kind_repeats turn
// that into an empty keyword and false.
const flow_row_kind* row_kind(extra_kind kind) {
    for (const flow_row_kind& row : FLOW_KINDS)
        if (row.kind == kind) return &row;
    return nullptr;
}

// The position of a word is its result: result_of returns the index and add_row casts it to
// flow_result, so the order here must stay that of the enum.
constexpr const char* RESULT_WORDS[] = {"ok", "failed", "done"};

// Digits only, so a sign, a blank or an empty text is refused. The limit of 9 digits keeps atoi
// within an int. *value is written before the range is tested, so it can hold an out-of-range
// number when the result is false.
bool whole_number(const char* text, int least, int most, int* value) {
    if (*text == '\0' || std::strlen(text) > 9) return false;
    for (const char* at = text; *at != '\0'; ++at)
        if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    *value = std::atoi(text);
    return *value >= least && *value <= most;
}

// A name or command as one token: bare when the tokenizer gives it back as
// it is, else quoted with its quotes and backslashes escaped.
std::string token_text(const std::string& text) {
    // An empty text cannot stand bare, as it would vanish between its neighbours, so it becomes a
    // pair of quotes. A # or a single quote also forces quoting, though only the double quote and
    // the backslash get a backslash in front: a\b becomes "a\\b".
    bool bare = !text.empty();
    for (char c : text)
        if (is_token_delimiter(c) || c == '"' || c == '\'' || c == '\\' || c == '#' ||
            static_cast<unsigned char>(c) < 32)
            bare = false;
    if (bare) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Counts bytes, not characters, and refuses a line feed because a row is kept as one line. The
// callers replace the message set here with the full form of their own row.
bool event_name_valid(const char* name, std::string* error) {
    if (name[0] == '\0' || std::strlen(name) > EVENT_TEXT_SIZE - 1 || std::strchr(name, '\n') != nullptr) {
        *error = "an event name of 1 to 99 characters";
        return false;
    }
    return true;
}

// "24h", "30m", "2d" or minutes alone, into seconds.
bool read_duration(const char* text, int64_t* seconds, std::string* canonical) {
    std::size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // Six digits at most keep the product far inside 64 bits: 999999 days is about 86 billion
    // seconds. The range proper is tested below, once the unit is known.
    if (digits == 0 || digits > 6) return false;
    const char unit = char(std::tolower(static_cast<unsigned char>(text[digits])));
    // Nothing may follow the unit letter, so 24hrs is refused. The test for NUL comes first,
    // because without a unit there is no byte after it to read.
    if (unit != '\0' && text[digits + 1] != '\0') return false;
    const int64_t count = std::atoll(std::string(text, digits).c_str());
    // A bare number counts as minutes, and an unknown letter gives scale 0, which the next line
    // refuses. So 90 becomes 5400 seconds and the text 90m, while 036H becomes 129600 seconds and
    // 36h: leading zeros and capitals do not survive into the kept text.
    const int64_t scale = unit == '\0' || unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    if (scale == 0 || count < 1 || count * scale > FLOW_WITHIN_MOST) return false;
    *seconds = count * scale;
    *canonical = std::to_string(count) + (unit == '\0' ? 'm' : unit);
    return true;
}

// Keywords are matched in any case but written in lower case, and the minutes are written afresh
// from the number, so IDLE 010 is kept as "idle 10". The command goes through token_text and so
// comes back as one token, however many arguments it has.
bool wait_text(char* const* values, int count, std::string* text, std::string* error) {
    int minutes = 0;
    if (count == 1 && compare_nocase(values[0], "ac-power") == 0) {
        *text = "ac-power";
    } else if (count == 1 && compare_nocase(values[0], "network") == 0) {
        *text = "network";
    } else if (count == 2 && compare_nocase(values[0], "idle") == 0 &&
               whole_number(values[1], 1, FLOW_MINUTES_MOST, &minutes)) {
        *text = "idle " + std::to_string(minutes);
    } else if (count == 2 && compare_nocase(values[0], "command") == 0 && values[1][0] != '\0' &&
               std::strchr(values[1], '\n') == nullptr) {
        *text = "command " + token_text(values[1]);
    } else {
        *error = "ac-power, network, idle MINUTES or command \"PROGRAM ARGS\"";
        return false;
    }
    return true;
}

// A size of 1 is the default and is left out of the text: both "backup" and "backup 1" are kept as
// "backup". add_row puts the 1 back when there is no second token. The count is tested first, so
// that values[0] is not touched when there are no values.
bool group_text(char* const* values, int count, std::string* text, std::string* error) {
    int size = 1;
    if (count < 1 || count > 2 || !event_name_valid(values[0], error) ||
        (count == 2 && !whole_number(values[1], 1, FLOW_GROUP_SIZE_MOST, &size))) {
        *error = "NAME and at most 1-99 programs at once";
        return false;
    }
    *text = token_text(values[0]) + (size == 1 ? "" : " " + std::to_string(size));
    return true;
}

// The index of the word in RESULT_WORDS, in any case of letters, or -1 for an unknown word, which
// after_text refuses.
int result_of(const char* word) {
    for (int i = 0; i < 3; ++i)
        if (compare_nocase(word, RESULT_WORDS[i]) == 0) return i;
    return -1;
}

// Without a second value the result is ok, and a written ok is dropped again, so "backup ok" is
// kept as "backup" but "backup FAILED" as "backup failed".
bool after_text(char* const* values, int count, std::string* text, std::string* error) {
    const int result = count == 2 ? result_of(values[1]) : FLOW_OK;
    if (count < 1 || count > 2 || result < 0 || !event_name_valid(values[0], error)) {
        *error = "NAME and ok, failed or done";
        return false;
    }
    *text = token_text(values[0]) + (result == FLOW_OK ? "" : std::string(" ") + RESULT_WORDS[result]);
    return true;
}

// The duration is taken last and in its fixed spelling, so the kept text always has four tokens:
// the name, ok, within and, for instance, 24h. add_row relies on the duration being the fourth.
bool only_if_text(char* const* values, int count, std::string* text, std::string* error) {
    int64_t seconds = 0;
    std::string within;
    if (count != 4 || compare_nocase(values[1], "ok") != 0 || compare_nocase(values[2], "within") != 0 ||
        !event_name_valid(values[0], error) || !read_duration(values[3], &seconds, &within)) {
        *error = "NAME ok within DURATION (as 30m, 24h, 7d)";
        return false;
    }
    *text = token_text(values[0]) + " ok within " + within;
    return true;
}

// read_duration writes the kept text itself, and only when it succeeds.
bool expect_success_text(char* const* values, int count, std::string* text, std::string* error) {
    int64_t seconds = 0;
    if (count != 1 || !read_duration(values[0], &seconds, text)) {
        *error = "a DURATION as 90m, 36h or 2d, at most 366d";
        return false;
    }
    return true;
}

// An http or https URL of printable characters without blanks.
bool ping_url_text(char* const* values, int count, std::string* text, std::string* error) {
    // With any count but 1 this starts false, which keeps the tests below from reading values[0].
    // Bytes above 127 pass; blanks, control characters, the double quote and the backslash do not.
    // A URL with a # is still taken, and token_text then puts it in quotes.
    bool printable = count == 1;
    for (const char* at = count == 1 ? values[0] : ""; *at != '\0'; ++at)
        if (static_cast<unsigned char>(*at) <= ' ' || *at == '"' || *at == '\\' || *at == 127)
            printable = false;
    if (!printable ||
        (compare_nocase_n(values[0], "http://", 7) != 0 && compare_nocase_n(values[0], "https://", 8) != 0) ||
        std::strlen(values[0]) <= 8) {
        *error = "an http:// or https:// URL";
        return false;
    }
    *text = token_text(values[0]);
    return true;
}

// Serves both Spread and Random-delay. The number is written anew, so 007 is kept as 7.
bool minutes_text(char* const* values, int count, std::string* text, std::string* error) {
    int minutes = 0;
    if (count != 1 || !whole_number(values[0], 1, FLOW_MINUTES_MOST, &minutes)) {
        *error = "1 to 1440 minutes";
        return false;
    }
    *text = std::to_string(minutes);
    return true;
}

bool at_text(char* const* values, int count, std::string* text, std::string* error) {
    if (count == 1 && compare_nocase(values[0], "start") == 0) {
        *text = "start";
    } else if (count == 1 && compare_nocase(values[0], "resume") == 0) {
        *text = "resume";
    } else {
        *error = "start or resume";
        return false;
    }
    return true;
}

// The tokens of a kept text; a text of the record is at most 99 characters.
struct split_text {
    // Room for the longest text taken, 103 bytes, twice over. The tokens are used only while this
    // object lives, so whatever must outlast it is copied out.
    char buffer[2 * EVENT_TEXT_SIZE + 8];
    char* tokens[8];
    int count;
    explicit split_text(const char* text) {
        // A longer text is not split at all and leaves count at 0 with the tokens unset; every
        // user of this type tests count before it reads a token.
        count = std::strlen(text) < EVENT_TEXT_SIZE + 4
                    ? split_tokens(text, buffer, tokens, 8, "", TOKEN_DELIMITERS)
                    : 0;
    }
};

// Tells whether the event has any time pattern of its own. An empty set usually means no
// restriction, so an event with all of them empty would match every time; the functions below take
// that same state, together with an At row, to mean that there is no pattern.
bool all_sets_empty(const event* ev) {
    for (uint8_t nth : ev->nth_weekdays)
        if (nth != 0) return false;
    return ev->months == 0 && ev->days == 0 && ev->days_from_end == 0 && ev->hours == 0 &&
           ev->minutes[0] == 0 && ev->minutes[1] == 0 && ev->year_count == 0;
}

// Needs at least one token, which event_flow_of makes sure of. The words were checked when the row
// was written, so this only picks them apart; an optional second token that is absent gives the
// default.
void add_row(event_flow* flow, extra_kind kind, const split_text& s) {
    char* const* v = s.tokens;
    switch (kind) {
        case EXTRA_WAIT_FOR: {
            // The kind that stays when the word is ac-power; the tests below replace it for the
            // other words.
            flow_wait wait{WAIT_AC_POWER};
            if (compare_nocase(v[0], "network") == 0) wait.kind = WAIT_NETWORK;
            if (compare_nocase(v[0], "idle") == 0 && s.count == 2) {
                wait.kind = WAIT_IDLE;
                wait.idle_minutes = std::atoi(v[1]);
            }
            if (compare_nocase(v[0], "command") == 0 && s.count == 2) {
                wait.kind = WAIT_COMMAND;
                wait.command = v[1];
            }
            flow->waits.push_back(wait);
            break;
        }
        case EXTRA_GROUP:
            flow->group = v[0];
            flow->group_size = s.count > 1 ? std::atoi(v[1]) : 1;
            break;
        case EXTRA_AFTER:
            flow->after = v[0];
            flow->after_result = s.count > 1 && result_of(v[1]) >= 0 ? flow_result(result_of(v[1])) : FLOW_OK;
            break;
        case EXTRA_ONLY_IF: {
            std::string ignored;
            flow->only_if = v[0];
            // 0 seconds stands for a duration that could not be read. The same holds for
            // Expect-success, where flow_phrase then says nothing of it.
            if (s.count < 4 || !read_duration(v[3], &flow->only_if_seconds, &ignored))
                flow->only_if_seconds = 0;
            break;
        }
        case EXTRA_SPREAD: flow->spread = std::atoi(v[0]); break;
        case EXTRA_RANDOM_DELAY: flow->random_delay = std::atoi(v[0]); break;
        case EXTRA_AT:
            if (compare_nocase(v[0], "start") == 0) flow->at_start = true;
            if (compare_nocase(v[0], "resume") == 0) flow->at_resume = true;
            break;
        case EXTRA_EXPECT_SUCCESS: {
            std::string ignored;
            if (!read_duration(v[0], &flow->expect_success_seconds, &ignored))
                flow->expect_success_seconds = 0;
            break;
        }
        case EXTRA_PING_URL: flow->ping_url = v[0]; break;
        default: break;
    }
}

}  // namespace

const char* flow_keyword(extra_kind kind) {
    const flow_row_kind* row = row_kind(kind);
    return row != nullptr ? row->keyword : "";
}

// Letter case does not count. EXTRA_END means that no flow row has this keyword; it is free for
// that because it only ends a record's rows and is no row itself.
extra_kind flow_kind_named(const char* keyword) {
    for (const flow_row_kind& row : FLOW_KINDS)
        if (compare_nocase(keyword, row.keyword) == 0) return row.kind;
    return EXTRA_END;
}

bool flow_kind_repeats(extra_kind kind) {
    const flow_row_kind* row = row_kind(kind);
    return row != nullptr && row->repeats;
}

// The values are those after the keyword. On false *error says what was expected; *text may have
// been written even so, when only its length was refused.
bool flow_text(extra_kind kind, char* const* values, int count, std::string* text, std::string* error) {
    bool taken = false;
    switch (kind) {
        case EXTRA_WAIT_FOR: taken = wait_text(values, count, text, error); break;
        case EXTRA_GROUP: taken = group_text(values, count, text, error); break;
        case EXTRA_AFTER: taken = after_text(values, count, text, error); break;
        case EXTRA_ONLY_IF: taken = only_if_text(values, count, text, error); break;
        case EXTRA_SPREAD:
        case EXTRA_RANDOM_DELAY: taken = minutes_text(values, count, text, error); break;
        case EXTRA_AT: taken = at_text(values, count, text, error); break;
        case EXTRA_EXPECT_SUCCESS: taken = expect_success_text(values, count, text, error); break;
        case EXTRA_PING_URL: taken = ping_url_text(values, count, text, error); break;
        default: *error = "not a flow row"; break;
    }
    // The limit is on the text as kept, quotes and backslashes included: a name of 98 bytes with a
    // # in it grows to 100 and is refused, though the name alone would fit.
    if (taken && text->size() > EVENT_TEXT_SIZE - 1) {
        *error = "longer than 99 characters";
        return false;
    }
    return taken;
}

// Reads the text again and compares the outcome byte for byte, so a text that means the same but
// is spelled otherwise is refused too: "backup 1" for a Group comes back as "backup". Null means
// that the text can be stored.
const char* flow_unstorable(extra_kind kind, const char* text) {
    const split_text s(text);
    std::string again, error;
    if (s.count == 0 || !flow_text(kind, s.tokens, s.count, &again, &error) || again != text)
        return "A Wait-for, Group, After, Only-if, Spread, Random-delay, At, Expect-success or Ping-url row "
               "is not as "
               "the file writes it.";
    return nullptr;
}

event_flow event_flow_of(const event* ev) {
    event_flow flow;
    extra_row row;
    // extra_next takes the null of a record without rows and returns null at the end, so no
    // separate test is needed. `at` moves on before the body runs, which is why the continues
    // below cannot stall the walk.
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        if (!extra_is_flow(row.kind)) continue;
        const split_text s(row.text);
        if (s.count == 0) continue;
        // Set only once a row has given tokens, so a record with nothing but a directory or a zone
        // leaves it false.
        flow.any = true;
        add_row(&flow, row.kind, s);
    }
    return flow;
}

// An After row settles it whatever the sets hold; an At row does so only when all sets are empty.
// With hours set and "At start", the event keeps its clock and runs at start besides.
bool flow_without_clock(const event* ev) {
    if (!ev->has_extras) return false;
    const event_flow flow = event_flow_of(ev);
    return !flow.after.empty() || ((flow.at_start || flow.at_resume) && all_sets_empty(ev));
}

// True when the event has a time pattern and also an After row, which makes flow_without_clock
// true and so leaves the pattern without effect.
bool flow_unused_times(const event* ev) {
    return ev->has_extras && !all_sets_empty(ev) && !event_flow_of(ev).after.empty();
}

// The other event that a row depends on, without its quotes, or an empty string for kinds that
// name none. A Group's name is not an event and is not returned.
std::string flow_named_event(extra_kind kind, const char* text) {
    if (kind != EXTRA_AFTER && kind != EXTRA_ONLY_IF) return "";
    const split_text s(text);
    return s.count > 0 ? s.tokens[0] : "";
}

// Replaces only the first token and quotes the new name where it needs it: "old failed" renamed to
// a#b gives "a#b" in quotes, then failed. The later tokens are plain words or a duration and can
// be joined with single blanks. Any other kind, or a text that does not split, comes back as it
// was.
std::string flow_renamed(extra_kind kind, const char* text, const char* new_name) {
    const split_text s(text);
    if (s.count == 0 || (kind != EXTRA_AFTER && kind != EXTRA_ONLY_IF)) return text;
    std::string renamed = token_text(new_name);
    for (int i = 1; i < s.count; ++i) renamed += std::string(" ") + s.tokens[i];
    return renamed;
}

namespace {

std::string wait_words(const flow_wait& wait) {
    switch (wait.kind) {
        case WAIT_AC_POWER: return "AC power";
        case WAIT_NETWORK: return "the network";
        case WAIT_IDLE: return std::to_string(wait.idle_minutes) + " min idle";
        case WAIT_COMMAND: return "\"" + wait.command + "\" to succeed";
    }
    return "";
}

}  // namespace

// Builds the tail of a description, each part led by a comma, so the caller can put it straight
// behind its own words. An event without flow rows gives an empty string.
std::string flow_phrase(const event* ev) {
    if (!ev->has_extras) return "";
    const event_flow f = event_flow_of(ev);
    if (!f.any) return "";
    std::string text;
    if (!f.after.empty()) text += ", " + flow_after_words(ev);
    // Only for an event that also has times; with all sets empty flow_only_at_words gives these
    // words instead, as the main phrase rather than an addition.
    if ((f.at_start || f.at_resume) && !all_sets_empty(ev)) {
        if (f.at_start) text += ", and at each start";
        if (f.at_resume) text += ", and after each resume";
    }
    // The delays move the pattern's occurrences only, never a run at start,
    // after a resume or after another event.
    if (flow_without_clock(ev) && (f.spread > 0 || f.random_delay > 0)) {
        text += ", never delayed (Spread and Random-delay move only times of its own)";
    } else {
        if (f.spread > 0) text += ", spread over " + std::to_string(f.spread) + " min";
        // A delay of 0 to N-1 whole minutes, as the agent draws it.
        if (f.random_delay > 1)
            text += ", delayed 0 to " + std::to_string(f.random_delay - 1) + " min at random";
        else if (f.random_delay == 1)
            text += ", with no random delay (Random-delay: 1 is 0 minutes)";
    }
    for (const flow_wait& wait : f.waits) text += ", waiting for " + wait_words(wait);
    if (!f.group.empty()) text += ", " + std::to_string(f.group_size) + " at a time in group " + f.group;
    // Durations are whole minutes by construction, so the division loses nothing: 24h is 86400
    // seconds and reads as 1440 min.
    if (!f.only_if.empty())
        text += ", only if " + f.only_if + " succeeded within the last " +
                std::to_string(f.only_if_seconds / 60) + " min";
    if (f.expect_success_seconds > 0)
        text +=
            ", expected to succeed at least every " + std::to_string(f.expect_success_seconds / 60) + " min";
    return text;
}

std::string flow_after_words(const event* ev) {
    if (!ev->has_extras) return "";
    const event_flow f = event_flow_of(ev);
    if (f.after.empty()) return "";
    return "after " + f.after +
           (f.after_result == FLOW_OK       ? " succeeds"
            : f.after_result == FLOW_FAILED ? " fails"
                                            : " ends");
}

// Empty unless an At row is all that starts the event: a time pattern or an After row gives the
// description its main phrase in another way.
std::string flow_only_at_words(const event* ev) {
    if (!ev->has_extras || !all_sets_empty(ev)) return "";
    const event_flow f = event_flow_of(ev);
    if (!f.after.empty()) return "";
    if (f.at_start && f.at_resume) return "at each start and after each resume";
    if (f.at_start) return "at each start";
    if (f.at_resume) return "after each resume";
    return "";
}

// FNV-1a over the user, a NUL and the name: a fixed function, so that the
// offset stays the same across versions as well as starts.
int flow_spread_offset(const char* user, const char* event_name, int spread) {
    // A spread of 0 or 1 leaves only the offset 0, and returning here also keeps the remainder
    // below from dividing by zero.
    if (spread <= 1) return 0;
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&](const char* text) {
        for (const char* at = text;; ++at) {
            // The byte is mixed in before the test for the end, so the closing NUL of each text
            // counts as well. That keeps user "ab" with event "c" apart from user "a" with event
            // "bc". Any change to the order or the constants moves the offset of existing events.
            hash = (hash ^ static_cast<unsigned char>(*at)) * 1099511628211ull;
            if (*at == '\0') break;
        }
    };
    mix(user);
    mix(event_name);
    return int(hash % uint64_t(spread));
}

// The chain is followed at most as many steps as it has events, so that a
// cycle that does not pass through `name` ends the walk too.
std::string flow_cycle(const std::string& name, const std::string& after,
                       const std::function<std::string(const std::string&)>& after_of) {
    // `name` itself comes first and its predecessor is given as `after`; after_of is not asked
    // about `name`. With A after B, B after C and C after A the result is "A, B, C, A". An empty
    // result means that the chain ends or runs into a cycle without A.
    std::vector<std::string> path{name};
    for (std::string next = after; !next.empty(); next = after_of(next)) {
        for (const std::string& seen : path) {
            if (compare_nocase(seen.c_str(), next.c_str()) != 0) continue;
            // Compares addresses, not texts: only a match with the first element closes the circle
            // through `name`.
            if (&seen != &path.front()) return "";  // a cycle of others, which they were refused for
            std::string text;
            for (const std::string& step : path) text += step + ", ";
            return text + next;
        }
        path.push_back(next);
    }
    return "";
}

namespace {

// The parts of the line between semicolons outside double quotes.
std::vector<std::string> line_parts(const std::string& line) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';' && !quoted) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
        // A backslash takes the next character along unread, so an escaped quote does not open or
        // close a quotation and an escaped semicolon does not split. Both characters stay in the
        // part, as the tokenizer has yet to undo the escapes.
        if (c == '\\' && i + 1 < line.size()) {
            parts.back() += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
        }
    }
    return parts;
}

}  // namespace

// Each part is a keyword and its values, read just as flow_text reads them. The first bad part
// ends the reading; the rows of the parts before it are then already in *rows, so its contents
// count only when the result is true.
bool flow_rows_from_line(const std::string& line, std::vector<std::pair<extra_kind, std::string>>* rows,
                         std::string* error) {
    for (const std::string& part : line_parts(line)) {
        // Empty parts are passed over, so a semicolon at the end or two in a row do no harm.
        if (part.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<char> buffer(2 * part.size() + 8);
        char* tokens[8];
        const int count = split_tokens(part.c_str(), buffer.data(), tokens, 8, "", TOKEN_DELIMITERS);
        const extra_kind kind = count > 0 ? flow_kind_named(tokens[0]) : EXTRA_END;
        std::string text, why;
        // The keyword is tested first, so flow_text gets count - 1 only when there is at least one
        // token.
        if (kind == EXTRA_END || !flow_text(kind, tokens + 1, count - 1, &text, &why)) {
            *error = count > 0 && kind != EXTRA_END ? std::string(flow_keyword(kind)) + ": " + why
                                                    : "\"" + part + "\" is no row of these";
            return false;
        }
        rows->emplace_back(kind, text);
    }
    return true;
}

std::string flow_rows_line(const event* ev) {
    std::string line;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        // Expect-success and Ping-url lie outside this range and are left out, though
        // flow_rows_from_line would read them. The range is the set that event_clear_flow_rows
        // takes away, so clearing the rows and setting them from this line leaves those two as
        // they were.
        if (row.kind < EXTRA_WAIT_FOR || row.kind > EXTRA_AT) continue;
        line += std::string(line.empty() ? "" : "; ") + flow_keyword(row.kind) + ": " + row.text;
    }
    return line;
}
