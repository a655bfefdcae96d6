// Pass or fail of a recording: limits on the fields of its measurement, and a
// mask made from a reference recording (a band around it, a value and a time
// tolerance wide), the file first aligned to the reference where asked. What
// `kelvane-cli check` runs over each file; the window, the archive and the
// report call the same.
#pragma once

#include "analysis/condition.h"
#include "analysis/measurement_record.h"
#include "reading/recording.h"

#include <QString>

#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kelvane::analysis {

// A condition on one of the numeric fields of measure's record.
struct Limit {
    Condition condition;
    std::size_t field = 0; // in RECORD_FIELDS
};

// The index in RECORD_FIELDS of the numeric field `name`; nullopt with the
// reason ("no such field", "not a number") in `why`.
std::optional<std::size_t> numericField(const QString& name, QString& why);

// The limit `text` states ("rms_value < 0.5", "frequency_hz between 49 and
// 51"); nullopt with the reason in `why`.
std::optional<Limit> limitOf(const QString& text, QString& why);

// The limits a limits file's text states: a condition a line, `#` to the end of
// a line a comment, blank lines skipped. nullopt with "NAME:LINE: reason" in
// `why` at the first line that does not parse.
std::optional<std::vector<Limit>> limitsOfText(const QByteArray& text, const QString& name,
                                               QString& why);
// The limits of the file `name`, as limitsOfText; or the reason it cannot be read.
std::optional<std::vector<Limit>> limitsOfFile(const QString& name, QString& why);

struct LimitOutcome {
    std::optional<double> value; // none: the field has no value for this file (a fail)
    bool pass = false;
};

struct MaskOptions {
    double tolerance = 0;           // in the reference's units; or, with `percent`,
    bool percent = false;           // per cent of the reference's peak to peak
    double timeTolerance = 0;       // seconds either side
    bool align = false;             // shift the file to the reference first
    std::optional<double> maxShift; // seconds; none: a quarter of the reference's duration
};

struct MaskOutcome {
    std::size_t tested = 0;
    std::size_t violations = 0;           // samples outside the band
    std::size_t untested = 0;             // samples where the reference has none
    std::optional<double> firstViolation; // seconds into the file
    double worstExcess = 0;               // the farthest outside, in the reference's units
    double shift = 0;                     // seconds; above zero when the file lags the reference
    std::ptrdiff_t shiftSamples = 0;
    // The runs of samples outside the band: [first, last] indexes into the file.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    bool pass() const { return violations == 0; }
};

// A reference made ready for many files: its band is computed once.
class Mask {
public:
    // The mask of `reference` (its channel in use); nullopt with the reason in
    // `why` (no samples, no sample period).
    static std::shared_ptr<const Mask> make(const Recording& reference, const MaskOptions& options,
                                            QString& why);

    // Tests the channel `file` uses; nullopt with the reason in `why` where its
    // sample period is not the reference's. Safe to call from many threads.
    std::optional<MaskOutcome> test(const Recording& file, QString& why) const;

    double period() const { return period_; }
    double tolerance() const { return tolerance_; } // in the reference's units
    // Sample j of the reference's band: [low, high], in its units.
    const std::vector<double>& low() const { return low_; }
    const std::vector<double>& high() const { return high_; }

private:
    Mask() = default;
    std::ptrdiff_t lagOf(const std::vector<double>& file, std::size_t maxShift) const;

    QString name_;
    double period_ = 0;
    double tolerance_ = 0;
    MaskOptions options_;
    std::vector<double> values_;     // the reference in its units
    std::vector<double> squareSums_; // the running sums of its squares, less its mean
    std::vector<double> low_, high_;
    // The reference's transform (conjugated) for each transform size in use.
    mutable std::mutex mutex_;
    mutable std::map<std::size_t, std::shared_ptr<const std::vector<std::complex<double>>>>
        spectra_;
};

// The values `samples[i] * scale` of a recording's channel: its units where it
// has them, else its counts.
std::vector<double> valuesOf(const Recording& recording);

// The sliding minimum and maximum of `values` over [j - halfWidth, j + halfWidth]
// (clipped to the ends), for every j: O(n) whatever the width.
void slidingExtremes(const std::vector<double>& values, std::size_t halfWidth,
                     std::vector<double>& low, std::vector<double>& high);

// The lag of the greatest cross-correlation of `file` with `reference` (each
// less its mean) within +-maxShift, of the lags at which at least half the
// samples of the shorter overlap, by FFT: the peak of the plain sum, moved to
// the top of the correlation normalised by the energy of the samples that
// overlap. Above zero when `file` lags.
std::ptrdiff_t bestLag(const std::vector<double>& file, const std::vector<double>& reference,
                       std::size_t maxShift);

struct Check {
    std::vector<Limit> limits;
    std::shared_ptr<const Mask> mask; // none: no mask
};

// "rms_value = 0.7, outside rms_value < 0.5".
QString limitFailure(const Limit& limit, const LimitOutcome& outcome);
// "3 samples outside the band, the first at 0.25 s, the worst 0.1 outside".
QString maskFailure(const MaskOutcome& mask);

struct CheckOutcome {
    std::vector<LimitOutcome> limits; // as Check::limits
    std::optional<MaskOutcome> mask;
    bool pass() const;
};

// Checks the channel `recording` uses; nullopt with the reason (without the
// file's name) in `why` where it cannot be checked.
std::optional<CheckOutcome> check(const Recording& recording, const Check& check, QString& why);

// `runs` (in order, apart) joined across their smallest gaps into at most
// `most` spans (at least 1) that cover them all: what a window can mark.
std::vector<std::pair<std::size_t, std::size_t>>
mergedRuns(const std::vector<std::pair<std::size_t, std::size_t>>& runs, std::size_t most);

// What failed, a text each: the limits in their order, then the mask.
std::vector<QString> failures(const Check& check, const CheckOutcome& outcome);

} // namespace kelvane::analysis
