// A read reported as text: the listing's lines in one string, the errors in
// another. The CLI prints them; the benchmark measures them.
#pragma once

#include "platform/file_names.h"
#include "reading/read_state.h"

#include <string>

namespace kelvane {

class TextView final : public ReadView {
public:
    // Without `listing` only the samples are taken, no lines are made.
    explicit TextView(bool listing) : listing_(listing) {}
    void clearListing() override { lines.clear(); }
    void addLine(std::string_view utf8) override {
        if (listing_) {
            lines.append(utf8);
            lines += '\n';
        }
    }
    void showError(const QString& text) override { errors += platform::displayText(text) + '\n'; }
    void setConvertEnabled(bool enabled) override { convertEnabled = enabled; }
    bool listsSamples() const override { return listing_; }
    bool mayStop() const override { return false; }

    std::string lines;  // each ends with '\n'
    std::string errors; // each ends with '\n'
    bool convertEnabled = false;

private:
    bool listing_;
};

} // namespace kelvane
