// What a read produced, as one value: the kind of file, its header, the samples
// taken and whether the user stopped the read. The window, the CLI, the
// waveform and the export all start from it.
#pragma once

#include "records/owf_header.h"
#include "records/wav_header.h"
#include "reading/samples.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane {

enum class FileKind { None, Owf, Wav };

struct Recording {
    QString name;
    FileKind kind = FileKind::None;        // None: no reader ran, or the header was refused
    bool ok = false;                       // the reader's result: header valid and samples taken
    T_OWF_HEADER owf;                      // the header of an OWF file
    T_WAV_HEADER wav;                      // the header of a WAV file
    std::span<const std::int16_t> samples; // the samples taken, in the read state's buffer
    bool stopped = false;                  // the user ended the read early
    QStringList headerLines;               // the header as the listing showed it

    // Seconds from one sample to the next: the OWF period when finite and above
    // zero, 1 / the sample rate for a WAV file whose rate is not 0; else 0.
    double secondsPerSample() const;
    // The OWF file's units per count when finite and not zero; else 0.
    double unitsPerCount() const;
    // The OWF file's Units text (empty for a WAV file).
    QString units() const;
};

} // namespace kelvane
