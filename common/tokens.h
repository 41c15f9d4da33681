// Reading a text file line by line and cutting a line into tokens, with
// quotes protecting delimiters and a backslash escaping a quote or a
// backslash. Nothing here allocates: results go into the caller's buffers.
#pragma once

#include <cstddef>
#include <cstdio>

// Delimiters of the database lines: space, tab, comma, semicolon, colon.
constexpr const char* TOKEN_DELIMITERS = " \t,;:";
// split_tokens gives next_token this token size (tokens never outgrow the text).
constexpr int SPLIT_TOKEN_SIZE = 9999;

// Reads up to the next line feed or the end of the file, stores at most
// size - 1 characters and a NUL (the rest of a longer line is read and
// dropped) and returns the count stored; -1 when the file ended before any
// character of the line. A read error counts as the end of the file.
int read_line(std::FILE* stream, char* buffer, int size);

// What read_line_measured tells of the whole line beside what it stored.
struct line_extent {
    long length;  // characters up to the line feed, stored or dropped (a NUL counts)
    int last;     // the last of them, EOF for an empty line
};
// read_line, and what the whole line held, so that a caller can tell a line
// cut by the buffer.
int read_line_measured(std::FILE* stream, char* buffer, int size, line_extent* extent);

// A stream read a block at a time, for read_line_from: the lines are found
// in memory instead of one locked character read each. Nothing else may read
// the stream while it is in use.
struct line_reader {
    std::FILE* stream;
    std::size_t block_size = sizeof block;  // bytes read at a time; tests make it small
    std::size_t start = 0;                  // the next character of `block`
    std::size_t end = 0;                    // the characters read into it
    char block[65536];
    explicit line_reader(std::FILE* from) : stream(from) {}
};
// read_line_measured from the reader's stream, with the same results.
int read_line_from(line_reader* reader, char* buffer, int size, line_extent* extent);
// The next line when it lies whole in the part of the stream read already:
// its characters in the block (*length of them, the line feed not counted,
// which the caller may change) and the reader past its line feed. Null, the
// reader unmoved, when read_line_from is to read it.
char* line_in_block(line_reader* reader, std::size_t* length);

// Scans one token from `source` into `token` (size bytes, cut to size - 1
// characters) and returns where the next scan starts, or null when no token is
// left (also for a null source). Delimiters outside quotes end a token; a
// special character outside quotes ends it and is a token of its own.
const char* next_token(const char* source, char* token, int size, const char* specials,
                       const char* delimiters);

// Splits `source` into at most max_tokens tokens, stored one after another in
// token_buffer, their addresses in `tokens`; returns the count. The buffer may
// start one byte before the source (splitting in place), provided specials is
// empty.
int split_tokens(const char* source, char* token_buffer, char** tokens, int max_tokens, const char* specials,
                 const char* delimiters);

// Whether `c` is one of TOKEN_DELIMITERS (not the NUL that ends them);
// inline, for loops over every character of a line.
constexpr bool is_token_delimiter(char c) {
    for (const char* d = TOKEN_DELIMITERS; *d != '\0'; ++d)
        if (c == *d) return true;
    return false;
}

// split_tokens with TOKEN_DELIMITERS and no specials, for the common line
// whose tokens are plain or each wholly inside double quotes: the tokens are
// ended in place (the last one's NUL may go to text[length]) and `tokens`
// points into `text`. Returns -1, leaving the text as it was, for a line this does not
// split exactly as split_tokens would (a single quote, a backslash, a NUL
// byte, a quote inside a token, more than max_tokens or 64 tokens).
int split_plain_tokens(char* text, std::size_t length, char** tokens, int max_tokens);

// Reads one line into buffer + 1 (at most size - 2 characters) and splits it in
// place with TOKEN_DELIMITERS and no specials: the tokens start at buffer.
// Stores the token count in *count and returns what read_line returned.
int read_tokens(std::FILE* stream, char* buffer, int size, int* count, char** tokens, int max_tokens);
