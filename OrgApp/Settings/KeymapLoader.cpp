#include "OrgApp/Settings/KeymapLoader.h"

#include <fstream>
#include <sstream>

#include "OrgCore/Support/Utf.h"

namespace quivane::KeymapLoader {

namespace {

std::optional<std::u16string> readUtf8(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const std::string data = bytes.str();
    if (!isValidUtf8(data)) return std::nullopt;
    return utf8ToUtf16(data);
}

} // namespace

Loaded load(const KeymapPreset& preset, const std::filesystem::path& userFile,
            const std::optional<Keymap::CommandSet>& commands) {
    Loaded loaded{preset.keymap(), {}};
    std::error_code error;
    if (std::filesystem::is_directory(userFile, error)) return loaded;
    const std::optional<std::u16string> text = readUtf8(userFile);
    if (!text) return loaded;
    try {
        std::vector<std::u16string> problems;
        Keymap user(*text, problems, commands);
        loaded.keymap = Keymap::layered({loaded.keymap, user});
        loaded.problems = std::move(problems);
    } catch (const std::exception& failure) {
        loaded.problems = {utf8ToUtf16(failure.what())};
    }
    return loaded;
}

} // namespace quivane::KeymapLoader
