// The line reader and the tokenizer: the token rules on database lines and on
// action strings, long lines and tokens, and the token limit. Lines are read
// from real temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/tokens.h"

namespace {

using token_list = std::vector<std::string>;

// Runs split_tokens with an empty set of special characters. The returned list holds copies,
// because the token pointers lead into a buffer that dies with this call.
token_list split(const std::string& line, int max_tokens = 50) {
    std::vector<char> buffer(line.size() + 2);
    std::vector<char*> tokens(max_tokens);
    int count = split_tokens(line.c_str(), buffer.data(), tokens.data(), max_tokens, "", TOKEN_DELIMITERS);
    // The range trusts that count never exceeds max_tokens; a larger count would run past the
    // pointer table.
    return token_list(tokens.begin(), tokens.begin() + count);
}

// A temporary file holding `text`, positioned at its start.
struct text_file {
    // std::tmpfile opens in binary update mode, so carriage returns and zero bytes come back
    // exactly as written. The file vanishes when the stream is closed.
    std::FILE* stream = std::tmpfile();
    explicit text_file(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stream);
        // A stream needs repositioning between writing and reading; this also puts the first read
        // at the first byte.
        std::rewind(stream);
    }
    ~text_file() { std::fclose(stream); }
};

// read_tokens on the lines of `text`, as the database reader calls it.
std::vector<token_list> read_all(const std::string& text, int size = 200) {
    text_file file(text);
    std::vector<token_list> lines;
    std::vector<char> buffer(size);
    char* tokens[50];
    // -7 is no possible count, so the check after the loop proves that read_tokens stores 0 itself
    // at the end of the file.
    int count = -7;
    // Only a negative length ends the loop. A blank line has length 0 and still adds an empty
    // token list.
    while (read_tokens(file.stream, buffer.data(), size, &count, tokens, 50) >= 0) {
        // The pointers lead into the buffer that the next read overwrites, so the tokens are
        // copied into strings first.
        lines.emplace_back(tokens, tokens + count);
        count = -7;
    }
    EXPECT_EQ(count, 0) << "the end of the file gives no tokens";
    return lines;
}

TEST(Tokens, DatabaseLines) {
    struct line_case {
        std::string line;
        token_list tokens;
    };
    // Delimiters count only outside quotes, and quoted parts join the text they touch: ab"c d"e is
    // one token, abc de. A backslash disappears only before a quote or another backslash, so \n
    // stays two characters and C:\X.EXE splits at the colon but keeps its backslash.
    const line_case cases[] = {
        {R"(Event: "Backup")", {"Event", "Backup"}},
        {"Year: 1990-1995,1998", {"Year", "1990-1995", "1998"}},
        {"Hour:8;17", {"Hour", "8", "17"}},
        {"Min: 0 15,30;45", {"Min", "0", "15", "30", "45"}},
        {"Day-of: week Mon-Fri", {"Day-of", "week", "Mon-Fri"}},
        {R"(Action-spec: "C:\\UTIL\\BACKUP.EXE /A \"x y\"")",
         {"Action-spec", R"(C:\UTIL\BACKUP.EXE /A "x y")"}},
        {R"(Action-spec: C:\X.EXE)", {"Action-spec", "C", R"(\X.EXE)"}},
        {R"(Event: "say \"hi\"")", {"Event", R"(say "hi")"}},
        {R"(Event: "it's")", {"Event", "it's"}},
        {R"(Event: 'say "hi"')", {"Event", R"(say "hi")"}},
        {"Event: 'it''s'", {"Event", "its"}},
        {R"(Event: ab"c d"e)", {"Event", "abc de"}},
        {R"(Event: "")", {"Event", ""}},
        {R"(Event: "abc)", {"Event", "abc"}},
        {R"(Event: "a\nb")", {"Event", R"(a\nb)"}},
        {"# comment", {"#", "comment"}},
        {"#comment", {"#comment"}},
        {" \t,;: ;;", {}},
        {"", {}},
        {R"("a\\b\"c")", {R"(a\b"c)"}},
        {R"(a\b)", {R"(a\b)"}},
        {R"(a\)", {R"(a\)"}},   // a backslash at the end stays
        {R"(\"x)", {R"("x)"}},  // an escaped quote opens nothing
        {"'a,b' \"c;d\"", {"a,b", "c;d"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.line), c.tokens) << c.line;
        // In place, as read_tokens splits: the same tokens.
        std::vector<token_list> lines = read_all(c.line + "\n");
        // This holds for the empty case too: its text is a lone line feed, which is one line of
        // length 0 and not the end of the file.
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0], c.tokens) << c.line;
    }
}

