#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

// The OpenDocument text back-end: one Org document to the bytes of an ODF
// 1.2 package (.odt), built in memory. The caller writes the file. Every
// failure is a thrown `ODTExport::Failure`; nothing partial is returned.
namespace ODTExport {

struct Part {
    std::u16string name;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> document(std::u16string_view text, const OrgSettings& settings,
                                   const std::optional<std::u16string>& path,
                                   std::chrono::system_clock::time_point now,
                                   const std::optional<std::u16string>& author, std::u16string_view language);
// The package's entries in the order they are stored.
std::vector<Part> parts(std::u16string_view text, const OrgSettings& settings,
                        const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now,
                        const std::optional<std::u16string>& author, std::u16string_view language);
// The #+OPTIONS items the export honours or refuses, into the renderer.
void read(std::u16string_view text, ODTRenderer& renderer);
// "SUBTITLE", "KEYWORDS" and "DESCRIPTION" from the setup lines and the
// keywords before the first heading.
std::map<std::u16string, std::u16string> keywords(std::u16string_view text, const OrgSettings& settings);
// The local pictures an export of the text would embed, in order.
std::vector<std::u16string> imageFiles(std::u16string_view text, const OrgSettings& settings,
                                       std::u16string_view path);
// The local date and time in the process's zone, "2024-03-05T14:30:00".
std::u16string isoDate(std::chrono::system_clock::time_point date);

} // namespace ODTExport
} // namespace quivane
