/*
 * Compiles a formula over operands named A, B and so on with muParser, then evaluates it for whole
 * recordings. Compiling first clears muParser's own names and defines a small fixed set, binds
 * each operand name to a block buffer, and runs the parser once so that faults come back as a
 * message with a column. Evaluation refills those same buffers block after block and lets the
 * parser read them in bulk. The parser keeps raw pointers into the buffers, so the two live
 * together and the buffers must not be reallocated once bound. Calls on one Expression share them
 * and must not overlap.
 */
#include "analysis/expression.h"

#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string_view>

namespace kelvane::analysis {

namespace {

// Samples are evaluated a block at a time: muParser's bulk mode reads each
// variable from an array of this many values.
constexpr std::size_t BLOCK = 8192;

// `count` must be at least 1: for an empty range min_element returns the end, which must not be
// dereferenced.
double minimum(const double* values, int count) {
    return *std::min_element(values, values + count);
}

double maximum(const double* values, int count) {
    return *std::max_element(values, values + count);
}

// The column (from 1) of the first '=' that is not part of == <= >= !=, or 0.
int assignmentColumn(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=')
            continue;
        // Looks both ways, so that each half of "==" is excused: the first by its successor, the
        // second by its predecessor. "A=1" gives column 2.
        const bool partOfComparison =
            (i + 1 < text.size() && text[i + 1] == '=') ||
            (i > 0 && std::string_view("=<>!").find(text[i - 1]) != std::string_view::npos);
        if (!partOfComparison)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// muParser's message without the position it may end with (the caret shows
// it): "Unexpected token ... found at position 4." becomes "unexpected token ...".
std::string plainMessage(std::string message) {
    // The longer tail goes first: it contains the shorter one, which would leave a stray "found"
    // behind.
    for (const std::string_view tail : {" found at position ", " at position "}) {
        const std::size_t at = message.rfind(tail);
        // Cuts only where nothing but digits, dots and spaces follow, so the same words in
        // mid-message stay.
        if (at != std::string::npos &&
            message.find_first_not_of("0123456789. ", at + tail.size()) == std::string::npos) {
            message.erase(at);
            break;
        }
    }
    while (!message.empty() && (message.back() == '.' || message.back() == ' '))
        message.pop_back();
    if (!message.empty())
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

// The column (from 1) of the first comma outside a function's parentheses, or 0.
int listColumn(const std::string& text) {
    // In "max(A,B),C" the first comma is at depth 1 and is skipped; the second gives column 9.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        depth += text[i] == '(';
        depth -= text[i] == ')';
        if (text[i] == ',' && depth <= 0)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

bool isOperandName(const std::string& token) {
    return token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z';
}

} // namespace

struct Expression::Parser {
    mu::Parser parser;
    // Sized once in compile(), before the parser takes the addresses.
    std::vector<std::vector<double>> variables; // a block of each operand's values
};

Expression::Expression(std::string text, std::unique_ptr<Parser> parser)
    : text_(std::move(text)), parser_(std::move(parser)) {}

Expression::~Expression() = default;

// `index` counts from 0 and must stay below 26 to give a letter.
std::string operandName(std::size_t index) {
    return std::string(1, static_cast<char>('A' + index));
}

// Text and caret line share a two-space indent, so column 3 puts two more spaces before the caret.
// Column 0 means no known place: the message stands alone.
std::string expressionProblemText(const std::string& text, const ExpressionProblem& problem) {
    std::string out = problem.message;
    if (problem.column <= 0)
        return out;
    out += " at column " + std::to_string(problem.column) + "\n  " + text + "\n  " +
           std::string(static_cast<std::size_t>(problem.column - 1), ' ') + "^";
    return out;
}

std::unique_ptr<Expression> Expression::compile(const std::string& text, std::size_t operands,
                                                ExpressionProblem& problem) {
    operands = std::clamp<std::size_t>(operands, 1, MAX_OPERANDS);
    // Checked ahead of muParser, whose own assignment operator would write into an operand's
    // buffer.
    if (const int column = assignmentColumn(text)) {
        problem = {"assignment is not allowed (compare with ==)", column};
        return nullptr;
    }
    auto parser = std::make_unique<Parser>();
    mu::Parser& p = parser->parser;
    try {
        p.ClearFun();
        p.ClearConst();
        p.ClearPostfixOprt();
        using Unary = double (*)(double);
        // The cast picks the double version from the overloads of each std function.
        p.DefineFun("abs", static_cast<Unary>(std::fabs));
        p.DefineFun("sqrt", static_cast<Unary>(std::sqrt));
        p.DefineFun("exp", static_cast<Unary>(std::exp));
        p.DefineFun("log", static_cast<Unary>(std::log));
        p.DefineFun("log10", static_cast<Unary>(std::log10));
        p.DefineFun("sin", static_cast<Unary>(std::sin));
        p.DefineFun("cos", static_cast<Unary>(std::cos));
        p.DefineFun("tan", static_cast<Unary>(std::tan));
        p.DefineFun("min", minimum);
        p.DefineFun("max", maximum);
        p.DefineConst("pi", std::numbers::pi);
        p.DefineConst("e", std::numbers::e);
        // Zero-filled, so the trial run below sees every operand as 0.
        parser->variables.assign(operands, std::vector<double>(BLOCK));
        for (std::size_t k = 0; k < operands; ++k)
            p.DefineVar(operandName(k), parser->variables[k].data());
        p.SetExpr(text);
        p.Eval(); // parses now, so that every fault is found before any sample is read
        if (p.GetNumResults() > 1) { // "A, B": muParser would keep the last alone
            problem = {"a formula gives one value, not a list", listColumn(text)};
            return nullptr;
        }
    } catch (const mu::Parser::exception_type& e) {
        const std::string token = e.GetToken();
        // muParser counts positions from 0 and gives a negative one where it has none.
        problem.column = e.GetPos() >= 0 ? e.GetPos() + 1 : 0;
        // With two operands, "A + C" reports that "C" names no FILE (2 FILEs: A to B).
        if (e.GetCode() == mu::ecUNASSIGNABLE_TOKEN && isOperandName(token))
            problem.message =
                "\"" + token + "\" names no FILE (" + std::to_string(operands) +
                (operands == 1 ? " FILE: A)" : " FILEs: A to " + operandName(operands - 1) + ")");
        else if (e.GetCode() == mu::ecUNASSIGNABLE_TOKEN && !token.empty())
            problem.message = "unknown name \"" + token + "\"";
        else
            problem.message = plainMessage(e.GetMsg());
        return nullptr;
    }
    return std::unique_ptr<Expression>(new Expression(text, std::move(parser)));
}

// The result is as long as the shortest operand, and empty without operands.
std::vector<double> Expression::evaluate(std::span<const Operand> operands) {
    std::size_t length = operands.empty() ? 0 : operands[0].samples.size();
    for (const Operand& operand : operands)
        length = std::min(length, operand.samples.size());
    std::vector<double> result(length);
    auto& variables = parser_->variables;
    const std::size_t bound = std::min(operands.size(), variables.size());
    for (std::size_t first = 0; first < length; first += BLOCK) {
        // The last block may be short: 20000 samples run as 8192, 8192 and 3616.
        const std::size_t count = std::min(BLOCK, length - first);
        for (std::size_t k = 0; k < bound; ++k) {
            const double scale = operands[k].scale;
            double* values = variables[k].data();
            // The loop sits inside the generic lambda, so the sample type is resolved once per
            // block, not per sample.
            operands[k].samples.subspan(first, count).visit([&](auto x) {
                for (std::size_t i = 0; i < count; ++i)
                    values[i] = static_cast<double>(x[i]) * scale;
            });
        }
        parser_->parser.Eval(result.data() + first, static_cast<int>(count));
    }
    return result;
}

} // namespace kelvane::analysis
