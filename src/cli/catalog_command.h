// kelvane-cli catalog: brings a catalogue of recordings (SQLite) up to date
// with folders and files, or folds other hosts' catalogues into it.
#pragma once

#include "cli/std_stream.h"
#include "platform/input_names.h"

#include <QString>

namespace kelvane::cli {

struct CatalogOptions {
    QString db;            // empty: the user's catalogue
    int jobs = 0;          // 0: one worker a core
    bool merge = false;    // the inputs are catalogues to fold in
    bool progress = false; // on standard error, as files are read
};

// Catalogues `inputs` (folders and files) or merges them; prints
// "N added, M updated, K removed, U unchanged, E unreadable". Returns the exit
// status: 0 all done, 1 something could not be read or the catalogue written.
int runCatalog(const platform::InputNames& inputs, const CatalogOptions& options, StdStream& out,
               StdStream& err);

} // namespace kelvane::cli
