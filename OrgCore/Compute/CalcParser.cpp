/*
 * Splits the formula text into characters and turns them into a Node tree. Control runs from
 * orExpr() down through the binary operators to unary(), powerNode() and primary(), which starts
 * again at orExpr() for the contents of parentheses, vectors and calls. The methods share
 * position, an index into chars_ and not into the text, and nothing goes back over an operand once
 * it is read. inVector and noCommas tighten the rules for blanks inside brackets, and depth_
 * counts open constructs. Errors leave by exception, so a returned Node stands for input that was
 * accepted.
 */
#include "OrgCore/Compute/CalcParser.h"

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcDate.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Calc {
namespace {

[[noreturn]] void syntax() { throw Unsupported("formula syntax"); }

} // namespace

// Holds one unit of depth_ for as long as a nested construct is being read. The destructor gives
// it back on a return and on an exception alike.
class Parser::Level {
public:
    explicit Level(Parser& p) : parser_(p) {
        // Tested before the increment: a constructor that throws gets no destructor call, so
        // depth_ must still be unchanged here. 256 levels may be open, the next is refused.
        if (parser_.depth_ >= maxNesting) throw Unsupported("formula nesting");
        ++parser_.depth_;
    }
    ~Level() { --parser_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

private:
    Parser& parser_;
};

// Puts both vector flags back at the end of the scope, so that a nested construct can set them
// freely, return early or throw.
class Parser::SavedFlags {
public:
    explicit SavedFlags(Parser& p) : parser_(p), inVector_(p.inVector), noCommas_(p.noCommas) {}
    ~SavedFlags() {
        parser_.inVector = inVector_;
        parser_.noCommas = noCommas_;
    }
    SavedFlags(const SavedFlags&) = delete;
    SavedFlags& operator=(const SavedFlags&) = delete;

private:
    Parser& parser_;
    bool inVector_;
    bool noCommas_;
};

Parser::Parser(std::u16string_view text) : text_(text) {
    // CR takes the slow path although it is ASCII, because CR followed by LF is one grapheme of
    // two code units.
    bool plain = true;
    for (const char16_t c : text_)
        if (c >= 0x80 || c == u'\r') {
            plain = false;
            break;
        }
    if (plain) {
        // ASCII without CR: every code unit is a character of its own.
        chars_.reserve(text_.size());
        for (size_t i = 0; i < text_.size(); ++i)
            chars_.push_back({char32_t(text_[i]), true, std::uint32_t(i), std::uint32_t(i + 1)});
        return;
    }
    forEachGrapheme(text_, [&](std::int64_t start, std::int64_t end) {
        size_t units = 0;
        const char32_t first = scalarAt(text_, size_t(start), &units);
        // A "+" followed by a combining accent has a first scalar of one unit in a grapheme of
        // two, so single is false and is() does not take it for an operator.
        chars_.push_back({first, std::int64_t(units) == end - start, std::uint32_t(start), std::uint32_t(end)});
        return true;
    });
}

Node Parser::parse(std::u16string_view text) {
    Parser parser(text);
    Node node = parser.orExpr();
    parser.skip();
    if (parser.position != parser.size()) syntax();
    return node;
}

// An index outside the text answers false, which lets callers look at position - 1 or position + 2
// without a bounds check.
bool Parser::is(std::int64_t i, char16_t c) const {
    return i >= 0 && i < size() && chars_[size_t(i)].single && chars_[size_t(i)].first == c;
}

bool Parser::isDigit(std::int64_t i) const {
    if (i < 0 || i >= size()) return false;
    const Char& ch = chars_[size_t(i)];
    return ch.single && ch.first >= U'0' && ch.first <= U'9';
}

// Unlike isDigit(), this does not ask for single: a letter with a combining mark still counts as a
// letter. name() sorts such names out later with isAscii().
bool Parser::isLetter(std::int64_t i) const {
    if (i < 0 || i >= size()) return false;
    const char32_t c = chars_[size_t(i)].first;
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return isLetterScalar(c);
}

bool Parser::isBlank(std::int64_t i) const { return is(i, u' ') || is(i, u'\t'); }

bool Parser::isAscii(std::int64_t i) const {
    return i >= 0 && i < size() && chars_[size_t(i)].single && chars_[size_t(i)].first < 0x80;
}

std::u16string Parser::textOf(std::int64_t from, std::int64_t to) const {
    // The range is half open and counted in characters. The early return also keeps to - 1 from
    // being used as an index when to is 0.
    if (from >= to) return {};
    const size_t start = chars_[size_t(from)].start, end = chars_[size_t(to - 1)].end;
    return text_.substr(start, end - start);
}

void Parser::skip() {
    while (isBlank(position)) ++position;
}

// Moves over the text on a full match; otherwise position has passed the blanks but nothing else,
// so the next alternative can be tried at once.
bool Parser::take(std::u16string_view text) {
    skip();
    for (size_t k = 0; k < text.size(); ++k)
        if (!is(position + std::int64_t(k), text[k])) return false;
    position += std::int64_t(text.size());
    return true;
}

Node Parser::orExpr() {
    Node left = andExpr();
    while (take(u"||")) left = Node::binary(u'|', std::move(left), andExpr());
    return left;
}

Node Parser::andExpr() {
    Node left = comparison();
    while (take(u"&&")) left = Node::binary(u'&', std::move(left), comparison());
    return left;
}

Node Parser::comparison() {
    Node left = sum();
    // Must come before the table, where "<" would match the first half of "<<".
    if (take(u"<<") || take(u">>")) syntax();
    // The order matters: with "<" ahead of "<=", the input "a<=b" would match "<" and leave "="
    // where an operand is due.
    static constexpr std::pair<std::u16string_view, char16_t> operators[] = {
        {u"==", u'='}, {u"!=", notEqualOp}, {u"<=", lessEqualOp}, {u">=", greaterEqualOp}, {u"<", u'<'}, {u">", u'>'}};
    for (const auto& [text, op] : operators) {
        if (!take(text)) continue;
        Node right = sum();
        skip();
        // "1<2<3" stops here, as no grouping is chosen for it. The "!" is met in "a<b!=c", since
        // powerNode() leaves a "!" that begins "!=".
        if (is(u'=') || is(u'!') || is(u'<') || is(u'>')) throw Unsupported("chained comparison");
        return Node::binary(op, std::move(left), std::move(right));
    }
    return left;
}

Node Parser::sum() {
    Node left = quotient();
    for (;;) {
        skip();
        if (!is(u'+') && !is(u'-')) return left;
        // Inside a vector "a -b" is two elements written without a comma, which is refused.
        if (inVector && isBlank(position - 1) && position + 1 < size() && !isBlank(position + 1)) syntax();
        const char16_t op = char16_t(chars_[size_t(position)].first);
        ++position;
        // Folding into left groups from the left: 8-3-2 becomes (8-3)-2.
        left = Node::binary(op, std::move(left), quotient());
    }
}

// Division binds more loosely than multiplication, since both operands come from product(): 6/2*3
// reads as 6/(2*3). A "%" arrives here when powerNode() has found a factor after it.
Node Parser::quotient() {
    Node left = product();
    for (;;) {
        skip();
        if (!is(u'/') && !is(u'%') && !is(u'\\')) return left;
        const char16_t op = char16_t(chars_[size_t(position)].first);
        ++position;
        left = Node::binary(op, std::move(left), product());
    }
}

Node Parser::product() {
    // Right-grouped products, collected in a loop so that long chains of
    // factors use no stack.
    std::vector<Node> factors;
    factors.push_back(unary());
    for (;;) {
        skip();
        if (is(u'*')) {
            ++position;
            factors.push_back(unary());
            continue;
        }
        // Adjacent factors multiply without a sign, as in "2a" or "2(x+1)". A minus is not in the
        // list, so "2 -3" remains a difference for sum().
        const bool juxtaposed = isDigit(position) || isLetter(position) || is(u'(') || is(u'[') ||
                                (is(u'.') && isDigit(position + 1));
        if (!juxtaposed) break;
        // In a vector without commas a blank would separate elements, so "[a b]" is refused while
        // "[2a]" is still a product.
        if (noCommas && isBlank(position - 1)) syntax();
        factors.push_back(unary());
    }
    Node result = std::move(factors.back());
    // Starts from the last factor and wraps the earlier ones around it: a*b*c becomes a*(b*c).
    // With one factor the loop does not run.
    for (size_t i = factors.size() - 1; i-- > 0;) result = Node::binary(u'*', std::move(factors[i]), std::move(result));
    return result;
}

// The operand of a sign is again unary(), which reaches down to powerNode(), so -2^2 is -(2^2). A
// plus leaves no node behind but still takes a Level, as a run of signs recurses too.
Node Parser::unary() {
    skip();
    if (is(u'-')) {
        Level level(*this);
        ++position;
        return Node::unary(u'-', unary());
    }
    if (is(u'+')) {
        Level level(*this);
        ++position;
        return unary();
    }
    return powerNode();
}

// Tells the two meanings of "%" apart by what follows. "5%*2" is a percentage because "*" starts
// no factor, while "5% - 3" is a remainder, because "-" may start one.
bool Parser::factorAfter(std::int64_t index) const {
    while (isBlank(index)) ++index;
    if (index >= size()) return false;
    if (is(index, u'.') && index + 1 < size()) return isDigit(index + 1);
    if (isDigit(index) || isLetter(index)) return true;
    for (const char16_t c : std::u16string_view(u"$#\"-+!([{"))
        if (is(index, c)) return true;
    return false;
}

// Reads an operand, then its postfix marks, then an exponent, so 3!^2 is (3!)^2.
Node Parser::powerNode() {
    auto negated = notExpr();
    Node operand = negated ? std::move(*negated) : primary();
    for (;;) {
        skip();
        if (is(u'%')) {
            if (factorAfter(position + 1)) break; // a remainder, read by quotient()
            if (is(position + 1, u'%')) syntax();
            ++position;
            operand = Node::call(u"percent", {std::move(operand)});
            continue;
        }
        if (is(u'!')) {
            if (position + 1 >= size()) {
                ++position;
                operand = Node::call(u"fact", {std::move(operand)});
                continue;
            }
            // Left in place for comparison(), which reads "!=".
            if (is(position + 1, u'=')) break;
            if (is(position + 1, u'!')) {
                // Two marks make one dfact call; a third is refused rather than divided up in some
                // way.
                if (is(position + 2, u'!')) syntax();
                position += 2;
                operand = Node::call(u"dfact", {std::move(operand)});
                continue;
            }
            ++position;
            operand = Node::call(u"fact", {std::move(operand)});
            continue;
        }
        break;
    }
    skip();
    if (is(u'^')) {
        Level level(*this);
        ++position;
        // The exponent is a unary(), which accepts 2^-1 and groups from the right: 2^3^2 is
        // 2^(3^2), or 512.
        return Node::binary(u'^', std::move(operand), unary());
    }
    return operand;
}

// Returns nullopt, with nothing but blanks consumed, when no logical not starts here. The operand
// takes percent marks but neither "^" nor "!", which powerNode() applies to the finished node:
// !a^2 is (!a)^2.
std::optional<Node> Parser::notExpr() {
    skip();
    if (!is(u'!')) return std::nullopt;
    if (is(position + 1, u'=')) return std::nullopt;
    // Two nots need a blank between them: "!!a" is refused, but "! !a" gets past this test and
    // recurses below.
    if (is(position + 1, u'!')) syntax();
    Level level(*this);
    ++position;
    skip();
    // After a minus the whole unary() is taken, powers included, so !-a^2 is !(-(a^2)).
    if (is(u'-')) return Node::unary(u'!', unary());
    auto inner = notExpr();
    Node operand = inner ? std::move(*inner) : primary();
    for (;;) {
        skip();
        if (!is(u'%') || factorAfter(position + 1)) break;
        if (is(position + 1, u'%')) syntax();
        ++position;
        operand = Node::call(u"percent", {std::move(operand)});
    }
    return Node::unary(u'!', std::move(operand));
}

Node Parser::primary() {
    // A formula of a million characters parses for a while: a host that
    // runs it on a worker may ask it to stop.
    checkInterrupt();
    skip();
    if (position >= size()) syntax();
    if (is(u'(')) {
        Level level(*this);
        ++position;
        Node inner;
        {
            // Parentheses lift the rules for blanks in a vector, so "[(a -b)]" is accepted where
            // "[a -b]" is not. The inner scope restores the flags once the expression is read.
            SavedFlags saved(*this);
            inVector = false;
            noCommas = false;
            inner = orExpr();
        }
        skip();
        if (!is(u')')) syntax();
        ++position;
        return inner;
    }
    if (is(u'[')) {
        Level level(*this);
        ++position;
        SavedFlags saved(*this);
        inVector = true;
        // hasComma() scans from position, so it has to run right after the bracket is passed and
        // before an element is read.
        noCommas = !hasComma();
        skip();
        std::vector<Node> elements;
        if (is(u']')) {
            ++position;
            return Node::vector({});
        }
        elements.push_back(orExpr());
        for (;;) {
            skip();
            if (!is(u',')) break;
            ++position;
            elements.push_back(orExpr());
        }
        skip();
        if (!is(u']')) syntax();
        ++position;
        return Node::vector(std::move(elements));
    }
    if (isDigit(position) || is(u'.')) return Node::number(number());
    // Where an operand is due, "<" cannot be a comparison, so it opens a date that runs to the
    // next ">".
    if (is(u'<')) {
        std::int64_t close = position;
        while (close < size() && !is(close, u'>')) ++close;
        if (close >= size()) syntax();
        Value date = parseDate(textOf(position + 1, close));
        position = close + 1;
        return Node::number(std::move(date));
    }
    if (isLetter(position)) return name();
    syntax();
}

// Expects position on a letter. A "(" after the name makes a call, whose name is passed on
// unchecked; the checks on plain and reserved names apply to variables.
Node Parser::name() {
    const std::int64_t start = position;
    ++position;
    while (position < size()) {
        const Char& ch = chars_[size_t(position)];
        if (!(isLetter(position) || isNumberScalar(ch.first) || is(position, u'_'))) break;
        ++position;
    }
    const std::int64_t nameEnd = position;
    const std::u16string text = textOf(start, nameEnd);
    // Without commas "[f (x)]" could be two elements, so the blank before the parenthesis is
    // refused. Elsewhere "f (x)" is a call.
    if (noCommas && position < size() && !is(u'(')) {
        skip();
        if (is(u'(')) syntax();
    }
    skip();
    if (is(u'(')) {
        Level level(*this);
        ++position;
        std::vector<Node> args;
        {
            SavedFlags saved(*this);
            inVector = false;
            noCommas = false;
            skip();
            if (is(u')')) {
                ++position;
                return Node::call(text, {});
            }
            args.push_back(orExpr());
            for (;;) {
                skip();
                if (!is(u',')) break;
                ++position;
                args.push_back(orExpr());
            }
            skip();
            if (!is(u')')) syntax();
            ++position;
        }
        return Node::call(text, std::move(args));
    }
    if (text == u"nan") return Node::number(Value::nan());
    bool plain = true;
    // Variables are made of ASCII letters and digits. An underscore or an accented letter gets
    // through the scan above but is refused here.
    for (std::int64_t i = start; i < nameEnd; ++i)
        if (!isAscii(i) || !(isDigit(i) || isLetter(i))) plain = false;
    if (!plain || reserved().count(text) != 0 || is(u'\'') || is(u'#'))
        throw Unsupported("variable " + utf16ToUtf8(text));
    return Node::variable(text);
}

// Looks for a comma that belongs to the vector just opened. In "[f(a,b)]" the comma lies at depth
// 1 and does not count.
bool Parser::hasComma() const {
    std::int64_t depth = 0;
    for (std::int64_t i = position; i < size(); ++i) {
        const Char& ch = chars_[size_t(i)];
        if (!ch.single) continue;
        switch (ch.first) {
        case U'[':
        case U'{':
        case U'(': ++depth; break;
        case U']':
        case U'}':
        case U')':
            // Depth falls below zero at the bracket that closes this vector.
            if (--depth < 0) return false;
            break;
        case U',':
            if (depth == 0) return true;
            break;
        default: break;
        }
    }
    return false;
}

Value Parser::number() {
    const std::int64_t intStart = position;
    while (isDigit(position)) ++position;
    const std::int64_t intEnd = position;
    const bool hasInteger = intEnd > intStart;

    // In w:n:d the value is w + n/d: 1:2:3 gives (1*3+2)/3 = 5/3. The digit after the colon is
    // required before the colon is taken.
    if (hasInteger && is(u':') && isDigit(position + 1)) {
        // n:d or w:n:d
        std::int64_t end = intStart;
        while (isDigit(end) || is(end, u':')) ++end;
        std::vector<std::int64_t> pieces;
        std::int64_t pieceStart = intStart;
        // Runs one step past the last character, so that the final piece is stored as well.
        for (std::int64_t i = intStart; i <= end; ++i) {
            if (i < end && !is(i, u':')) continue;
            const auto value = parseDigits(textOf(pieceStart, i));
            if (!value) syntax();
            pieces.push_back(*value);
            pieceStart = i + 1;
        }
        if (pieces.size() < 2 || pieces.size() > 3 || pieces.back() == 0) syntax();
        position = end;
        if (pieces.size() == 2) return fraction(pieces[0], pieces[1]);
        std::int64_t whole = 0;
        if (__builtin_mul_overflow(pieces[0], pieces[2], &whole) || __builtin_add_overflow(whole, pieces[1], &whole))
            throw Unsupported("integer size");
        return fraction(whole, pieces[2]);
    }

    if (hasInteger && is(u'#')) {
        const auto radix = parseDigits(textOf(intStart, intEnd));
        if (!radix || *radix < 2 || *radix > 36) syntax();
        ++position;
        const std::int64_t digitsStart = position;
        // Points, colons and further "#" are swallowed too, so that they fail below as digits
        // instead of ending the number early. 16#1F gives 1, then 1*16+15 = 31.
        while (isAscii(position) && (isDigit(position) || isLetter(position) || is(u'.') || is(u':') || is(u'#')))
            ++position;
        if (position == digitsStart) syntax();
        std::int64_t value = 0;
        for (std::int64_t i = digitsStart; i < position; ++i) {
            const char32_t c = chars_[size_t(i)].first;
            // Above the largest radix, 36, so a character that is no digit fails the test below.
            std::int64_t digit = 99;
            if (c >= U'0' && c <= U'9') digit = c - U'0';
            else if (c >= U'a' && c <= U'z') digit = c - U'a' + 10;
            else if (c >= U'A' && c <= U'Z') digit = c - U'A' + 10;
            if (digit >= *radix) syntax();
            if (__builtin_mul_overflow(value, *radix, &value) || __builtin_add_overflow(value, digit, &value)) syntax();
        }
        return Value::ofInt(value);
    }

    bool hasPoint = false;
    std::int64_t fracStart = position, fracEnd = position;
    if (is(u'.') && !is(position + 1, u'.')) {
        hasPoint = true;
        ++position;
        fracStart = position;
        while (isDigit(position)) ++position;
        fracEnd = position;
    }

    if (hasPoint && is(u'.') && !is(position + 1, u'.')) {
        // Walks to the end of the malformed number, whose index goes into the error: 1.2.3 fails
        // at 5.
        std::int64_t p = position;
        while (isDigit(p) || (is(p, u'.') && !is(p + 1, u'.'))) ++p;
        for (std::int64_t i = 0; i < p; ++i)
            if (!isAscii(i) || (is(i, u'.') && is(i + 1, u'.') && i + 1 < p)) syntax();
        if (is(p, u'e') || is(p, u'E')) syntax();
        throw Failure("Bad format", p);
    }

    bool hasExponent = false;
    std::int64_t exponent = 0;
    if (is(u'e') || is(u'E')) {
        std::int64_t q = position + 1;
        const std::int64_t signAt = q;
        if (is(q, u'+') || is(q, u'-')) ++q;
        // Without a digit the "e" is not consumed, and product() then reads "2e" as 2 times the
        // variable e.
        if (isDigit(q)) {
            std::int64_t end = q;
            while (isDigit(end)) ++end;
            const auto value = parseInt64(textOf(signAt, end));
            if (!value) throw Unsupported("number size");
            exponent = *value;
            hasExponent = true;
            position = end;
        }
    }

    // Refuses a point with no digit on either side.
    if (!hasInteger && fracEnd == fracStart) syntax();
    if (!hasPoint && !hasExponent) {
        const auto value = parseDigits(textOf(intStart, intEnd));
        if (!value) throw Unsupported("integer size");
        return Value::ofInt(*value);
    }
    // Digits from both sides of the point form one integer, and the exponent drops by the number
    // of digits after it: 12.50e3 is mantissa 1250 with exponent 3-2 = 1. "5." has a point, so it
    // is a float too.
    Int128 mantissa = 0;
    auto addDigits = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i < to; ++i) {
            const int digit = int(chars_[size_t(i)].first - U'0');
            if (__builtin_mul_overflow(mantissa, Int128(10), &mantissa) ||
                __builtin_add_overflow(mantissa, Int128(digit), &mantissa))
                throw Unsupported("number size");
        }
    };
    addDigits(intStart, intEnd);
    addDigits(fracStart, fracEnd);
    std::int64_t decimalExponent = 0;
    if (__builtin_sub_overflow(exponent, fracEnd - fracStart, &decimalExponent)) throw Unsupported("number size");
    return makeFloat(mantissa, decimalExponent);
}

} // namespace quivane::Calc
