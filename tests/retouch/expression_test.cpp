#include "retouch/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Outcome {
    int status;
    double value;
    std::string text; // the text after compiling (blanks removed)
};

// Compiles with one variable x (and, when allowNew, room for four more) and
// evaluates at `x`; a compile error is returned as such.
Outcome Evaluate(std::string text, double x, bool allowNew = false) {
    EXPECT_TRUE(CreateVariableTable(5));
    const int index = AddVariable("x", x);
    EXPECT_EQ(index, 0);
    ExpressionCode code;
    CompileExpression(text, code, allowNew);
    Outcome out{GetExpressionStatus(), 0.0, text};
    if (out.status == kExprNoErrors) {
        out.value = EvaluateCode(code);
        out.status = GetExpressionStatus();
    }
    FreeVariableTable();
    return out;
}

struct Case {
    const char* text;
    double x;
    int status;
    double value; // checked only when status is kExprNoErrors
};

TEST(ExpressionTest, ValuesAndStatusCodes) {
    const double pi = 3.141592653589793;
    const Case cases[] = {
        // Arithmetic and precedence.
        {"x^2", 0.5, kExprNoErrors, 0.25},
        {"x^(1/2)", 0.25, kExprNoErrors, 0.5},
        {"2^3^2", 0, kExprNoErrors, 512},
        {"-2^2", 0, kExprNoErrors, 4},        // the sign binds tighter than "^"
        {"2^-1", 0, kExprNoErrors, 0.5},
        {"1+2*3", 0, kExprNoErrors, 7},
        {"10-4-3", 0, kExprNoErrors, 3},      // left-associative
        {"24/4/3", 0, kExprNoErrors, 2},
        {"2*+3+4", 0, kExprNoErrors, 14},     // "+" takes a whole conditional
        {"2*-3+4", 0, kExprNoErrors, -2},
        {"--x", 0.5, kExprNoErrors, 0.5},
        {"1.5e2+2E-1", 0, kExprNoErrors, 150.2},
        {"3.", 0, kExprNoErrors, 3},
        {"1e999", 0, kExprNoErrors, HUGE_VAL}, // a literal too large for a double
        {"1e-999", 0, kExprNoErrors, 0},
        {"x*0.7+0.15", 1, kExprNoErrors, 0.85},
        // Remainder: operands rounded down, 16-bit, sign of the dividend.
        {"7.9%2.5", 0, kExprNoErrors, 1},
        {"-7%2", 0, kExprNoErrors, -1},
        {"7%-2", 0, kExprNoErrors, 1},
        {"-7.5%2", 0, kExprNoErrors, 0},       // floor(-7.5) = -8
        {"65543%10", 0, kExprNoErrors, 7},     // low 16 bits of 65543 are 7
        {"32768%7", 0, kExprNoErrors, -32768 % 7},
        {"5%0.5", 0, kExprDivisionByZero, 0},
        {"5%65536", 0, kExprDivisionByZero, 0}, // low 16 bits are 0
        // Relations, logic, conditional.
        {"x<=0.5?0:1", 0.5, kExprNoErrors, 0},
        {"x<=0.5?0:1", 128 / 255.0, kExprNoErrors, 1},
        {"x>=0.5?1:0", 0.5, kExprNoErrors, 1},
        {"1?2:3?4:5", 0, kExprNoErrors, 4},   // groups to the left
        {"0?2:3", 0, kExprNoErrors, 3},
        {"2==2", 0, kExprNoErrors, 1},
        {"2!=2", 0, kExprNoErrors, 0},
        {"3>2", 0, kExprNoErrors, 1},
        {"3<2", 0, kExprNoErrors, 0},
        {"1<2==1", 0, kExprNoErrors, 1},      // relations chain left to right
        {"2&&0", 0, kExprNoErrors, 0},
        {"2&3", 0, kExprNoErrors, 1},
        {"0||0", 0, kExprNoErrors, 0},
        {"0|-1", 0, kExprNoErrors, 1},
        {"1|0&0", 0, kExprNoErrors, 0},       // one level, left to right
        {"!0", 0, kExprNoErrors, 1},
        {"!3", 0, kExprNoErrors, 0},
        // Functions and constants, in any letter case.
        {"log(9*x+1,10)", 1, kExprNoErrors, 1},
        {"LOG(X+1,2)", 1, kExprNoErrors, 1},
        {"ln(e)", 0, kExprNoErrors, 1},
        {"Exp(1)", 0, kExprNoErrors, 2.718281828459045},
        {"sin(pi/2)", 0, kExprNoErrors, 1},
        {"COS(0)", 0, kExprNoErrors, 1},
        {"tan(pi/4)", 0, kExprNoErrors, std::tan(pi / 4)},
        {"cotg(pi/4)", 0, kExprNoErrors, 1 / std::tan(pi / 4)},
        {"sec(0)", 0, kExprNoErrors, 1},
        {"cosec(pi/2)", 0, kExprNoErrors, 1},
        {"atan(1)", 0, kExprNoErrors, pi / 4},
        {"asin(1)", 0, kExprNoErrors, pi / 2},
        {"acos(1)", 0, kExprNoErrors, 0},
        {"abs(-3)", 0, kExprNoErrors, 3},
        {"sinh(1)", 0, kExprNoErrors, std::sinh(1.0)},
        {"cosh(1)", 0, kExprNoErrors, std::cosh(1.0)},
        {"tanh(1)", 0, kExprNoErrors, std::tanh(1.0)},
        {"PI", 0, kExprNoErrors, pi},
        {"x<=0.5?sin(x*pi)/2:(sin(x*pi+pi)+1)/2+0.5", 0.25, kExprNoErrors,
         std::sin(0.25 * pi) / 2},
        // Assignment.
        {"x=2*x", 0.25, kExprNoErrors, 0.5},
        {"x=x+1==x", 1, kExprNoErrors, 0}, // the comparison belongs to the value assigned
        // Compile errors.
        {"x/0", 0.5, kExprDivisionByZero, 0},
        {"y", 0, kExprUndefinedVariable, 0},
        {"sin x", 0, kExprUndefinedVariable, 0}, // blanks go first: "sinx"
        {"sin(x", 0, kExprParenthesisExpected, 0},
        {"(x", 0, kExprUnbalancedParenthesis, 0},
        {"sin", 0, kExprUnbalancedParenthesis, 0},
        {"log(x)", 0, kExprCommaExpected, 0},
        {".5*x", 0, kExprSyntaxError, 0},
        {"", 0, kExprSyntaxError, 0},
        {"x)", 0, kExprSyntaxError, 0},
        {"x2", 0, kExprSyntaxError, 0},        // names have no digits
        {"1?2", 0, kExprSyntaxError, 0},
        {"1+", 0, kExprSyntaxError, 0},
        {"x@1", 0, kExprSyntaxError, 0},
        {"pi=3", 0, kExprSyntaxError, 0},      // a constant is not a variable
        {"abcdefghijklmnopqrstuvwxyzabcdef", 0, kExprTooLongIdentifier, 0},
        // Domains: the result is not a number or not finite.
        {"ln(0)", 0, kExprExecutionError, 0},
        {"ln(-1)", 0, kExprExecutionError, 0},
        {"log(x,10)", 0, kExprExecutionError, 0},
        {"log(2,1)", 0, kExprExecutionError, 0},
        {"asin(2)", 0, kExprExecutionError, 0},
        {"acos(-1.5)", 0, kExprExecutionError, 0},
        {"(-8)^(1/3)", 0, kExprExecutionError, 0},
        {"0^-1", 0, kExprExecutionError, 0},
        {"cotg(0)", 0, kExprExecutionError, 0},
        {"cosec(0)", 0, kExprExecutionError, 0},
        {"exp(1000)", 0, kExprExecutionError, 0},
        {"10^400", 0, kExprExecutionError, 0},
        {"1e308*10", 0, kExprExecutionError, 0},
        {"1e999-1e999", 0, kExprExecutionError, 0},
        {"1e999%2", 0, kExprExecutionError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome out = Evaluate(c.text, c.x);
        EXPECT_EQ(out.status, c.status) << StatusText(out.status);
        if (c.status == kExprNoErrors && out.status == kExprNoErrors) {
            if (std::isinf(c.value))
                EXPECT_EQ(out.value, c.value);
            else
                EXPECT_NEAR(out.value, c.value, 1e-12);
        }
    }
}

TEST(ExpressionTest, StatusTexts) {
    const char* texts[] = {
        "Unbalanced Parenthesis", "Comma expected",     "Parenthesis expected",
        "Too many variables in expression", "Execution Error", "Syntax Error",
        "Undefined Function",     "Undefined Variable", "Division by Zero",
        "Overflow",               "Expression too Long", "Expression too Complex",
        "Too Many Variables",     "Expression too Complex", "Too Long Identifier",
        "No Errors",
    };
    for (int i = 0; i < 16; ++i)
        EXPECT_STREQ(StatusText(i), texts[i]);
    EXPECT_STREQ(StatusText(16), "Unknown Error");
    EXPECT_STREQ(StatusText(-1), "Unknown Error");
}

TEST(ExpressionTest, WhitespaceIsRemovedFromTheText) {
    const Outcome out = Evaluate(" x *\t0.7 +\n0.15\r", 1);
    EXPECT_EQ(out.status, kExprNoErrors);
    EXPECT_EQ(out.text, "x*0.7+0.15");
}

TEST(ExpressionTest, NamesOfThirtyOneLettersAreAcceptedAsNewVariables) {
    const std::string name31(31, 'a');
    Outcome out = Evaluate(name31 + "+1", 0, true);
    EXPECT_EQ(out.status, kExprNoErrors);
    EXPECT_EQ(out.value, 1); // a new variable starts at 0
    out = Evaluate(name31 + "a", 0, true);
    EXPECT_EQ(out.status, kExprTooLongIdentifier);
}

TEST(ExpressionTest, VariableTableLimits) {
    ASSERT_TRUE(CreateVariableTable(2));
    EXPECT_EQ(AddVariable("x  ", 1.0), 0);
    ExpressionCode code;
    std::string text = "X+1"; // trailing blanks of the name were removed; case is ignored
    CompileExpression(text, code, false);
    ASSERT_EQ(GetExpressionStatus(), kExprNoErrors);
    EXPECT_EQ(EvaluateCode(code), 2.0);
    SetVariable(0, 5.0);
    EXPECT_EQ(EvaluateCode(code), 6.0);

    text = "a+b"; // room for one more variable only
    CompileExpression(text, code, true);
    EXPECT_EQ(GetExpressionStatus(), kExprTooManyVariables);
    EXPECT_STREQ(StatusText(GetExpressionStatus()), "Too Many Variables");
    EXPECT_EQ(AddVariable("c", 0.0), -1); // "a" took the last place
    EXPECT_EQ(GetExpressionStatus(), kExprTooManyVariables);
    FreeVariableTable();
}

// 1+(1+(...(1+1)...)) with n ones keeps n values pending.
std::string Nested(int ones) {
    std::string text = "1";
    for (int i = 1; i < ones; ++i)
        text = "1+(" + text + ")";
    return text;
}

TEST(ExpressionTest, TwentyPendingValuesAreTheLimit) {
    EXPECT_EQ(Evaluate(Nested(20), 0).status, kExprNoErrors);
    EXPECT_EQ(Evaluate(Nested(20), 0).value, 20);
    const Outcome out = Evaluate(Nested(21), 0);
    EXPECT_EQ(out.status, kExprTooComplex);
    EXPECT_STREQ(StatusText(out.status), "Expression too Complex");
}

TEST(ExpressionTest, HostileTextEndsInAStatus) {
    // Each constant takes nine bytes of the 590-byte code buffer.
    std::string sum = "1";
    for (int i = 0; i < 70; ++i)
        sum += "+1";
    EXPECT_EQ(Evaluate(sum, 0).status, kExprTooLong);
    EXPECT_EQ(Evaluate(std::string(200000, '('), 0).status, kExprTooComplex);
    EXPECT_EQ(Evaluate(std::string(200000, '-') + "x", 0).status, kExprTooComplex);
    EXPECT_EQ(Evaluate(std::string(100000, 'x'), 0).status, kExprTooLongIdentifier);
    EXPECT_EQ(Evaluate(std::string(100000, '1'), 0).status, kExprNoErrors);
    EXPECT_EQ(Evaluate(std::string(100000, '1'), 0).value, HUGE_VAL);
    EXPECT_EQ(Evaluate(std::string("x\0+1", 4), 0).status, kExprSyntaxError);
    EXPECT_EQ(Evaluate("x+\xc3\xa9", 0).status, kExprSyntaxError);
    // Nesting the dialogs' longest text allows is still compiled.
    std::string deep = std::string(120, '(') + "x" + std::string(120, ')');
    EXPECT_EQ(Evaluate(deep, 0.5).status, kExprNoErrors);
}

TEST(ExpressionTest, CodeThatIsNotCompiledIsRefused) {
    ExpressionCode code;
    code.fill(0);
    EXPECT_EQ(EvaluateCode(code), 0.0); // empty stack at the end
    EXPECT_EQ(GetExpressionStatus(), kExprExecutionError);
    code.fill('+');
    EvaluateCode(code);
    EXPECT_EQ(GetExpressionStatus(), kExprExecutionError);
    code.fill(3); // constants running off the end of the buffer
    EvaluateCode(code);
    EXPECT_NE(GetExpressionStatus(), kExprNoErrors);
    ASSERT_TRUE(CreateVariableTable(1));
    code.fill(0);
    code[0] = 1, code[1] = 7; // a variable the table does not have
    EvaluateCode(code);
    EXPECT_EQ(GetExpressionStatus(), kExprExecutionError);
    FreeVariableTable();
}

TEST(ExpressionTest, CurveMaps) {
    std::array<std::uint16_t, 256> map{};
    ExpressionCode code;
    std::string text = "x ^ 2";
    ASSERT_EQ(CompileCurveFunction(text, code), kExprNoErrors);
    EXPECT_EQ(text, "x^2");
    ASSERT_EQ(EvaluateCurveMap(code, map), kExprNoErrors);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(map[std::size_t(i)], std::uint16_t(255.0 * (i / 255.0) * (i / 255.0))) << i;

    // Values are truncated and limited to 0..255.
    text = "x*2-0.5";
    ASSERT_EQ(CompileCurveFunction(text, code), kExprNoErrors);
    ASSERT_EQ(EvaluateCurveMap(code, map), kExprNoErrors);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[64], 0);   // 255 * (128/255 - 0.5) = 0.5
    EXPECT_EQ(map[65], 2);   // 255 * (130/255 - 0.5) = 2.5
    EXPECT_EQ(map[255], 255);

    // A failure leaves the map as it was.
    map.fill(7);
    text = "log(x,10)";
    ASSERT_EQ(CompileCurveFunction(text, code), kExprNoErrors);
    EXPECT_EQ(EvaluateCurveMap(code, map), kExprExecutionError);
    EXPECT_EQ(map[100], 7);
    text = "x/(x-0.5)";
    ASSERT_EQ(CompileCurveFunction(text, code), kExprNoErrors);
    EXPECT_EQ(EvaluateCurveMap(code, map), kExprNoErrors); // x = 0.5 is never reached
    text = "1/(x-1)";
    ASSERT_EQ(CompileCurveFunction(text, code), kExprNoErrors);
    EXPECT_EQ(EvaluateCurveMap(code, map), kExprDivisionByZero);
    text = "y";
    EXPECT_EQ(CompileCurveFunction(text, code), kExprUndefinedVariable);
}

} // namespace
