/*
 * Designs digital filters as cascades of second-order sections and runs them, together with a
 * numerical derivative and integral, over sample buffers in place. For the Butterworth kinds,
 * design() passes zeros, poles and gain from the analog prototype through the frequency
 * transformation and the bilinear transform into paired sections, while a notch is written
 * directly as one section. runChain() checks a step with problemOf(), designs it and applies it to
 * the output of the step before, so the order of steps matters. Both filter directions share
 * runSections(), which starts its delays from steadyState() so that a constant input gives no
 * start-up transient. No state is kept between calls.
 */
#include "analysis/filters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>

namespace kelvane::analysis {

namespace {

using Complex = std::complex<double>;
using std::numbers::pi;

// Complex division as numpy does it (Smith's method), so that the design's
// last digits follow the reference's.
Complex divide(Complex a, Complex b) {
    const double br = b.real(), bi = b.imag();
    // Dividing by the larger component keeps the ratio at most 1 in size, so no squares are formed
    // that could overflow. For 1 / 2i the second branch has rat = 0 and scl = 0.5, giving -0.5i.
    if (std::fabs(br) >= std::fabs(bi)) {
        // A zero divisor does not trap: each component becomes an infinity or NaN of its own.
        if (br == 0 && bi == 0)
            return {a.real() / std::fabs(br), a.imag() / std::fabs(bi)};
        const double rat = bi / br;
        const double scl = 1.0 / (br + bi * rat);
        return {(a.real() + a.imag() * rat) * scl, (a.imag() - a.real() * rat) * scl};
    }
    const double rat = br / bi;
    const double scl = 1.0 / (bi + br * rat);
    return {(a.real() * rat + a.imag()) * scl, (a.imag() * rat - a.real()) * scl};
}

Complex product(const std::vector<Complex>& values) {
    // Starting at 1 makes the product of an empty list 1, which bilinear() relies on for a
    // low-pass, whose analog form has no zeros.
    Complex p = 1;
    for (const Complex& v : values)
        p *= v;
    return p;
}

// Zeros, poles and gain.
struct Zpk {
    std::vector<Complex> z, p;
    double k = 1;
};

// The analog Butterworth prototype of `order` with its cut-off at 1 rad/s.
Zpk prototype(int order) {
    Zpk f;
    // m runs over order values two apart and symmetric about 0, so the poles lie evenly on the
    // left half of the unit circle. Order 2 takes m = -1 and 1, giving about -0.707 - 0.707i and
    // -0.707 + 0.707i; an odd order also has m = 0, the real pole -1.
    for (int m = -order + 1; m < order; m += 2)
        f.p.push_back(-std::exp(Complex(0, pi * m / (2 * order))));
    return f;
}

// The prototype moved to a low-pass or high-pass at `wo`, or a band-pass or
// band-stop at the centre `wo` and width `bw` (rad/s), analog.
Zpk transformed(Zpk f, FilterKind kind, double wo, double bw) {
    // The excess of poles over zeros counts the zeros at infinity. It decides how many finite
    // zeros the other kinds gain and which power of the frequency corrects the gain.
    const std::size_t degree = f.p.size() - f.z.size();
    Zpk t;
    switch (kind) {
    case FilterKind::LowPass:
        for (const Complex& p : f.p)
            t.p.push_back(p * wo);
        // Scaling the poles by wo divides the gain at 0 Hz by wo to the power degree; this factor
        // restores it.
        t.k = f.k * std::pow(wo, static_cast<double>(degree));
        break;
    case FilterKind::HighPass: {
        // Replacing s by wo / s swaps low and high frequencies, so the zeros at infinity land at s
        // = 0 and block a constant input.
        for (const Complex& p : f.p)
            t.p.push_back(divide(wo, p));
        t.z.assign(degree, 0.0);
        std::vector<Complex> minusP;
        for (const Complex& p : f.p)
            minusP.push_back(-p);
        t.k = f.k * divide(1.0, product(minusP)).real();
        break;
    }
    case FilterKind::BandPass: {
        std::vector<Complex> lp;
        for (const Complex& p : f.p)
            lp.push_back(p * bw / 2.0);
        // Each prototype pole becomes the two roots p ± sqrt(p² - wo²), so the order doubles:
        // order 2 yields four poles. The root is taken in complex arithmetic because p² - wo² is
        // usually negative or complex.
        for (const Complex& p : lp)
            t.p.push_back(p + std::sqrt(p * p - wo * wo));
        for (const Complex& p : lp)
            t.p.push_back(p - std::sqrt(p * p - wo * wo));
        // Half of the zeros go to s = 0 here; the other half stay at infinity and are added by
        // bilinear() at -1, so the band is closed on both sides.
        t.z.assign(degree, 0.0);
        t.k = f.k * std::pow(bw, static_cast<double>(degree));
        break;
    }
    case FilterKind::BandStop: {
        std::vector<Complex> hp;
        for (const Complex& p : f.p)
            hp.push_back(divide(bw / 2, p));
        for (const Complex& p : hp)
            t.p.push_back(p + std::sqrt(p * p - wo * wo));
        for (const Complex& p : hp)
            t.p.push_back(p - std::sqrt(p * p - wo * wo));
        // The zeros sit on the imaginary axis at ± wo, which puts the null at the band's centre.
        // There are as many of them as poles, so none are left at infinity.
        t.z.assign(degree, Complex(0, wo));
        t.z.insert(t.z.end(), degree, Complex(0, -wo));
        std::vector<Complex> minusP;
        for (const Complex& p : f.p)
            minusP.push_back(-p);
        t.k = f.k * divide(1.0, product(minusP)).real();
        break;
    }
    default:
        break;
    }
    return t;
}

// The bilinear transform at a sample rate of `fs`: zeros at infinity go to
// the Nyquist frequency.
Zpk bilinear(const Zpk& f, double fs) {
    const double fs2 = 2.0 * fs;
    Zpk d;
    std::vector<Complex> zeroTerms, poleTerms;
    for (const Complex& z : f.z) {
        // With fs2 = 4, as butterworth() calls it, a zero at s = 0 maps to 1, which is 0 Hz, and a
        // pole at s = -4 maps to 0. Poles in the left half-plane land inside the unit circle.
        d.z.push_back(divide(fs2 + z, fs2 - z));
        zeroTerms.push_back(fs2 - z);
    }
    for (const Complex& p : f.p) {
        d.p.push_back(divide(fs2 + p, fs2 - p));
        poleTerms.push_back(fs2 - p);
    }
    // This must count from the analog lists in f, since it makes the digital zeros equal in number
    // to the poles.
    d.z.insert(d.z.end(), f.p.size() - f.z.size(), -1.0);
    d.k = f.k * divide(product(zeroTerms), product(poleTerms)).real();
    return d;
}

// The complex values of `z` with a positive imaginary part, each pair's two
// averaged (sorted by real part, then by the imaginary part's size), then the
// real values sorted: one of each conjugate pair.
std::vector<Complex> conjugatePairs(std::vector<Complex> z) {
    // The tolerance is relative to the value's own size, so rounding residue in an imaginary part
    // still counts as real. A value of exactly 0 passes as well, since 0 <= 0.
    const double tol = 100 * std::numeric_limits<double>::epsilon();
    std::stable_sort(z.begin(), z.end(), [](const Complex& a, const Complex& b) {
        if (a.real() != b.real())
            return a.real() < b.real();
        return std::fabs(a.imag()) < std::fabs(b.imag());
    });
    std::vector<double> reals;
    std::vector<Complex> positive, negative;
    for (const Complex& v : z) {
        if (std::fabs(v.imag()) <= tol * std::abs(v))
            reals.push_back(v.real());
        else if (v.imag() > 0)
            positive.push_back(v);
        else
            negative.push_back(v);
    }
    // Runs of about the same real part, each sorted by the imaginary part's size.
    const auto byImaginary = [](const Complex& a, const Complex& b) {
        return std::fabs(a.imag()) < std::fabs(b.imag());
    };
    // Rounding can order nearly equal real parts differently in the two lists. Sorting each run by
    // imaginary size lines up positive[i] with its own conjugate in negative[i] before they are
    // averaged.
    std::size_t start = 0;
    while (start < positive.size()) {
        std::size_t stop = start;
        while (stop + 1 < positive.size() &&
               positive[stop + 1].real() - positive[stop].real() <= tol * std::abs(positive[stop]))
            ++stop;
        if (stop > start) {
            std::stable_sort(positive.begin() + static_cast<std::ptrdiff_t>(start),
                             positive.begin() + static_cast<std::ptrdiff_t>(stop + 1), byImaginary);
            if (stop < negative.size())
                std::stable_sort(negative.begin() + static_cast<std::ptrdiff_t>(start),
                                 negative.begin() + static_cast<std::ptrdiff_t>(stop + 1),
                                 byImaginary);
        }
        start = stop + 1;
    }
    std::vector<Complex> out;
    for (std::size_t i = 0; i < positive.size() && i < negative.size(); ++i)
        out.push_back((positive[i] + std::conj(negative[i])) / 2.0);
    // The imaginary part is set to exactly 0 here, which is what lets isReal() compare without a
    // tolerance. For example 0.5 + 0.1i, 0.5 - 0.1i and 0.3 come out as 0.5 + 0.1i and 0.3.
    for (double r : reals)
        out.emplace_back(r, 0.0);
    return out;
}

// An exact test, meant for values that have been through conjugatePairs().
bool isReal(const Complex& v) {
    return v.imag() == 0;
}

// The index of the value of `from` nearest `to`: any, only a real one, or
// only a complex one.
enum class Nearest { Any, Real, Complex };
std::size_t nearest(const std::vector<Complex>& from, Complex to, Nearest which) {
    std::vector<std::size_t> order(from.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort gives ties to the lower index, so the pairing is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::abs(from[a] - to) < std::abs(from[b] - to);
    });
    for (std::size_t i : order)
        if (which == Nearest::Any || (which == Nearest::Real) == isReal(from[i]))
            return i;
    // Reached when no value is of the wanted kind: the nearest of any kind is returned instead.
    // `from` must not be empty.
    return order.front();
}

// The monic polynomial with `roots`, highest power first, real.
std::vector<double> polynomial(const std::vector<Complex>& roots) {
    std::vector<Complex> a{1.0};
    for (const Complex& r : roots) {
        std::vector<Complex> next(a.size() + 1, 0.0);
        // Multiplies the polynomial so far by (x - r). Roots 2 and 3 take {1} to {1, -2} and then
        // to {1, -5, 6}.
        for (std::size_t i = 0; i < a.size(); ++i) {
            next[i] += a[i];
            next[i + 1] += a[i] * -r;
        }
        a = std::move(next);
    }
    // Dropping the imaginary parts loses nothing but rounding as long as complex roots come with
    // their conjugates, as singleSection()'s callers arrange.
    std::vector<double> real;
    for (const Complex& c : a)
        real.push_back(c.real());
    return real;
}

// One section of up to two zeros and two poles, right-aligned as scipy places them.
Section singleSection(const std::vector<Complex>& z, const std::vector<Complex>& p) {
    Section s{};
    const std::vector<double> b = polynomial(z), a = polynomial(p);
    // At most two roots fit in each half. With one zero the two coefficients go to b1 and b2 and
    // b0 stays 0, which is a delay of one sample.
    std::copy(b.begin(), b.end(), s.begin() + static_cast<std::ptrdiff_t>(3 - b.size()));
    std::copy(a.begin(), a.end(), s.begin() + static_cast<std::ptrdiff_t>(6 - a.size()));
    return s;
}

// Removes the value and keeps the order of the rest; indices found earlier into the same vector
// are stale afterwards.
template <typename T> T take(std::vector<T>& from, std::size_t i) {
    T value = from[i];
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
    return value;
}

// Sections of a digital filter's zeros, poles and gain, paired nearest first
// (scipy's zpk2sos with pairing 'nearest'): the poles nearest the unit circle
// in the last section, the gain in the first.
std::vector<Section> sectionsOf(Zpk f) {
    std::vector<Complex> z = f.z, p = f.p;
    if (z.size() < p.size())
        z.resize(p.size(), 0.0);
    if (p.size() < z.size())
        p.resize(z.size(), 0.0);
    // Counted before the padding below: five poles give three sections, and the sixth pole, added
    // at the origin, fills the last place.
    const std::size_t count = (p.size() + 1) / 2;
    if (p.size() % 2 == 1) {
        p.push_back(0.0);
        z.push_back(0.0);
    }
    z = conjugatePairs(z);
    p = conjugatePairs(p);
    // "Worst" is the pole whose magnitude is closest to 1, the sharpest resonance. `among` must
    // hold at least one index.
    const auto worst = [](const std::vector<Complex>& values,
                          const std::vector<std::size_t>& among) {
        std::size_t best = among.front();
        double bestDistance = std::fabs(1 - std::abs(values[best]));
        for (std::size_t i : among) {
            const double d = std::fabs(1 - std::abs(values[i]));
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    };
    const auto all = [](const std::vector<Complex>& values) {
        std::vector<std::size_t> indices(values.size());
        std::iota(indices.begin(), indices.end(), 0);
        return indices;
    };
    const auto realsOf = [](const std::vector<Complex>& values) {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (isReal(values[i]))
                indices.push_back(i);
        return indices;
    };
    std::vector<Section> sos(count);
    // Sections are filled from the last to the first, so the sharpest poles, taken first, end up
    // at the end of the cascade. The decrement inside the condition lets the unsigned index reach
    // 0 without wrapping in the body.
    for (std::size_t si = count; si-- > 0;) {
        const Complex p1 = take(p, worst(p, all(p)));
        const std::size_t realPoles = realsOf(p).size();
        if (isReal(p1) && realPoles == 0) {
            const Complex z1 = take(z, nearest(z, p1, Nearest::Real));
            sos[si] = singleSection({z1, 0.0}, {p1, 0.0});
        } else if (p.size() + 1 == z.size() && !isReal(p1) && realPoles == 1 &&
                   realsOf(z).size() == 1) {
            // One real pole and one real zero remain for a later section, so this complex pole
            // must take a complex zero; taking the real one would leave the real pole without its
            // partner.
            const Complex z1 = take(z, nearest(z, p1, Nearest::Complex));
            sos[si] = singleSection({z1, std::conj(z1)}, {p1, std::conj(p1)});
        } else {
            Complex p2;
            // A section needs real coefficients, so a real pole is joined by another real one and
            // a complex pole by its conjugate, which conjugatePairs() had folded away.
            if (isReal(p1))
                p2 = take(p, worst(p, realsOf(p)));
            else
                p2 = std::conj(p1);
            if (!z.empty()) {
                const Complex z1 = take(z, nearest(z, p1, Nearest::Any));
                if (!isReal(z1)) {
                    sos[si] = singleSection({z1, std::conj(z1)}, {p1, p2});
                } else if (!z.empty()) {
                    const Complex z2 = take(z, nearest(z, p1, Nearest::Real));
                    sos[si] = singleSection({z1, z2}, {p1, p2});
                } else {
                    sos[si] = singleSection({z1}, {p1, p2});
                }
            } else {
                sos[si] = singleSection({}, {p1, p2});
            }
        }
    }
    // Scaling only the numerator of one section scales the whole cascade. This needs at least one
    // section, hence an order of at least 1.
    for (int i = 0; i < 3; ++i)
        sos[0][static_cast<std::size_t>(i)] *= f.k;
    return sos;
}

std::vector<Section> butterworth(const FilterStep& step, double fs) {
    // Normalized to the Nyquist frequency, prewarped at the sample rate 2.
    const auto warp = [fs](double f) { return 2 * 2.0 * std::tan(pi * (2 * f / fs) / 2.0); };
    Zpk analog;
    if (step.kind == FilterKind::LowPass || step.kind == FilterKind::HighPass) {
        analog = transformed(prototype(step.order), step.kind, warp(step.low), 0);
    } else {
        const double w1 = warp(step.low), w2 = warp(step.high);
        // The centre is the geometric mean of the warped edges, because the band transformation is
        // symmetric on a logarithmic frequency axis.
        analog = transformed(prototype(step.order), step.kind, std::sqrt(w1 * w2), w2 - w1);
    }
    return sectionsOf(bilinear(analog, 2.0));
}

Section notch(double f0, double q, double fs) {
    // Frequencies become fractions of the Nyquist frequency and then radians a sample. The width
    // is the centre divided by Q, so a larger Q gives a narrower notch.
    double w0 = 2 * f0 / fs;
    double bw = w0 / q;
    bw = bw * pi;
    w0 = w0 * pi;
    // The band edges are set at 1 / sqrt(2) of full magnitude, which makes the factor before the
    // tangent 1 up to rounding.
    const double gb = 1 / std::sqrt(2.0);
    const double beta = (std::sqrt(1.0 - std::pow(gb, 2.0)) / gb) * std::tan(bw / 2.0);
    const double gain = 1.0 / (1.0 + beta);
    // The numerator's zeros lie on the unit circle at ± w0, so the notch frequency is nulled.
    // Numerator and denominator both sum to 2 · gain · (1 - cos w0), so the gain at 0 Hz is 1.
    return {gain * 1.0, gain * (-2.0 * std::cos(w0)), gain * 1.0,
            1.0,        -2.0 * gain * std::cos(w0),   (2.0 * gain - 1.0)};
}

std::string numberText(double v) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same double, independent of the
    // locale, so 40.0 shows as "40". The buffer is longer than any double needs in this form.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

const char* kindName(FilterKind kind) {
    switch (kind) {
    case FilterKind::LowPass:
        return "low-pass";
    case FilterKind::HighPass:
        return "high-pass";
    case FilterKind::BandPass:
        return "band-pass";
    case FilterKind::BandStop:
        return "band-stop";
    case FilterKind::Notch:
        return "notch";
    case FilterKind::Derivative:
        return "derivative";
    case FilterKind::Integral:
        return "integral";
    }
    return "";
}

bool isBand(FilterKind kind) {
    return kind == FilterKind::BandPass || kind == FilterKind::BandStop;
}

// The response of `sections` at `omega` radians a sample.
Complex response(std::span<const Section> sections, double omega) {
    // z1 stands for a delay of one sample on the unit circle. An empty list of sections gives a
    // response of 1.
    const Complex z1 = std::polar(1.0, -omega), z2 = z1 * z1;
    Complex h = 1;
    for (const Section& s : sections)
        h *= (s[0] + s[1] * z1 + s[2] * z2) / (s[3] + s[4] * z1 + s[5] * z2);
    return h;
}

} // namespace

std::string describe(const FilterStep& step) {
    std::string text = kindName(step.kind);
    // The derivative and integral have no parameters to show. A band filter reads like "band-pass
    // 10 to 100 Hz, order 2, zero-phase".
    if (!step.designed())
        return text;
    text += ' ' + numberText(step.low);
    if (isBand(step.kind))
        text += " to " + numberText(step.high);
    text += " Hz";
    if (step.kind == FilterKind::Notch)
        text += ", Q " + numberText(step.q);
    else
        text += ", order " + std::to_string(step.order);
    if (step.zeroPhase)
        text += ", zero-phase";
    return text;
}

std::string describe(std::span<const FilterStep> steps) {
    std::string text;
    for (const FilterStep& step : steps)
        text += (text.empty() ? "" : "; ") + describe(step);
    return text;
}

std::optional<std::string> problemOf(const FilterStep& step, double sampleRate) {
    // The negated comparison also catches NaN, which `sampleRate <= 0` would let through.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        return std::string("the recording has no usable sample period");
    if (!step.designed())
        return std::nullopt;
    const double nyquist = sampleRate / 2;
    const auto frequency = [&](double f) -> std::optional<std::string> {
        // Must come before the range tests, since NaN compares false with both limits.
        if (!std::isfinite(f))
            return "the frequency " + numberText(f) + " is not a finite number";
        if (f <= 0)
            return "the frequency " + numberText(f) + " Hz is not above 0";
        // Half the rate itself is refused because the tangent in butterworth()'s prewarping runs
        // off to infinity there. At 1000 Hz, 499 is accepted and 500 is not.
        if (f >= nyquist)
            return "the frequency " + numberText(f) + " Hz is not below half the sample rate (" +
                   numberText(nyquist) + " Hz)";
        return std::nullopt;
    };
    if (auto why = frequency(step.low))
        return why;
    if (isBand(step.kind)) {
        if (auto why = frequency(step.high))
            return why;
        if (step.low >= step.high)
            return "the band's lower edge " + numberText(step.low) +
                   " Hz is not below its upper edge " + numberText(step.high) + " Hz";
    }
    if (step.kind == FilterKind::Notch) {
        if (!(step.q > 0) || !std::isfinite(step.q))
            return "the quality factor Q " + numberText(step.q) + " is not above 0";
    } else if (step.order < MIN_FILTER_ORDER || step.order > MAX_FILTER_ORDER) {
        return "the order " + std::to_string(step.order) + " is not from 1 to 10";
    }
    return std::nullopt;
}

std::vector<Section> design(const FilterStep& step, double sampleRate) {
    // Tested first because designed() is true for a notch as well, and butterworth() handles just
    // the four other designed kinds.
    if (step.kind == FilterKind::Notch)
        return {notch(step.low, step.q, sampleRate)};
    if (!step.designed())
        return {};
    return butterworth(step, sampleRate);
}

std::vector<std::array<double, 2>> steadyState(std::span<const Section> sections) {
    std::vector<std::array<double, 2>> zi;
    double scale = 1.0;
    for (const Section& s : sections) {
        const double b0 = s[0], b1 = s[1], b2 = s[2], a1 = s[4], a2 = s[5];
        // (I - A) zi = B for the companion matrix A of the denominator,
        // solved with partial pivoting.
        double m00 = 1 + a1, m01 = -1, m10 = a2, m11 = 1;
        double r0 = b1 - a1 * b0, r1 = b2 - a2 * b0;
        const bool swapped = std::fabs(m10) > std::fabs(m00);
        if (swapped) {
            std::swap(m00, m10);
            std::swap(m01, m11);
            std::swap(r0, r1);
        }
        double z0 = 0, z1 = 0;
        // After the swap m00 is the larger of the column, so 0 here means the whole column is 0;
        // the delays then stay 0.
        if (m00 != 0) {
            const double l = m10 / m00;
            const double u11 = m11 - l * m01;
            z1 = (r1 - l * r0) / u11;
            z0 = (r0 - m01 * z1) / m00;
        }
        zi.push_back({scale * z0, scale * z1});
        // The next section receives this one's constant output, so its delays are scaled by the
        // gains at 0 Hz of the sections before it. For 0.5 0.5 0 / 1 0 0 the delays are 0.5 and 0,
        // and the factor is 1.
        scale *= ((b0 + b1) + b2) / ((s[3] + a1) + a2);
    }
    return zi;
}

namespace {

// One section's coefficients and delays, as the loop below keeps them.
struct Stage {
    double b0, b1, b2, a1, a2, z0, z1;
    double step(double in) {
        // The order of these lines matters: the output uses the old z0, and z0 uses the old z1
        // before it is replaced. The recursion assumes a0 = 1, so a0 is not stored.
        const double out = b0 * in + z0;
        z0 = b1 * in - a1 * out + z1;
        z1 = b2 * in - a2 * out;
        return out;
    }
};

} // namespace

namespace {

// Runs `sections` over x[0], x[step], ... (n samples; step 1 or -1), started in
// the steady state of the first sample taken.
void runSections(std::span<const Section> sections, double* x, std::size_t n, std::ptrdiff_t step) {
    if (n == 0)
        return;
    const std::vector<std::array<double, 2>> zi = steadyState(sections);
    // Read before the loops overwrite the buffer. For step -1, x points at the last sample, so
    // x[0] is still the first one taken.
    const double first = x[0];
    std::vector<Stage> stages;
    for (std::size_t si = 0; si < sections.size(); ++si) {
        const Section& s = sections[si];
        stages.push_back({s[0], s[1], s[2], s[4], s[5], zi[si][0] * first, zi[si][1] * first});
    }
    // Two sections a pass: the second's work on a sample overlaps the first's
    // on the next, each section's recursion being a chain of its own. The
    // arithmetic is the same as one section at a time.
    std::size_t si = 0;
    for (; si + 1 < stages.size(); si += 2) {
        Stage p = stages[si], q = stages[si + 1];
        double* v = x;
        for (std::size_t i = 0; i < n; ++i, v += step)
            *v = q.step(p.step(*v));
    }
    if (si < stages.size()) {
        Stage p = stages[si];
        double* v = x;
        for (std::size_t i = 0; i < n; ++i, v += step)
            *v = p.step(*v);
    }
}

} // namespace

void filterCausal(std::span<const Section> sections, std::span<double> x) {
    runSections(sections, x.data(), x.size(), 1);
}

std::size_t zeroPhasePadding(std::span<const Section> sections) {
    std::size_t b2Zero = 0, a2Zero = 0;
    for (const Section& s : sections) {
        b2Zero += s[2] == 0;
        a2Zero += s[5] == 0;
    }
    // An order 4 low-pass has two sections with nonzero b2 and a2 and needs 3 · 5 = 15 samples; an
    // order 1 low-pass has one section with both at 0 and needs 3 · (3 - 1) = 6.
    return 3 * (2 * sections.size() + 1 - std::min(b2Zero, a2Zero));
}

bool filterZeroPhase(std::span<const Section> sections, std::span<double> x) {
    const std::size_t edge = zeroPhasePadding(sections);
    const std::size_t n = x.size();
    // The extension reads up to x[edge] at the left and down to x[n - 1 - edge] at the right, so
    // at least edge + 1 samples are required.
    if (n <= edge)
        return false;
    std::vector<double> ext(n + 2 * edge);
    const double left = x[0], right = x[n - 1];
    // Reflects the signal through its end points, keeping value and slope continuous. With edge =
    // 2 and x starting 1, 3, 4, the left padding is -2, -1. The end samples themselves are not
    // repeated.
    for (std::size_t i = 0; i < edge; ++i) {
        ext[i] = 2 * left - x[edge - i];
        ext[edge + n + i] = 2 * right - x[n - 2 - i];
    }
    std::copy(x.begin(), x.end(), ext.begin() + static_cast<std::ptrdiff_t>(edge));
    // Forward, then backward from the last sample: as filtering the reversed
    // signal and reversing the result, without the copies.
    runSections(sections, ext.data(), ext.size(), 1);
    // The second pass cancels the phase shift of the first and is seeded from the last sample the
    // first pass wrote.
    runSections(sections, ext.data() + ext.size() - 1, ext.size(), -1);
    std::copy_n(ext.begin() + static_cast<std::ptrdiff_t>(edge), n, x.begin());
    return true;
}

void differentiate(std::span<double> x, double dt) {
    const std::size_t n = x.size();
    if (n < 2)
        return;
    // Keeps the original left neighbour, since x is overwritten as the loop advances; it has to be
    // saved before x[0] changes. With dt = 1, the values 0, 1, 4, 9 become 1, 2, 4, 5. With two
    // samples the loop is skipped and both get the same slope.
    double previous = x[0];
    x[0] = (x[1] - x[0]) / dt;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double here = x[i];
        x[i] = (x[i + 1] - previous) / (2. * dt);
        previous = here;
    }
    x[n - 1] = (x[n - 1] - previous) / dt;
}

