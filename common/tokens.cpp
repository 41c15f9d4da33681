// The line reader and the tokenizer of the database lines and action strings.
// No heap and no state between calls; read_tokens splits a line in place.
#include "common/tokens.h"

#include <algorithm>
#include <cstring>

namespace {

// A set of characters as a table, so that testing a character is one load
// instead of a search of the set's text. NUL is never in it.
struct char_set {
    bool has[256];
    char_set() = default;
    explicit char_set(const char* members) {
        std::memset(has, 0, sizeof has);
        for (; *members != '\0'; ++members) has[static_cast<unsigned char>(*members)] = true;
    }
    bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};

bool is_quote(char c) { return c == '"' || c == '\''; }

// Appends c unless the token is full; the rest of a long token is dropped.
void store(char* token, int size, int& n, char c) {
    if (n < size - 1) token[n++] = c;
}

}  // namespace

int read_line_measured(std::FILE* stream, char* buffer, int size, line_extent* extent) {
    int stored = 0;
    int c;
    *extent = {0, EOF};
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
        if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
        ++extent->length;
        extent->last = c;
    }
    if (size > 0) buffer[stored] = '\0';
    return (stored == 0 && c == EOF) ? -1 : stored;
}

int read_line_from(line_reader* reader, char* buffer, int size, line_extent* extent) {
    std::size_t stored = 0;
    const std::size_t room = size > 0 ? std::size_t(size - 1) : 0;
    bool line_feed = false;
    *extent = {0, EOF};
    while (!line_feed) {
        if (reader->start == reader->end) {  // a read error counts as the end
            reader->start = 0;
            reader->end = std::fread(reader->block, 1, std::min(reader->block_size, sizeof reader->block),
                                     reader->stream);
            if (reader->end == 0) break;
        }
        const char* run = reader->block + reader->start;
        const std::size_t left = reader->end - reader->start;
        const char* feed = static_cast<const char*>(std::memchr(run, '\n', left));
        const std::size_t length = feed != nullptr ? std::size_t(feed - run) : left;
        const std::size_t taken = std::min(length, room - stored);
        std::memcpy(buffer + stored, run, taken);
        stored += taken;
        if (length > 0) {
            extent->length += long(length);
            extent->last = static_cast<unsigned char>(run[length - 1]);
        }
        reader->start += length;
        if (feed != nullptr) {
            ++reader->start;
            line_feed = true;
        }
    }
    if (size > 0) buffer[stored] = '\0';
    return (stored == 0 && !line_feed) ? -1 : int(stored);
}

char* line_in_block(line_reader* reader, std::size_t* length) {
    char* run = reader->block + reader->start;
    auto* feed = static_cast<char*>(std::memchr(run, '\n', reader->end - reader->start));
    if (feed == nullptr) return nullptr;
    *length = std::size_t(feed - run);
    reader->start += *length + 1;
    return run;
}

int read_line(std::FILE* stream, char* buffer, int size) {
    line_extent extent;
    return read_line_measured(stream, buffer, size, &extent);
}

namespace {

// next_token with its sets as tables; *length gets the token's length.
const char* scan_token(const char* source, char* token, int size, const char_set& specials,
                       const char_set& delimiters, int* length) {
    if (source == nullptr) return nullptr;
    while (delimiters(*source)) ++source;
    if (*source == '\0') return nullptr;
    char quote = '\0';
    int n = 0;
    for (;;) {
        char c = *source;
        if (c == '\0') break;
        if (c == '\\' && (source[1] == '\\' || is_quote(source[1]))) {
            store(token, size, n, source[1]);
            source += 2;
        } else if (quote != '\0') {
            if (c != quote)
                store(token, size, n, c);
            else
                quote = '\0';
            ++source;
        } else if (is_quote(c)) {
            quote = c;
            ++source;
        } else if (specials(c)) {
            if (n == 0) {
                store(token, size, n, c);
                ++source;
            }
            break;
        } else if (delimiters(c)) {
            ++source;
            break;
        } else {
            store(token, size, n, c);
            ++source;
        }
    }
    if (size > 0) token[n] = '\0';
    *length = n;
    return source;
}

// The table of a set, made once for the sets every database line is split
// with, else for each call.
const char_set& set_of(const char* members, char_set* made) {
    static const char_set none("");
    static const char_set database_delimiters(TOKEN_DELIMITERS);
    if (*members == '\0') return none;
    if (std::strcmp(members, TOKEN_DELIMITERS) == 0) return database_delimiters;
    *made = char_set(members);
    return *made;
}

}  // namespace

