/*
 * Compiles arithmetic text into a postfix byte code and runs it on a fixed stack. A module-wide
 * variable table and error status are shared by every call. The Compiler is a recursive-descent
 * parser that writes instructions into the fixed-size ExpressionCode buffer and resolves variable
 * names to one-byte indexes. EvaluateCode checks each instruction's operands and the stack depth
 * before computing. Callers create the table and add variables, then compile, set values and
 * evaluate, then read the first error through GetExpressionStatus and free the table. The curve
 * functions at the end run this sequence with the single variable x to fill a 256-entry tone map.
 */
#include "retouch/expression.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Instructions besides the operator characters, which stand for themselves.
enum : std::uint8_t { kOpEnd = 0, kOpVariable = 1, kOpFunction = 2, kOpConstant = 3 };

struct Variable {
    std::string name;
    double value = 0.0;
};

// Holds the first error since the last reset. CreateVariableTable, CompileExpression and
// EvaluateCode reset it, and Raise never overwrites an error already recorded.
int status = kExprNoErrors;
std::vector<Variable> variables;
// Limit on the number of variables. Both AddVariable and compiling refuse to add past it.
std::size_t capacity = 0;

struct Function {
    const char* name;
    int arguments;
};
// A function's position here is the byte after kOpFunction and the case number in CallFunction, so
// this order must match that switch. `arguments` is how many comma-separated arguments are parsed
// and popped.
constexpr Function kFunctions[] = {
    {"Log", 2},  {"Ln", 1},   {"Exp", 1},   {"Sin", 1},  {"Cos", 1},  {"Tan", 1},
    {"Cotg", 1}, {"Sec", 1},  {"Cosec", 1}, {"Atan", 1}, {"Asin", 1}, {"Acos", 1},
    {"Abs", 1},  {"Sinh", 1}, {"Cosh", 1},  {"Tanh", 1},
};
constexpr int kFunctionCount = int(std::size(kFunctions));

struct Constant {
    const char* name;
    double value;
};
constexpr Constant kConstants[] = {{"e", 2.718281828459045}, {"pi", 3.141592653589793}};

// StatusText indexes this array directly by status code.
constexpr const char* kStatusTexts[] = {
    "Unbalanced Parenthesis",
    "Comma expected",
    "Parenthesis expected",
    "Too many variables in expression",
    "Execution Error",
    "Syntax Error",
    "Undefined Function",
    "Undefined Variable",
    "Division by Zero",
    "Overflow",
    "Expression too Long",
    "Expression too Complex",
    "Too Many Variables",
    "Expression too Complex",
    "Too Long Identifier",
    "No Errors",
};

