// The spectrum pane under the trace: the amplitude spectrum (or spectrogram) of
// the span the measurement panel measures, with its controls in a compact row,
// zoom and pan on the frequency axis and a readout under the pointer.
#pragma once

#include "analysis/spectrum.h"
#include "waveform/spectrum_painter.h"
#include "waveform/trace.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;

namespace kelvane {

// Paints what the pane computed; turns the wheel and drags into frequency ranges.
class SpectrumCanvas : public QWidget {
public:
    explicit SpectrumCanvas(QWidget* parent = nullptr);

    void show(std::optional<analysis::Spectrum> spectrum,
              std::optional<analysis::Spectrogram> spectrogram,
              const waveform::SpectrumPicture& picture);
    const std::optional<analysis::Spectrum>& spectrum() const { return spectrum_; }
    const std::optional<analysis::Spectrogram>& spectrogram() const { return spectrogram_; }
    // The frequency range in view: all of it unless zoomed.
    std::pair<double, double> range() const;
    void setRange(std::optional<std::pair<double, double>> range);

    std::function<void(const QString&)> readout;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    waveform::FrequencyMapping mapping() const;
    QString describe(int x, int y) const;

    std::optional<analysis::Spectrum> spectrum_;
    std::optional<analysis::Spectrogram> spectrogram_;
    waveform::SpectrumPicture picture_;
    std::optional<std::pair<double, double>> zoomed_;
    std::optional<int> dragFrom_;
    std::pair<double, double> dragRange_;
};

class SpectrumPane : public QWidget {
public:
    explicit SpectrumPane(QWidget* parent = nullptr);

    // Computes and shows the spectrum of `span` of `trace` (none: clears).
    void showSpan(std::shared_ptr<const waveform::Trace> trace, std::optional<analysis::Span> span);

    QComboBox* windowBox;
    QComboBox* sizeBox;  // "Whole" (the span), 256 .. 65536
    QComboBox* scaleBox; // dBFS, linear
    QComboBox* axisBox;  // linear, log frequency
    QComboBox* modeBox;  // Spectrum, Spectrogram
    SpectrumCanvas* canvas;
    QLabel* readout;
    // Over the spectrum of a filtered trace, its filter's magnitude response.
    bool showResponse = false;

private:
    void recompute();

    std::shared_ptr<const waveform::Trace> trace_;
    std::optional<analysis::Span> span_;
};

} // namespace kelvane
