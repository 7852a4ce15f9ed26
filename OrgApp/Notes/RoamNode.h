#pragma once

// The file of a new org-roam note: named by its creation time and the slug of
// its title, holding a file-level ID and the title line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

class SettingsStore;

namespace RoamNode {

struct Created {
    std::u16string path;
    std::u16string id;
    bool operator==(const Created&) const = default;
};

std::optional<std::u16string> directory(const std::vector<std::u16string>& roots,
                                        const SettingsStore& defaults);
// Accents of the listed marks dropped, runs of other characters one "_",
// none at either end, lower case.
std::u16string slug(std::u16string_view title);
// Throws NoteFailure ("NAME is already there", or the file system's sentence).
Created create(std::u16string_view title, std::u16string_view folder, Instant now,
               const std::function<std::u16string()>& id);

} // namespace RoamNode
} // namespace quivane
