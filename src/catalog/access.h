// Who may change a catalogue and how one is read without being changed: a
// catalogue or a folder marked read-only is read as it lies, whoever runs this,
// and one a run wrote is left in a rollback journal, which any reader can read.
#pragma once

#include <string>

struct sqlite3;

namespace kelvane::catalog {

// Whether the catalogue `file` (and its folder, where its journal goes) may be
// written: the system allows it and the file is not marked read-only (a file
// without any write permission is left as it is even by root).
bool mayWrite(const std::string& file);

// Whether `file` or its folder (where its journal goes) is marked read-only:
// no write permission for anyone. No run writes such a catalogue, whoever runs
// it, so it is read as it lies.
bool markedReadOnly(const std::string& file);

// `file` as an SQLite URI opening it in `mode` ("ro": only to read, "rwc"): every
// byte but the unreserved ones and '/' escaped, so that no name is taken for a
// parameter.
std::string uriOf(const std::string& file, const char* mode);

// The address a catalogue is read by without being written. One marked
// read-only is read as it lies ("immutable"): SQLite then makes no journal
// files beside it, which a folder that may not be written could not hold and
// which root would leave there; no run writes it meanwhile. So is one in WAL
// mode without its journal: no run has it open (a run keeps its journal until
// it ends), all its rows are in the file, and reading it as usual would make
// the journal and its shared memory beside it, or fail where the folder may
// not be written. A journal that a killed run left with rows in it is read
// through, where its folder lets the shared-memory file be made. Any other
// catalogue is read as usual, so that a run writing it at the same time is seen.
std::string readOnlyUri(const std::string& file);

// On closing a connection that wrote: back to a rollback journal, which readers
// need no write access for (another account, a read-only mount): WAL needs its
// shared-memory file beside the catalogue. Only the last connection can: while
// another run or a window has it open, it stays in WAL and the last run to end
// switches it. No wait here: the other holds it for long.
void leaveForReaders(sqlite3* db);

} // namespace kelvane::catalog
