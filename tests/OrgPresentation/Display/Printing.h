#pragma once

// Readable failure output for the display models' values.

#include <ostream>
#include <set>

#include "OrgPresentation/Display/Folding.h"

namespace quivane {

inline void PrintTo(const FoldState& s, std::ostream* os) {
    const auto set = [&](const char* name, const std::set<std::int64_t>& v) {
        *os << name << "{";
        for (auto x : v)
            *os << x << " ";
        *os << "} ";
    };
    set("folds", s.folds);
    set("bodyFolds", s.bodyFolds);
    set("wrapperFolds", s.wrapperFolds);
}
} // namespace quivane
