// The ASCII case-insensitive comparison.
#include "common/nocase.h"

namespace {

unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Needs two different bytes, since equal ones would give 1.
int sign_of(unsigned char a, unsigned char b) { return a < b ? -1 : 1; }

}  // namespace

int compare_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca == cb) {
            if (ca == 0) return 0;
            continue;
        }
        // A lone terminator stays 0 through the fold, so the shorter string sorts first: "ab"
        // against "ABC" ends with 0 < 'c', giving -1.
        ca = fold(ca);
        cb = fold(cb);
        if (ca != cb) return sign_of(ca, cb);
    }
}

int compare_nocase_n(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++a, ++b) {
        auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca == 0 || cb == 0)  // a string ended: compare as they stand
            return ca == cb ? 0 : sign_of(ca, cb);
        if (ca == cb) continue;
        ca = fold(ca);
        cb = fold(cb);
        if (ca != cb) return sign_of(ca, cb);
    }
    // Reached when n is 0 or the first n bytes match, whatever follows: "Run" and "RUNNER" with n
    // = 3 are equal.
    return 0;
}
