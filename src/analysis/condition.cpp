/*
 * Reads conditions typed as text, evaluates them against numbers and prints them back.
 * conditionWords splits the text, parseConditionAt takes one condition from a position in that
 * list, and numericCondition joins the two for a text that must be exactly one condition, then
 * fills in its numeric bounds. Splitting, parsing and printing share the OPERATORS table, so its
 * order and spellings affect all three. holds looks at the numeric bounds alone, which
 * parseConditionAt leaves at 0, so a condition needs numericCondition's conversion before it can
 * be tested.
 */
#include "analysis/condition.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <cstring>

namespace kelvane::analysis {

namespace {

// Longest first, so that "<=" is not read as "<" and "=".
constexpr std::array<std::pair<const char*, Comparison>, 6> OPERATORS = {{
    {"<=", Comparison::LessOrEqual},
    {">=", Comparison::GreaterOrEqual},
    {"!=", Comparison::NotEqual},
    {"=", Comparison::Equal},
    {"<", Comparison::Less},
    {">", Comparison::Greater},
}};

std::optional<Comparison> operatorOf(const QString& word) {
    for (const auto& [text, comparison] : OPERATORS)
        if (word == QLatin1String(text))
            return comparison;
    return std::nullopt;
}

bool isWord(const QString& word, const char* keyword) {
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

std::optional<double> numberOf(const QString& text) {
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

const char* comparisonText(Comparison comparison) {
    // "between" is kept out of OPERATORS because conditionWords cuts at every table entry, even
    // inside a word.
    if (comparison == Comparison::Between)
        return "between";
    for (const auto& [text, c] : OPERATORS)
        if (c == comparison)
            return text;
    return "=";
}

QStringList conditionWords(const QString& text) {
    QStringList words;
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // `start` is the first character not yet put into a word, and `i` looks for the next
        // operator. For "rms>=0.5" the match at i = 3 yields "rms" and ">=", start becomes 5, and
        // the tail "0.5" is added after the loop.
        qsizetype start = 0;
        for (qsizetype i = 0; i < part.size();) {
            qsizetype length = 0;
            for (const auto& op : OPERATORS) {
                if (QStringView(part).mid(i).startsWith(QLatin1String(op.first))) {
                    length = static_cast<qsizetype>(std::strlen(op.first));
                    break;
                }
            }
            if (length == 0) {
                ++i;
                continue;
            }
            // Without this test an operator at the start of a part, or right after another one,
            // would add an empty word.
            if (i > start)
                words.push_back(part.mid(start, i - start));
            words.push_back(part.mid(i, length));
            i += length;
            start = i;
        }
        if (start < part.size())
            words.push_back(part.mid(start));
    }
    return words;
}

// The caller must ensure that `at` is inside `words`, as the first access is unchecked. `at` and
// `condition` change only when a whole condition was read, and `why` only for Broken.
Parsed parseConditionAt(const QStringList& words, qsizetype& at, Condition& condition,
                        QString& why) {
    const QString& word = words[at];
    if (operatorOf(word)) {
        why = QStringLiteral("%1: no column before it").arg(word);
        return Parsed::Broken;
    }
    if (at + 1 >= words.size())
        return Parsed::NotACondition;
    const QString& next = words[at + 1];
    if (const auto comparison = operatorOf(next)) {
        if (at + 2 >= words.size() || operatorOf(words[at + 2])) {
            why = QStringLiteral("%1 %2: no value to compare with").arg(word, next);
            return Parsed::Broken;
        }
        // The value stays text here, so that a caller can give it a meaning other than a number.
        condition = {word, *comparison, words[at + 2], {}, 0, 0};
        at += 3;
        return Parsed::Condition;
    }
    if (isWord(next, "between")) {
        // The size test must come first: it guards the accesses up to words[at + 4]. "mean between
        // 1 and 5" is five words, so `at` moves by 5.
        if (at + 4 >= words.size() || !isWord(words[at + 3], "and") || operatorOf(words[at + 2]) ||
            operatorOf(words[at + 4])) {
            why = QStringLiteral("%1 between: a condition is %1 between A and B").arg(word);
            return Parsed::Broken;
        }
        condition = {word, Comparison::Between, words[at + 2], words[at + 4], 0, 0};
        at += 5;
        return Parsed::Condition;
    }
    return Parsed::NotACondition;
}

std::optional<Condition> numericCondition(const QString& text, QString& why) {
    const QStringList words = conditionWords(text);
    const QString shape = QStringLiteral(
        "%1: a condition is FIELD OP NUMBER (OP one of < <= > >= = !=) or FIELD between A and B");
    if (words.isEmpty()) {
        why = QStringLiteral("an empty condition");
        return std::nullopt;
    }
    qsizetype at = 0;
    Condition condition;
    switch (parseConditionAt(words, at, condition, why)) {
    case Parsed::Broken:
        return std::nullopt;
    case Parsed::NotACondition:
        why = shape.arg(text.simplified());
        return std::nullopt;
    case Parsed::Condition:
        break;
    }
    // Words left over make the text more than one condition: "rms < 5 and mean > 2" has seven
    // words and parsing stops at 3.
    if (at != words.size()) {
        why = shape.arg(text.simplified());
        return std::nullopt;
    }
    const auto low = numberOf(condition.value);
    if (!low) {
        why = QStringLiteral("%1: %2 is not a number").arg(condition.field, condition.value);
        return std::nullopt;
    }
    // Operators with one value compare with `low` alone; `high` gets the same number unless a
    // second bound replaces it below.
    condition.low = condition.high = *low;
    if (condition.comparison == Comparison::Between) {
        const auto high = numberOf(condition.upper);
        if (!high) {
            why = QStringLiteral("%1: %2 is not a number").arg(condition.field, condition.upper);
            return std::nullopt;
        }
        // Equal bounds pass, so "between 3 and 3" is met by exactly 3.
        if (*high < *low) {
            why = QStringLiteral("%1 between %2 and %3: the first bound is above the second")
                      .arg(condition.field, condition.value, condition.upper);
            return std::nullopt;
        }
        condition.high = *high;
    }
    return condition;
}

// Equality is exact, with no tolerance. A NaN value fails every comparison except NotEqual, which
// it meets.
bool holds(const Condition& c, double value) {
    switch (c.comparison) {
    case Comparison::Less:
        return value < c.low;
    case Comparison::LessOrEqual:
        return value <= c.low;
    case Comparison::Greater:
        return value > c.low;
    case Comparison::GreaterOrEqual:
        return value >= c.low;
    case Comparison::Equal:
        return value == c.low;
    case Comparison::NotEqual:
        return value != c.low;
    case Comparison::Between:
        return value >= c.low && value <= c.high;
    }
    return false;
}

// Prints the words as they were typed, not the converted numbers, so a limit of "0.50" is shown as
// "0.50".
QString conditionText(const Condition& c) {
    if (c.comparison == Comparison::Between)
        return QStringLiteral("%1 between %2 and %3").arg(c.field, c.value, c.upper);
    return QStringLiteral("%1 %2 %3")
        .arg(c.field, QLatin1String(comparisonText(c.comparison)), c.value);
}

} // namespace kelvane::analysis
