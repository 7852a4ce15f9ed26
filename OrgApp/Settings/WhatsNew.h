#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Settings/SettingsStore.h"

namespace quivane {

// What one release brings, shown once after an update.
struct ReleaseNotes {
    struct Item {
        std::u16string systemImage; // the icon's name
        std::u16string title;
        std::u16string text;
        bool operator==(const Item&) const = default;
    };

    std::u16string version; // compared as a whole string
    std::vector<Item> items;

    bool operator==(const ReleaseNotes&) const = default;
};

namespace WhatsNew {

// The store key of the version the rule last ran for.
inline constexpr const char* seenVersionKey = "whatsNew.seenVersion";

// The program's version, as the build states it.
std::u16string appVersion();
// The notes built into the program, newest first.
const std::vector<ReleaseNotes>& releases();

// The notes to show now, if any. Always records `version` as seen first, so
// a version's notes come at most once, a first launch records its version
// without showing anything, and any change of version (up or down) counts.
std::optional<ReleaseNotes> pending(std::u16string_view version, bool firstLaunch, SettingsStore& defaults,
                                    const std::vector<ReleaseNotes>& releases);

} // namespace WhatsNew
} // namespace quivane
