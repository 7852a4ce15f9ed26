#include "QuivaneSpotlight/ImportExtension.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "OrgCore/Semantic/FileSummary.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ImportExtension {

Attributes attributes(const std::u16string& text, const std::u16string& fallbackTitle) {
    const FileSummary summary(text);
    Attributes a;
    a.textContent = text;
    a.title = summary.title.value_or(fallbackTitle);
    // The author is one name as written: "Ann Lee, Bo Chen" stays whole.
    if (summary.author) a.authorNames = std::vector<std::u16string>{*summary.author};
    a.contentDescription = summary.description;
    a.keywords = summary.tags;
    a.keywords.insert(a.keywords.end(), summary.headings.begin(), summary.headings.end());
    return a;
}

Attributes update(const std::string& path) {
    const std::string bytes = readBoundedFile(path, Bounds::searchImportFile);
    std::string_view view(bytes);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    if (!isValidUtf8(view)) throw FileReadError("it is not valid UTF-8");
    return attributes(utf8ToUtf16(view), utf8ToUtf16(std::filesystem::path(path).stem().string()));
}

std::string json(const Attributes& a) {
    nlohmann::ordered_json j;
    j["textContent"] = utf16ToUtf8(a.textContent);
    j["title"] = utf16ToUtf8(a.title);
    if (a.authorNames) {
        auto names = nlohmann::ordered_json::array();
        for (const auto& name : *a.authorNames)
            names.push_back(utf16ToUtf8(name));
        j["authorNames"] = std::move(names);
    }
    if (a.contentDescription) j["contentDescription"] = utf16ToUtf8(*a.contentDescription);
    auto keywords = nlohmann::ordered_json::array();
    for (const auto& keyword : a.keywords)
        keywords.push_back(utf16ToUtf8(keyword));
    j["keywords"] = std::move(keywords);
    return j.dump();
}

} // namespace quivane::ImportExtension
