// The reader's notices that a block the writer made may give: a value kept
// though it stands for no real moment, an empty action string, a name with
// control characters, or a line kept as written because the record could
// not hold it. The writer keeps them on purpose, and the reader too.
#pragma once

#include <cstring>
#include <string>

inline bool ends_with(const std::string& text, const char* end) {
    std::size_t size = std::strlen(end);
    return text.size() >= size && text.compare(text.size() - size, size, end) == 0;
}

inline bool kept_on_purpose(const std::string& text) {
    return (text.find(" out of range ") != std::string::npos && !ends_with(text, " ignored.")) ||
           ends_with(text, ": empty action string.") || ends_with(text, "\" holds control characters.") ||
           ends_with(text, "\" kept unstored; event stays disabled.");
}