// Writes go to `token` while reads come from `source`; read_tokens lets them
// share a buffer, which works because a token never takes more room in the
// output than it took in the text, so every byte is read before it is written.
const char* next_token(const char* source, char* token, int size, const char* specials,
                       const char* delimiters) {
    char_set made_specials, made_delimiters;
    int length;
    return scan_token(source, token, size, set_of(specials, &made_specials),
                      set_of(delimiters, &made_delimiters), &length);
}

int split_tokens(const char* source, char* token_buffer, char** tokens, int max_tokens, const char* specials,
                 const char* delimiters) {
    char_set made_specials, made_delimiters;  // filled only for other sets
    const char_set& special_set = set_of(specials, &made_specials);
    const char_set& delimiter_set = set_of(delimiters, &made_delimiters);
    int count = 0;
    char* out = token_buffer;
    while (count < max_tokens) {
        int length;
        source = scan_token(source, out, SPLIT_TOKEN_SIZE, special_set, delimiter_set, &length);
        if (source == nullptr) break;
        tokens[count++] = out;
        out += length + 1;
    }
    return count;
}

namespace {

enum plain_class : unsigned char { PLAIN, DELIMITER, QUOTE, HARD };

// What each character is to split_plain_tokens; HARD: only split_tokens
// splits a line holding it.
// Made at compile time, so that it is ready before any other start-up code.
struct plain_classes {
    unsigned char of[256] = {};  // PLAIN unless set below
    bool ends_quote[256] = {};   // a double quote, or what split_tokens alone takes inside one
    constexpr plain_classes() {
        ends_quote[static_cast<unsigned char>('"')] = ends_quote[static_cast<unsigned char>('\\')] = true;
        ends_quote[0] = true;
        for (const char* d = TOKEN_DELIMITERS; *d != '\0'; ++d)
            of[static_cast<unsigned char>(*d)] = DELIMITER;
        of[static_cast<unsigned char>('"')] = QUOTE;
        of[static_cast<unsigned char>('\'')] = HARD;
        of[static_cast<unsigned char>('\\')] = HARD;
        of[0] = HARD;
    }
};
constexpr plain_classes classes;

unsigned char class_of(char c) { return classes.of[static_cast<unsigned char>(c)]; }

}  // namespace

int split_plain_tokens(char* text, std::size_t length, char** tokens, int max_tokens) {
    constexpr int MOST = 64;
    char* ends[MOST];  // where each token ends; written only once the line is known plain
    if (length >= std::size_t(SPLIT_TOKEN_SIZE)) return -1;  // split_tokens would cut a token
    int count = 0;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char first = class_of(text[i]);
        if (first == DELIMITER) {
            ++i;
            continue;
        }
        if (first == HARD || count == max_tokens || count == MOST) return -1;
        std::size_t start = i, end;
        if (first == QUOTE) {  // "..." up to the next quote, then a delimiter or the end
            start = ++i;
            while (i < length && !classes.ends_quote[static_cast<unsigned char>(text[i])]) ++i;
            if (i == length || text[i] != '"') return -1;
            end = i++;
            if (i < length && class_of(text[i]) != DELIMITER) return -1;
        } else {
            while (i < length && class_of(text[i]) == PLAIN) ++i;
            if (i < length && class_of(text[i]) != DELIMITER) return -1;
            end = i;
        }
        tokens[count] = text + start;
        ends[count++] = text + end;
        ++i;  // past the delimiter (or the end)
    }
    for (int t = 0; t < count; ++t) *ends[t] = '\0';
    return count;
}

int read_tokens(std::FILE* stream, char* buffer, int size, int* count, char** tokens, int max_tokens) {
    if (size < 2) {  // no room for a line: read it past and give no token
        char none[1];
        *count = 0;
        return read_line(stream, none, 1);
    }
    int result = read_line(stream, buffer + 1, size - 1);
    *count = result < 0 ? 0 : split_tokens(buffer + 1, buffer, tokens, max_tokens, "", TOKEN_DELIMITERS);
    return result;
}
