#include "OrgCore/Config/Sexp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

const std::u16string& nilName() {
    static const std::u16string name = u"nil";
    return name;
}
const std::u16string& emptyText() {
    static const std::u16string text;
    return text;
}

// Payloads whose last owner is being dropped. The outermost destructor drains
// the list, so nested payloads are freed one after another, never recursively.
thread_local std::vector<std::shared_ptr<const SexpNode>>* dropping = nullptr;

} // namespace

SexpNode::~SexpNode() {
    std::vector<std::shared_ptr<const SexpNode>> local;
    const bool outermost = dropping == nullptr;
    auto& queue = outermost ? local : *dropping;
    for (auto& item : items)
        if (item.node_) queue.push_back(std::move(item.node_));
    if (tail.node_) queue.push_back(std::move(tail.node_));
    if (!outermost) return;
    dropping = &local;
    while (!local.empty()) {
        auto last = std::move(local.back());
        local.pop_back();
        last.reset(); // may append this payload's children to local
    }
    dropping = nullptr;
}

AllocationBudget*& currentAllocationBudget() {
    thread_local AllocationBudget* budget = nullptr;
    return budget;
}

void chargeAllocation(std::int64_t n) {
    auto* budget = currentAllocationBudget();
    if (!budget || n <= 0) return;
    if (n > budget->remaining) {
        budget->remaining = 0;
        if (budget->exhausted) budget->exhausted();
        return;
    }
    budget->remaining -= n;
}

void checkAllocation(std::int64_t n) {
    auto* budget = currentAllocationBudget();
    if (!budget || n <= 0) return;
    if (n > budget->remaining && budget->exhausted) budget->exhausted();
}

Sexp::Sexp() : integer_(0) {}

Sexp Sexp::symbol(std::u16string name) {
    if (name == u"nil") return Sexp();
    Sexp s;
    auto node = std::make_shared<SexpNode>();
    node->text = std::move(name);
    s.node_ = std::move(node);
    return s;
}

Sexp Sexp::string(std::u16string text) {
    chargeAllocation(static_cast<std::int64_t>(text.size()));
    Sexp s;
    s.kind_ = Kind::string;
    auto node = std::make_shared<SexpNode>();
    node->text = std::move(text);
    s.node_ = std::move(node);
    return s;
}

Sexp Sexp::integer(std::int64_t value) {
    Sexp s;
    s.kind_ = Kind::integer;
    s.integer_ = value;
    return s;
}

Sexp Sexp::floating(double value) {
    Sexp s;
    s.kind_ = Kind::floating;
    s.real_ = value;
    return s;
}

Sexp Sexp::character(std::int64_t code) {
    Sexp s;
    s.kind_ = Kind::character;
    s.integer_ = code;
    return s;
}


Sexp Sexp::list(std::vector<Sexp> elements) {
    chargeAllocation(static_cast<std::int64_t>(elements.size()));
    Sexp s;
    s.kind_ = Kind::list;
    s.count_ = elements.size();
    if (!elements.empty()) {
        auto node = std::make_shared<SexpNode>();
        node->items = std::move(elements);
        s.node_ = std::move(node);
    }
    return s;
}

Sexp Sexp::emptyList() {
    Sexp s;
    s.kind_ = Kind::list;
    s.count_ = 0;
    return s;
}

Sexp Sexp::dotted(std::vector<Sexp> elements, Sexp tail) {
    if (elements.empty()) return tail;
    if (tail.isNilSymbol() || tail.isList() || tail.isDotted()) {
        auto rest = tail.items();
        elements.insert(elements.end(), rest.begin(), rest.end());
        if (!tail.isDotted()) return list(std::move(elements));
        tail = Sexp(tail.tail());
    }
    chargeAllocation(static_cast<std::int64_t>(elements.size()) + 1);
    Sexp s;
    s.kind_ = Kind::dotted;
    s.count_ = elements.size();
    auto node = std::make_shared<SexpNode>();
    node->items = std::move(elements);
    node->tail = std::move(tail);
    s.node_ = std::move(node);
    return s;
}

// A vector holds its elements as a list does; only the kind differs.
Sexp Sexp::vector(std::vector<Sexp> elements) {
    Sexp s = list(std::move(elements));
    s.kind_ = Kind::vector;
    return s;
}

const Sexp& Sexp::nil() {
    static const Sexp value;
    return value;
}

const Sexp& Sexp::t() {
    static const Sexp value = symbol(u"t");
    return value;
}

bool Sexp::isSymbolNamed(std::u16string_view name) const {
    return kind_ == Kind::symbol && std::u16string_view(text()) == name;
}

const std::u16string& Sexp::text() const {
    if (kind_ == Kind::symbol && !node_) return nilName();
    if ((kind_ == Kind::symbol || kind_ == Kind::string) && node_) return node_->text;
    return emptyText();
}

