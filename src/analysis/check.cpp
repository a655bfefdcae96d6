/*
 * Judges a recording against limits on its measured fields and against a band drawn round a
 * reference recording. check() measures the recording if there are limits, looks up each limit's
 * field by index, then hands the recording to the mask. Mask::make computes the band once;
 * Mask::test pairs the file's samples with it, after finding the lag by FFT cross-correlation
 * where alignment is asked for. A check that cannot be made returns nothing and sets `why`, which
 * is distinct from a result that fails. Masks are shared as const between threads, so their cache
 * of spectra is guarded by a mutex.
 */
#include "analysis/check.h"

#include "analysis/derived.h"
#include "analysis/spectrum.h"
#include "export/number_text.h"
#include "platform/file_names.h"
#include "reading/messages.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kelvane::analysis {

namespace {

// The fields of the record that are not numbers.
constexpr std::size_t FIRST_NUMBER_FIELD = 4; // units_per_count

using Bins = std::vector<std::complex<double>>;

// The least size at or above `n` whose factors are 2, 3 and 5 alone: quick
// for FFTW.
std::size_t transformSize(std::size_t n) {
    // Starts from the next power of two, then tries each product of 3s and 5s below the best so
    // far, doubled until it reaches `n`. For 1100 it starts at 2048, comes down to 9 * 128 = 1152
    // and ends at 9 * 125 = 1125. The floor of 1 keeps log2 defined for an `n` of 0.
    std::size_t best = std::size_t{1} << static_cast<int>(
                           std::ceil(std::log2(std::max<double>(static_cast<double>(n), 1))));
    for (std::size_t p5 = 1; p5 < best; p5 *= 5)
        for (std::size_t p35 = p5; p35 < best; p35 *= 3) {
            std::size_t size = p35;
            while (size < n)
                size *= 2;
            best = std::min(best, size);
        }
    return best;
}

// The transform of `values`, less their mean, padded with zeros to `n`.
void transformCentred(const std::vector<double>& values, RealTransform& transform) {
    // With the mean left in, a constant offset would add a term that grows with the overlap and
    // could hide the match in shape.
    const double mean = values.empty() ? 0
                                       : std::accumulate(values.begin(), values.end(), 0.0) /
                                             static_cast<double>(values.size());
    const std::span<double> real = transform.real();
    std::size_t i = 0;
    for (; i < values.size(); ++i)
        real[i] = values[i] - mean;
    // The transform must be at least as long as `values`. It may have been used before, so what
    // the last use left beyond them has to be cleared.
    std::fill(real.begin() + static_cast<std::ptrdiff_t>(i), real.end(), 0.0);
    transform.forward();
}

std::shared_ptr<const Bins> conjugateSpectrum(const std::vector<double>& reference, std::size_t n) {
    RealTransform transform(n);
    transformCentred(reference, transform);
    // Copied out because the transform ends with this function. The conjugate makes the later
    // product a correlation; without it the product would be a convolution.
    auto spectrum = std::make_shared<Bins>(transform.bins().begin(), transform.bins().end());
    for (auto& bin : *spectrum)
        bin = std::conj(bin);
    return spectrum;
}

// The transform size for a lag of up to `maxShift` without wrapping round.
std::size_t sizeFor(std::size_t fileSize, std::size_t referenceSize, std::size_t maxShift) {
    // The inverse transform is circular, so lag -s lands at index n - s. With room for the longer
    // signal plus maxShift, no lag in range is mixed with one that wraps. Lengths of 1000 and 800
    // with a shift of 250 need 1250.
    return transformSize(std::max(fileSize, referenceSize) + maxShift);
}

// The running sums of the squares of `values` less their mean: sums[i] holds
// those of values[0 .. i).
std::vector<double> squareSums(const std::vector<double>& values) {
    const double mean = values.empty() ? 0
                                       : std::accumulate(values.begin(), values.end(), 0.0) /
                                             static_cast<double>(values.size());
    // One entry more than `values`, so that the energy of [a, b) is sums[b] - sums[a] for any
    // range, up to the end. Values 1 and 3, with mean 2, give 0, 1, 2.
    std::vector<double> sums(values.size() + 1, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i)
        sums[i + 1] = sums[i] + (values[i] - mean) * (values[i] - mean);
    return sums;
}

// The lag in [-maxShift, maxShift] of the greatest cross-correlation of `file`
// with `reference` (each less its mean), among the lags at which at least half
// the samples of the shorter overlap, so that a few samples alike by chance at
// the ends do not win. The plain sum picks the peak: of the equal peaks of a
// periodic signal, the one that overlaps most. From there the lag moves on
// while the correlation normalised by the energy of the samples that overlap
// grows, so that a broad peak is not pulled towards a longer overlap.
// `spectrum`: the reference's conjugated transform of size n.
std::ptrdiff_t lagFromSpectrum(const std::vector<double>& file,
                               const std::vector<double>& referenceSums, const Bins& spectrum,
                               std::size_t n, std::size_t maxShift) {
    // Kept between calls, so that files needing the same size do not set it up again. Each thread
    // has its own, because its buffers are overwritten here while other threads may be in this
    // function.
    thread_local std::unique_ptr<RealTransform> transform;
    if (!transform || transform->size() != n)
        transform = std::make_unique<RealTransform>(n);
    transformCentred(file, *transform);
    const std::span<std::complex<double>> bins = transform->bins();
    // `spectrum` must come from a transform of the same size, or the bins would not match. A
    // constant factor left by the two transforms would scale all lags alike and not change which
    // one wins.
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] *= spectrum[k];
    transform->backward();
    // c[k] = sum_i file[i + k] reference[i], at real[k] and, for k < 0, at real[n + k].
    const std::span<const double> c = transform->real();
    const std::vector<double> fileSums = squareSums(file);
    const auto nf = static_cast<std::ptrdiff_t>(file.size());
    const auto nr = static_cast<std::ptrdiff_t>(referenceSums.size()) - 1;
    // Lag 0 overlaps the whole of the shorter, so some lag always qualifies.
    const std::ptrdiff_t leastOverlap = std::max<std::ptrdiff_t>(1, (std::min(nf, nr) + 1) / 2);
    // Scores one lag by its normalised correlation. With a file of 100 samples, a reference of 80
    // and k = 30, file samples [30, 100) meet reference samples [0, 70); with k = -10, [0, 70)
    // meet [10, 80).
    auto coefficient = [&](std::ptrdiff_t k) {
        // The file's samples [k, nr + k) meet the reference's [0, nr), both clipped.
        const std::ptrdiff_t fileFirst = std::max<std::ptrdiff_t>(0, k);
        const std::ptrdiff_t fileEnd = std::min(nf, nr + k);
        if (fileEnd - fileFirst < leastOverlap)
            return -std::numeric_limits<double>::infinity();
        const auto at = [](const std::vector<double>& sums, std::ptrdiff_t i) {
            return sums[static_cast<std::size_t>(i)];
        };
        // File index i is reference index i - k, hence the shifted bounds in the second factor.
        const double energy = (at(fileSums, fileEnd) - at(fileSums, fileFirst)) *
                              (at(referenceSums, fileEnd - k) - at(referenceSums, fileFirst - k));
        const double value =
            c[static_cast<std::size_t>(k >= 0 ? k : static_cast<std::ptrdiff_t>(n) + k)];
        // A stretch that lies flat at the mean has no energy; it scores 0 where the division would
        // be by zero.
        return energy > 0 ? value / std::sqrt(energy) : 0.0;
    };
    auto sum = [&](std::ptrdiff_t k) {
        const std::ptrdiff_t overlap = std::min(nf, nr + k) - std::max<std::ptrdiff_t>(0, k);
        if (overlap < leastOverlap)
            return -std::numeric_limits<double>::infinity();
        return c[static_cast<std::size_t>(k >= 0 ? k : static_cast<std::ptrdiff_t>(n) + k)];
    };
    // If either signal is empty, no lag reaches the least overlap of 1, every score is minus
    // infinity and the result stays 0.
    std::ptrdiff_t best = 0;
    double greatest = sum(0);
    const auto shift = static_cast<std::ptrdiff_t>(maxShift);
    for (std::ptrdiff_t lag = 1; lag <= shift; ++lag) {
        // The smaller lag of two equal peaks; a later one only where it is greater.
        for (const std::ptrdiff_t k : {lag, -lag}) {
            const double value = sum(k);
            if (value > greatest) {
                greatest = value;
                best = k;
            }
        }
    }
    // Up the normalised correlation's slope, within +-maxShift.
    double here = coefficient(best);
    // Each move goes to a strictly greater score, so the walk cannot come back to a lag it has
    // left and must end. Lags beyond the range or with too little overlap score minus infinity and
    // are never chosen.
    for (;;) {
        const std::ptrdiff_t up = best + 1, down = best - 1;
        const double above =
            up <= shift ? coefficient(up) : -std::numeric_limits<double>::infinity();
        const double below =
            down >= -shift ? coefficient(down) : -std::numeric_limits<double>::infinity();
        if (above <= here && below <= here)
            return best;
        if (above >= below) {
            best = up;
            here = above;
        } else {
            best = down;
            here = below;
        }
    }
}

