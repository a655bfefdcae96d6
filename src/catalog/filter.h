// The archive window's filter line: words match a recording's name, folder or
// serial; conditions on columns ("rms_value > 0.5", "serial = UNIT-7",
// "rms_value between 0.1 and 0.5", read by analysis/condition.h) and on the
// latest check's verdict ("verdict = fail", "verdict != pass": a row never
// checked has none, and meets neither) narrow it further, all joined by AND. The text is parsed here and its values bound
// as parameters: nothing the user types becomes SQL.
#pragma once

#include "catalog/row.h"

#include <QString>

#include <string>
#include <vector>

namespace kelvane::catalog {

struct Filter {
    std::string where = "1"; // an SQL condition with ?N placeholders
    std::vector<Cell> params;
    QString error; // why the text cannot be read; empty when it can
};

// The filter `text` stands for.
Filter parseFilter(const QString& text);

} // namespace kelvane::catalog
