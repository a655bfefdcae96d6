/*
 * Converts the 44-byte header between its bytes and its fields, one field at a time at fixed
 * offsets. Both directions use the same offsets and cover all 44 bytes, so a decoded header
 * encodes to the bytes it came from. Signatures and sizes are passed through unchecked.
 */
#include "records/wav_header.h"

#include "records/byte_order.h"

T_WAV_HEADER T_WAV_HEADER::decode(const std::uint8_t* b) {
    using namespace kelvane::le;
    T_WAV_HEADER h;
    getChars(h.ID, b + 0);
    h.DWFILESIZE = u32(b + 4);
    getChars(h.ID2, b + 8);
    getChars(h.FMT, b + 12);
    h.DWID2SIZE = u32(b + 16);
    h.WFMTTAG = u16(b + 20);
    h.WCHANNELS = u16(b + 22);
    h.DWSAMPPERSEC = u32(b + 24);
    h.DWAVGBYTESPERSEC = u32(b + 28);
    h.WBLOCKALIGN = u16(b + 32);
    h.WBITSPERSAMPLE = u16(b + 34);
    getChars(h.ID3, b + 36);
    h.DWDATASIZE = u32(b + 40);
    return h;
}

// The fields are written as they stand: a caller that changes the data size must set DWFILESIZE to
// match.
std::array<std::uint8_t, T_WAV_HEADER::SIZE> T_WAV_HEADER::encode() const {
    using namespace kelvane::le;
    std::array<std::uint8_t, SIZE> b{};
    putChars(b.data() + 0, ID);
    putU32(b.data() + 4, DWFILESIZE);
    putChars(b.data() + 8, ID2);
    putChars(b.data() + 12, FMT);
    putU32(b.data() + 16, DWID2SIZE);
    putU16(b.data() + 20, WFMTTAG);
    putU16(b.data() + 22, WCHANNELS);
    putU32(b.data() + 24, DWSAMPPERSEC);
    putU32(b.data() + 28, DWAVGBYTESPERSEC);
    putU16(b.data() + 32, WBLOCKALIGN);
    putU16(b.data() + 34, WBITSPERSAMPLE);
    putChars(b.data() + 36, ID3);
    putU32(b.data() + 40, DWDATASIZE);
    return b;
}