// The whole samples in `samples` periods, with room for the rounding of a
// period kept as a float: 2 ms at 1 kHz is two samples.
double wholeSamples(double samples) {
    // 0.002 / 0.001f is about 1.9999999, which floor alone would cut to 1; the small factor lifts
    // it just past 2.
    return std::floor(samples * (1 + 1e-6) + 1e-9);
}

bool samePeriod(double a, double b) {
    // Relative to the greater of the two, so float rounding passes at any sample rate, while 1 ms
    // against 1.001 ms does not.
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

} // namespace

std::optional<std::size_t> numericField(const QString& name, QString& why) {
    for (std::size_t i = 0; i < RECORD_FIELDS.size(); ++i) {
        if (name != QLatin1String(RECORD_FIELDS[i]))
            continue;
        // Depends on the order of RECORD_FIELDS: the fields that are not numbers must all stand
        // before units_per_count. Adding one there means raising the constant.
        if (i < FIRST_NUMBER_FIELD) {
            why = QStringLiteral("%1: not a number field").arg(name);
            return std::nullopt;
        }
        return i;
    }
    why = QStringLiteral("%1: no such field").arg(name);
    return std::nullopt;
}

std::optional<Limit> limitOf(const QString& text, QString& why) {
    // The condition is parsed before its field is looked up, so for a text with both faults `why`
    // speaks of the parsing.
    const auto condition = numericCondition(text, why);
    if (!condition)
        return std::nullopt;
    const auto field = numericField(condition->field, why);
    if (!field)
        return std::nullopt;
    return Limit{*condition, *field};
}

