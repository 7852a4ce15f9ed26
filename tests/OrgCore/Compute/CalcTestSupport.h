/*
 * Gives the tests short constructors for values, a printer that shows a Value by kind and content,
 * and a way to compare thrown refusals as strings.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Calc {

inline Value I(std::int64_t n) { return Value::ofInt(n); }
inline Value F(std::int64_t m, std::int64_t e) { return Value::ofFloat(m, e); }
inline Value Fr(std::int64_t n, std::int64_t d) { return Value::ofFrac(n, d); }

// GoogleTest finds this through argument-dependent lookup because it shares the namespace of
// Value. The kind is part of the text, so 1 and 1. show up as int(1) and float(1, 0) in a
// mismatch.
inline void PrintTo(const Value& v, std::ostream* os) {
    switch (v.kind()) {
    case Value::Kind::int_: *os << "int(" << v.intValue() << ")"; break;
    case Value::Kind::float_: *os << "float(" << v.mantissa() << ", " << v.exponent() << ")"; break;
    case Value::Kind::frac: *os << "frac(" << v.numerator() << ", " << v.denominator() << ")"; break;
    case Value::Kind::nan: *os << "nan"; break;
    // The day number is itself a Value, so it prints with its own kind, as in date(int(3)).
    case Value::Kind::date: *os << "date("; PrintTo(v.dayNumber(), os); *os << ")"; break;
    case Value::Kind::symbolic: *os << "symbolic"; break;
    case Value::Kind::vector:
        *os << "[";
        for (const auto& e : v.elements()) {
            PrintTo(e, os);
            *os << " ";
        }
        *os << "]";
        break;
    }
}

// The reason of the Unsupported that body throws, or a note of what happened instead.
inline std::string refusal(const std::function<void()>& body) {
    try {
        body();
    } catch (const Unsupported& e) {
        return e.reason();
    } catch (const Failure& e) {
        return "Failure: " + e.reason();
    } catch (const Rejected&) {
        return "Rejected";
    }
    return "no failure";
}

} // namespace quivane::Calc
