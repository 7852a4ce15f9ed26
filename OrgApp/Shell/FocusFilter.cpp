/*
 * Carries a folder choice from the `quivane focus` arguments to the hidden-folder set. `request`
 * encodes the arguments as a URL, and `handle` decodes that URL, checks each path against the
 * workspace roots and passes the result to `perform`. The two must agree on the `hide` and `clear`
 * query names. No state is kept here; the set lives in the `HiddenFolders` passed in.
 */
#include "OrgApp/Shell/FocusFilter.h"

#include <algorithm>
#include <set>

#include <QUrl>
#include <QUrlQuery>

#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::FocusFilter {

namespace {

// The size test keeps "/" from becoming empty: "/a//" gives "/a", but "/" stays as it is.
std::u16string withoutTrailingSlash(std::u16string path) {
    while (path.size() > 1 && path.back() == u'/')
        path.pop_back();
    return path;
}

// The character after the root must be a slash, so "/work/a" is under "/work" but "/work2" is not.
bool under(const std::u16string& path, const std::u16string& root) {
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == u'/');
}

} // namespace

std::u16string Folder::title() const {
    const std::size_t slash = id.find_last_of(u'/');
    return slash == std::u16string::npos ? id : id.substr(slash + 1);
}

std::vector<Folder> entities(const std::vector<std::u16string>& ids) {
    std::vector<Folder> out;
    for (const std::u16string& id : ids)
        out.push_back(Folder{id});
    return out;
}

std::vector<Folder> suggested(const std::filesystem::path& dataDirectory) {
    std::vector<Folder> out;
    for (const std::string& path : WorkspaceModel::savedRootPaths(dataDirectory))
        out.push_back(Folder{withoutTrailingSlash(utf8ToUtf16(path))});
    return out;
}

std::u16string display(const std::vector<Folder>& folders) {
    std::u16string names;
    for (const Folder& f : folders) {
        if (!names.empty()) names += u", ";
        names += f.title();
    }
    return names.empty() ? u"No folders hidden" : u"Hide " + names;
}

void perform(HiddenFolders& hidden, const std::vector<Folder>& folders) {
    HiddenFolders::Folders set;
    for (const Folder& f : folders)
        set.insert(f.id);
    hidden.setFocus(std::move(set));
}

bool passes(const std::u16string& folder, const std::vector<Folder>& hidden) {
    HiddenFolders::Folders set;
    for (const Folder& f : hidden)
        set.insert(f.id);
    return HiddenFolders::passes(folder, set);
}

std::optional<std::string> request(const std::vector<std::string>& arguments) {
    if (arguments == std::vector<std::string>{"--clear"}) return "quivane://focus?clear";
    if (arguments.size() < 2 || arguments.front() != "--hide") return std::nullopt;
    QUrlQuery query;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // One relative or empty path rejects the whole request, not just that path.
        if (arguments[i].empty() || arguments[i].front() != '/') return std::nullopt;
        query.addQueryItem(QStringLiteral("hide"), QString::fromStdString(arguments[i]));
    }
    QUrl url(QStringLiteral("quivane://focus"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

bool isRequest(const std::string& argument) {
    return argument.starts_with("quivane://focus?");
}

std::u16string handle(const std::string& text, HiddenFolders& hidden, const std::vector<std::string>& roots) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("quivane") || url.host() != QStringLiteral("focus"))
        return u"Not a focus request.";
    const QUrlQuery query(url);
    std::vector<std::u16string> paths;
    // `clear` wins over `hide` items: `paths` stays empty, and performing an empty list unhides
    // everything.
    if (!query.hasQueryItem(QStringLiteral("clear"))) {
        for (const QString& item : query.allQueryItemValues(QStringLiteral("hide"), QUrl::FullyDecoded)) {
            const std::u16string path = withoutTrailingSlash(item.toStdU16String());
            const bool inWorkspace =
                std::any_of(roots.begin(), roots.end(), [&path](const std::string& root) {
                    return under(path, withoutTrailingSlash(utf8ToUtf16(root)));
                });
            // Testing for empty first keeps `front()` valid. Returning here, before `perform`,
            // means one refused path leaves the whole set unchanged.
            if (path.empty() || path.front() != u'/' || !inWorkspace)
                return u"Only workspace folders can be hidden: " + path + u" is not in one.";
            paths.push_back(path);
        }
        // Without this a request naming neither `clear` nor `hide` would act as a clear.
        if (paths.empty()) return u"No folders to hide.";
    }
    // Compares UTF-8 bytes, which follow code point order; UTF-16 units would not. U+1F600 starts
    // with unit D83D and would sort before U+FF01, but its byte F0 puts it after EF. Sorting also
    // brings duplicates together, which `std::unique` needs.
    std::sort(paths.begin(), paths.end(), [](const std::u16string& a, const std::u16string& b) {
        return utf16ToUtf8(a) < utf16ToUtf8(b);
    });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    const std::vector<Folder> folders = entities(paths);
    // A failure in `perform` becomes the reply text instead of leaving this function.
    try {
        perform(hidden, folders);
    } catch (const std::exception& failure) {
        return utf8ToUtf16(failure.what());
    }
    return display(folders);
}

} // namespace quivane::FocusFilter
