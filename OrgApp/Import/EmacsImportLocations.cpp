#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <system_error>

#include <unistd.h>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

extern char** environ;

namespace quivane {
namespace fs = std::filesystem;

namespace {

// A variable's value as a location. An empty value names the current
// folder, as an empty file path does where the configurations come from.
fs::path locationOf(const std::string& value) {
    if (!value.empty()) return fs::path(value);
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    return ec ? fs::path(".") : current;
}

// Existence tests follow symbolic links, which dotfile managers rely on.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path.empty() ? fs::path(".") : path, ec));
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path.empty() ? fs::path(".") : path, ec));
}

bool isDoomInstallation(const fs::path& folder) {
    return present(folder / "lisp" / "doom.el");
}

// Dot segments removed, no trailing "/" (except for the root itself).
std::string standardised(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::optional<std::string> variable(const EmacsImport::Environment& environment, const std::string& name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

} // namespace

EmacsImport::Environment EmacsImport::processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

std::vector<fs::path> EmacsImport::files(const fs::path& location) {
    const fs::path folder = location.empty() ? locationOf("") : location;
    if (!present(folder)) return {};
    if (!isFolder(folder)) return {location};
    std::vector<fs::path> found;
    for (const char* name :
         {"init.el", present(folder / "config.el") ? "config.el" : "config.org", "custom.el"})
        if (present(folder / name)) found.push_back(folder / name);
    return found;
}

std::vector<fs::path> EmacsImport::defaultLocations() {
    return defaultLocations(fs::path(utf16ToUtf8(OrgPaths::home())), processEnvironment());
}

std::vector<fs::path> EmacsImport::defaultLocations(const fs::path& home, const Environment& environment) {
    std::vector<fs::path> candidates;
    if (auto doomDir = variable(environment, "DOOMDIR")) candidates.push_back(locationOf(*doomDir));
    // An XDG-aware Emacs and Doom look under XDG_CONFIG_HOME when it moves
    // the configuration folder away from ~/.config.
    if (auto xdg = variable(environment, "XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        const fs::path base(*xdg);
        if (standardised(base) != standardised(home / ".config")) {
            candidates.push_back(base / "doom");
            candidates.push_back(base / "emacs");
        }
    }
    for (const char* name : {".config/doom", ".doom.d", ".config/emacs", ".emacs.d", ".emacs"})
        candidates.push_back(home / name);
    std::vector<fs::path> locations;
    for (const auto& candidate : candidates)
        if (!files(candidate).empty() && !isDoomInstallation(candidate)) locations.push_back(candidate);
    return locations;
}

fs::path EmacsImport::pickerLocation() {
    return pickerLocation(fs::path(utf16ToUtf8(OrgPaths::home())), processEnvironment());
}

fs::path EmacsImport::pickerLocation(const fs::path& home, const Environment& environment) {
    const auto locations = defaultLocations(home, environment);
    return locations.empty() ? home : locations.front();
}

std::vector<fs::path> EmacsImport::doomInstallLocations() {
    return doomInstallLocations(fs::path(utf16ToUtf8(OrgPaths::home())), processEnvironment());
}

std::vector<fs::path> EmacsImport::doomInstallLocations(const fs::path& home,
                                                        const Environment& environment) {
    std::vector<fs::path> locations;
    if (auto emacsDir = variable(environment, "EMACSDIR")) locations.push_back(locationOf(*emacsDir));
    locations.push_back(home / ".config/emacs");
    locations.push_back(home / ".emacs.d");
    return locations;
}

std::vector<fs::path> EmacsImport::doomDefaultFiles() {
    return doomDefaultFiles(fs::path(utf16ToUtf8(OrgPaths::home())), processEnvironment());
}

std::vector<fs::path> EmacsImport::doomDefaultFiles(const fs::path& home, const Environment& environment) {
    for (const auto& root : doomInstallLocations(home, environment))
        if (isDoomInstallation(root)) return doomDefaultFiles(root);
    return {};
}

std::vector<fs::path> EmacsImport::doomDefaultFiles(const fs::path& root) {
    if (!isDoomInstallation(root)) return {};
    std::vector<fs::path> moduleRoots{root / "modules"};
    // Sorted by name, so that the answer does not depend on the order the
    // file system lists the folder in.
    std::vector<fs::path> sources;
    std::error_code ec;
    for (fs::directory_iterator it(root / "sources", ec), end; !ec && it != end; it.increment(ec))
        sources.push_back(it->path());
    std::sort(sources.begin(), sources.end());
    for (const auto& source : sources)
        moduleRoots.push_back(source / "modules");

    std::vector<fs::path> found;
    for (const auto& modules : moduleRoots) {
        const fs::path orgDefaults = modules / "lang/org/config.el";
        if (present(orgDefaults)) {
            found.push_back(orgDefaults);
            break;
        }
    }
    if (present(root / "lisp/doom-emacs.el")) found.push_back(root / "lisp/doom-emacs.el");
    return found;
}

bool EmacsImport::isRoot(const fs::path& folder, const std::vector<std::u16string>& rootPaths) {
    const std::string wanted = folder.string();
    return std::any_of(rootPaths.begin(), rootPaths.end(), [&](const std::u16string& root) {
        return standardised(fs::path(utf16ToUtf8(root))) == wanted;
    });
}

} // namespace quivane