std::optional<std::vector<Limit>> limitsOfText(const QByteArray& text, const QString& name,
                                               QString& why) {
    // One bad line refuses the whole text. A text without any condition gives an empty list, which
    // is not an error.
    std::vector<Limit> limits;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines[i]);
        // Cut before the test for blank, so that a line holding just a comment is skipped too.
        // Skipped lines still count: a fault on the third line is reported as NAME:3.
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        QString reason;
        auto limit = limitOf(line, reason);
        if (!limit) {
            why = QStringLiteral("%1:%2: %3").arg(name).arg(i + 1).arg(reason);
            return std::nullopt;
        }
        limits.push_back(std::move(*limit));
    }
    return limits;
}

std::optional<std::vector<Limit>> limitsOfFile(const QString& name, QString& why) {
    QFile file(platform::encodeName(name));
    if (!file.open(QIODevice::ReadOnly)) {
        why = messages::cannotRead(name, file.errorString());
        return std::nullopt;
    }
    return limitsOfText(file.readAll(), name, why);
}

namespace {

QString numberQ(std::optional<double> value) {
    return value ? QString::fromStdString(exporting::numberText(value)) : QStringLiteral("none");
}

} // namespace

QString limitFailure(const Limit& limit, const LimitOutcome& outcome) {
    // All three texts go into one arg() call, so a percent sign inside one of them is not taken
    // for a place marker.
    return QStringLiteral("%1 = %2, outside %3")
        .arg(limit.condition.field, numberQ(outcome.value), conditionText(limit.condition));
}