void Raise(int code) {
    if (status == kExprNoErrors)
        status = code;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Case-insensitive comparison over ASCII letters only.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

int FindVariable(std::string_view name) {
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (SameName(variables[i].name, name))
            return int(i);
    return -1;
}

// A number as the compiler reads it (digits, optional fraction, optional
// exponent); the conversion does not depend on the locale. A value beyond
// the range of a double becomes infinite, one too small for it zero.
double NumberValue(std::string_view digits) {
    double value = 0.0;
    // On result_out_of_range, from_chars leaves value untouched, so the code below decides the
    // result from the decimal magnitude instead.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    if (error != std::errc::result_out_of_range)
        return value;
    // Decimal magnitude: digits before the point (without leading zeros),
    // or minus the zeros after it, plus the exponent.
    std::size_t i = 0;
    while (i < digits.size() && digits[i] == '0')
        ++i;
    long long magnitude = 0;
    if (i < digits.size() && IsDigit(digits[i])) {
        while (i < digits.size() && IsDigit(digits[i]))
            ++i, ++magnitude;
    } else if (i < digits.size() && digits[i] == '.') {
        ++i;
        while (i < digits.size() && digits[i] == '0')
            ++i, --magnitude;
    }
    // "1e400" has magnitude 1 + 400, which is positive, so it becomes infinite. "0.001e-400" has
    // -2 - 400, so it becomes zero.
    const std::size_t e = digits.find_first_of("eE");
    if (e != std::string_view::npos) {
        bool negative = false;
        std::size_t j = e + 1;
        if (j < digits.size() && (digits[j] == '+' || digits[j] == '-'))
            negative = digits[j++] == '-';
        long long exponent = 0;
        for (; j < digits.size() && IsDigit(digits[j]); ++j)
            exponent = std::min(exponent * 10 + (digits[j] - '0'), 1000000000LL);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0 ? HUGE_VAL : 0.0;
}

// Thrown from any depth of the parser; CompileExpression catches it and records the code.
struct CompileError {
    int code;
};

class Compiler {
public:
    Compiler(std::string_view text, ExpressionCode& code, bool allowNew)
        : text_(text), code_(code), allowNew_(allowNew) {}

    void Run() {
        Conditional();
        // The whole text must be consumed: "1)" leaves ")" behind and is a syntax error.
        if (pos_ < text_.size())
            throw CompileError{kExprSyntaxError};
        Emit(kOpEnd);
        // The same text always gives the same bytes, up to the buffer's end.
        std::fill(code_.begin() + std::ptrdiff_t(used_), code_.end(), kOpEnd);
    }

private:
    static constexpr int kEnd = -1;

    // The token at the current position and its length: the two-character
    // operators stand for one character each.
    int Peek(std::size_t* length = nullptr) const {
        std::size_t n = 1;
        int token = kEnd;
        if (pos_ < text_.size()) {
            const char c = text_[pos_];
            const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
            token = static_cast<unsigned char>(c);
            if (c == '=' && next == '=')
                token = '$', n = 2;
            else if (c == '!' && next == '=')
                token = '#', n = 2;
            else if (c == '<' && next == '=')
                token = '"', n = 2;
            else if (c == '>' && next == '=')
                token = ';', n = 2;
            else if ((c == '&' && next == '&') || (c == '|' && next == '|'))
                n = 2;
        }
        if (length)
            *length = n;
        return token;
    }
    void Advance() {
        std::size_t n = 0;
        Peek(&n);
        pos_ += n;
    }
    void Expect(int token, int error) {
        if (Peek() != token)
            throw CompileError{error};
        Advance();
    }

    // A full buffer ends compiling with "Expression too Long".
    void Emit(std::uint8_t byte) {
        if (used_ >= code_.size())
            throw CompileError{kExprTooLong};
        code_[used_++] = byte;
    }
    // Nine bytes: the tag, then the double's bits lowest byte first, independent of the host's
    // byte order.
    void EmitConstant(double value) {
        Emit(kOpConstant);
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i)
            Emit(std::uint8_t(bits >> (8 * i)));
    }

    // Lowest precedence. "a ? b : c" emits a, b and c and then '?'. Repeated parts chain
    // leftwards: a?b:c?d:e is (a?b:c)?d:e.
    void Conditional() {
        OrLevel();
        while (Peek() == '?') {
            Advance();
            OrLevel();
            Expect(':', kExprSyntaxError);
            OrLevel();
            Emit('?');
        }
    }
    // '&' and '|' share one level, left to right. Both operands are always evaluated.
    void OrLevel() {
        Relational();
        for (int op = Peek(); op == '&' || op == '|'; op = Peek()) {
            Advance();
            Relational();
            Emit(std::uint8_t(op));
        }
    }
    static bool IsRelation(int op) {
        return op == '$' || op == '#' || op == '>' || op == '<' || op == ';' || op == '"';
    }
    // Relations chain leftwards: 1<2<3 compares the 1 from 1<2 with 3.
    void Relational() {
        Additive();
        for (int op = Peek(); IsRelation(op); op = Peek()) {
            Advance();
            Additive();
            Emit(std::uint8_t(op));
        }
    }
    void Additive() {
        Multiplicative();
        for (int op = Peek(); op == '+' || op == '-'; op = Peek()) {
            Advance();
            Multiplicative();
            Emit(std::uint8_t(op));
        }
    }
    void Multiplicative() {
        Power();
        for (int op = Peek(); op == '*' || op == '/' || op == '%'; op = Peek()) {
            Advance();
            Power();
            Emit(std::uint8_t(op));
        }
    }
    // Right-associative: every operand first, then one "^" per operator.
    void Power() {
        Unary();
        int operators = 0;
        while (Peek() == '^') {
            Advance();
            Unary();
            ++operators;
        }
        while (operators-- > 0)
            Emit('^');
    }

    void Unary() {
        // Every nesting (parentheses, unary operators, arguments) passes
        // here, so this bounds the depth of the recursion.
        if (++depth_ > kExprMaxNesting)
            throw CompileError{kExprTooComplex};
        const int token = Peek();
        if (token == '!' || token == '-') {
            Advance();
            Unary();
            Emit(token == '!' ? '!' : '~');
        } else if (token == '+') {
            // Unary plus emits nothing and parses a whole conditional, so 2*+3-1 is 2*(3-1) = 4.
            Advance();
            Conditional();
        } else if (token == '(') {
            Advance();
            Conditional();
            Expect(')', kExprUnbalancedParenthesis);
        } else if (token != kEnd && IsDigit(char(token))) {
            Number();
        } else if (token != kEnd && IsLetter(char(token))) {
            Name();
        } else {
            throw CompileError{kExprSyntaxError};
        }
        --depth_;
    }

    // Digits, an optional point with optional fraction, and an exponent only when a digit follows
    // it. In "2e" the 'e' is left behind and becomes a syntax error, and ".5" never reaches here.
    void Number() {
        const std::size_t start = pos_;
        auto digits = [&] {
            while (pos_ < text_.size() && IsDigit(text_[pos_]))
                ++pos_;
        };
        digits();
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            digits();
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            std::size_t p = pos_ + 1;
            if (p < text_.size() && (text_[p] == '+' || text_[p] == '-'))
                ++p;
            if (p < text_.size() && IsDigit(text_[p])) {
                pos_ = p;
                digits();
            }
        }
        EmitConstant(NumberValue(text_.substr(start, pos_ - start)));
    }

    void Name() {
        const std::size_t start = pos_;
        // Names are letters and underscores, so "x1" ends at the digit and then fails as a syntax
        // error.
        while (pos_ < text_.size() && (IsLetter(text_[pos_]) || text_[pos_] == '_'))
            ++pos_;
        const std::string_view name = text_.substr(start, pos_ - start);
        if (name.size() >= kExprMaxNameChars)
            throw CompileError{kExprTooLongIdentifier};

        // Functions are searched before constants and constants before variables, so compiled text
        // never reaches a variable named like either.
        for (int f = 0; f < kFunctionCount; ++f) {
            if (!SameName(name, kFunctions[f].name))
                continue;
            // A function name without '(' reports unbalanced parentheses.
            Expect('(', kExprUnbalancedParenthesis);
            for (int a = 0; a < kFunctions[f].arguments; ++a) {
                if (a > 0)
                    Expect(',', kExprCommaExpected);
                Conditional();
            }
            Expect(')', kExprParenthesisExpected);
            Emit(kOpFunction);
            Emit(std::uint8_t(f));
            return;
        }
        for (const Constant& c : kConstants) {
            if (SameName(name, c.name)) {
                EmitConstant(c.value);
                return;
            }
        }
        int index = FindVariable(name);
        // A new name joins the table at once with value 0. It stays there even if compiling fails
        // later.
        if (index < 0) {
            if (!allowNew_)
                throw CompileError{kExprUndefinedVariable};
            if (variables.size() >= capacity)
                throw CompileError{kExprTooManyVariables};
            variables.push_back({std::string(name), 0.0});
            index = int(variables.size() - 1);
        }
        // "x = ..." assigns; "x == ..." compares.
        if (pos_ < text_.size() && text_[pos_] == '=' && Peek() != '$') {
            ++pos_;
            Conditional();
            Emit('=');
        }
        Emit(kOpVariable);
        Emit(std::uint8_t(index));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    ExpressionCode& code_;
    std::size_t used_ = 0;
    bool allowNew_;
    int depth_ = 0;
};

// A result that is not a number, or infinite, while its operands were not:
// what the processor reports as an invalid operation, a division by zero
// or an overflow.
double Checked(double result, double a, double b = 0.0) {
    if ((std::isnan(result) && !std::isnan(a) && !std::isnan(b)) ||
        (std::isinf(result) && !std::isinf(a) && !std::isinf(b)))
        Raise(kExprExecutionError);
    return result;
}

double CallFunction(int f, double a, double b) {
    switch (f) {
    case 0:
        // Logarithm of a in base b, as ln a / ln b.
        return Checked(std::log(a) / std::log(b), a, b);
    case 1:
        return Checked(std::log(a), a);
    case 2:
        return Checked(std::exp(a), a);
    case 3:
        return Checked(std::sin(a), a);
    case 4:
        return Checked(std::cos(a), a);
    case 5:
        return Checked(std::tan(a), a);
    case 6:
        return Checked(1.0 / std::tan(a), a);
    case 7:
        return Checked(1.0 / std::cos(a), a);
    case 8:
        return Checked(1.0 / std::sin(a), a);
    case 9:
        return Checked(std::atan(a), a);
    case 10:
        return Checked(std::asin(a), a);
    case 11:
        return Checked(std::acos(a), a);
    case 12:
        // Abs cannot produce a new infinity or NaN, so it is not checked.
        return std::fabs(a);
    case 13:
        return Checked(std::sinh(a), a);
    case 14:
        return Checked(std::cosh(a), a);
    default:
        return Checked(std::tanh(a), a);
    }
}

// An operand of "%": rounded down and cut to its low 16 bits, as a signed
// value. One that has no integer value is an invalid operation.
int RemainderOperand(double v) {
    // 70000 keeps its low 16 bits, 4464; -1.5 rounds down to -2; 32768 becomes -32768. The C++ %
    // that follows truncates, so -7 % 3 is -1.
    const double f = std::floor(v);
    if (!std::isfinite(f) || std::fabs(f) >= 9.0e18) {
        Raise(kExprExecutionError);
        return -32768;
    }
    return std::int16_t(std::uint16_t(std::uint64_t(std::int64_t(f)) & 0xFFFFu));
}

double Fail(int code) {
    Raise(code);
    return 0.0;
}

} // namespace