// The plain splitter takes the lines the database writer writes and gives
// split_tokens' tokens; any line it cannot split alike it leaves untouched.
TEST(Tokens, PlainSplitTakesPlainAndWhollyQuotedTokens) {
    struct plain_case {
        std::string line;
        bool taken;
    };
    // Double quotes are taken only around a whole token. Single quotes as delimiters of a token,
    // backslashes, quotes inside a word and an unclosed quote are refused, while an apostrophe
    // within double quotes is plain text. The last row needs an explicit length to carry its zero
    // byte past the string constructor.
    const plain_case cases[] = {
        {R"(Event: "Task 1a2b 7")", true},
        {"Min: 0 15,30;45", true},
        {"\t Year:\t2030-2039 ", true},
        {R"(Event: "")", true},
        {R"(Event: "it's")", true},
        {"", true},
        {" ,;:", true},
        {"a\rb", true},
        {R"(Event: 'single')", false},
        {R"(Event: "say \"hi\"")", false},
        {R"(Event: ab"c d"e)", false},
        {R"(Event: "abc"def)", false},
        {R"(Event: "abc)", false},
        {R"(Action-spec: C:\X.EXE)", false},
        {std::string("Hour: 1\0 2", 11), false},
    };
    for (const plain_case& c : cases) {
        // The splitter works on the text in place, so it gets a copy and c.line stays intact for
        // the comparisons.
        std::string text = c.line;
        std::vector<char*> tokens(50);
        const int count = split_plain_tokens(text.data(), text.size(), tokens.data(), 50);
        // Zero is an accepted result, for lines with nothing but delimiters; only a negative count
        // means refusal.
        EXPECT_EQ(count >= 0, c.taken) << c.line;
        if (count < 0) {
            // The untouched text is what lets a caller hand the same line to the general tokenizer
            // after a refusal. Comparing strings rather than C strings also covers the bytes
            // behind an embedded zero.
            EXPECT_EQ(text, c.line) << "a refused line is left as it was";
            continue;
        }
        EXPECT_EQ(token_list(tokens.begin(), tokens.begin() + count), split(c.line)) << c.line;
    }
    // More tokens than asked for: the general tokenizer counts and caps them.
    std::string many = "Min:";
    // Min and the numbers 0 to 50 make 52 tokens, two more than the table of 50 can take.
    for (int m = 0; m < 51; ++m) many += " " + std::to_string(m);
    std::vector<char*> tokens(50);
    EXPECT_EQ(split_plain_tokens(many.data(), many.size(), tokens.data(), 50), -1);
}

TEST(Tokens, ActionStrings) {
    struct action_case {
        std::string action;
        std::string token;
        std::string rest;
    };
    // The delimiters here are only blank and tab, so the colon of a drive stays in the token.
    // Leading delimiters are skipped and exactly one is consumed after the token: "prog  a  b"
    // leaves " a  b". Of the 200 letters, 127 and the terminator fill the token buffer; the other
    // 73 are dropped and do not show up in the rest.
    const action_case cases[] = {
        {R"(C:\UTIL\BACKUP.EXE /A /B)", R"(C:\UTIL\BACKUP.EXE)", "/A /B"},
        {R"("C:\MY PROGS\X.EXE" arg1)", R"(C:\MY PROGS\X.EXE)", "arg1"},
        {"prog  a  b", "prog", " a  b"},
        {"  prog\targ", "prog", "arg"},
        {"prog", "prog", ""},
        {std::string(200, 'L') + " y", std::string(127, 'L'), "y"},
    };
    for (const auto& c : cases) {
        char token[128];
        const char* rest = next_token(c.action.c_str(), token, sizeof token, "", " \t");
        // A token that ends the string gives an empty rest, not null. The check must stop the test
        // here, since the string built from rest below cannot take null.
        ASSERT_NE(rest, nullptr) << c.action;
        EXPECT_EQ(std::string(token), c.token) << c.action;
        EXPECT_EQ(std::string(rest), c.rest) << c.action;
    }
    char token[128] = "untouched";
    // Null means that no token was found, whether the text is blank or the pointer itself is null,
    // and the caller's buffer keeps its old content.
    EXPECT_EQ(next_token(" \t ", token, sizeof token, "", " \t"), nullptr);
    EXPECT_EQ(next_token(nullptr, token, sizeof token, "", " \t"), nullptr);
    EXPECT_STREQ(token, "untouched");
}

TEST(Tokens, SpecialsAreTokensOfTheirOwn) {
    char token[16];
    const char* text = "ab=c";
    // The special character ends "ab" but is not consumed as a delimiter would be: rest still
    // points at it, and the next call returns it as a token.
    const char* rest = next_token(text, token, sizeof token, "=", " ");
    EXPECT_STREQ(token, "ab");
    rest = next_token(rest, token, sizeof token, "=", " ");
    EXPECT_STREQ(token, "=");
    rest = next_token(rest, token, sizeof token, "=", " ");
    EXPECT_STREQ(token, "c");
    EXPECT_EQ(next_token(rest, token, sizeof token, "=", " "), nullptr);
}

TEST(Tokens, SplitStopsAtTheLimit) {
    std::string line;
    // Sixty words, w0 to w59, against a limit of 50. The last token kept must be w49 alone,
    // without the remaining text attached.
    for (int i = 0; i < 60; ++i) line += "w" + std::to_string(i) + " ";
    token_list tokens = split(line, 50);
    ASSERT_EQ(tokens.size(), 50u);
    EXPECT_EQ(tokens.front(), "w0");
    EXPECT_EQ(tokens.back(), "w49");
}

TEST(ReadLine, LinesEmptyLinesAndTheEnd) {
    text_file file("one\n\nlast");
    char buffer[16];
    // The result is the length without the line feed, so 0 is an empty line and only -1 is the
    // end. A last line without a feed still counts as a line, and reading on after the end keeps
    // giving -1.
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "one");
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), -1);
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), -1);
}