QString maskFailure(const MaskOutcome& m) {
    return QStringLiteral("%1 sample%2 outside the band, the first at %3 s, the worst %4 outside")
        .arg(m.violations)
        .arg(m.violations == 1 ? "" : "s")
        .arg(numberQ(m.firstViolation), numberQ(m.worstExcess));
}

std::vector<std::pair<std::size_t, std::size_t>>
mergedRuns(const std::vector<std::pair<std::size_t, std::size_t>>& runs, std::size_t most) {
    most = std::max<std::size_t>(most, 1);
    // Past this point there are more than `most` runs, hence at least `most` gaps, which keeps
    // order[k] in range below.
    if (runs.size() <= most)
        return runs;
    // The most - 1 widest gaps stay; of equal gaps, the earlier ones.
    std::vector<std::size_t> gaps(runs.size() - 1);
    for (std::size_t i = 0; i + 1 < runs.size(); ++i)
        gaps[i] = runs[i + 1].first - runs[i].second;
    // Positions are sorted rather than the gaps themselves, because the pass at the end needs to
    // know where each kept gap lies.
    std::vector<std::size_t> order(gaps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return gaps[a] > gaps[b]; });
    std::vector<bool> kept(gaps.size(), false);
    for (std::size_t k = 0; k + 1 < most; ++k)
        kept[order[k]] = true;
    // Runs [0,1], [5,6], [8,9], [20,20] with `most` 2 have gaps 4, 2 and 11. Only the 11 is kept,
    // so the spans are [0,9] and [20,20].
    std::vector<std::pair<std::size_t, std::size_t>> spans{runs.front()};
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        if (kept[i])
            spans.push_back(runs[i + 1]);
        else
            spans.back().second = runs[i + 1].second;
    }
    return spans;
}

std::vector<QString> failures(const Check& check, const CheckOutcome& outcome) {
    std::vector<QString> texts;
    // Outcomes and limits are paired by position, so `outcome` has to come from this same `check`.
    for (std::size_t i = 0; i < outcome.limits.size() && i < check.limits.size(); ++i)
        if (!outcome.limits[i].pass)
            texts.push_back(limitFailure(check.limits[i], outcome.limits[i]));
    if (outcome.mask && !outcome.mask->pass())
        texts.push_back(QStringLiteral("mask: ") + maskFailure(*outcome.mask));
    return texts;
}

std::vector<double> valuesOf(const Recording& recording) {
    // A scale of 0 stands for no units; multiplying by it would flatten every sample to zero.
    const double unitsPerCount = recording.unitsPerCount();
    return valuesOf(recording.samples, unitsPerCount != 0 ? unitsPerCount : 1);
}

void slidingExtremes(const std::vector<double>& values, std::size_t halfWidth,
                     std::vector<double>& low, std::vector<double>& high) {
    const std::size_t n = values.size();
    low.resize(n);
    high.resize(n);
    // Two monotonic queues of indexes, in place in vectors: the front is the
    // extreme of the window; an index leaves when the window has passed it.
    std::vector<std::size_t> least(n), greatest(n);
    std::size_t leastFront = 0, leastBack = 0, greatestFront = 0, greatestBack = 0;
    // The cap also keeps n + halfWidth from overflowing.
    halfWidth = std::min(halfWidth, n); // a wider window holds the same samples
    // Runs on past the last value, so that the windows cut off by the end get their results too.
    const std::size_t end = n + halfWidth;
    for (std::size_t right = 0; right < end; ++right) {
        if (right < n) {
            const double v = values[right];
            // An older value that is no smaller can never be the minimum again, since the new one
            // stays in the window longer. Each index enters once and leaves at most once, which
            // keeps the whole pass linear.
            while (leastBack > leastFront && values[least[leastBack - 1]] >= v)
                --leastBack;
            least[leastBack++] = right;
            while (greatestBack > greatestFront && values[greatest[greatestBack - 1]] <= v)
                --greatestBack;
            greatest[greatestBack++] = right;
        }
        if (right < halfWidth)
            continue;
        // Values 3, 1, 2 with a halfWidth of 1 give low 1, 1, 1 and high 3, 3, 2.
        const std::size_t j = right - halfWidth; // the window [j - halfWidth, right]
        const std::size_t left = j > halfWidth ? j - halfWidth : 0;
        // Neither queue can run empty here: its last entry is the newest index, which is never
        // left of the window.
        while (least[leastFront] < left)
            ++leastFront;
        while (greatest[greatestFront] < left)
            ++greatestFront;
        low[j] = values[least[leastFront]];
        high[j] = values[greatest[greatestFront]];
    }
}