// ---- The variable table ----

bool CreateVariableTable(int wanted) {
    status = kExprNoErrors;
    variables.clear();
    // At most 256 variables, so every index fits the single byte after kOpVariable.
    capacity = std::size_t(std::clamp(wanted, 0, 256));
    try {
        variables.reserve(capacity);
    } catch (const std::bad_alloc&) {
        // With no capacity, every later addition is refused.
        capacity = 0;
        return false;
    }
    return true;
}

void FreeVariableTable() {
    // Swapping with an empty vector releases the storage, which clear alone keeps.
    std::vector<Variable>().swap(variables);
    capacity = 0;
}

int AddVariable(std::string_view name, double value) {
    if (variables.size() >= capacity) {
        Raise(kExprTooManyVariables);
        return -1;
    }
    // Trailing spaces are trimmed and the name is cut to kExprMaxNameChars. Duplicates are not
    // checked, and FindVariable returns the earliest match.
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    variables.push_back({std::string(name.substr(0, kExprMaxNameChars)), value});
    return int(variables.size() - 1);
}

void SetVariable(int index, double value) {
    // An index outside the table is ignored here and reads as 0 below.
    if (index >= 0 && std::size_t(index) < variables.size())
        variables[std::size_t(index)].value = value;
}

double GetVariable(int index) {
    return index >= 0 && std::size_t(index) < variables.size() ? variables[std::size_t(index)].value
                                                               : 0.0;
}

