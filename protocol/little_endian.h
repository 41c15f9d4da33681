// Numbers in the agent's messages: unsigned, low byte first, 1 to 8 bytes
// wide. The caller has made sure the bytes lie inside its buffer.
#pragma once

#include <cstdint>

inline void put_little_endian(unsigned char* at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint64_t get_little_endian(const unsigned char* at, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}