std::ptrdiff_t bestLag(const std::vector<double>& file, const std::vector<double>& reference,
                       std::size_t maxShift) {
    // The same `n` has to go to both calls, as the spectrum is only usable at the size it was made
    // for.
    const std::size_t n = sizeFor(file.size(), reference.size(), maxShift);
    return lagFromSpectrum(file, squareSums(reference), *conjugateSpectrum(reference, n), n,
                           maxShift);
}

std::shared_ptr<const Mask> Mask::make(const Recording& reference, const MaskOptions& options,
                                       QString& why) {
    if (reference.samples.empty()) {
        why = QStringLiteral("holds no samples");
        return nullptr;
    }
    if (reference.secondsPerSample() <= 0) {
        why = QStringLiteral("has no sample period");
        return nullptr;
    }
    // The constructor is private, so make_shared could not call it.
    std::shared_ptr<Mask> mask(new Mask);
    mask->name_ = reference.name;
    mask->period_ = reference.secondsPerSample();
    mask->options_ = options;
    std::vector<double> values = valuesOf(reference);
    // Dereferencing both is valid because an empty reference was refused above. With 5 per cent
    // and values from -1 to 1 the tolerance becomes 0.1.
    const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
    mask->tolerance_ =
        options.percent ? options.tolerance / 100 * (*greatest - *least) : options.tolerance;
    // The samples within the time tolerance either side.
    const double halfWidth = wholeSamples(options.timeTolerance / mask->period_);
    // Limited while still a double, because converting one too large for size_t is undefined.
    slidingExtremes(values, static_cast<std::size_t>(std::min(halfWidth, double(values.size()))),
                    mask->low_, mask->high_);
    for (std::size_t j = 0; j < values.size(); ++j) {
        mask->low_[j] -= mask->tolerance_;
        mask->high_[j] += mask->tolerance_;
    }
    // Only lagOf reads these two, so without alignment they stay empty. The sums are taken first,
    // as the move empties `values`.
    if (options.align) {
        mask->squareSums_ = squareSums(values);
        mask->values_ = std::move(values);
    }
    return mask;
}

// Valid only for a mask made with `align`, since values_ and squareSums_ are empty otherwise.
std::ptrdiff_t Mask::lagOf(const std::vector<double>& file, std::size_t maxShift) const {
    const std::size_t n = sizeFor(file.size(), values_.size(), maxShift);
    std::shared_ptr<const Bins> spectrum;
    {
        // Held while the spectrum is computed, so threads that need the same size wait for one
        // result. The copied pointer lets the lock go before the file's own transforms, which then
        // run in parallel.
        const std::lock_guard lock(mutex_);
        auto& kept = spectra_[n];
        if (!kept)
            kept = conjugateSpectrum(values_, n);
        spectrum = kept;
    }
    return lagFromSpectrum(file, squareSums_, *spectrum, n, maxShift);
}