// ---- Compiling and running ----

void CompileExpression(std::string& text, ExpressionCode& code, bool allowNewVariables) {
    status = kExprNoErrors;
    // Blanks are removed from the caller's own string, so "1 2" compiles as 12.
    std::erase_if(text, IsBlank);
    try {
        Compiler(text, code, allowNewVariables).Run();
    } catch (const CompileError& error) {
        status = error.code;
        // What is left would not run; make it refuse to.
        code.fill(kOpEnd);
    }
}

double EvaluateCode(const ExpressionCode& code) {
    status = kExprNoErrors;
    double stack[kExprStackDepth];
    int top = 0; // entries in use
    std::size_t pc = 0;
    const std::size_t size = code.size();

    while (pc < size) {
        // Each instruction is checked in a first switch, which counts its pops and rejects unknown
        // bytes, and computed in a second.
        const std::uint8_t op = code[pc++];
        // Operands this instruction pops.
        int pops = 0;
        switch (op) {
        case kOpEnd:
            // Well-formed code leaves exactly one entry, the result, at the bottom of the stack.
            return top > 0 ? stack[0] : Fail(kExprExecutionError);
        case kOpVariable:
        case kOpConstant:
            break;
        case kOpFunction:
            if (pc >= size || code[pc] >= kFunctionCount)
                return Fail(kExprExecutionError);
            pops = kFunctions[code[pc]].arguments;
            break;
        case '!':
        case '~':
        case '=':
            pops = 1;
            break;
        case '?':
            pops = 3;
            break;
        case '+': case '-': case '*': case '/': case '%': case '^': case '$': case '#':
        case '>': case '<': case ';': case '"': case '&': case '|':
            pops = 2;
            break;
        default:
            return Fail(kExprExecutionError);
        }
        // Checked before any pop, so the pops below never go past the bottom.
        if (top < pops)
            return Fail(kExprExecutionError);

        double value = 0.0;
        switch (op) {
        case kOpVariable:
            if (pc >= size || code[pc] >= variables.size())
                return Fail(kExprExecutionError);
            value = variables[code[pc++]].value;
            break;
        case kOpConstant: {
            if (size - pc < 8)
                return Fail(kExprExecutionError);
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits |= std::uint64_t(code[pc + std::size_t(i)]) << (8 * i);
            pc += 8;
            value = std::bit_cast<double>(bits);
            break;
        }
        case kOpFunction: {
            const int f = code[pc++];
            const double b = pops == 2 ? stack[--top] : 0.0;
            const double a = stack[--top];
            value = CallFunction(f, a, b);
            break;
        }
        case '!':
            value = stack[--top] == 0.0 ? 1.0 : 0.0;
            break;
        case '~':
            value = -stack[--top];
            break;
        case '=':
            // The instruction after it pushes the variable back.
            if (size - pc < 2 || code[pc] != kOpVariable || code[pc + 1] >= variables.size())
                return Fail(kExprExecutionError);
            // Nothing is pushed here; the kOpVariable that follows pushes the stored value back.
            variables[code[pc + 1]].value = stack[--top];
            continue;
        case '?': {
            const double c = stack[--top];
            const double b = stack[--top];
            const double a = stack[--top];
            // All three operands are already evaluated; '?' only selects between them.
            value = a != 0.0 ? b : c;
            break;
        }
        default: {
            const double b = stack[--top];
            const double a = stack[--top];
            switch (op) {
            case '+': value = Checked(a + b, a, b); break;
            case '-': value = Checked(a - b, a, b); break;
            case '*': value = Checked(a * b, a, b); break;
            case '/':
                // Only an exact zero divisor is caught here; a tiny one can still overflow through
                // Checked.
                if (b == 0.0)
                    return Fail(kExprDivisionByZero);
                value = Checked(a / b, a, b);
                break;
            case '%': {
                const int ia = RemainderOperand(a);
                const int ib = RemainderOperand(b);
                if (ib == 0)
                    return Fail(kExprDivisionByZero);
                value = double(ia % ib);
                break;
            }
            case '^': value = Checked(std::pow(a, b), a, b); break;
            case '$': value = a == b; break;
            case '#': value = a != b; break;
            case '>': value = a > b; break;
            case '<': value = a < b; break;
            case ';': value = a >= b; break;
            case '"': value = a <= b; break;
            case '&': value = (a != 0.0) && (b != 0.0); break;
            default: value = (a != 0.0) || (b != 0.0); break;
            }
        }
        }
        // The stack is checked before every push.
        if (top >= kExprStackDepth)
            return Fail(kExprTooComplex);
        stack[top++] = value;
    }
    // Running off the buffer without kOpEnd is an execution error.
    return Fail(kExprExecutionError);
}

