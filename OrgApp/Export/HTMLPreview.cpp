/*
 * Writes an HTML page, pictures inlined, as one UTF-8 file in a new work folder.
 */
#include "OrgApp/Export/HTMLPreview.h"

#include "OrgApp/Export/PageImages.h"
#include "OrgApp/Export/WorkFolder.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane::HTMLPreview {

namespace fs = std::filesystem;

fs::path write(std::u16string_view html, const std::optional<std::u16string>& directory,
               std::u16string_view name) {
    // Only the last component counts: "../x/a.html" gives "a.html", while "a/" gives an empty name
    // and so falls back to "page.html".
    fs::path leaf = fs::path(std::u16string(name)).filename();
    if (leaf.empty() || leaf == "." || leaf == "..") leaf = "page.html";
    const fs::path file = WorkFolder::make("quivane-html-") / leaf;
    const std::string utf8 = utf16ToUtf8(PageImages::inliningImages(html, directory));
    CoordinatedFileSystem(false).replace(file, Bytes(utf8.begin(), utf8.end()));
    return file;
}

} // namespace quivane::HTMLPreview
