#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

inline void PrintTo(const std::u16string& text, std::ostream* os) {
    *os << '"' << utf16ToUtf8(text) << '"';
}

namespace plottesting {

inline std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

// The plot of the first table of an Org text.
inline TablePlot::Plot plotOf(std::u16string_view text) {
    return TablePlot::plot(text, 0);
}

// The failure sentence of a call that must fail.
template <typename F> std::string failure(F&& f) {
    try {
        f();
    } catch (const TablePlot::Failure& failure) {
        return utf8(failure.description());
    }
    return "(no failure)";
}

} // namespace plottesting
} // namespace quivane
