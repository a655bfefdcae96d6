#include "analysis/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <list>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>
#include <vector>

namespace kelvane::analysis {

namespace {

// FFTW's buffers, aligned as its plans want them.
template <typename T> struct FftwDelete {
    void operator()(T* p) const { fftw_free(p); }
};
template <typename T> using FftwBuffer = std::unique_ptr<T[], FftwDelete<T>>;

template <typename T> FftwBuffer<T> allocate(std::size_t n) {
    auto* p = static_cast<T*>(fftw_malloc(sizeof(T) * std::max<std::size_t>(n, 1)));
    if (!p)
        throw std::bad_alloc();
    return FftwBuffer<T>(p);
}

// The few most recently used things made per key: a new key makes its value
// and, past `capacity`, the least recently used one goes. Not locked: its
// owners hold their own locks.
template <typename Key, typename Value> class Recent {
public:
    explicit Recent(std::size_t capacity) : capacity_(capacity) {}

    // The value of `key`, made by `make()` where there is none. What leaves is
    // moved into `gone`, for the caller to drop once it holds no lock.
    template <typename Make> Value get(const Key& key, Make make, std::vector<Value>& gone) {
        const auto at = std::find_if(items_.begin(), items_.end(),
                                     [&](const auto& item) { return item.first == key; });
        if (at != items_.end()) {
            items_.splice(items_.begin(), items_, at);
            return items_.front().second;
        }
        items_.emplace_front(key, make());
        while (items_.size() > capacity_) {
            gone.push_back(std::move(items_.back().second));
            items_.pop_back();
        }
        return items_.front().second;
    }

    void clear() { items_.clear(); }

private:
    std::size_t capacity_;
    std::list<std::pair<Key, Value>> items_; // the most recently used first
};

// Sizes in use at once: a spectrum, a spectrogram, a few workers' recordings.
constexpr std::size_t KEPT_SIZES = 8;

// Real-to-complex plans, made with FFTW_ESTIMATE under a lock (the planner is
// not thread-safe) and kept for the few sizes used most recently; executing a
// plan on buffers of one's own is thread-safe. A plan lives while a transform
// holds it, and is destroyed under the same lock.
class Plans {
public:
    using Plan = std::shared_ptr<std::remove_pointer_t<fftw_plan>>;

    Plans() = default;
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;
    ~Plans() {
        plans_.clear();
        fftw_cleanup();
    }

