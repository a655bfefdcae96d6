/*
 * Checks formulas over sampled data from text to result. A text and an operand count go into
 * Expression::compile, which yields either an expression to evaluate or an ExpressionProblem with
 * a message and a column. The first tests compare evaluated samples with plain C++ lambdas and
 * check refusals; the last one feeds whole recordings through expressionRecording, which adds
 * rules on sample periods and units. Columns count from 1, and 0 means that the problem has no
 * place in the text.
 */
#include "analysis/derived.h"
#include "analysis/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace kelvane::analysis {
namespace {

// Two operands longer than one evaluation block, of different stored types
// and lengths: A 16-bit counts of 0.5 V, B floats of their own value.
struct Operands {
    std::vector<std::int16_t> a;
    std::vector<float> b;
    Operands() {
        // The counts lie between -1000 and 1000, so at 0.5 V each A spans -500 to 500 V; i = 1
        // gives 37 - 1000 = -963 counts, or -481.5 V. The lengths 20011 and 19999 differ so that
        // evaluation has to stop at the shorter operand.
        for (int i = 0; i < 20011; ++i)
            a.push_back(static_cast<std::int16_t>((i * 37) % 2001 - 1000));
        for (int i = 0; i < 19999; ++i)
            b.push_back(static_cast<float>(std::sin(i * 0.01) * 3 + 0.25));
    }
    std::vector<Operand> operands() const {
        return {{Samples::own(a), 0.5}, {Samples::own(b), 1.0}};
    }
};

TEST(Expression, ComputesEachSampleFromTheOperandsInTheirUnits) {
    const Operands data;
    using F = std::function<double(double, double)>;
    // The rows pin down precedence as well as functions: -A^2 is -(A^2), so A = 3 gives -9 and not
    // 9. In 1e-3 the e belongs to the number and is not the constant e.
    const struct {
        const char* text;
        F expected;
    } cases[] = {
        {"A - B/2", [](double a, double b) { return a - b / 2; }},
        {"A", [](double a, double) { return a; }},
        {"2^3 + A*B", [](double a, double b) { return 8 + a * b; }},
        {"-A^2", [](double a, double) { return -(a * a); }},
        {"abs(A) + sqrt(abs(B))",
         [](double a, double b) { return std::fabs(a) + std::sqrt(std::fabs(b)); }},
        {"exp(B) + log(abs(A)+1) + log10(abs(B)+1)",
         [](double a, double b) {
             return std::exp(b) + std::log(std::fabs(a) + 1) + std::log10(std::fabs(b) + 1);
         }},
        {"sin(A) * cos(B) - tan(B/4)",
         [](double a, double b) { return std::sin(a) * std::cos(b) - std::tan(b / 4); }},
        {"min(A, B, 0) + max(A, B)",
         [](double a, double b) {
             return std::min({a, b, 0.0}) + std::max(a, b);
         }},
        {"pi * e", [](double, double) { return std::numbers::pi * std::numbers::e; }},
        {"A > B", [](double a, double b) { return a > b ? 1.0 : 0.0; }},
        {"1e-3 * A", [](double a, double) { return 1e-3 * a; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpressionProblem problem;
        auto expression = Expression::compile(c.text, 2, problem);
        ASSERT_TRUE(expression) << problem.message;
        const std::vector<double> got = expression->evaluate(data.operands());
        ASSERT_EQ(got.size(), data.b.size()); // the common length
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double want = c.expected(data.a[i] * 0.5, data.b[i]);
            // The tolerance is relative above 1 and absolute below: a wanted 1000 may be off by
            // 1e-9, a wanted 0.001 by 1e-12. A purely relative bound would shrink to nothing near
            // 0.
            ASSERT_NEAR(got[i], want, 1e-12 * std::max(1.0, std::fabs(want))) << "at " << i;
        }
    }
}

TEST(Expression, RefusesWhatIsNotAFormulaOverItsOperandsWithTheColumn) {
    // A comma between arguments is fine while one outside a call makes a list, so the last row
    // reports column 10, the comma after the parenthesis, and not column 6.
    const struct {
        const char* text;
        std::size_t operands;
        const char* message;
        int column;
    } cases[] = {
        {"A + x", 2, "unknown name \"x\"", 5},
        {"A + C", 2, "\"C\" names no FILE (2 FILEs: A to B)", 5},
        {"B", 1, "\"B\" names no FILE (1 FILE: A)", 1},
        {"system(A)", 1, "unknown name \"system\"", 1},
        {"A = 3", 1, "assignment is not allowed (compare with ==)", 3},
        {"A+(B", 2, "missing parenthesis", 6}, // just past the end
        {"A B", 2, "unexpected variable \"B\"", 3},
        {"", 1, "expression is empty", 0},
        {"A, B", 2, "a formula gives one value, not a list", 2},
        {"max(A, B), A", 2, "a formula gives one value, not a list", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpressionProblem problem;
        EXPECT_FALSE(Expression::compile(c.text, c.operands, problem));
        EXPECT_EQ(problem.message, c.message);
        EXPECT_EQ(problem.column, c.column);
    }
}

TEST(Expression, AProblemShowsACaretUnderItsColumn) {
    // Two spaces of indent and four more for the columns before 5 put the caret under the x.
    EXPECT_EQ(expressionProblemText("A + x", {"unknown name \"x\"", 5}),
              "unknown name \"x\" at column 5\n  A + x\n      ^");
    EXPECT_EQ(expressionProblemText("", {"expression is empty", 0}), "expression is empty");
}

TEST(Expression, ComparisonsAreNotAssignments) {
    // These operators contain an equals sign too, so the refusal of A = 3 must not catch them.
    for (const char* text : {"A == 1", "A <= 1", "A >= 1", "A != 1"}) {
        ExpressionProblem problem;
        EXPECT_TRUE(Expression::compile(text, 1, problem)) << text << ": " << problem.message;
    }
}

} // namespace
} // namespace kelvane::analysis

namespace kelvane::analysis {
namespace {

Recording owfOf(std::vector<std::int16_t> counts, float unitsPerCount, float period,
                const char* units) {
    Recording r;
    r.name = QStringLiteral("x.owf");
    r.kind = FileKind::Owf;
    r.ok = true;
    r.owf.UNITS_PER_COUNT = unitsPerCount;
    r.owf.SEC_PER_SAMPLE = period;
    std::snprintf(r.owf.UNITS, sizeof r.owf.UNITS, "%s", units);
    r.samples = Samples::own(std::move(counts));
    return r;
}

TEST(ExpressionRecording, TakesValuesInUnitsKeepsSharedUnitsAndRefusesOtherPeriods) {
    ExpressionProblem problem;
    auto expression = Expression::compile("A - B/2", 2, problem);
    ASSERT_TRUE(expression);
    const Recording a = owfOf({10, 20, 30}, 0.5f, 1e-3f, "V");
    const Recording b = owfOf({4, 8}, 2.0f, 1e-3f, "V");
    QString why;
    const std::vector<Recording> same{a, b};
    const auto r = expressionRecording(*expression, same, why);
    ASSERT_TRUE(r) << why.toStdString();
    // In volts A is 5, 10, 15 and B is 8, 16, so A - B/2 is 1 and 2; the third sample of A has no
    // partner and is dropped. The values are in units already, hence the scale of 1 below.
    EXPECT_EQ(r->samples, Samples::own(std::vector<double>{5 - 4, 10 - 8}));
    EXPECT_EQ(r->derivation, QStringLiteral("A - B/2"));
    EXPECT_EQ(r->units(), QStringLiteral("V"));
    EXPECT_EQ(r->unitsPerCount(), 1);

    const std::vector<Recording> otherUnits{a, owfOf({4, 8}, 2.0f, 1e-3f, "A")};
    const auto mixed = expressionRecording(*expression, otherUnits, why);
    ASSERT_TRUE(mixed);
    // V and A have no unit in common, so the result carries none, yet it is still computed.
    EXPECT_EQ(mixed->units(), QString());

    const std::vector<Recording> otherPeriod{a, owfOf({4, 8}, 2.0f, 2e-3f, "V")};
    // Samples of 1 ms and 2 ms at one index belong to different times, so unlike differing units
    // this is refused.
    EXPECT_FALSE(expressionRecording(*expression, otherPeriod, why));
    EXPECT_TRUE(why.contains(QStringLiteral("different sample periods"))) << why.toStdString();
}

} // namespace
} // namespace kelvane::analysis