TEST(ReadLine, LongLineIsCutAndTheRestDropped) {
    text_file file("abcdefgh\nxy\n");
    char buffer[4];
    // Four bytes hold three characters and the terminator. The rest, "defgh", is consumed with its
    // line feed, or the next call would return it instead of "xy".
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(read_line(file.stream, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "xy");
}

// A 200-byte buffer keeps 198 characters of a line; the next line is whole.
TEST(ReadTokens, LongLineKeeps198Characters) {
    std::string long_word(250, 'q');
    // Six characters and 190 digits make 196, just short enough to pass uncut after the long line.
    std::string next = "Hour: " + std::string(190, '1');
    std::vector<token_list> lines = read_all(long_word + "\n" + next + "\n\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], token_list{std::string(198, 'q')});
    EXPECT_EQ(lines[1], (token_list{"Hour", std::string(190, '1')}));
    EXPECT_EQ(lines[2], token_list{});
}

TEST(ReadTokens, ReturnsTheLineLength) {
    text_file file("Min: 5\n");
    char buffer[200];
    char* tokens[50];
    int count = 0;
    // The return value is the length of "Min: 5", not the number of tokens, which arrives through
    // count.
    EXPECT_EQ(read_tokens(file.stream, buffer, sizeof buffer, &count, tokens, 50), 6);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read_tokens(file.stream, buffer, sizeof buffer, &count, tokens, 50), -1);
    EXPECT_EQ(count, 0);
}

// The block reader against the character reader it replaces: the same
// returns, text, lengths and last characters for every line, whatever the
// block size, also where lines, carriage returns and cut lines cross blocks.
TEST(ReadLineFrom, AgreesWithReadingCharacterByCharacter) {
    const std::string long_line(500, 'x');
    // The explicit length of 17 keeps the embedded zeros and includes the literal's own
    // terminator, so that input ends with a line of one zero byte and no feed.
    const std::string inputs[] = {"",
                                  "\n",
                                  "one",
                                  "one\ntwo\n",
                                  "a\r\nb\r\n\r\n\n",
                                  "\n\n\nlast without a feed",
                                  std::string("nul\0byte\nafter\0\n", 17),
                                  long_line + "\n" + long_line + "\r\nshort\n" + long_line};
    for (const std::string& input : inputs) {
        for (std::size_t block_size :
             {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(200), sizeof(line_reader::block)}) {
            // Each reader gets its own file, because a shared stream would have one position for
            // both.
            text_file by_character(input), by_block(input);
            auto reader = std::make_unique<line_reader>(by_block.stream);
            // Set before the first read. Size 1 puts a block boundary between every two
            // characters; the largest value uses the whole block array.
            reader->block_size = block_size;
            for (int line = 0;; ++line) {
                char expected[200], got[200];
                line_extent expected_extent, got_extent;
                const int expected_length =
                    read_line_measured(by_character.stream, expected, sizeof expected, &expected_extent);
                const int got_length = read_line_from(reader.get(), got, sizeof got, &got_extent);
                const std::string where =
                    "line " + std::to_string(line) + ", block " + std::to_string(block_size);
                ASSERT_EQ(got_length, expected_length) << where;
                ASSERT_EQ(got_extent.length, expected_extent.length) << where;
                ASSERT_EQ(got_extent.last, expected_extent.last) << where;
                // The end is left only after the extents were compared there too; no text is
                // compared for it.
                if (expected_length < 0) break;
                // Building the strings by length, plus one for the terminator, compares zero bytes
                // inside the line as well, where a C string comparison would stop early.
                ASSERT_EQ(std::string(got, std::size_t(got_length) + 1),
                          std::string(expected, std::size_t(expected_length) + 1))
                    << where;
            }
        }
    }
}

}  // namespace