    // The plan of a real transform of `n` points: real to complex, or back.
    Plan planFor(std::size_t n, bool backward = false) {
        std::vector<Plan> gone; // destroyed after the lock is let go: their deleter takes it
        const std::lock_guard lock(mutex_);
        return plans_.get(
            {n, backward},
            [&] {
                auto real = allocate<double>(n);
                auto bins = allocate<fftw_complex>(n / 2 + 1);
                const int size = static_cast<int>(n);
                const fftw_plan plan =
                    backward ? fftw_plan_dft_c2r_1d(size, bins.get(), real.get(), FFTW_ESTIMATE)
                             : fftw_plan_dft_r2c_1d(size, real.get(), bins.get(), FFTW_ESTIMATE);
                if (!plan)
                    throw std::bad_alloc();
                return Plan(plan, [this](fftw_plan p) {
                    const std::lock_guard destroying(mutex_);
                    fftw_destroy_plan(p);
                });
            },
            gone);
    }

private:
    std::mutex mutex_;
    Recent<std::pair<std::size_t, bool>, Plan> plans_{KEPT_SIZES};
};

Plans& plans() {
    static Plans shared;
    return shared;
}

std::vector<double> coefficients(WindowKind kind) {
    switch (kind) {
    case WindowKind::Rectangular:
        return {1};
    case WindowKind::Hann:
        return {0.5, 0.5};
    case WindowKind::Hamming:
        return {0.54, 0.46};
    case WindowKind::BlackmanHarris:
        return {0.35875, 0.48829, 0.14128, 0.01168};
    case WindowKind::FlatTop:
        return {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
    }
    return {1};
}

// Windows are kept for the few kinds and sizes used most recently too: the
// cosines cost more than the transform they weigh.
std::shared_ptr<const std::vector<double>> cachedWindow(WindowKind kind, std::size_t n) {
    using Window = std::shared_ptr<const std::vector<double>>;
    static std::mutex mutex;
    static Recent<std::pair<WindowKind, std::size_t>, Window> windows{KEPT_SIZES};
    std::vector<Window> gone;
    const std::lock_guard lock(mutex);
    return windows.get(
        {kind, n}, [&] { return std::make_shared<const std::vector<double>>(windowOf(kind, n)); },
        gone);
}

// One transform after another over segments of one size, with the window
// applied: the squared magnitudes of the bins.
class Transformer {
public:
    Transformer(WindowKind kind, std::size_t n)
        : n_(n), windowShared_(cachedWindow(kind, n)), window_(*windowShared_),
          plan_(plans().planFor(n)), in_(allocate<double>(n)),
          out_(allocate<fftw_complex>(n / 2 + 1)) {}

    const std::vector<double>& window() const { return window_; }

    // Adds |X[k]|^2 of the windowed segment at `from` to `power`.
    void addPower(const Samples& samples, std::size_t from, std::vector<double>& power) {
        samples.visit([&](auto x) {
            for (std::size_t k = 0; k < n_; ++k)
                in_[k] = x[from + k] * window_[k];
        });
        fftw_execute_dft_r2c(plan_.get(), in_.get(), out_.get());
        for (std::size_t k = 0; k <= n_ / 2; ++k)
            power[k] += out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
    }

private:
    std::size_t n_;
    std::shared_ptr<const std::vector<double>> windowShared_;
    const std::vector<double>& window_;
    Plans::Plan plan_;
    FftwBuffer<double> in_;
    FftwBuffer<fftw_complex> out_;
};

double sumOf(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values)
        sum += v;
    return sum;
}

// |X[k]|^2 averaged, made an amplitude: 2 sqrt(P) / sum w inside, sqrt(P) / sum w
// at 0 and N/2.
double amplitudeOf(double power, std::size_t k, std::size_t n, double windowSum) {
    const double a = std::sqrt(power) / windowSum;
    return k == 0 || 2 * k == n ? a : 2 * a;
}

// The most a sine's level can stand above its nearest bin with the N-point
// window `kind`, in dB: its scalloping loss, |W(0)| / |W(1/2)|, half a bin off
// being the farthest a sine lies from its nearest bin. W is the window's
// transform, for a sum of cosines w[k] = sum_j (-1)^j a_j cos(2 pi j k / N) in
// closed form: sum_k cos(2 pi j k / N) z^k over the N points is
// (1 - z^N) / 2 (1 / (1 - z e^(2 pi i j / N)) + 1 / (1 - z e^(-2 pi i j / N))).
double scallopingLoss(WindowKind kind, std::size_t n) {
    using Complex = std::complex<double>;
    const double points = static_cast<double>(n);
    const std::vector<double> a = coefficients(kind);
    const Complex z = std::polar(1.0, -std::numbers::pi / points); // half a bin a point
    const Complex whole = 1.0 - std::pow(z, points);
    Complex half = 0;
    double centre = 0;
    for (std::size_t j = 0; j < a.size(); ++j) {
        const double sign = j % 2 ? -1 : 1;
        const Complex turn =
            std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(j) / points);
        half += sign * a[j] * 0.5 * whole * (1.0 / (1.0 - z * turn) + 1.0 / (1.0 - z / turn));
        if (j % n == 0)
            centre += sign * a[j] * points;
    }
    return std::max(0.0, 20 * std::log10(std::abs(centre) / std::abs(half)));
}

} // namespace

struct RealTransform::Parts {
    std::size_t n;
    Plans::Plan forward = plans().planFor(n), backward = plans().planFor(n, true);
    FftwBuffer<double> real = allocate<double>(n);
    FftwBuffer<fftw_complex> bins = allocate<fftw_complex>(n / 2 + 1);
};

RealTransform::RealTransform(std::size_t n) : parts_(new Parts{n}) {}
RealTransform::~RealTransform() = default;

std::size_t RealTransform::size() const {
    return parts_->n;
}

std::span<double> RealTransform::real() {
    return {parts_->real.get(), parts_->n};
}

std::span<std::complex<double>> RealTransform::bins() {
    // fftw_complex and std::complex<double> are laid out alike (as FFTW documents).
    return {reinterpret_cast<std::complex<double>*>(parts_->bins.get()), parts_->n / 2 + 1};
}

void RealTransform::forward() {
    fftw_execute_dft_r2c(parts_->forward.get(), parts_->real.get(), parts_->bins.get());
}

