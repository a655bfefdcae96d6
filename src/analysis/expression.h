// A formula over recordings, sample by sample: the recordings are the
// variables A, B, C, … in order, each sample taken as a value in its units.
// The formula is parsed by muParser with only these names bound: the
// operators + - * / ^ (and comparisons), the functions abs sqrt exp log
// log10 sin cos tan min max, the constants pi and e. Nothing else is known,
// and an assignment is refused, so a formula can only compute.
#pragma once

#include "reading/samples.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvane::analysis {

// Why a formula was refused, and where.
struct ExpressionProblem {
    std::string message; // e.g. "unknown name \"x\""
    int column = 0;      // the character it points at, from 1; 0 for none
};

// The problem as two or three lines: the message with its column, the formula,
// and a caret under the column.
std::string expressionProblemText(const std::string& text, const ExpressionProblem& problem);

// The name of operand `index` (from 0): "A", "B", …
std::string operandName(std::size_t index);

// The most operands a formula takes (A to Z).
constexpr std::size_t MAX_OPERANDS = 26;

// One operand: its samples, and what brings a sample to a value in its units.
struct Operand {
    Samples samples;
    double scale = 1;
};

class Expression {
public:
    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // The formula over `operands` operands (1 to MAX_OPERANDS); null with the
    // reason in `problem` when it does not parse or names what is not there.
    static std::unique_ptr<Expression> compile(const std::string& text, std::size_t operands,
                                               ExpressionProblem& problem);

    const std::string& text() const { return text_; }

    // The formula at every sample the operands all hold. Evaluation is not
    // shared between threads: one Expression for each.
    std::vector<double> evaluate(std::span<const Operand> operands);

private:
    struct Parser;
    Expression(std::string text, std::unique_ptr<Parser> parser);
    std::string text_;
    std::unique_ptr<Parser> parser_;
};

} // namespace kelvane::analysis
