// The picture of a spectrum and of a spectrogram, into any QPainter device: the
// window's spectrum pane, `kelvane-cli spectrum` (PNG, SVG) and reports.
#pragma once

#include "analysis/spectrum.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace kelvane::waveform {

// What a spectrum picture shows and how.
struct SpectrumPicture {
    QString title;
    double unitsPerCount = 0; // 0: the linear scale is in counts
    QString units;
    bool decibels = true;            // dBFS, else linear amplitude
    bool logFrequency = false;       // a logarithmic frequency axis
    std::optional<double> low, high; // the frequency range shown; whole by default
    // A filter's magnitude response |H| at each bin of the spectrum, drawn in
    // dB on an axis of its own, at the right; none: not drawn.
    std::vector<double> response;
};

// The full frequency range of `spectrum` (bin 1 up on a log axis).
std::pair<double, double> frequencyRange(const analysis::Spectrum& spectrum, bool logFrequency);

// Where the plot goes inside `bounds`.
QRect spectrumPlotArea(const QRect& bounds);

// Maps between frequencies and pixel columns of a plot.
class FrequencyMapping {
public:
    FrequencyMapping(const QRect& plot, double low, double high, bool log);
    double x(double frequency) const;
    double frequency(double x) const;

private:
    QRect plot_;
    double low_, high_;
    bool log_;
};

// Title, axes, the spectrum and its largest peak marked and labelled.
void paintSpectrum(QPainter& painter, const QRect& bounds, const analysis::Spectrum& spectrum,
                   const SpectrumPicture& picture);

// Time across, frequency up, levels as colours over [top - range, top] dBFS,
// with a colour bar; the top is the loudest level when not given.
void paintSpectrogram(QPainter& painter, const QRect& bounds, const analysis::Spectrogram& gram,
                      const QString& title, double range = 100, std::optional<double> top = {});

// The viridis colour of `t` in 0..1.
unsigned viridis(double t);

// Pictures as image files of `size` pixels; empty with `error` set on failure.
QByteArray renderSpectrumPng(const analysis::Spectrum& spectrum, const SpectrumPicture& picture,
                             QSize size, QString* error = nullptr);
QByteArray renderSpectrumSvg(const analysis::Spectrum& spectrum, const SpectrumPicture& picture,
                             QSize size, QString* error = nullptr);
QByteArray renderSpectrogramPng(const analysis::Spectrogram& gram, const QString& title, QSize size,
                                QString* error = nullptr);
QByteArray renderSpectrogramSvg(const analysis::Spectrogram& gram, const QString& title, QSize size,
                                QString* error = nullptr);

inline constexpr unsigned SPECTRUM_RGB = 0x0072b2;

} // namespace kelvane::waveform
