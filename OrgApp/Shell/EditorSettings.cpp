#include "OrgApp/Shell/EditorSettings.h"

#include "OrgCore/Keymap/Presets.h"

namespace quivane {

EditorSettings EditorSettings::starting() {
    EditorSettings settings;
    settings.keymap = KeymapPreset(KeymapPreset::emacs).keymap();
    return settings;
}

bool EditorSettings::modalFor(std::u16string_view keymapSetting) {
    const std::optional<KeymapPreset> preset = KeymapPreset::fromRawValue(keymapSetting);
    return preset && preset->isModal();
}

std::u16string EditorSettings::lineNumbersTypeFor(std::u16string_view setting) {
    if (setting == u"relative" || setting == u"visual") {
        return std::u16string(setting);
    }
    return u"t";
}

} // namespace quivane