void RealTransform::backward() {
    fftw_execute_dft_c2r(parts_->backward.get(), parts_->bins.get(), parts_->real.get());
}

QString windowName(WindowKind kind) {
    switch (kind) {
    case WindowKind::Rectangular:
        return QStringLiteral("rectangular");
    case WindowKind::Hann:
        return QStringLiteral("hann");
    case WindowKind::Hamming:
        return QStringLiteral("hamming");
    case WindowKind::BlackmanHarris:
        return QStringLiteral("blackman-harris");
    case WindowKind::FlatTop:
        return QStringLiteral("flattop");
    }
    return {};
}

std::optional<WindowKind> windowNamed(const QString& name) {
    for (const WindowKind kind : ALL_WINDOWS)
        if (windowName(kind) == name)
            return kind;
    return std::nullopt;
}

std::vector<double> windowOf(WindowKind kind, std::size_t n) {
    const std::vector<double> a = coefficients(kind);
    std::vector<double> w(n);
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0;
        for (std::size_t j = 0; j < a.size(); ++j) {
            const double term = a[j] * std::cos(2 * std::numbers::pi * static_cast<double>(j * k) /
                                                static_cast<double>(n));
            sum += j % 2 ? -term : term;
        }
        w[k] = sum;
    }
    return w;
}

double dbfs(double amplitude, double fullScale) {
    return amplitude > 0 ? 20 * std::log10(amplitude / fullScale) : -INFINITY;
}

void setFullScale(Spectrum& spectrum, double fullScale) {
    spectrum.fullScale = fullScale;
}

void setFullScale(Spectrogram& gram, double fullScale) {
    const auto shift = static_cast<float>(20 * std::log10(fullScale / 32768));
    for (std::vector<float>& column : gram.columns)
        for (float& level : column)
            level -= shift;
}

void toCounts(Spectrum& spectrum, double unitsPerCount) {
    for (double& a : spectrum.amplitude)
        a /= unitsPerCount;
}

void toCounts(Spectrogram& gram, double unitsPerCount) {
    const auto shift = static_cast<float>(20 * std::log10(unitsPerCount));
    for (std::vector<float>& column : gram.columns)
        for (float& level : column)
            level -= shift;
}

std::optional<Spectrum> spectrumOf(const Samples& samples, Span span, double secondsPerSample,
                                   WindowKind window, std::size_t segment, QString& why) {
    const std::size_t length = span.size();
    if (length < 2) {
        why = QStringLiteral("the span is shorter than 2 samples");
        return std::nullopt;
    }
    const std::size_t n = segment == 0 ? length : segment;
    if (n > length || n < 2) {
        why = QStringLiteral("the segment size (%1) is larger than the span (%2 samples)")
                  .arg(n)
                  .arg(length);
        return std::nullopt;
    }
    Spectrum s;
    s.window = window;
    s.size = n;
    s.inHertz = secondsPerSample > 0 && std::isfinite(secondsPerSample);
    s.binWidth =
        s.inHertz ? 1 / (static_cast<double>(n) * secondsPerSample) : 1 / static_cast<double>(n);
    Transformer transform(window, n);
    std::vector<double> power(n / 2 + 1, 0.0);
    const std::size_t hop = std::max<std::size_t>(n / 2, 1);
    for (std::size_t from = span.first; from + n <= span.last + 1; from += hop) {
        transform.addPower(samples, from, power);
        ++s.segments;
        if (segment == 0)
            break;
    }
    const double windowSum = sumOf(transform.window());
    s.amplitude.resize(power.size());
    for (std::size_t k = 0; k < power.size(); ++k)
        s.amplitude[k] = amplitudeOf(power[k] / static_cast<double>(s.segments), k, n, windowSum);
    return s;
}

