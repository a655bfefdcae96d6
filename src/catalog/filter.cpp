#include "catalog/filter.h"

#include <QRegularExpression>

#include <array>
#include <cstring>

namespace kelvane::catalog {

namespace {

constexpr std::array<const char*, 6> OPERATORS = {"<=", ">=", "!=", "=", "<", ">"};

bool isOperator(const QString& token) {
    for (const char* op : OPERATORS)
        if (token == QLatin1String(op))
            return true;
    return false;
}

// Splits "name<op>value" at its first operator; false when there is none.
bool splitCondition(const QString& token, QString& column, QString& op, QString& value) {
    for (qsizetype i = 0; i < token.size(); ++i) {
        for (const char* candidate : OPERATORS) {
            if (token.mid(i).startsWith(QLatin1String(candidate))) {
                column = token.left(i);
                op = QLatin1String(candidate);
                value = token.mid(i + static_cast<qsizetype>(std::strlen(candidate)));
                return true;
            }
        }
    }
    return false;
}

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
    const QStringList tokens =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::string where;
    auto param = [&filter](Cell cell) {
        filter.params.push_back(std::move(cell));
        return "?" + std::to_string(filter.params.size());
    };
    auto fail = [&filter](const QString& why) {
        filter.error = why;
        filter.where = "0";
        filter.params.clear();
        return filter;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString column, op, value;
        bool condition = false;
        if (i + 1 < tokens.size() && isOperator(tokens[i + 1])) {
            if (i + 2 >= tokens.size())
                return fail(QStringLiteral("%1 %2: no value to compare with")
                                .arg(tokens[i], tokens[i + 1]));
            column = tokens[i];
            op = tokens[i + 1];
            value = tokens[i + 2];
            i += 2;
            condition = true;
        } else if (isOperator(tokens[i])) {
            return fail(QStringLiteral("%1: no column before it").arg(tokens[i]));
        } else {
            condition = splitCondition(tokens[i], column, op, value);
            if (condition && (column.isEmpty() || value.isEmpty()))
                return fail(
                    QStringLiteral("%1: a condition is COLUMN %2 VALUE").arg(tokens[i], op));
        }
        std::string term;
        if (condition) {
            const int index = columnIndex(column.toStdString());
            if (index < 0 || column == QLatin1String("envelope"))
                return fail(QStringLiteral("%1: no such column").arg(column));
            const Column& c = COLUMNS[static_cast<std::size_t>(index)];
            Cell cell;
            if (std::strncmp(c.sqlType, "TEXT", 4) == 0) {
                cell = textCell(value);
            } else {
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (!ok)
                    return fail(QStringLiteral("%1: %2 is not a number").arg(column, value));
                cell = {Cell::Real, 0, number, {}};
            }
            const std::string sqlOp = op == QLatin1String("!=") ? "<>" : op.toStdString();
            term = std::string("\"") + c.name + "\" " + sqlOp + ' ' + param(std::move(cell));
        } else {
            const std::string p = param(textCell(likePattern(tokens[i])));
            term = "(name LIKE " + p + " ESCAPE '\\' OR folder LIKE " + p +
                   " ESCAPE '\\' OR serial LIKE " + p + " ESCAPE '\\')";
        }
        where += (where.empty() ? "" : " AND ") + term;
    }
    if (!where.empty())
        filter.where = where;
    return filter;
}

} // namespace kelvane::catalog