void integrate(std::span<double> x, double dt) {
    if (x.empty())
        return;
    double previous = x[0], sum = 0;
    x[0] = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double here = x[i];
        // Uses the original values of both neighbours, as x[i - 1] already holds a sum. With dt =
        // 1, the values 1, 3, 5 become 0, 2, 6.
        sum += dt * (here + previous) / 2.0;
        x[i] = sum;
        previous = here;
    }
}

std::size_t samplesNeeded(const FilterStep& step, double sampleRate) {
    if (step.kind == FilterKind::Derivative)
        return 2;
    // The padding depends on which coefficients are 0, so the filter is designed to find it; the
    // step should have passed problemOf() first.
    if (step.designed() && step.zeroPhase)
        return zeroPhasePadding(design(step, sampleRate)) + 1;
    return 1;
}

std::optional<std::string> runChain(std::span<const FilterStep> steps, double sampleRate,
                                    std::span<double> x) {
    for (const FilterStep& step : steps) {
        // Checked before anything touches x, so a failing step leaves the output of the steps
        // before it in the buffer.
        if (auto why = problemOf(step, sampleRate))
            return describe(step) + ": " + *why;
        if (step.kind == FilterKind::Derivative) {
            if (x.size() < 2)
                return describe(step) + ": needs 2 samples at least, the recording holds " +
                       std::to_string(x.size());
            differentiate(x, 1 / sampleRate);
            continue;
        }
        if (step.kind == FilterKind::Integral) {
            integrate(x, 1 / sampleRate);
            continue;
        }
        const std::vector<Section> sections = design(step, sampleRate);
        if (!step.zeroPhase) {
            filterCausal(sections, x);
        } else if (!filterZeroPhase(sections, x)) {
            return describe(step) + ": needs more than " +
                   std::to_string(zeroPhasePadding(sections)) +
                   " samples (the padding at each end), the recording holds " +
                   std::to_string(x.size());
        }
    }
    return std::nullopt;
}

std::vector<double> magnitudeResponse(std::span<const FilterStep> steps, double sampleRate,
                                      std::span<const double> frequencies) {
    std::vector<double> magnitude(frequencies.size(), 1.0);
    for (const FilterStep& step : steps) {
        const std::vector<Section> sections = design(step, sampleRate);
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const double omega = 2 * pi * frequencies[i] / sampleRate;
            double m = 1;
            // A central difference has the response i · sin(omega) · fs, so it peaks at a quarter
            // of the sample rate and falls back to 0 at half. The one-sided ends are not modelled.
            if (step.kind == FilterKind::Derivative)
                m = std::fabs(std::sin(omega)) * sampleRate;
            else if (step.kind == FilterKind::Integral)
                m = std::fabs(1 / std::tan(omega / 2)) / (2 * sampleRate);
            else
                m = std::abs(response(sections, omega));
            // A zero-phase step passes the signal through the sections twice, hence the square.
            // The flag is ignored for the derivative and integral, as in runChain().
            magnitude[i] *= step.designed() && step.zeroPhase ? m * m : m;
        }
    }
    return magnitude;
}

} // namespace kelvane::analysis