std::vector<Peak> peaksOf(const Spectrum& spectrum, std::size_t most) {
    const std::vector<double>& a = spectrum.amplitude;
    // Neighbours are compared as the transform has them: an amplitude is twice
    // its bin's magnitude except at 0 and N/2. (Compared as amplitudes, the
    // leakage of a constant into bin 1 would stand above bin 0.)
    auto magnitude = [&](std::size_t k) {
        return k == 0 || 2 * k == spectrum.size ? a[k] : a[k] / 2;
    };
    // Below the floor is the transform's round-off, not the signal.
    const double floor = spectrum.fullScale * std::pow(10.0, PEAK_FLOOR_DBFS / 20);
    std::vector<Peak> peaks;
    const std::size_t n = spectrum.size;
    // A sine stands above its highest bin by no more than the window loses
    // between bins: a parabola bent further by a low neighbour would make a
    // peak of nothing.
    const double mostAbove = n >= 2 ? scallopingLoss(spectrum.window, n) : 0;
    for (std::size_t k = 1; k < a.size(); ++k) {
        // The last bin has one neighbour below; beyond it lies its mirror image,
        // bin N-k-1: the bin below for an even N, for an odd N (N+1)/2, whose
        // magnitude is the bin's own.
        const bool last = k + 1 == a.size();
        const std::size_t next = last ? n - k - 1 : k + 1;
        const double m = magnitude(k), below = magnitude(k - 1), beyond = magnitude(next);
        if (!(a[k] > floor && m > below && (last || m > beyond)))
            continue;
        const auto dbfs = [&](double amplitude) {
            return analysis::dbfs(amplitude, spectrum.fullScale);
        };
        Peak p{static_cast<double>(k), dbfs(a[k]), a[k]};
        // The N/2 bin of an even N is its own centre: nothing to refine. Nor
        // is a bin whose neighbour lies in the round-off: its level says
        // nothing of where the peak is.
        const double l = dbfs(below), c = dbfs(m), r = dbfs(beyond);
        const double curve = l - 2 * c + r;
        if (2 * k != n && a[k - 1] > floor && a[next] > floor && curve < 0) {
            const double shift = std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
            p.bin = static_cast<double>(k) + shift;
            // The last bin of an odd N refines to N/2, where a component and
            // its mirror image meet in one: its amplitude is the magnitude.
            if (last) {
                p.level = c;
                p.amplitude = m;
            }
            // The flat-top's bin already holds the amplitude (its top is
            // flat within 0.02 dB); the parabola would bend it away.
            if (spectrum.window != WindowKind::FlatTop) {
                p.level += std::min(-0.25 * (l - r) * shift, mostAbove);
                p.amplitude = spectrum.fullScale * std::pow(10.0, p.level / 20);
            }
        }
        peaks.push_back(p);
    }
    // Largest first by the amplitude shown; equal ones by frequency.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const Peak& x, const Peak& y) { return x.amplitude > y.amplitude; });
    if (peaks.size() > most)
        peaks.resize(most);
    return peaks;
}

std::size_t Spectrogram::columnAt(double position) const {
    if (columns.empty() || !(position > centreOf(0)))
        return 0;
    const double c = std::round((position - centreOf(0)) / static_cast<double>(hop));
    return std::min(columns.size() - 1, static_cast<std::size_t>(std::min(c, 1e15)));
}

std::optional<Spectrogram> spectrogramOf(const Samples& samples, Span span, double secondsPerSample,
                                         WindowKind window, std::size_t segment, QString& why) {
    const std::size_t length = span.size();
    if (length < 2) {
        why = QStringLiteral("the span is shorter than 2 samples");
        return std::nullopt;
    }
    const std::size_t n = segment == 0 ? std::min<std::size_t>(512, length) : segment;
    if (n > length || n < 2) {
        why = QStringLiteral("the segment size (%1) is larger than the span (%2 samples)")
                  .arg(n)
                  .arg(length);
        return std::nullopt;
    }
    Spectrogram g;
    g.size = n;
    g.hop = std::max<std::size_t>(n / 4, 1);
    g.inHertz = secondsPerSample > 0 && std::isfinite(secondsPerSample);
    g.binWidth =
        g.inHertz ? 1 / (static_cast<double>(n) * secondsPerSample) : 1 / static_cast<double>(n);
    g.period = g.inHertz ? secondsPerSample : 1.0;
    g.secondsPerColumn = static_cast<double>(g.hop) * g.period;
    g.firstSample = span.first;
    Transformer transform(window, n);
    const double windowSum = sumOf(transform.window());
    std::vector<double> power(n / 2 + 1);
    for (std::size_t from = span.first; from + n <= span.last + 1; from += g.hop) {
        std::fill(power.begin(), power.end(), 0.0);
        transform.addPower(samples, from, power);
        std::vector<float> column(power.size());
        for (std::size_t k = 0; k < power.size(); ++k)
            column[k] = static_cast<float>(dbfs(amplitudeOf(power[k], k, n, windowSum)));
        g.columns.push_back(std::move(column));
    }
    return g;
}

} // namespace kelvane::analysis