std::optional<MaskOutcome> Mask::test(const Recording& file, QString& why) const {
    const double period = file.secondsPerSample();
    // Samples are compared index by index with no resampling, so differing periods would pair the
    // wrong moments.
    if (period <= 0 || !samePeriod(period, period_)) {
        why = QStringLiteral("its sample period (%1 s) is not that of %2 (%3 s)")
                  .arg(period > 0 ? QString::number(period, 'g', 9) : QStringLiteral("none"), name_,
                       QString::number(period_, 'g', 9));
        return std::nullopt;
    }
    const std::vector<double> values = valuesOf(file);
    MaskOutcome outcome;
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    const auto nr = static_cast<std::ptrdiff_t>(low_.size());
    if (options_.align && !values.empty()) {
        // A reference of 1000 samples at 1 ms gives 0.25 s, so 250 samples either way. The cap at
        // the longer length less one drops lags at which nothing overlaps, and a negative shift is
        // taken as 0.
        const double seconds = options_.maxShift.value_or(static_cast<double>(nr) * period_ / 4);
        const auto longest = static_cast<double>(std::max(n, nr) - 1);
        const double shift = std::min(wholeSamples(seconds / period_), longest);
        outcome.shiftSamples = lagOf(values, static_cast<std::size_t>(std::max(shift, 0.0)));
        outcome.shift = static_cast<double>(outcome.shiftSamples) * period_;
    }
    // Sample i of the file meets sample i - shift of the reference.
    const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(outcome.shiftSamples, 0, n);
    // With 100 file samples, 80 in the reference and a shift of 30, this tests [30, 100) and
    // leaves 30 untested; with a shift of -10 it tests [0, 70). The lower bound `first` keeps the
    // range from turning negative when nothing overlaps.
    const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(nr + outcome.shiftSamples, first, n);
    outcome.tested = static_cast<std::size_t>(end - first);
    outcome.untested = values.size() - outcome.tested;
    bool inRun = false;
    for (std::ptrdiff_t i = first; i < end; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        const auto j = static_cast<std::size_t>(i - outcome.shiftSamples);
        // The distance to the nearer edge of the band; a value exactly on the edge counts as
        // inside.
        const double excess = v < low_[j] ? low_[j] - v : v > high_[j] ? v - high_[j] : 0;
        if (excess <= 0) {
            inRun = false;
            continue;
        }
        // Set at the first violation alone, in the file's own time, without the shift.
        if (outcome.violations++ == 0)
            outcome.firstViolation = static_cast<double>(i) * period;
        outcome.worstExcess = std::max(outcome.worstExcess, excess);
        const auto at = static_cast<std::size_t>(i);
        // Samples 3, 4 and 7 outside give the runs [3,4] and [7,7].
        if (inRun)
            outcome.runs.back().second = at;
        else
            outcome.runs.emplace_back(at, at);
        inRun = true;
    }
    return outcome;
}

bool CheckOutcome::pass() const {
    // With neither limits nor a mask there is nothing to fail, so the result is a pass.
    for (const LimitOutcome& limit : limits)
        if (!limit.pass)
            return false;
    return !mask || mask->pass();
}

std::optional<CheckOutcome> check(const Recording& recording, const Check& check, QString& why) {
    CheckOutcome outcome;
    // Without limits no measurement is made, so one that would fail cannot stop a check by mask
    // alone.
    if (!check.limits.empty()) {
        const auto m = measureRecording(recording, SpanRequest{}, why);
        if (!m)
            return std::nullopt;
        const std::vector<FieldValue> record = recordOf(recording, *m);
        for (const Limit& limit : check.limits) {
            // The index was found in RECORD_FIELDS, so recordOf must return its fields in that
            // same order.
            const FieldValue& field = record[limit.field];
            // A field of another kind keeps these defaults, no value and a fail. It is still
            // added, so that outcomes stay in step with the limits.
            LimitOutcome result;
            if (field.kind == FieldValue::Number) {
                result.value = field.number;
                result.pass = holds(limit.condition, field.number);
            }
            outcome.limits.push_back(result);
        }
    }
    if (check.mask) {
        // A mask that cannot be applied discards the limit results as well: the caller gets the
        // reason, not half an outcome.
        outcome.mask = check.mask->test(recording, why);
        if (!outcome.mask)
            return std::nullopt;
    }
    return outcome;
}

} // namespace kelvane::analysis
