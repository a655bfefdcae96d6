// A condition on a named field: "FIELD OP VALUE" (OP one of < <= > >= = !=)
// or "FIELD between A and B". The one reading of a condition that the limits
// of `check` and the archive's filter share; each gives the field and the
// values their meaning (a measured number, a catalogue column bound as an SQL
// parameter).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvane::analysis {

enum class Comparison { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual, Between };

struct Condition {
    QString field;
    Comparison comparison = Comparison::Equal;
    QString value; // the value compared with; for Between, the lower bound
    QString upper; // for Between, the upper bound
    // The values as numbers, where a number is meant (see numericCondition).
    double low = 0, high = 0;
};

// The operator as written: "<", "<=", ..., "between".
const char* comparisonText(Comparison comparison);

// The words of a text: split at white space, and each operator a word of its
// own ("rms_value>0.5" is three words).
QStringList conditionWords(const QString& text);

enum class Parsed { NotACondition, Condition, Broken };

// Reads the condition that begins at words[at], if any, and moves `at` past
// it. NotACondition (nothing moved) where words[at] is a plain word; Broken
// with the reason in `why` where it is an operator without a field, or a
// condition without its values.
Parsed parseConditionAt(const QStringList& words, qsizetype& at, Condition& condition,
                        QString& why);

// `text` as a single condition on numbers (what --limit takes); nullopt with
// the reason in `why`. The field is not looked up here.
std::optional<Condition> numericCondition(const QString& text, QString& why);

// Whether `value` meets a numeric condition.
bool holds(const Condition& condition, double value);

// The condition as it reads best: "rms_value < 0.5", "mean between -1 and 1".
QString conditionText(const Condition& condition);

} // namespace kelvane::analysis
