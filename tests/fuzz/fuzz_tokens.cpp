// libFuzzer target for the line reader and the tokenizer: tokens never
// outgrow their text, the returned position stays inside it, and splitting a
// line in place (read_tokens) gives exactly what splitting a copy gives, and
// so does the plain splitter wherever it takes a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/os2svc.h"
#include "common/tokens.h"

namespace {

constexpr int LINE_BUFFER = 200;  // the database reader's buffer
constexpr int MAX_TOKENS = 50;

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_tokens: %s\n", what);
    std::abort();
}

// One next_token call as the action runner makes it (token size 128).
void check_action_token(const std::string& text) {
    char token[128];
    const char* source = text.c_str();
    const char* rest = next_token(source, token, sizeof token, "", " \t");
    if (rest == nullptr) return;
    if (rest < source || rest > source + text.size()) fail("position outside the text");
    if (std::strlen(token) > 127 || std::strlen(token) > text.size()) fail("token too long");
}

void check_split(const std::string& text) {
    std::vector<char> buffer(text.size() + 1);
    char* tokens[MAX_TOKENS];
    int count = split_tokens(text.c_str(), buffer.data(), tokens, MAX_TOKENS, "", TOKEN_DELIMITERS);
    if (count < 0 || count > MAX_TOKENS) fail("token count");
    for (int i = 0; i < count; ++i)
        if (tokens[i] < buffer.data() || tokens[i] + std::strlen(tokens[i]) >= buffer.data() + buffer.size())
            fail("token outside its buffer");
    for (const std::string& word : svc_split_arguments(text.c_str()))
        if (word.size() > text.size()) fail("argument longer than its text");
}

// Where the plain splitter takes a line, its tokens are the general ones;
// where it refuses one, the line is left as it was.
void check_plain_split(const char* line, std::size_t length, char* const* expected, int expected_count) {
    std::string text(line, length);
    char* tokens[MAX_TOKENS];
    const int count = split_plain_tokens(text.data(), length, tokens, MAX_TOKENS);
    if (count < 0) {
        if (text != std::string(line, length)) fail("refused line changed");
        return;
    }
    if (count != expected_count) fail("plain split counts differ");
    for (int i = 0; i < count; ++i)
        if (std::strcmp(tokens[i], expected[i]) != 0) fail("plain split tokens differ");
}

// Each line through read_tokens (in place) and through read_line plus
// split_tokens into a separate buffer must give the same tokens, and the
// block reader (blocks of 1 to 16 bytes) the same line as read_line_measured.
void check_lines(const uint8_t* data, std::size_t size) {
    std::FILE* in_place = fmemopen(const_cast<uint8_t*>(data), size, "r");
    std::FILE* copied = fmemopen(const_cast<uint8_t*>(data), size, "r");
    std::FILE* measured = fmemopen(const_cast<uint8_t*>(data), size, "r");
    std::FILE* blocks = fmemopen(const_cast<uint8_t*>(data), size, "r");
    auto reader = std::make_unique<line_reader>(blocks);
    reader->block_size = data[0] % 16 + 1;
    for (;;) {
        char measured_line[LINE_BUFFER], block_line[LINE_BUFFER];
        line_extent measured_extent, block_extent;
        const int measured_length =
            read_line_measured(measured, measured_line, sizeof measured_line, &measured_extent);
        const int block_length = read_line_from(reader.get(), block_line, sizeof block_line, &block_extent);
        if (block_length != measured_length || block_extent.length != measured_extent.length ||
            block_extent.last != measured_extent.last ||
            (measured_length >= 0 &&
             std::memcmp(block_line, measured_line, std::size_t(measured_length) + 1) != 0))
            fail("read_line_from and read_line_measured disagree");
        if (measured_length < 0) break;
    }
    std::fclose(measured);
    std::fclose(blocks);
    for (;;) {
        char buffer[LINE_BUFFER];
        char* tokens[MAX_TOKENS];
        int count = -1;
        int got = read_tokens(in_place, buffer, sizeof buffer, &count, tokens, MAX_TOKENS);
        char line[LINE_BUFFER - 1];
        int expected = read_line(copied, line, sizeof line);
        if (got != expected) fail("read_tokens and read_line disagree");
        if (got < 0) {
            if (count != 0) fail("tokens at the end of the file");
            break;
        }
        std::vector<char> separate(sizeof line + 1);
        char* other[MAX_TOKENS];
        int other_count = split_tokens(line, separate.data(), other, MAX_TOKENS, "", TOKEN_DELIMITERS);
        if (count != other_count) fail("token counts differ in place");
        for (int i = 0; i < count; ++i)
            if (std::strcmp(tokens[i], other[i]) != 0) fail("tokens differ in place");
        check_plain_split(line, std::size_t(expected), other, other_count);
    }
    std::fclose(in_place);
    std::fclose(copied);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string first_line = text.substr(0, std::strlen(text.c_str()));
    check_action_token(first_line);
    check_split(first_line);
    check_lines(data, size);
    return 0;
}
