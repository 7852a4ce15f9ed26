/*
 * Remembers which folder has been granted to each publishing project, in memory for this run and
 * in the settings store across runs. The constructor decodes the stored string and puts the
 * bookmarks that still resolve into folders_; set() adds to both places, while folder(), applied()
 * and needed() read the map alone. Projects are matched by name throughout. needed() expands
 * composites first and compares paths with links resolved, which leaves the projects that still
 * have to be granted a folder.
 */
#include "OrgApp/Publish/PublishFolders.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "OrgApp/Publish/Publish.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Sandbox.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Stored = std::map<std::u16string, std::string>; // name to bookmark bytes

// The stored grants: a JSON object from project name to the Base64 of the
// bookmark, held as one string. Anything else reads as no grants at all.
Stored readStored(const SettingsStore& defaults) {
    const std::optional<std::u16string> text = defaults.string(PublishFolders::key);
    if (!text) return {};
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the object test then rejects.
    const nlohmann::json object = nlohmann::json::parse(utf16ToUtf8(*text), nullptr, false);
    if (!object.is_object()) return {};
    Stored out;
    for (const auto& [name, value] : object.items()) {
        // One entry of the wrong shape empties the whole result, so a caller never gets part of a
        // damaged store.
        if (!value.is_string()) return {};
        const auto bytes = base64DecodeStrict(utf8ToUtf16(value.get<std::string>()));
        if (!bytes) return {};
        out.emplace(utf8ToUtf16(name), std::string(bytes->begin(), bytes->end()));
    }
    return out;
}

void writeStored(SettingsStore& defaults, const Stored& stored) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, bookmark] : stored) {
        const std::vector<std::uint8_t> bytes(bookmark.begin(), bookmark.end());
        object[utf16ToUtf8(name)] = base64Encode(bytes);
    }
    defaults.set(PublishFolders::key, utf8ToUtf16(object.dump()));
}

// The folder a bookmark names, while a folder exists there.
std::optional<std::u16string> resolveBookmark(const std::string& bookmark) {
    // A relative path would depend on the working directory of the moment, so a bookmark has to
    // begin with "/".
    if (bookmark.empty() || bookmark.front() != '/' || !isValidUtf8(bookmark)) return std::nullopt;
    struct stat info {};
    if (::stat(bookmark.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return utf8ToUtf16(bookmark);
}

// Links resolved as far as the path exists, dots and a trailing "/" removed.
std::string resolvedPath(const std::u16string& path) {
    std::error_code ec;
    // The existing front part of the path has its links followed and the rest is appended as
    // written, so a publishing directory not yet created can still be compared.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(utf16ToUtf8(path)), ec);
    if (ec) p = std::filesystem::path(utf16ToUtf8(path));
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The added "/" keeps siblings apart: root "/home/u/org" covers "/home/u/org/out" but not
// "/home/u/org-old". The root "/" needs its own case because adding a slash would give "//".
bool inside(const std::string& directory, const std::string& root) {
    if (root == "/") return directory.starts_with("/");
    return directory == root || directory.starts_with(root + "/");
}

} // namespace

PublishFolders::PublishFolders(SettingsStore& defaults, bool sandboxed)
    : defaults_(defaults), sandboxed_(sandboxed) {
    // A bookmark that does not resolve stays stored for a later start. Linux
    // bookmarks never go stale and access needs no starting, so the stored
    // grants are never rewritten here.
    for (const auto& [name, bookmark] : readStored(defaults_)) {
        if (auto folder = resolveBookmark(bookmark)) folders_[name] = *folder;
    }
}

PublishFolders& PublishFolders::shared(SettingsStore& defaults) {
    // The instance keeps a reference to the store, so the store must live as long as the instance
    // is used.
    static PublishFolders instance(defaults, Sandbox::isActive());
    return instance;
}

std::optional<std::u16string> PublishFolders::folder(const std::u16string& name) const {
    const auto it = folders_.find(name);
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

bool PublishFolders::set(const std::u16string& folder, const std::u16string& name) {
    // The map is filled before anything can fail, so the grant holds for this run even when false
    // is returned.
    folders_[name] = folder;
    std::string bookmark;
    try {
        bookmark = Sandbox::bookmark(folder, sandboxed_);
    } catch (const Sandbox::BookmarkError&) {
        return false;
    }
    // Read again from the store and not rebuilt from folders_, which lacks the bookmarks that did
    // not resolve at the start; they would be lost otherwise.
    Stored stored = readStored(defaults_);
    stored[name] = bookmark;
    try {
        writeStored(defaults_, stored);
    } catch (const UserError&) {
        return false;
    }
    return true;
}

std::vector<PublishProject> PublishFolders::applied(const std::vector<PublishProject>& projects) const {
    std::vector<PublishProject> out = projects;
    for (PublishProject& project : out) {
        if (auto granted = folder(project.name)) project.publishingDirectory = *granted;
    }
    return out;
}

std::vector<PublishProject> PublishFolders::needed(const std::vector<PublishProject>& projects,
                                                   const std::vector<PublishProject>& all,
                                                   const std::vector<std::u16string>& roots) const {
    std::vector<std::string> resolvedRoots;
    for (const std::u16string& root : roots)
        resolvedRoots.push_back(resolvedPath(root));
    std::vector<PublishProject> out;
    for (PublishProject& project : Publish::expand(projects, all)) {
        // A grant counts by name alone, whatever publishing directory the configuration gives now.
        if (folders_.contains(project.name)) continue;
        const std::string directory = resolvedPath(project.publishingDirectory);
        bool covered = false;
        for (const std::string& root : resolvedRoots)
            covered = covered || inside(directory, root);
        if (!covered) out.push_back(std::move(project));
    }
    return out;
}

} // namespace quivane
