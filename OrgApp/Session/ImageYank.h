#pragma once

// Pasted images and dropped files: where they are stored, under which name,
// which link each gets, where the links go in the text and where the caret
// ends up. The attachment actions call these with the entry at the caret and
// apply the resulting text to the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgApp/Session/Attachments.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane::ImageYank {

// What dropping a file into a document does; raw texts "attach", "open",
// "file-link" and "ask".
enum class DropMethod { attach, open, fileLink, ask };

std::u16string rawValue(DropMethod method);
std::optional<DropMethod> dropMethodFromRawValue(std::u16string_view raw);

// Where pasted images go: a folder (absolute, "~"-relative or relative to
// the document's folder), or the entry's attachments when there is none.
struct SaveMethod {
    std::optional<std::u16string> directory;
    // The setting's text: empty or "attach" attaches, anything else names a folder.
    static SaveMethod fromSetting(std::u16string_view text);
    bool operator==(const SaveMethod&) const = default;
};

// Extensions (lower case) that a dropped file counts as an image by.
bool isImageExtension(std::u16string_view extension);

// The link to a saved picture: "[[file:...]]" or "[[attachment:NAME]]".
std::u16string save(const std::string& data, const std::u16string& extension, const SaveMethod& method,
                    Attachments::Entry& entry, Instant date, const std::u16string& prefix);
// One link per dropped file, in order; the first file that can't be placed
// ends the drop (what was placed before it stays).
std::vector<std::u16string> drop(const std::vector<std::u16string>& files, DropMethod method,
                                 Attachments::Method attachMethod, const SaveMethod& saveMethod,
                                 Attachments::Entry& entry);
// The absolute folder of a setting's text for the entry, made when missing.
std::u16string folder(const std::u16string& text, const Attachments::Entry& entry);
// prefix + "-" + yyyyMMdd'T'HHmmss in the local zone + "." + extension.
std::u16string fileName(const std::u16string& extension, Instant date, const std::u16string& prefix);
// The name itself when free in the folder, else name-2, name-3, ...
std::u16string unused(const std::u16string& name, const std::u16string& folder);
// The text with the links on their own lines below the entry's metadata at
// the caret, and the caret right after the last link.
std::pair<std::u16string, std::int64_t> inserting(const std::vector<std::u16string>& links,
                                                  std::u16string_view text, std::int64_t caret);
// An offset of the old text carried over to the new one.
std::int64_t map(std::int64_t offset, std::u16string_view oldText, std::u16string_view newText);
// "[[file:PATH]]", the path relative to the document's folder when inside
// it, else with the home folder as "~".
std::u16string fileLink(const std::u16string& path, const std::u16string& documentPath);

} // namespace quivane::ImageYank
