#pragma once

// The formula evaluator and its library of built-in functions.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

struct Evaluator {
    // Trees deeper than this are refused rather than risking the stack.
    static constexpr std::int64_t maxDepth = 10000;

    Modes modes;

    // The value of a formula tree.
    Value eval(const Node& node) const;
    // One binary operator applied to two values.
    Value binary(char16_t op, const Value& left, const Value& right) const;
    // The truth of a condition value.
    static bool truth(const Value& v);
    // The term of an unevaluated branch of a symbolic condition.
    Term literal(const Node& node) const;
    // Vectors replaced, recursively, by their elements.
    static std::vector<Value> elements(const std::vector<Value>& values);
    static bool hasSymbol(const Value& v);
    static bool hasNaN(const Value& v);

    // One built-in function.
    Value call(const std::u16string& name, const std::vector<Value>& args) const;
    Value covariance(const std::vector<Value>& xs, const std::optional<std::vector<Value>>& ys, bool population,
                     bool correlation) const;

    struct Clock {
        std::int64_t year, month, day, hour, minute, second;
    };
    // The calendar fields of the modes' present (or of the system clock) in the modes' zone.
    Clock clock() const;

    // Remainder with the sign of the divisor.
    Value mod(const Value& a, const Value& b) const;
    // Floor of the quotient.
    static Value idiv(const Value& a, const Value& b);
    static Value floorOf(const Value& v);
    static std::int64_t integer(const Value& v);
    static Value one(const std::vector<Value>& args);

    static const std::unordered_map<char16_t, std::u16string>& symbolicOperators();
    static const std::unordered_set<std::u16string>& inexact();

private:
    Value evalNode(const Node& node) const;
    Value evalLeaf(const Node& node) const;
    Value combine(const Node& node, const Value& left, const Value& right) const;
    Value evalCall(const Node& node) const;
};

// A table formula's text to the text of its value. Throws Failure or Unsupported.
std::u16string evaluate(std::u16string_view text, const Modes& modes, bool numeric);

} // namespace quivane::Calc