std::span<const Sexp> Sexp::items() const {
    if ((kind_ == Kind::list || kind_ == Kind::dotted || kind_ == Kind::vector) && node_)
        return std::span<const Sexp>(node_->items).subspan(start_, count_);
    return {};
}

const Sexp& Sexp::tail() const {
    if (kind_ == Kind::dotted && node_) return node_->tail;
    return nil();
}

Sexp Sexp::dropFirst(std::size_t n) const {
    if (kind_ != Kind::list && kind_ != Kind::dotted && kind_ != Kind::vector) return *this;
    if (n == 0) return *this;
    if (n >= count_) {
        if (kind_ == Kind::dotted) return tail();
        if (kind_ == Kind::vector) return vector({});
        return nil();
    }
    Sexp s = *this;
    s.start_ = static_cast<std::uint32_t>(start_ + n);
    s.count_ = count_ - n;
    return s;
}

Sexp Sexp::prepended(Sexp head) const {
    if ((kind_ != Kind::list && kind_ != Kind::dotted) || !node_ || count_ == 0) return *this;
    if (start_ > 0) {
        // The node was made mutable by this file; claiming the free slot in
        // front of this slice is a single atomic step, so two values sharing
        // the storage never write the same slot.
        auto* node = const_cast<SexpNode*>(node_.get());
        std::uint32_t expected = start_;
        if (node->frontFree.compare_exchange_strong(expected, start_ - 1)) {
            chargeAllocation(1);
            node->items[start_ - 1] = std::move(head);
            Sexp s = *this;
            s.start_ = start_ - 1;
            s.count_ = count_ + 1;
            return s;
        }
    }
    chargeAllocation(static_cast<std::int64_t>(count_) + 1);
    const std::size_t headroom = std::max<std::size_t>(count_, 8);
    auto node = std::make_shared<SexpNode>();
    node->items.reserve(headroom + count_ + 1);
    node->items.resize(headroom);
    node->items.push_back(std::move(head));
    const auto rest = items();
    node->items.insert(node->items.end(), rest.begin(), rest.end());
    if (kind_ == Kind::dotted) node->tail = tail();
    node->frontFree.store(static_cast<std::uint32_t>(headroom));
    Sexp s;
    s.kind_ = kind_;
    s.start_ = static_cast<std::uint32_t>(headroom);
    s.count_ = count_ + 1;
    s.node_ = std::move(node);
    return s;
}

std::optional<std::span<const Sexp>> Sexp::elements() const {
    if (kind_ == Kind::list) return items();
    if (isNilSymbol()) return std::span<const Sexp>();
    return std::nullopt;
}

std::optional<std::u16string> Sexp::symbolName() const {
    if (kind_ == Kind::symbol) return text();
    return std::nullopt;
}

std::optional<std::u16string> Sexp::stringText() const {
    if (kind_ == Kind::string) return text();
    return std::nullopt;
}

std::optional<std::int64_t> Sexp::integerValue() const {
    if (kind_ == Kind::integer) return integer_;
    return std::nullopt;
}

std::optional<std::u16string> Sexp::head() const {
    if (kind_ == Kind::list && count_ > 0) {
        const auto& first = items()[0];
        if (first.isSymbol()) return first.text();
    }
    return std::nullopt;
}

bool operator==(const Sexp& a, const Sexp& b) {
    struct Pair {
        const Sexp* a;
        const Sexp* b;
    };
    std::vector<Pair> work{{&a, &b}};
    while (!work.empty()) {
        const auto [x, y] = work.back();
        work.pop_back();
        if (x->kind_ != y->kind_) return false;
        switch (x->kind_) {
        case Sexp::Kind::symbol:
            if (x->text() != y->text()) return false;
            break;
        case Sexp::Kind::string:
            if (x->node_ != y->node_ && x->text() != y->text() && !canonicallyEqual(x->text(), y->text()))
                return false;
            break;
        case Sexp::Kind::integer:
        case Sexp::Kind::character:
            if (x->integer_ != y->integer_) return false;
            break;
        case Sexp::Kind::floating:
            if (!(x->real_ == y->real_)) return false;
            break;
        case Sexp::Kind::list:
        case Sexp::Kind::dotted:
        case Sexp::Kind::vector: {
            if (x->count_ != y->count_) return false;
            if (x->kind_ == Sexp::Kind::dotted) work.push_back({&x->tail(), &y->tail()});
            if (x->node_ == y->node_ && x->start_ == y->start_) {
                // The same storage: only floats (NaN) could still differ.
                bool plain = true;
                for (const auto& e : x->items())
                    if (e.kind_ != Sexp::Kind::symbol && e.kind_ != Sexp::Kind::string &&
                        e.kind_ != Sexp::Kind::integer && e.kind_ != Sexp::Kind::character)
                        plain = false;
                if (plain) break;
            }
            const auto xs = x->items();
            const auto ys = y->items();
            for (std::size_t i = xs.size(); i-- > 0;) work.push_back({&xs[i], &ys[i]});
            break;
        }
        }
    }
    return true;
}

