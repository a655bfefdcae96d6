// Little-endian field access on raw byte buffers. Every multi-byte field of the
// file formats goes through these helpers, so nothing depends on the host's byte
// order or on how a compiler packs a struct.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvane::le {

inline std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int16_t i16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(u16(p));
}
inline std::int32_t i32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(u32(p));
}
inline float f32(const std::uint8_t* p) {
    return std::bit_cast<float>(u32(p));
}

inline void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies a fixed-width character field out of (or into) a byte buffer.
template <std::size_t N> void getChars(char (&dst)[N], const std::uint8_t* p) {
    std::memcpy(dst, p, N);
}
template <std::size_t N> void putChars(std::uint8_t* p, const char (&src)[N]) {
    std::memcpy(p, src, N);
}

} // namespace kelvane::le
