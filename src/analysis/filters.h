// Filters of a trace's values: Butterworth low-pass, high-pass, band-pass and
// band-stop filters designed as second-order sections (the analog prototype's
// poles moved by the bilinear transform with prewarped frequencies), the
// second-order notch, the derivative and the running integral. Each step
// works on doubles; a chain of steps runs in the order given. The numbers
// follow scipy.signal's butter(..., output='sos'), iirnotch, sosfilt started
// in the steady state of the first sample, sosfiltfilt with its default
// padding, numpy.gradient and scipy.integrate.cumulative_trapezoid.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::analysis {

// One second-order section: b0 b1 b2 a0 a1 a2, a0 being 1.
using Section = std::array<double, 6>;

enum class FilterKind { LowPass, HighPass, BandPass, BandStop, Notch, Derivative, Integral };

inline constexpr int MIN_FILTER_ORDER = 1;
inline constexpr int MAX_FILTER_ORDER = 10;
inline constexpr double DEFAULT_NOTCH_Q = 30;
inline constexpr int DEFAULT_FILTER_ORDER = 4;

// One step of a chain.
struct FilterStep {
    FilterKind kind = FilterKind::LowPass;
    double low = 0;  // Hz: the cut-off of a low-pass or high-pass, a band's lower edge, the notch
    double high = 0; // Hz: a band's upper edge
    int order = DEFAULT_FILTER_ORDER; // Butterworth: 1 to 10 (a band filter has twice the poles)
    double q = DEFAULT_NOTCH_Q;       // the notch's quality factor
    bool zeroPhase = false;           // forward and back (the sections' filters only)

    bool designed() const { return kind != FilterKind::Derivative && kind != FilterKind::Integral; }
};

// What the step does, as a trace's name shows it: "low-pass 40 Hz, order 4",
// "band-pass 10-100 Hz, order 2, zero-phase", "notch 50 Hz, Q 30", "derivative".
std::string describe(const FilterStep& step);
// The steps' descriptions joined with "; ".
std::string describe(std::span<const FilterStep> steps);

// Why `step` cannot run at `sampleRate` (Hz; 0 or less: the period is unknown):
// a frequency not finite, at most 0 or at or past half the sample rate, a band
// whose edges are not in order, an order outside 1 to 10, a Q not above 0.
// Nothing when it can. The message names no option.
std::optional<std::string> problemOf(const FilterStep& step, double sampleRate);

// The sections of a designed step (problemOf() says nothing of it): as
// scipy.signal.butter(order, ..., output='sos', fs=sampleRate), or the one
// section of scipy.signal.iirnotch(low, q, fs=sampleRate).
std::vector<Section> design(const FilterStep& step, double sampleRate);

// Runs `sections` over `x` in place: transposed direct form II, a section at a
// time, each started in the steady state of x[0] (scipy's sosfilt with
// sosfilt_zi(sections) * x[0]).
void filterCausal(std::span<const Section> sections, std::span<double> x);

// The padding of a forward-and-back run: 3 x (2 x sections + 1 - the fewer of
// the sections with b2 = 0 and those with a2 = 0), as scipy's sosfiltfilt.
std::size_t zeroPhasePadding(std::span<const Section> sections);
// Runs `sections` forward and back over `x` in place, padded at each end by
// an odd extension of zeroPhasePadding() samples (scipy's sosfiltfilt). False,
// `x` untouched, when `x` holds no more samples than the padding.
bool filterZeroPhase(std::span<const Section> sections, std::span<double> x);

// The steady-state delays of each section for an input of 1 (sosfilt_zi).
std::vector<std::array<double, 2>> steadyState(std::span<const Section> sections);

// Per second: central differences inside, one-sided at the ends (numpy.gradient
// with spacing `dt`); `x` needs 2 samples at least.
void differentiate(std::span<double> x, double dt);
// The running trapezoid from 0, in units x s (cumulative_trapezoid with
// initial=0).
void integrate(std::span<double> x, double dt);

// The fewest samples `step` needs: the zero-phase padding + 1, 2 for the
// derivative, else 1.
std::size_t samplesNeeded(const FilterStep& step, double sampleRate);

// Runs the chain over `x` in place; the reason, naming the step, where a step
// cannot run (a bad request, too few samples), `x` then part-filtered.
std::optional<std::string> runChain(std::span<const FilterStep> steps, double sampleRate,
                                    std::span<double> x);

// The magnitude of the chain's response |H(f)| at each of `frequencies` (Hz):
// the sections' product (squared for a zero-phase step), |sin(2 pi f / fs)| x fs
// for the derivative and |cot(pi f / fs)| / (2 fs) for the integral. Each step
// must be one problemOf() accepts.
std::vector<double> magnitudeResponse(std::span<const FilterStep> steps, double sampleRate,
                                      std::span<const double> frequencies);

} // namespace kelvane::analysis
