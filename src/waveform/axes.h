// The parts every picture shares: its font and colours, and axes with their
// ticks, labels and titles beside a plot.
#pragma once

#include "waveform/ticks.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <functional>

class QFontMetrics;
class QPainter;

namespace kelvane::waveform {

inline const QColor BACKGROUND(0xffffff);
inline const QColor PLOT_BACKGROUND(0xfcfcfd);
inline const QColor GRID(0xe4e6ea);
inline const QColor AXIS(0x5a5f66);
inline const QColor TEXT(0x2b2f33);
inline constexpr int TICK = 4;

// The font of every picture's texts.
QFont pictureFont();

// The widest of an axis's labels.
int widest(const QFontMetrics& metrics, const AxisLabels& axis);

// The room a vertical axis needs beside the plot: tick, labels, `title`.
int sideRoom(const QFontMetrics& metrics, const AxisLabels& axis, const QString& title = {});

// An axis's title: `quantity` with the unit its labels carry in brackets
// ("Frequency (kHz)"), or alone where they carry none or differ.
QString axisTitle(const QString& quantity, const AxisLabels& axis);

// Whether a vertical axis's title stands upright: a unit's short name ("V",
// "mV") would read as a sign when turned.
bool uprightTitle(const QString& title);

// Where a value lies along an axis, in pixels.
using Place = std::function<double(double)>;

// Under the plot: grid lines, ticks, labels centred (never meeting, kept inside
// `bounds`), the title, and the offset at the right end.
void drawHorizontalAxis(QPainter& p, const QRect& bounds, const QRect& plot, const AxisLabels& axis,
                        const Place& xOf, const QString& title);

// Beside the plot, left or right: ticks, labels, the offset above, the title
// turned along the axis (upright where it is short, shortened to the plot's
// height where it is long); the left one draws the grid lines too.
void drawVerticalAxis(QPainter& p, const QRect& bounds, const QRect& plot, const AxisLabels& axis,
                      const Place& yOf, bool right, const QString& title);

} // namespace kelvane::waveform
