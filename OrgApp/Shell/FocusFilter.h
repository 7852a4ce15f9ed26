#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quivane {

class HiddenFolders;

// The "Hide Folders" focus filter. Linux desktops have no focus mode that
// filters by application, so the filter's logic is the program's own: the
// folder entities and their texts, the folders it suggests (the saved
// workspace roots), what performing it does (it replaces the focus-hidden
// folders), and the predicate our reminders are held back by. It is driven
// by `quivane focus --hide PATH…` and `quivane focus --clear`.
namespace FocusFilter {

inline constexpr const char16_t* title = u"Hide Folders";
inline constexpr const char16_t* typeName = u"Folder";

// A workspace root folder offered to the filter; `id` is its absolute path
// without a trailing "/".
struct Folder {
    std::u16string id;
    // The last path component; the subtitle is the whole path.
    std::u16string title() const;
    const std::u16string& subtitle() const { return id; }
    bool operator==(const Folder&) const = default;
};

// One folder per identifier, in the given order, unchecked.
std::vector<Folder> entities(const std::vector<std::u16string>& ids);
// The saved workspace roots of the data folder whose folders exist, in
// ascending path order; none when roots.json is missing or unreadable.
std::vector<Folder> suggested(const std::filesystem::path& dataDirectory);
// "Hide " and the folder names joined by ", ", or "No folders hidden".
std::u16string display(const std::vector<Folder>& folders);
// Replaces the focus-hidden folders (an empty list empties them).
void perform(HiddenFolders& hidden, const std::vector<Folder>& folders);
// Whether a notification whose criterion is `folder` (the root holding the
// entry's file) may show while these folders are hidden.
bool passes(const std::u16string& folder, const std::vector<Folder>& hidden);

// The request a second `quivane focus` hands the running program: the
// arguments after "focus" ("--clear", or "--hide" and absolute paths) as a
// "quivane://focus" URL; none for arguments it does not take.
std::optional<std::string> request(const std::vector<std::string>& arguments);
bool isRequest(const std::string& argument);
// Carries out a request: only folders that are workspace roots, or lie
// under one, are taken. Answers the filter's text, or why nothing changed.
std::u16string handle(const std::string& url, HiddenFolders& hidden, const std::vector<std::string>& roots);

} // namespace FocusFilter
} // namespace quivane
