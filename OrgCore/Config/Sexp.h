#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quivane {

struct SexpNode;

// The one Lisp value type. Values are immutable and share their payload by
// reference counting; a list is a slice over shared element storage, so that
// taking the rest of a list (cdr, pop, walking) copies nothing.
class Sexp {
public:
    enum class Kind : std::uint8_t { symbol, string, integer, floating, character, list, dotted, vector };

    Sexp(); // the symbol nil

    static Sexp symbol(std::u16string name);
    static Sexp string(std::u16string text);
    static Sexp integer(std::int64_t value);
    static Sexp floating(double value);
    static Sexp character(std::int64_t code);
    static Sexp list(std::vector<Sexp> elements);
    // An improper list. A tail that is itself a list (or nil) joins the
    // elements, and no elements at all give the tail alone, so no dotted value
    // ever lacks a first element or ends in a list.
    static Sexp dotted(std::vector<Sexp> elements, Sexp tail);
    static Sexp vector(std::vector<Sexp> elements);
    static Sexp emptyList();

    static const Sexp& nil();
    static const Sexp& t();

    Kind kind() const { return kind_; }
    bool isSymbol() const { return kind_ == Kind::symbol; }
    bool isString() const { return kind_ == Kind::string; }
    bool isInteger() const { return kind_ == Kind::integer; }
    bool isFloat() const { return kind_ == Kind::floating; }
    bool isCharacter() const { return kind_ == Kind::character; }
    bool isList() const { return kind_ == Kind::list; }
    bool isDotted() const { return kind_ == Kind::dotted; }
    bool isVector() const { return kind_ == Kind::vector; }
    bool isSymbolNamed(std::u16string_view name) const;
    bool isNilSymbol() const { return isSymbolNamed(u"nil"); }
    bool isEmptyList() const { return kind_ == Kind::list && count_ == 0; }

    // The name of a symbol or the text of a string (empty for other kinds).
    const std::u16string& text() const;
    // The number of an integer or character, the value of a float.
    std::int64_t number() const { return kind_ == Kind::floating ? 0 : integer_; }
    double real() const { return kind_ == Kind::floating ? real_ : 0.0; }

    // The elements of a list, vector or dotted value (not its tail).
    std::span<const Sexp> items() const;
    std::size_t size() const { return (kind_ == Kind::list || kind_ == Kind::dotted || kind_ == Kind::vector) ? count_ : 0; }
    // The tail of a dotted value (nil for every other kind).
    const Sexp& tail() const;
    // A list, dotted value or vector without its first n elements, sharing
    // storage. A list or dotted value that runs out gives nil or the tail.
    Sexp dropFirst(std::size_t n) const;
    // A non-empty list or a dotted value with one more element in front.
    // Amortised constant time: the storage keeps free slots before its
    // elements, and the first value to take the slot in front of a slice
    // writes there; everyone else copies into new storage.
    Sexp prepended(Sexp head) const;

    // Accessors of the reader's data model.
    std::optional<std::span<const Sexp>> elements() const;
    std::optional<std::u16string> symbolName() const;
    std::optional<std::u16string> stringText() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<std::u16string> head() const;

    // The printed Lisp text in reader notation.
    std::u16string description() const;
    // The same text, cut off once it holds at least `limit` code units, so
    // that a huge value can be shown in part without printing all of it.
    std::u16string description(std::size_t limit) const;

    // Structural equality, never across kinds; strings compare under
    // canonical equivalence. A loop, so deep values are safe.
    friend bool operator==(const Sexp& a, const Sexp& b);

private:
    friend struct SexpNode;
    Kind kind_ = Kind::symbol;
    std::uint32_t start_ = 0;
    union {
        std::int64_t integer_;
        double real_;
        std::uint64_t count_;
    };
    std::shared_ptr<const SexpNode> node_;
};

// Shared payload of symbols, strings and element arrays. Its destructor takes
// nested payloads apart with a loop, so dropping a value built hundreds of
// thousands of levels deep cannot exhaust the stack.
struct SexpNode {
    std::u16string text;
    std::vector<Sexp> items;
    Sexp tail;
    // Index of the first slot of `items` in use; the slots before it are
    // free for `Sexp::prepended`.
    std::atomic<std::uint32_t> frontFree{0};
    SexpNode() = default;
    SexpNode(const SexpNode&) = delete;
    SexpNode& operator=(const SexpNode&) = delete;
    ~SexpNode();
};

// Creating values charges an allocation budget while an interpreter is
// running on this thread: list elements plus string characters created.
// Past the budget a "Memory exhausted" signal is raised by the interpreter's
// handler.
struct AllocationBudget {
    std::int64_t remaining = 0;
    void (*exhausted)() = nullptr;
};
AllocationBudget*& currentAllocationBudget();
// Charges n units against the running interpreter's budget, if any.
void chargeAllocation(std::int64_t n);
// Fails the same way when n more units would not fit, without charging.
void checkAllocation(std::int64_t n);

// Printers work from an explicit stack, so a value nested hundreds of
// thousands of levels deep cannot exhaust the call stack. A step is a value
// still to print or a literal text to append.
struct SexpPrintStep {
    const Sexp* value;
    const char16_t* literal;
};
// Appends the opening bracket of a list, dotted value or vector and pushes the
// rest of it onto `work` so that it pops in order: the elements separated by
// spaces, " . " and the tail of a dotted value, the closing bracket.
void beginSequence(const Sexp& v, std::u16string& out, std::vector<SexpPrintStep>& work);

} // namespace quivane
