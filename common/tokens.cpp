// The line reader and the tokenizer of the database lines and action strings.
// No heap and no state between calls; read_tokens splits a line in place.
#include "common/tokens.h"

#include <cstring>

namespace {

bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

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

int read_line(std::FILE* stream, char* buffer, int size) {
    line_extent extent;
    return read_line_measured(stream, buffer, size, &extent);
}

// Writes go to `token` while reads come from `source`; read_tokens lets them
// share a buffer, which works because a token never takes more room in the
// output than it took in the text, so every byte is read before it is written.
const char* next_token(const char* source, char* token, int size, const char* specials,
                       const char* delimiters) {
    if (source == nullptr) return nullptr;
    while (in_set(*source, delimiters)) ++source;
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
            if (c != quote) store(token, size, n, c);
            else quote = '\0';
            ++source;
        } else if (is_quote(c)) {
            quote = c;
            ++source;
        } else if (in_set(c, specials)) {
            if (n == 0) {
                store(token, size, n, c);
                ++source;
            }
            break;
        } else if (in_set(c, delimiters)) {
            ++source;
            break;
        } else {
            store(token, size, n, c);
            ++source;
        }
    }
    if (size > 0) token[n] = '\0';
    return source;
}

int split_tokens(const char* source, char* token_buffer, char** tokens, int max_tokens,
                 const char* specials, const char* delimiters) {
    int count = 0;
    char* out = token_buffer;
    while (count < max_tokens) {
        source = next_token(source, out, SPLIT_TOKEN_SIZE, specials, delimiters);
        if (source == nullptr) break;
        tokens[count++] = out;
        out += std::strlen(out) + 1;
    }
    return count;
}

int read_tokens(std::FILE* stream, char* buffer, int size, int* count, char** tokens,
                int max_tokens) {
    if (size < 2) {  // no room for a line: read it past and give no token
        char none[1];
        *count = 0;
        return read_line(stream, none, 1);
    }
    int result = read_line(stream, buffer + 1, size - 1);
    *count = result < 0 ? 0 : split_tokens(buffer + 1, buffer, tokens, max_tokens, "", TOKEN_DELIMITERS);
    return result;
}
