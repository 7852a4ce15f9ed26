#pragma once

// Where two versions of one document differ, in whole top-level pieces: the
// children of the root that the two trees share at the start and at the end
// hold the same text at the same place (counted from either end), so a
// change lies inside the span between them. Caches of per-heading results
// use it to read again only the sections an edit touched.

#include <cstdint>
#include <optional>

#include "OrgCore/Syntax/GreenTree.h"

namespace quivane {

struct SectionChange {
    std::int64_t start = 0;  // where the first unshared child begins, in both versions
    std::int64_t oldEnd = 0; // where the unshared children end in the old version
    std::int64_t newEnd = 0; // and in the new one
    std::int64_t delta() const { return newEnd - oldEnd; }
    bool operator==(const SectionChange&) const = default;
};

// Nothing when the two roots are one node; the whole of both texts when they
// share no child.
std::optional<SectionChange> changedSections(const GreenNode& before, const GreenNode& after);

} // namespace quivane
