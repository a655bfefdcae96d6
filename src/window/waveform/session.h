// A session of the waveform window as plain values, and its file: a small JSON
// document (".kelvane") that names the recordings relative to its own folder,
// so that a folder of recordings and its sessions can move together. No widgets.
#pragma once

#include "analysis/filters.h"
#include "waveform/overlay.h"
#include "waveform/trace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvane::session {

inline constexpr int VERSION = 1;

// True for the name of a session file (NAME.kelvane, in any case).
inline bool isSessionName(const QString& name) {
    return name.endsWith(QLatin1String(".kelvane"), Qt::CaseInsensitive);
}

struct Recording {
    QString path;      // absolute in memory; relative to the session's folder in its file
    double offset = 0; // seconds, as the legend shows it
    bool shown = true;
    std::optional<unsigned> rgb; // its colour; none: the first free one
    unsigned channel = 1;        // the file's channel, from 1 (a session without it: 1)
};

// The difference of two of the traces (numbered as Derived::of numbers them).
struct Difference {
    std::size_t first = 0, second = 1;
    bool shown = true;
};

// A derived trace, saved as its definition: made again of its operands.
// Operands are numbered as the session's traces are: the recordings first,
// then the derived traces (recordings.size() + k for derived k, an earlier
// one), then the difference.
struct Derived {
    std::vector<std::size_t> of;               // the trace filtered, or A, B, …
    std::vector<analysis::FilterStep> filters; // a filter's steps
    QString formula;                           // else a formula's text
    std::size_t layer = 0;                     // where it lies among the window's traces
    double offset = 0;
    bool shown = true;
    std::optional<unsigned> rgb;
};

struct Spectrum {
    bool shown = false;
    QString window = QStringLiteral("hann"); // as analysis::windowName gives it
    std::size_t segment = 0;                 // 0: the whole span
    bool decibels = true;
    bool logFrequency = false;
    bool spectrogram = false;
};

struct Session {
    std::vector<Recording> recordings; // in the window's order, the first the last read
    std::vector<Derived> derived;
    std::optional<Difference> difference;
    // The trace the cursors are on, numbered as Derived::of numbers them:
    // recordings.size() + derived.size() for the difference.
    std::size_t current = 0;
    std::optional<waveform::ViewRange> view;     // in the picture's positions and counts
    std::optional<std::size_t> cursorA, cursorB; // samples of the current trace
    bool lanes = false;                          // one lane a trace, else overlaid
    bool panel = true;
    Spectrum spectrum;
};

// The document for a session to be saved as `sessionFile`.
QByteArray toJson(const Session& session, const QString& sessionFile);

// The session in `bytes`, read from `sessionFile`, its paths made absolute;
// nullopt with the reason in `why` when it is not a session this program
// reads (not JSON, a later version, a field of the wrong type).
std::optional<Session> fromJson(const QByteArray& bytes, const QString& sessionFile, QString& why);

// Reads the session file `name`: nullopt with the reason, naming the file,
// when it cannot be read or is not a session.
std::optional<Session> readFile(const QString& name, QString& why);

// The session's recordings read again, in order: a layer for each that could
// be read (its channel), with its offset, visibility and colour; each that
// could not (or has no such channel) is left out and named with its reason in
// `failures`.
struct Opened {
    std::vector<waveform::Layer> layers;
    std::vector<std::optional<std::size_t>> layerOf; // each recording's layer, if it was read
    QStringList failures;                            // a line for each left out,
    std::size_t leftOut = 0;                         // but those past the window's room
};
// Reads the session's recordings, up to as many as the window holds; those
// past that are not read.
Opened openRecordings(const Session& session);

} // namespace kelvane::session
