/*
 * Turns the filter line into an SQL condition and the cells to bind to it. The text is split into
 * words, parseConditionAt says at each position whether a condition starts there, and each
 * condition or plain word becomes one term, joined to the rest by AND. Typed values pass through
 * `param`, which stores the cell and returns its placeholder, so numbering and cells stay in step.
 * The first piece that cannot be read ends the parse with an error.
 */
#include "catalog/filter.h"

#include "analysis/condition.h"
#include "catalog/checks.h"

#include <cstring>
#include <optional>

namespace kelvane::catalog {

namespace {

// Makes a word match literally anywhere in a column: a_b becomes %a\_b%. The backslash must be
// escaped first, or the ones added for % and _ would be doubled and stop escaping. The LIKE that
// uses the pattern has to name the backslash in its ESCAPE clause.
QString likePattern(const QString& word) {
    QString escaped = word;
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

Cell textCell(const QString& text) {
    return {Cell::Text, 0, 0, text.toStdString()};
}

} // namespace

Filter parseFilter(const QString& text) {
    Filter filter;
    const QStringList words = analysis::conditionWords(text);
    std::string where;
    // The number is the size after the push, so the first cell is ?1, as SQLite counts parameters
    // from 1.
    auto param = [&filter](Cell cell) {
        filter.params.push_back(std::move(cell));
        return "?" + std::to_string(filter.params.size());
    };
    // The condition 0 selects no row, and the cells of terms already read are dropped because no
    // placeholder is left for them.
    auto fail = [&filter](const QString& why) {
        filter.error = why;
        filter.where = "0";
        filter.params.clear();
        return filter;
    };
    // The header has no step: a plain word moves i on by one below, while a condition leaves it to
    // parseConditionAt to pass the words it took.
    for (qsizetype i = 0; i < words.size();) {
        analysis::Condition condition;
        QString why;
        std::string term;
        switch (analysis::parseConditionAt(words, i, condition, why)) {
        case analysis::Parsed::Broken:
            return fail(why);
        case analysis::Parsed::Condition: {
            const QString& column = condition.field;
            if (column == QLatin1String("verdict")) {
                // The latest check's: pass or fail, nothing else to compare.
                const auto op = condition.comparison;
                const QString value = condition.value.toLower();
                if (op != analysis::Comparison::Equal && op != analysis::Comparison::NotEqual)
                    return fail(QStringLiteral("verdict: compare with = or !="));
                if (value != QLatin1String("pass") && value != QLatin1String("fail"))
                    return fail(
                        QStringLiteral("verdict: %1 is not pass or fail").arg(condition.value));
                term = verdictCondition(op == analysis::Comparison::Equal ? "=" : "<>",
                                        param(textCell(value)));
                break;
            }
            const int index = columnIndex(column.toStdString());
            // The index is checked before it is cast to an unsigned type. The envelope is a BLOB,
            // which neither a typed text nor a number could be compared with.
            if (index < 0 || column == QLatin1String("envelope"))
                return fail(QStringLiteral("%1: no such column").arg(column));
            const Column& c = COLUMNS[static_cast<std::size_t>(index)];
            const bool isText = std::strncmp(c.sqlType, "TEXT", 4) == 0;
            std::optional<Cell> cells[2];
            const QString* values[2] = {&condition.value, &condition.upper};
            const bool between = condition.comparison == analysis::Comparison::Between;
            for (int k = 0; k < (between ? 2 : 1); ++k) {
                if (isText) {
                    cells[k] = textCell(*values[k]);
                    continue;
                }
                bool ok = false;
                const double number = values[k]->toDouble(&ok);
                if (!ok)
                    return fail(QStringLiteral("%1: %2 is not a number").arg(column, *values[k]));
                // Bound as a real even for an INTEGER column; SQLite compares the two by value, so
                // 1000 typed equals a stored 1000.
                cells[k] = Cell{Cell::Real, 0, number, {}};
            }
            // The name is taken from COLUMNS, not from the typed text, so it can stand in the SQL.
            // With two numbers, "rms_value between 0.1 and 0.5" gives "rms_value" BETWEEN ?1 AND
            // ?2, both ends included.
            term = std::string("\"") + c.name + "\" ";
            if (between) {
                term += "BETWEEN " + param(std::move(*cells[0]));
                term += " AND " + param(std::move(*cells[1]));
            } else {
                // A row whose cell is NULL meets no comparison, not even <>.
                const auto op = condition.comparison;
                term += std::string(op == analysis::Comparison::NotEqual
                                        ? "<>"
                                        : analysis::comparisonText(op)) +
                        ' ' + param(std::move(*cells[0]));
            }
            break;
        }
        case analysis::Parsed::NotACondition: {
            // One parameter serves all three LIKEs, since a numbered placeholder may be repeated.
            // The parentheses keep the ORs together when AND joins further terms.
            const std::string p = param(textCell(likePattern(words[i])));
            term = "(name LIKE " + p + " ESCAPE '\\' OR folder LIKE " + p +
                   " ESCAPE '\\' OR serial LIKE " + p + " ESCAPE '\\')";
            ++i;
            break;
        }
        }
        where += (where.empty() ? "" : " AND ") + term;
    }
    // With no words the default 1 stays, which selects every row; QueryWorker::serve compares with
    // that exact text to spare a second count.
    if (!where.empty())
        filter.where = where;
    return filter;
}

} // namespace kelvane::catalog
