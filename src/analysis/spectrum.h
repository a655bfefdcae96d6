// The amplitude spectrum of a span, with a choice of window, Welch averaging
// and peaks, and the spectrogram: FFTW does the transforms.
#pragma once

#include "analysis/statistics.h"

#include <QString>

#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::analysis {

// A real transform of N points both ways, with buffers of its own and plans
// shared with the spectra: forward() takes real() to bins() (N/2 + 1 of them);
// backward() takes bins() to real() times N, and leaves bins() undefined.
class RealTransform {
public:
    explicit RealTransform(std::size_t n);
    ~RealTransform();
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    std::size_t size() const;
    std::span<double> real();
    std::span<std::complex<double>> bins();
    void forward();
    void backward();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

enum class WindowKind { Rectangular, Hann, Hamming, BlackmanHarris, FlatTop };

// "rectangular", "hann", "hamming", "blackman-harris", "flattop".
QString windowName(WindowKind kind);
std::optional<WindowKind> windowNamed(const QString& name);
inline constexpr WindowKind ALL_WINDOWS[] = {WindowKind::Hann, WindowKind::Hamming,
                                             WindowKind::BlackmanHarris, WindowKind::FlatTop,
                                             WindowKind::Rectangular};

// The periodic window of N points: w[k] = sum_j (-1)^j a_j cos(2 pi j k / N).
std::vector<double> windowOf(WindowKind kind, std::size_t n);

struct Peak {
    double bin = 0;       // refined, in bins (fractional)
    double level = 0;     // refined, dBFS
    double amplitude = 0; // counts, from the refined level
};

struct Spectrum {
    WindowKind window = WindowKind::Hann;
    std::size_t size = 0;     // N, samples a segment
    std::size_t segments = 0; // averaged (Welch)
    double binWidth = 0;      // Hz a bin where the period is usable, else cycles per sample
    bool inHertz = false;
    std::vector<double> amplitude; // counts, bins 0..N/2: a sine of amplitude A on a bin reads A
    double fullScale = 32768;      // the amplitude of a full-scale sine, in those counts

    double frequency(double bin) const { return bin * binWidth; }
};

// dBFS: 20 log10(A / fullScale); -infinity for 0.
double dbfs(double amplitude, double fullScale = 32768);

// The spectrum of `span` of `samples`: one segment of the whole span when
// `segment` is 0, else Welch segments of N = `segment` samples starting N/2
// (rounded down) apart, so that an odd N overlaps by (N+1)/2; the last
// incomplete one dropped. Needs at least 2 samples and a segment no longer
// than the span; nullopt with the reason otherwise.
std::optional<Spectrum> spectrumOf(const Samples& samples, Span span, double secondsPerSample,
                                   WindowKind window, std::size_t segment, QString& why);

// No peak lies below this level: under it is the transforms' round-off (a
// constant recording reads about -370 dBFS off bin 0).
inline constexpr double PEAK_FLOOR_DBFS = -200;

// What is shown where a spectrum has no peak.
inline const QString NO_PEAKS = QStringLiteral("no peaks above \u2212200 dBFS");

// `spectrum` taken of values in units brought to counts of `unitsPerCount`
// (above 0) each: a derived recording's, whose file's counts the amplitudes
// in counts and the levels in dBFS are of.
void toCounts(Spectrum& spectrum, double unitsPerCount);
// Gives `spectrum` dBFS against `fullScale` (see fullScaleOf), not 16 bits'.
void setFullScale(Spectrum& spectrum, double fullScale);

// The `most` largest local maxima above the floor: bins whose magnitude |X[k]|
// is above both neighbours' (the amplitude is twice the magnitude but at 0 and
// N/2), never bin 0; the last bin (N/2, or (N-1)/2 for an odd N) is a peak above
// the bin below it, its neighbour beyond being its mirror image (for an even N
// the bin below again, for an odd N bin (N+1)/2, of the same magnitude). Each is
// refined by a parabola through the dB levels of the bin and its neighbours
// (none where a neighbour is below the floor): the frequency, within half a
// bin, and with every window but the flat-top the level and amplitude (the
// flat-top's bin holds the amplitude already), raised by no more than the
// window's scalloping loss (what a sine half a bin off loses: Hann 1.42 dB,
// Hamming 1.75, Blackman-Harris 0.83, rectangular 3.92). The N/2 bin of an
// even N stays as it is; the last bin of an odd N refines onto N/2, where a
// component and its mirror image are one, so that its amplitude is the
// magnitude, not twice it. Largest amplitude first.
std::vector<Peak> peaksOf(const Spectrum& spectrum, std::size_t most);

struct Spectrogram {
    std::size_t size = 0, hop = 0;
    double binWidth = 0;
    bool inHertz = false;
    double period = 1;           // seconds a sample, or 1 without a usable period
    double secondsPerColumn = 0; // hop x period, or hop samples
    std::size_t firstSample = 0;
    std::vector<std::vector<float>> columns; // dBFS, bins 0..N/2, one column a segment

    // In sample positions (sample i covers [i, i + 1)): the analysed samples
    // run from `firstSample` to `analysedEnd()`, and column c stands for the
    // middle of its segment.
    double analysedEnd() const {
        return static_cast<double>(firstSample) +
               (columns.empty() ? 0.0 : static_cast<double>((columns.size() - 1) * hop + size));
    }
    double centreOf(std::size_t column) const {
        return static_cast<double>(firstSample + column * hop) + static_cast<double>(size) / 2;
    }
    // The column whose centre is nearest to `position`.
    std::size_t columnAt(double position) const;
};

// Segments of `segment` samples (by default 512, or the span if shorter; a
// segment longer than the span is refused) with a hop of N/4, each windowed;
// levels in dBFS.
std::optional<Spectrogram> spectrogramOf(const Samples& samples, Span span, double secondsPerSample,
                                         WindowKind window, std::size_t segment, QString& why);
// `gram` taken of values in units brought to counts, as toCounts(Spectrum&).
void toCounts(Spectrogram& gram, double unitsPerCount);
// `gram`'s levels in dBFS against `fullScale`, not 16 bits'.
void setFullScale(Spectrogram& gram, double fullScale);

} // namespace kelvane::analysis
