#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Publish/PublishProject.h"
#include "OrgCore/Export/HTMLCodeStyle.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// Publishing whole projects: reading the projects of config.toml, choosing
// their files, the automatic sitemap and the publishing run. No Qt: the
// caller hands in how files are read and how text is exported.
// The file walk sorts names by code point of their NFC form, enters every
// folder once on each path by device and inode (so a link back to a folder
// above ends) and stops at 100 levels. An output whose target is its own
// source is left alone, every output is swapped in whole, never removed
// first, and none is written through a link below the publishing directory. The window's "app.publish"
// commands run it on a worker. Reading the projects is in PublishProjects.cpp, the sitemap in
// PublishSitemap.cpp and the run in PublishRun.cpp.
namespace Publish {

// Every failure of publishing; what() is the whole sentence.
class Failure : public UserError {
  public:
    explicit Failure(std::u16string description);
    const std::u16string& description() const { return description_; }
    bool operator==(const Failure& other) const { return description_ == other.description_; }

  private:
    std::u16string description_;
};

// ---- Projects

struct Projects {
    std::vector<PublishProject> projects; // in the order of their tables
    std::vector<std::u16string> problems; // in the order found
};

// The [[publish]] tables of a config.toml text. Relative directories are
// taken against `root`, else the home folder. Never fails: a text that does
// not parse gives nothing.
Projects projects(std::u16string_view config, const std::optional<std::u16string>& root);
// A directory as written, made absolute.
std::u16string resolve(std::u16string_view directory, const std::optional<std::u16string>& root);
// Every project with components replaced by its components, depth first,
// each project once. Throws Failure for an unknown component and for
// components that lead back to a project on the way to them.
std::vector<PublishProject> expand(const std::vector<PublishProject>& projects,
                                   const std::vector<PublishProject>& all);
// The absolute paths of a project's files in publishing order, each once.
std::vector<std::u16string> baseFiles(const PublishProject& project);
// The projects without components whose files include exactly `path`.
std::vector<PublishProject> projectsContaining(std::u16string_view path,
                                               const std::vector<PublishProject>& projects);

// Where a base-extension or exclude pattern that does not compile is told,
// once per pattern; by default standard error. For tests.
using ProblemSink = std::function<void(const std::u16string& sentence)>;
void setProblemSink(ProblemSink sink);

// ---- Sitemap

// A file's text, or nothing when it cannot be read.
using Reader = std::function<std::optional<std::u16string>(const std::u16string& path)>;

// The sitemap's Org text (without a final line break).
std::u16string sitemap(const PublishProject& project, const Reader& read);
// The values of a file's TITLE lines joined by spaces, else its name without
// the extension.
std::u16string title(const std::u16string& path, const Reader& read);
// The date of a file's first DATE line, else the modification time of the
// file or folder, else now.
Instant date(const std::u16string& path, const Reader& read);
// Whether entry `a` sorts before entry `b` in the project's sitemap; an
// entry ending in "/" is a folder.
bool before(const std::u16string& a, const std::u16string& b, const PublishProject& project,
            const Reader& read);

// The list sorted by `precedes`, elements that neither precedes in their
// input order.
template <typename T, typename Precedes>
std::vector<T> stableSorted(const std::vector<T>& list, Precedes precedes) {
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (precedes(list[x], list[y])) return true;
        if (precedes(list[y], list[x])) return false;
        return x < y;
    });
    std::vector<T> out;
    out.reserve(list.size());
    for (std::size_t i : order)
        out.push_back(list[i]);
    return out;
}

// ---- The run

struct Report {
    std::vector<std::u16string> published; // one entry per file and function written
    std::vector<std::u16string> skipped;   // one entry per file and function up to date
    std::vector<std::u16string> refused;   // why, one sentence per file and function refused
    bool operator==(const Report&) const = default;
};

// The run's sentence: "Published 4 files, 2 up to date; 1 refused: " and the
// first refusal's sentence ("1 file" for one).
std::u16string summary(const Report& report);

// Turns a file's text into the output of a publishing function; may throw.
using Exporter = std::function<std::u16string(const std::u16string& function, const std::u16string& text,
                                              const std::u16string& path, bool bodyOnly)>;

// What the ODT function takes from the preferences.
struct ODTPreferences {
    OrgSettings settings = OrgSettings::defaults();
    std::u16string language = u"en";
};

// Publishes the projects (expanded against `all`): the sitemap first, then
// every file through every function of its project, skipping outputs at
// least as new as their source unless `force`. With `only`, that one file and
// no sitemap. A file that fails (it can't be read or exported, or its output
// would go through a link inside the publishing directory or outside it) is
// refused and the rest published; what else fails (a project that doesn't
// expand) is thrown, and outputs written so far stay.
Report publish(const std::vector<PublishProject>& projects, const std::vector<PublishProject>& all,
               bool force, const std::optional<std::u16string>& only, const std::u16string& author,
               const Reader& read, const Exporter& exporter, const ODTPreferences& odt = {});

// The conversion for every function but ODT and the attachment copy.
std::u16string exportDocument(const std::u16string& function, const std::u16string& text,
                              const std::u16string& path, bool bodyOnly, const OrgSettings& settings,
                              const std::optional<HTMLCodeStyle>& codeStyle, const std::u16string& author,
                              const std::u16string& language);

// Whether the output exists and was modified no earlier than the source.
bool upToDate(const std::u16string& output, const std::u16string& source);

} // namespace Publish
} // namespace quivane
