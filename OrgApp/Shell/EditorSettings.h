#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Keymap/Keymap.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

// The key and display settings every editor pane pushes into its editor. The
// main window computes them from the settings store and hands them to the
// request hub; the value flows one way, from the store to the editors.
struct EditorSettings {
    Keymap keymap;
    bool modal = false;
    // Which Alt keys act as Meta: 1 the left, 2 the right, 3 both, 0 neither.
    std::int64_t optionAsMeta = 1;
    EditingOptions options = EditingOptions::org();
    bool showMarkup = false;
    bool showLineNumbers = true;
    // The gutter's numbering as its stored raw value: "t", "relative" or "visual".
    std::u16string lineNumbersType = u"t";
    ThemeSpec theme = ThemeSpec::defaults();

    // What the hub holds until the main window stores its first value: the
    // emacs preset, line numbers shown.
    static EditorSettings starting();

    // The settings-store forms: "keymap" (doom turns modal editing on) and
    // "lineNumbersType" (an unknown value reads as absolute numbers, "t").
    static bool modalFor(std::u16string_view keymapSetting);
    static std::u16string lineNumbersTypeFor(std::u16string_view setting);

    bool operator==(const EditorSettings&) const = default;
};

} // namespace quivane