int GetExpressionStatus() { return status; }

const char* StatusText(int code) {
    return code >= 0 && code < int(std::size(kStatusTexts)) ? kStatusTexts[code] : "Unknown Error";
}

// ---- Tone curves ----

int CompileCurveFunction(std::string& text, ExpressionCode& code) {
    // A table holding only x, with new names refused, so any other name is an undefined variable.
    // The result is -1 when the table cannot be created, otherwise the compile status.
    if (!CreateVariableTable(5)) {
        FreeVariableTable();
        return -1;
    }
    AddVariable("x", 0.0);
    CompileExpression(text, code, false);
    FreeVariableTable();
    return status;
}

int EvaluateCurveMap(const ExpressionCode& code, std::span<std::uint16_t, 256> map) {
    if (!CreateVariableTable(5)) {
        FreeVariableTable();
        return -1;
    }
    const int x = AddVariable("x", 0.0);
    std::array<std::uint16_t, 256> values{};
    int result = kExprNoErrors;
    for (int i = 0; i < 256; ++i) {
        // x runs from 0 to 1 in 256 steps; i = 51 gives 0.2.
        SetVariable(x, i / 255.0);
        const double y = EvaluateCode(code);
        // A NaN result counts as an execution error even when nothing raised one.
        result = std::isnan(y) && status == kExprNoErrors ? int(kExprExecutionError) : status;
        if (result != kExprNoErrors)
            break;
        const double v = 255.0 * y; // truncated toward zero, then limited
        // y = 0.5 gives 127.5, stored as 127; y = 1.2 gives 255; negatives give 0.
        values[std::size_t(i)] = v >= 255.0 ? 255 : v > 0.0 ? std::uint16_t(v) : 0;
    }
    FreeVariableTable();
    // The status is set to the result so that GetExpressionStatus also reports a NaN result.
    status = result;
    // The map is written only when all 256 entries succeed; on any error it is left as it was.
    if (result == kExprNoErrors)
        std::copy(values.begin(), values.end(), map.begin());
    return result;
}
