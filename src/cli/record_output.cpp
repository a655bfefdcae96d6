/*
 * Sends text either straight to a stream or through a buffer into a file that is put in place by a
 * final commit. The order is open(), put() as often as needed, then finish(). The first write
 * error stays in failed_, stops later writes and the commit, and is reported by finish().
 */
#include "cli/record_output.h"

#include "reading/messages.h"

#include <cerrno>

namespace kelvane::cli {

RecordOutput::RecordOutput(const QString& name, bool force, StdStream& out)
    : name_(name), force_(force), toFile_(!name.isEmpty() && name != QLatin1String("-")),
      out_(out) {}

std::optional<QString> RecordOutput::message(const platform::WriteError& failure) const {
    // EEXIST without force gets the wording of the early check in open(), so a name taken after
    // that check reads the same.
    return failure.code == EEXIST && !force_ ? name_ + QStringLiteral(" exists")
                                             : messages::cannotWrite(name_, failure.reason);
}

std::optional<QString> RecordOutput::open() {
    if (!toFile_)
        return std::nullopt;
    if (!force_ && platform::regularFileExists(name_))
        return name_ + QStringLiteral(" exists");
    failed_ = file_.open(name_, force_ ? platform::Existing::Replace : platform::Existing::Keep);
    return failed_ ? message(*failed_) : std::nullopt;
}

void RecordOutput::put(const std::string& text) {
    if (!toFile_) {
        out_.putText(text);
        return;
    }
    pending_ += text;
    // Writes go out in pieces of at least 65536 bytes; finish() writes the rest.
    if (pending_.size() >= (1 << 16) && !failed_) {
        failed_ = file_.write(pending_);
        pending_.clear();
    }
}

std::optional<QString> RecordOutput::finish() {
    if (!toFile_)
        return std::nullopt;
    if (!failed_ && !pending_.empty())
        failed_ = file_.write(pending_);
    if (!failed_)
        failed_ = file_.commit();
    return failed_ ? message(*failed_) : std::nullopt;
}

} // namespace kelvane::cli
