// The amplitude spectrum of a span, with a choice of window, Welch averaging
// and peaks, and the spectrogram: FFTW does the transforms.
#pragma once

#include "analysis/statistics.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kelvane::analysis {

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

    double frequency(double bin) const { return bin * binWidth; }
};

// dBFS: 20 log10(A / 32768); -infinity for 0.
double dbfs(double amplitude);

// The spectrum of `span` of `samples`: one segment of the whole span when
// `segment` is 0, else Welch segments of `segment` samples overlapping by half
// (the last incomplete one dropped). Needs at least 2 samples and a segment no
// longer than the span; nullopt with the reason otherwise.
std::optional<Spectrum> spectrumOf(std::span<const std::int16_t> samples, Span span,
                                   double secondsPerSample, WindowKind window, std::size_t segment,
                                   QString& why);

// Local maxima (a bin above both neighbours, bin 0 excluded), largest first,
// each refined by a parabola through the dB levels of the bin and its
// neighbours (where a neighbour is -infinity, the bin itself).
std::vector<Peak> peaksOf(const Spectrum& spectrum, std::size_t most);

struct Spectrogram {
    std::size_t size = 0, hop = 0;
    double binWidth = 0;
    bool inHertz = false;
    double secondsPerColumn = 0; // hop x period, or hop samples
    std::size_t firstSample = 0;
    std::vector<std::vector<float>> columns; // dBFS, bins 0..N/2, one column a segment
};

// Segments of `segment` samples (512 by default, or the span if shorter) with a
// hop of N/4, each windowed; levels in dBFS.
std::optional<Spectrogram> spectrogramOf(std::span<const std::int16_t> samples, Span span,
                                         double secondsPerSample, WindowKind window,
                                         std::size_t segment, QString& why);

} // namespace kelvane::analysis
