/*
 * Reads the packed 59-byte header field by field from fixed offsets, for which the caller must
 * supply all 59 bytes, and turns its Latin-1 characters into UTF-8 text.
 */
#include "records/owf_header.h"

#include "records/byte_order.h"

T_OWF_HEADER T_OWF_HEADER::decode(const std::uint8_t* b) {
    using namespace kelvane::le;
    T_OWF_HEADER h;
    getChars(h.ID, b + 0);
    h.TESTTYPE = static_cast<char>(b[8]);
    getChars(h.SER_NUM, b + 9);
    getChars(h.UNITS, b + 30);
    h.UNITS_PER_COUNT = f32(b + 43);
    h.SEC_PER_SAMPLE = f32(b + 47);
    h.BITS = i16(b + 51);
    h.OFFSET = i16(b + 53);
    h.MAX_DATA = i32(b + 55);
    return h;
}

namespace kelvane {

std::string latin1Char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80)
        return std::string(1, c);
    // The top two bits go into the first byte, the low six into the second: 0xE9 becomes 0xC3
    // 0xA9.
    return {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
}

std::string fieldText(const char* field, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && field[i] != 0; ++i)
        text += latin1Char(field[i]);
    return text;
}

} // namespace kelvane
