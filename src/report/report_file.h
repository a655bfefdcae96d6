// A report file: one PDF with a page for each recording named, made by the
// command line's report and the archive window alike.
#pragma once

#include "analysis/check.h"
#include "analysis/filters.h"
#include "analysis/input.h"
#include "reading/readers.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace kelvane::platform {
class InputNames;
}

namespace kelvane::report {

struct FileRequest {
    const platform::InputNames* inputs = nullptr;
    QString output;
    bool force = false;
    int jobs = 0;                                 // workers; 0 for as many as serve
    std::function<void(const std::string&)> err;  // a failure's lines, each with its file's name
    std::function<void(const std::string&)> note; // a file's notes (its label file's); else to err
    bool* written = nullptr;                      // set when the PDF was put in place
    bool* stopped = nullptr;                      // set when cancelled before writing
    int* pages = nullptr;                         // the files with a page of their own
    std::function<void(int)> progress;            // the files done, as they are
    std::function<bool()> cancelled;              // true: stop, write nothing
    ReaderChoice choice = ReaderChoice::ByExtension; // how each file's reader is chosen
    int channel = 1;                                 // the channel of each file drawn, from 1
    std::vector<analysis::FilterStep> filters = {};  // run over each recording first
    // A formula's recording in place of the files' (--expr; `inputs` is then its first operand).
    std::shared_ptr<const analysis::ExpressionInput> expression = {};
    // Where given, each recording (filtered) is checked: a verdict on its page,
    // and a summary first, the failures at its top.
    const analysis::Check* check = nullptr;
    QString maskName = {}; // the mask's reference, as named
};

// Writes the report `request` asks for; returns the exit status of
// kelvane-cli report (0 every file has its page and could be checked where
// asked, 1 otherwise; a FAIL verdict is a page's content, not an error).
int writeReportFile(const FileRequest& request);

} // namespace kelvane::report
