#include "OrgApp/Settings/ChoiceSetting.h"

#include <algorithm>
#include <set>

#include "OrgCore/Support/Unicode.h"

namespace quivane::ChoiceSetting {

namespace {

bool names(const std::vector<std::u16string>& list, std::u16string_view name) {
    const std::u16string wanted = toNFC(name);
    return std::any_of(list.begin(), list.end(), [&](const std::u16string& n) { return toNFC(n) == wanted; });
}

} // namespace

std::vector<std::u16string> parse(std::u16string_view setting) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find(u',', start);
        if (end == std::u16string_view::npos) end = setting.size();
        std::u16string_view piece = setting.substr(start, end - start);
        while (!piece.empty() && (piece.front() == u' ' || piece.front() == u'\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == u' ' || piece.back() == u'\t'))
            piece.remove_suffix(1);
        if (!piece.empty()) out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

bool chosen(const Choice& choice, const std::vector<std::u16string>& list) {
    return list.empty() || std::find(list.begin(), list.end(), choice.id) != list.end() ||
           names(list, choice.title);
}

std::optional<std::u16string> set(const Choice& choice, bool on, const std::vector<Choice>& all,
                                  std::u16string_view setting) {
    const std::vector<std::u16string> list = parse(setting);
    std::vector<std::u16string> titles;
    std::vector<std::u16string> kept;
    for (const Choice& c : all) {
        titles.push_back(c.title);
    }
    for (const std::u16string& title : titles) {
        // A title counts through the identifier of the first choice bearing it.
        const auto first =
            std::find_if(all.begin(), all.end(), [&](const Choice& c) { return c.title == title; });
        if (list.empty() || names(list, title) ||
            std::find(list.begin(), list.end(), first->id) != list.end()) {
            kept.push_back(title);
        }
    }
    std::erase(kept, choice.title);
    if (on) {
        kept.push_back(choice.title);
    } else if (kept.empty()) {
        return std::nullopt;
    }
    if (std::set<std::u16string>(kept.begin(), kept.end()) ==
        std::set<std::u16string>(titles.begin(), titles.end())) {
        return std::u16string();
    }
    std::u16string out;
    for (const std::u16string& title : kept) {
        if (!out.empty()) out += u", ";
        out += title;
    }
    return out;
}

} // namespace quivane::ChoiceSetting
