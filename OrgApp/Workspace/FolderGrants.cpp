/*
 * Keeps granted folders both as paths in memory and as bookmarks in the settings. The constructor
 * reads the stored bookmarks, turns each one it can into a path and writes back renewed data; add
 * extends both lists. The stored list can be longer than folders_, because a bookmark that does
 * not resolve stays only in the settings, so the two must not be matched by index.
 */
#include "OrgApp/Workspace/FolderGrants.h"

#include <algorithm>
#include <filesystem>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/Discovery.h"

namespace quivane {

namespace {

constexpr const char* grantsKey = "folderGrants";

// Links resolved as far as the path exists, then standardised; never throws.
std::string resolvedPath(const std::string& path) {
    std::error_code code;
    // A failure comes back in code instead of as an exception; the path is then standardised with
    // its links left in.
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, code);
    return standardizedPath(code ? path : real.string());
}

} // namespace

FolderGrants::FolderGrants(SettingsStore& defaults, bool sandboxed, std::shared_ptr<BookmarkService> service)
    : defaults_(defaults), sandboxed_(sandboxed), service_(std::move(service)) {
    const std::vector<BookmarkService::Data> old = stored();
    std::vector<BookmarkService::Data> now;
    now.reserve(old.size());
    for (const BookmarkService::Data& bookmark : old) {
        const std::optional<SecurityBookmark::Resolution> resolved =
            SecurityBookmark::resolve(bookmark, sandboxed_, *service_);
        if (!resolved) {
            // Perhaps on a disk that is away: tried again at the next start.
            now.push_back(bookmark);
            continue;
        }
        folders_.push_back(resolved->path);
        now.push_back(resolved->renewed ? *resolved->renewed : bookmark);
    }
    // Each old bookmark puts exactly one entry into now, at the same position, so the lists differ
    // only where a renewal changed the bytes.
    if (now != old) store(now);
}

std::vector<BookmarkService::Data> FolderGrants::stored() const {
    const std::optional<std::vector<std::u16string>> texts = defaults_.stringArray(grantsKey);
    if (!texts) return {};
    std::vector<BookmarkService::Data> out;
    for (const std::u16string& text : *texts) {
        std::optional<std::vector<std::uint8_t>> bytes = base64DecodeStrict(text);
        // A list holding anything but bookmarks is no list of grants.
        if (!bytes) return {};
        out.push_back(std::move(*bytes));
    }
    return out;
}

void FolderGrants::store(const std::vector<BookmarkService::Data>& bookmarks) {
    std::vector<std::u16string> texts;
    for (const BookmarkService::Data& bookmark : bookmarks)
        texts.push_back(utf8ToUtf16(base64Encode(bookmark)));
    defaults_.set(grantsKey, std::move(texts));
}

bool FolderGrants::add(const std::string& folder) {
    const std::string standard = standardizedPath(folder);
    // Both sides are standardised here because folders_ keeps added paths as they were given.
    if (std::any_of(folders_.begin(), folders_.end(),
                    [&](const std::string& granted) { return standardizedPath(granted) == standard; }))
        return true;
    folders_.push_back(folder);
    const std::optional<BookmarkService::Data> bookmark =
        SecurityBookmark::make(folder, sandboxed_, *service_);
    if (!bookmark) return false; // usable for this run, not remembered
    // Read again from the settings rather than rebuilt from folders_, so bookmarks that did not
    // resolve at start survive this write.
    std::vector<BookmarkService::Data> bookmarks = stored();
    bookmarks.push_back(*bookmark);
    store(bookmarks);
    return true;
}

bool FolderGrants::covers(const std::string& folder, const std::string& other) {
    // The inner path goes first, so the parameters swap places.
    return isWithinFolder(resolvedPath(other), resolvedPath(folder));
}

} // namespace quivane