namespace {

void appendAscii(std::u16string& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<char16_t>(c));
}

// Shortest round-trip text: plain notation from 1e-4 up to 2^53, exponent
// notation (at least two exponent digits) outside.
void appendShortestFloat(std::u16string& out, double v) {
    std::array<char, 64> buf{};
    const double magnitude = std::fabs(v);
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto [end, ec] = plain ? std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed)
                           : std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    std::string text(buf.data(), ec == std::errc() ? end : buf.data());
    if (plain) {
        if (text.find('.') == std::string::npos) text += ".0";
    } else {
        const auto e = text.find('e');
        if (e != std::string::npos) {
            std::string mantissa = text.substr(0, e);
            std::string exponent = text.substr(e + 1);
            if (mantissa.size() > 2 && mantissa.ends_with(".0")) mantissa.resize(mantissa.size() - 2);
            char sign = '+';
            if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
                sign = exponent[0];
                exponent.erase(exponent.begin());
            }
            if (exponent.size() < 2) exponent.insert(exponent.begin(), 2 - exponent.size(), '0');
            mantissa.push_back('e');
            mantissa.push_back(sign);
            mantissa.append(exponent);
            text = std::move(mantissa);
        }
    }
    appendAscii(out, text);
}

bool isScalarCode(std::int64_t c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void appendQuotedString(std::u16string& out, const std::u16string& text) {
    out.push_back(u'"');
    for (char16_t c : text) {
        if (c == u'\\') out += u"\\\\";
        else if (c == u'"') out += u"\\\"";
        else if (c == u'\n') out += u"\\n";
        else out.push_back(c);
    }
    out.push_back(u'"');
}

const char16_t* shorthandOf(const Sexp& v) {
    if (!v.isList() || v.size() != 2 || !v.items()[0].isSymbol()) return nullptr;
    const auto& name = v.items()[0].text();
    if (name == u"quote") return u"'";
    if (name == u"function") return u"#'";
    if (name == u"\\`") return u"`";
    if (name == u",") return u",";
    if (name == u",@") return u",@";
    return nullptr;
}

} // namespace

void appendSexpFloat(std::u16string& out, double v); // used by the interpreter's printer
void appendSexpFloat(std::u16string& out, double v) { appendShortestFloat(out, v); }

void beginSequence(const Sexp& v, std::u16string& out, std::vector<SexpPrintStep>& work) {
    const bool vec = v.isVector();
    out.push_back(vec ? u'[' : u'(');
    work.push_back({nullptr, vec ? u"]" : u")"});
    if (v.isDotted()) {
        work.push_back({&v.tail(), nullptr});
        work.push_back({nullptr, u" . "});
    }
    const auto xs = v.items();
    for (std::size_t i = xs.size(); i-- > 0;) {
        work.push_back({&xs[i], nullptr});
        if (i > 0) work.push_back({nullptr, u" "});
    }
}

std::u16string Sexp::description() const { return description(std::numeric_limits<std::size_t>::max()); }

std::u16string Sexp::description(std::size_t limit) const {
    std::u16string out;
    std::vector<SexpPrintStep> work{{this, nullptr}};
    while (!work.empty() && out.size() < limit) {
        const SexpPrintStep item = work.back();
        work.pop_back();
        if (item.literal) {
            out += item.literal;
            continue;
        }
        const Sexp& v = *item.value;
        switch (v.kind_) {
        case Kind::symbol:
            out += v.text();
            break;
        case Kind::string:
            appendQuotedString(out, v.text());
            break;
        case Kind::integer:
            appendAscii(out, std::to_string(v.integer_));
            break;
        case Kind::floating:
            if (std::isnan(v.real_)) out += u"nan";
            else if (std::isinf(v.real_)) out += v.real_ < 0 ? u"-inf" : u"inf";
            else appendShortestFloat(out, v.real_);
            break;
        case Kind::character:
            out.push_back(u'?');
            if (isScalarCode(v.integer_)) appendScalar(out, static_cast<char32_t>(v.integer_));
            break;
        case Kind::list:
        case Kind::dotted:
        case Kind::vector: {
            if (const char16_t* shorthand = shorthandOf(v)) {
                out += shorthand;
                work.push_back({&v.items()[1], nullptr});
                break;
            }
            beginSequence(v, out, work);
            break;
        }
        }
    }
    return out;
}

} // namespace quivane
