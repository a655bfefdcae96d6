// What a read leaves behind: the headers, the sample buffer and the values
// derived from the last OWF header.
#pragma once

#include "records/owf_header.h"
#include "records/wav_header.h"

#include <QString>
#include <array>

#include <cstdint>
#include <string_view>

namespace kelvane {

inline constexpr int MAXBUFF = 145000; // last index of the sample buffer
inline constexpr int MAX_DATA = 60000; // last index cleared before a read; samples per conversion

struct ReadState {
    T_OWF_HEADER OWF_HDR;
    T_WAV_HEADER WAV_HDR;
    std::array<std::int16_t, MAXBUFF + 1> DATABUFFER{};
    std::int32_t MAXDATA = 0; // clamped sample count of the last OWF header
    double ADCRATE = 0;
    float UNITSPERCOUNT = 0;
};

// Whoever a read reports to: the window's listing and dialogs, or the CLI.
class ReadView {
public:
    virtual ~ReadView() = default;
    virtual void clearListing() = 0;
    virtual void addLine(std::string_view utf8) = 0;
    virtual void showError(const QString& text) = 0;
    virtual void setConvertEnabled(bool enabled) = 0;
    // False when only the samples are wanted, not their lines.
    virtual bool listsSamples() const { return true; }
    // Called just before the first sample is taken.
    virtual void samplesStarting() {}
    // Asked after every sample taken; true ends the loop there.
    virtual bool stopAfterSample() { return false; }
    // False when stopAfterSample never ends a read: the samples are then taken
    // in one go.
    virtual bool mayStop() const { return true; }
};

} // namespace kelvane
