#include "OrgApp/Settings/KeymapLoader.h"

#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::KeymapLoader {

Loaded load(const KeymapPreset& preset, const std::filesystem::path& userFile,
            const std::optional<Keymap::CommandSet>& commands) {
    Loaded loaded{preset.keymap(), {}, std::nullopt};
    std::string data;
    try {
        data = readBoundedFile(userFile.string(), Bounds::configurationFile);
    } catch (const FileReadError& refusal) {
        if (refusal.reason() != FileReadError::Reason::missing)
            loaded.refused =
                utf8ToUtf16(refusal.about(userFile.filename().string()) + ", so the preset's keys are used.");
        return loaded;
    }
    if (!isValidUtf8(data)) return loaded;
    try {
        std::vector<std::u16string> problems;
        Keymap user(utf8ToUtf16(data), problems, commands);
        loaded.keymap = Keymap::layered({loaded.keymap, user});
        loaded.problems = std::move(problems);
    } catch (const std::exception& failure) {
        loaded.problems = {utf8ToUtf16(failure.what())};
    }
    return loaded;
}

} // namespace quivane::KeymapLoader
