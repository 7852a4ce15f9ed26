/*
 * Turns the publishing tables of the configuration into projects and works out which files each
 * one takes. projects() reads the tables and makes their folders absolute through resolve();
 * expand() then flattens composite projects into the plain ones they stand for, and baseFiles()
 * lists a plain project's files by walking its base folder with Walk and NameTest.
 * projectsContaining() asks the reverse question by running baseFiles() on each plain project.
 * Faults found in a table are returned beside the projects, while a pattern that does not compile
 * is told through the problem sink, which is shared by the whole process and guarded by a mutex.
 */
#include "OrgApp/Publish/Publish.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

const std::vector<std::u16string>& PublishProject::functions() {
    static const std::vector<std::u16string> names = {
        u"org-html-publish-to-html", u"org-md-publish-to-md",       u"org-latex-publish-to-latex",
        u"org-odt-publish-to-odt",   u"org-ascii-publish-to-ascii", u"org-publish-attachment"};
    return names;
}

namespace Publish {

// The base class is initialised before the member, so the text is converted to UTF-8 before it is
// moved from.
Failure::Failure(std::u16string description)
    : UserError(utf16ToUtf8(description)), description_(std::move(description)) {}

namespace {

std::u16string lineText(std::int64_t line) {
    return utf8ToUtf16(std::to_string(line));
}

// Split at Unicode white space, empty pieces dropped.
std::vector<std::u16string> words(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string current;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t units = 1;
        const char32_t c = scalarAt(text, i, &units);
        if (isWhiteSpaceScalar(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            // Copied by scalar and not by code unit, so a surrogate pair stays together.
            current.append(text.substr(i, units));
        }
        i += units;
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// Joins with a single slash between the parts: "/home/u/" and "/notes" give "/home/u/notes". A
// base of "/" keeps its slash and gets no second one.
std::u16string appendingComponent(std::u16string_view base, std::u16string_view component) {
    if (component.empty()) return std::u16string(base);
    if (base.empty()) return std::u16string(component);
    std::u16string out(base);
    while (out.size() > 1 && out.back() == u'/')
        out.pop_back();
    std::size_t skip = 0;
    while (skip < component.size() && component[skip] == u'/')
        ++skip;
    if (out != u"/") out += u'/';
    out.append(component.substr(skip));
    return out;
}

std::u16string withSlash(std::u16string path) {
    if (path.empty() || path.back() != u'/') path += u'/';
    return path;
}

std::optional<std::u16string> stringValue(const TOML::Table& table, std::u16string_view key) {
    const auto it = table.values.find(std::u16string(key));
    if (it == table.values.end()) return std::nullopt;
    return it->second.string();
}

// An absent key gives nothing, so the caller leaves the field at its default; a key that is
// present gives a value even when it has the wrong type.
std::optional<bool> flagValue(const TOML::Table& table, std::u16string_view key) {
    const auto it = table.values.find(std::u16string(key));
    if (it == table.values.end()) return std::nullopt;
    // Only the TOML value true sets a flag; the string "true" counts as false.
    return it->second.boolean().value_or(false);
}

// Guards the sink in sinkSlot() as well as the set of sentences already told in reportOnce().
std::mutex sinkMutex;
// Hands out a reference to the shared sink, so a caller must hold sinkMutex for as long as it uses
// it.
ProblemSink& sinkSlot() {
    static ProblemSink sink;
    return sink;
}

// Told once per text for the life of the process: a project published again
// and again must not repeat the same sentence.
void reportOnce(const std::u16string& sentence) {
    static std::set<std::u16string> told;
    ProblemSink sink;
    {
        std::lock_guard lock(sinkMutex);
        if (!told.insert(sentence).second) return;
        // The sink is copied under the lock and called after its release: std::mutex is not
        // recursive, so a sink that itself reports a problem or calls setProblemSink() would
        // otherwise deadlock.
        sink = sinkSlot();
    }
    if (sink)
        sink(sentence);
    else
        std::cerr << utf16ToUtf8(sentence) << "\n";
}

// The Emacs pattern in ICU syntax, compiled; nothing (and told once) when it
// does not compile.
std::optional<Regex> compiledPattern(const std::u16string& icu, const std::u16string& written,
                                     const PublishProject& project, std::u16string_view key) {
    if (auto regex = Regex::tryCompile(icu)) return regex;
    // The message shows the pattern as the user wrote it. It also carries the key and the project,
    // so the same bad pattern in two projects is told once for each.
    reportOnce(u"Invalid regexp " + written + u" in the " + std::u16string(key) + u" of project " +
               project.name);
    return std::nullopt;
}

// A match that runs past the regular-expression limits counts as no match.
bool found(const Regex& regex, std::u16string_view text) {
    try {
        return regex.contains(text);
    } catch (const RegexError&) {
        return false;
    }
}

// ASCII letters and digits mean themselves in a regular expression, so a pattern made of them can
// be compared as plain text. The empty string does not count.
bool isPlainWord(std::u16string_view text) {
    if (text.empty()) return false;
    for (char16_t c : text) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!ok) return false;
    }
    return true;
}

// These are the characters that "." does not match in ICU, and "$" may match before one at the
// end. A name holding one goes to the real pattern, since the test by hand would answer
// differently.
bool hasLineBreak(std::u16string_view text) {
    for (char16_t c : text) {
        if (c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
}

// Which file names a project takes: every name for "any"; for a plain word
// such as "org", a test by hand that gives what the pattern gives; else the
// pattern itself.
class NameTest {
  public:
    explicit NameTest(const PublishProject& project) {
        if (project.baseExtension == u"any") {
            all_ = true;
            return;
        }
        const std::u16string translated = EmacsRegex::translate(project.baseExtension, false);
        if (isPlainWord(translated)) suffix_ = u"." + translated;
        // The group keeps alternatives together: without it, "org|txt" would split the whole
        // pattern in two and lose the dot and the anchors for one half. The leading [^.] leaves
        // out hidden files.
        const std::u16string pattern = u"^[^.].*\\.(?:" + translated + u")$";
        regex_ = compiledPattern(pattern, project.baseExtension, project, u"base-extension");
        valid_ = regex_.has_value();
    }
    // True when the pattern did not compile; baseFiles() then skips the walk, which could find
    // nothing.
    bool takesNothing() const { return !all_ && !valid_; }
    bool operator()(std::u16string_view name) const {
        // Tested first because valid_ stays false and regex_ empty for "any".
        if (all_) return true;
        if (!valid_) return false;
        if (suffix_ && !hasLineBreak(name)) {
            // The pattern wants at least one character before the dot. With the suffix ".org",
            // "a.org" has the needed 5 units and passes, ".org" has 4 and fails, and ".a.org"
            // fails on its leading dot.
            return name.size() >= suffix_->size() + 1 && name.front() != u'.' && name.ends_with(*suffix_);
        }
        return found(*regex_, name);
    }

  private:
    bool all_ = false;
    bool valid_ = false;
    std::optional<std::u16string> suffix_;
    std::optional<Regex> regex_;
};

// The bytes are used to reach the file, the name to build its path, and the key for nothing but
// the order.
struct Entry {
    std::string bytes; // the name as the file system has it
    std::u16string name;
    std::u16string key; // NFC, compared by code point
};

// The entries of a folder sorted by their composed names. Names that are
// not UTF-8 cannot become paths of the text world and are passed over.
std::vector<Entry> sortedEntries(DIR* dir) {
    std::vector<Entry> out;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view bytes(e->d_name);
        if (bytes == "." || bytes == "..") continue;
        if (!isValidUtf8(bytes)) continue;
        Entry entry{std::string(bytes), utf8ToUtf16(bytes), {}};
        // ASCII text is already in NFC, so the usual name is spared the normalisation.
        bool ascii = true;
        for (char c : bytes)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        entry.key = ascii ? entry.name : toNFC(entry.name);
        out.push_back(std::move(entry));
    }
    // Code point order differs from UTF-16 unit order above U+FFFF: U+1F600 sorts after U+FF5E
    // here, though its first unit, D83D, is the smaller one.
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return codePointLess(a.key, b.key); });
    return out;
}

// The base folder is depth 0, so folders down to depth 100 are read. Each level keeps a descriptor
// open while its subfolders are walked, and this bounds how many.
constexpr int maximumDepth = 100;

// One depth-first walk that gathers its result in files. The project and the name test are held by
// reference and must outlive it. A subfolder's files appear at the place where the subfolder sorts
// among its siblings.
struct Walk {
    const PublishProject& project;
    const NameTest& takes;
    std::vector<std::pair<dev_t, ino_t>> path; // the folders being walked, outermost first
    std::vector<std::u16string> files;

    // The descriptor stays the caller's to close, and folderPath must end in "/" because names are
    // appended to it directly. A folder that can't be read adds no files and does not stop the
    // walk.
    void folder(int fd, const std::u16string& folderPath, int depth) {
        if (depth > maximumDepth) return;
        struct stat self {};
        if (::fstat(fd, &self) != 0) return;
        // A link back to a folder being walked would repeat its files under
        // ever longer paths; the folder is walked once on each path.
        for (const auto& [dev, ino] : path) {
            if (dev == self.st_dev && ino == self.st_ino) return;
        }
        // fdopendir takes over the descriptor it is given and closedir closes it. Listing through
        // a duplicate leaves fd open for the fstatat and openat calls below.
        const int listing = ::dup(fd);
        if (listing < 0) return;
        DIR* dir = ::fdopendir(listing);
        if (!dir) {
            ::close(listing);
            return;
        }
        const std::vector<Entry> entries = sortedEntries(dir);
        ::closedir(dir);
        // Pushed after the last early return and popped at the end, so the path holds exactly the
        // folders still being walked.
        path.emplace_back(self.st_dev, self.st_ino);
        for (const Entry& entry : entries) {
            struct stat info {};
            // Without AT_SYMLINK_NOFOLLOW a link is judged by what it points to, so linked files
            // and folders take part. A dangling link fails here and is passed over.
            if (::fstatat(fd, entry.bytes.c_str(), &info, 0) != 0) continue;
            const std::u16string entryPath = folderPath + entry.name;
            if (S_ISDIR(info.st_mode)) {
                // A subfolder is never put to the name test, so a folder called "old.org" is not
                // listed as a file.
                if (!project.recursive) continue;
                const int sub = ::openat(fd, entry.bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (sub < 0) continue;
                folder(sub, entryPath + u"/", depth + 1);
                ::close(sub);
            } else if (takes(entry.name)) {
                files.push_back(entryPath);
            }
        }
        path.pop_back();
    }
};

} // namespace

// An empty sink sends later reports back to standard error. A sentence told before the change is
// not told again to the new sink.
void setProblemSink(ProblemSink sink) {
    std::lock_guard lock(sinkMutex);
    sinkSlot() = std::move(sink);
}

// With the root "/home/u/org", "out" becomes "/home/u/org/out"; without a root it lands in the
// home folder. Dots are kept as written, so "../out" gives "/home/u/org/../out".
std::u16string resolve(std::u16string_view directory, const std::optional<std::u16string>& root) {
    if (directory.starts_with(u"/")) return std::u16string(directory);
    if (directory.starts_with(u"~")) return OrgPaths::expandingTilde(directory, OrgPaths::home());
    return appendingComponent(root ? *root : OrgPaths::home(), directory);
}

Projects projects(std::u16string_view config, const std::optional<std::u16string>& root) {
    Projects out;
    std::vector<TOML::Table> tables;
    try {
        tables = TOML::parse(config);
    } catch (const TOML::ParseError&) {
        // Text that does not parse gives an empty result, with no entry in problems.
        return out;
    }
    for (const TOML::Table& table : tables) {
        if (table.name != u"publish") continue;
        const std::u16string line = u"config.toml line " + lineText(table.line) + u": ";
        const std::optional<std::u16string> name = stringValue(table, u"name");
        if (!name || name->empty()) {
            out.problems.push_back(line + u"a [[publish]] project needs a name");
            continue;
        }
        PublishProject project(*name);
        if (auto components = stringValue(table, u"components")) project.components = words(*components);
        // Decided on the split words, so a components value of nothing but white space still makes
        // a plain project, which needs both folders. A composite gets neither, even if its table
        // names them.
        if (project.components.empty()) {
            const auto base = stringValue(table, u"base-directory");
            const auto publishing = stringValue(table, u"publishing-directory");
            if (!base || !publishing) {
                out.problems.push_back(line + u"project " + *name +
                                       u" needs base-directory and publishing-directory");
                continue;
            }
            project.baseDirectory = resolve(*base, root);
            project.publishingDirectory = resolve(*publishing, root);
        }
        // The pointers lead into the local project, so these tables must be used up before it is
        // moved into the result.
        const std::pair<std::u16string_view, std::u16string*> strings[] = {
            {u"base-extension", &project.baseExtension},
            {u"sitemap-filename", &project.sitemapFilename},
            {u"sitemap-style", &project.sitemapStyle},
            {u"sitemap-sort-files", &project.sitemapSortFiles},
            {u"sitemap-sort-folders", &project.sitemapSortFolders}};
        for (const auto& [key, field] : strings) {
            if (auto value = stringValue(table, key)) *field = *value;
        }
        // Assigned directly, unlike the fields above, because these two have no default to keep.
        project.exclude = stringValue(table, u"exclude");
        project.sitemapTitle = stringValue(table, u"sitemap-title");
        const std::pair<std::u16string_view, bool*> flags[] = {
            {u"recursive", &project.recursive},
            {u"auto-sitemap", &project.autoSitemap},
            {u"sitemap-ignore-case", &project.sitemapIgnoreCase},
            {u"body-only", &project.bodyOnly}};
        for (const auto& [key, field] : flags) {
            if (auto value = flagValue(table, key)) *field = *value;
        }
        if (auto include = stringValue(table, u"include")) project.include = words(*include);
        if (auto functions = stringValue(table, u"publishing-function")) {
            const auto& known = PublishProject::functions();
            std::vector<std::u16string> kept;
            std::u16string unknown;
            for (std::u16string& word : words(*functions)) {
                if (std::find(known.begin(), known.end(), word) != known.end()) {
                    kept.push_back(std::move(word));
                } else {
                    if (!unknown.empty()) unknown += u' ';
                    unknown += word;
                }
            }
            // Unknown words are gathered into one problem and the project is kept with the rest:
            // "org-md-publish-to-md foo" keeps the first and reports "foo". If no word is known
            // the list ends up empty and the project publishes nothing. Without the key the HTML
            // default stands.
            if (!unknown.empty()) out.problems.push_back(line + u"unknown publishing-function " + unknown);
            project.publishingFunctions = std::move(kept);
        }
        out.projects.push_back(std::move(project));
    }
    return out;
}

// Walks the components depth first with a stack of its own in place of recursion, so plain
// projects come out in the order they are first reached. The frames hold pointers into both
// arguments, which must not change during the call.
std::vector<PublishProject> expand(const std::vector<PublishProject>& projects,
                                   const std::vector<PublishProject>& all) {
    struct Frame {
        std::vector<const PublishProject*> items;
        std::size_t next = 0;
        bool composite = false; // the frame of a project's components
    };
    std::vector<PublishProject> out;
    std::unordered_set<std::u16string> taken;
    // The composite projects whose components are being expanded, and those
    // done: a composite reached again adds nothing new, so it is not
    // expanded twice (which shared components would make exponential).
    std::vector<std::u16string> onPath;
    std::unordered_set<std::u16string> expanded;
    std::vector<Frame> stack(1);
    for (const PublishProject& p : projects)
        stack[0].items.push_back(&p);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.items.size()) {
            if (top.composite) {
                // Names and composite frames are pushed together, so the last name on the path
                // belongs to the frame that has just run out.
                expanded.insert(onPath.back());
                onPath.pop_back();
            }
            stack.pop_back();
            continue;
        }
        // The index moves on before a new frame is pushed, so this frame resumes at its next item.
        // The project lives in the caller's vector and stays valid when push_back moves the
        // frames; the reference top may not, and is not used after that.
        const PublishProject& project = *top.items[top.next++];
        if (project.components.empty()) {
            // The first project of a name wins. Given "site" with components "pages" and "images",
            // followed by "pages" itself, the result is pages, images.
            if (taken.insert(project.name).second) out.push_back(project);
            continue;
        }
        // If a has the component b and b has a, the path is a, b when a comes up again, and that
        // throws. A project naming itself is caught the same way.
        if (std::find(onPath.begin(), onPath.end(), project.name) != onPath.end()) {
            throw Failure(u"Components of project \"" + project.name + u"\" form a cycle");
        }
        if (expanded.contains(project.name)) continue;
        Frame frame;
        frame.composite = true;
        for (const std::u16string& component : project.components) {
            // Components are looked up among all the projects, not just those asked for, and the
            // first of that name is taken.
            const auto found = std::find_if(all.begin(), all.end(),
                                            [&](const PublishProject& p) { return p.name == component; });
            if (found == all.end()) {
                throw Failure(u"Unknown component \"" + component + u"\" in project \"" + project.name +
                              u"\"");
            }
            frame.items.push_back(&*found);
        }
        onPath.push_back(project.name);
        stack.push_back(std::move(frame));
    }
    return out;
}

// The order of steps matters: exclude works on the walked files alone, so the sitemap and the
// include entries added afterwards stay listed even where the pattern would match them.
std::vector<std::u16string> baseFiles(const PublishProject& project) {
    const std::u16string base = withSlash(project.baseDirectory);
    const NameTest takes(project);
    Walk walk{project, takes, {}, {}};
    if (!takes.takesNothing()) {
        // A base folder that can't be opened gives no walked files and no error; the sitemap and
        // include entries are still listed.
        const int fd = ::open(utf16ToUtf8(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            walk.folder(fd, base, 0);
            ::close(fd);
        }
    }
    std::vector<std::u16string> files = std::move(walk.files);
    if (project.exclude) {
        const std::u16string translated = EmacsRegex::translate(*project.exclude, false);
        // A pattern that does not compile has been reported by now and excludes nothing.
        if (auto regex = compiledPattern(translated, *project.exclude, project, u"exclude")) {
            std::erase_if(files, [&](const std::u16string& file) {
                // The pattern sees the path below the base folder: with the base "/home/u/org/" of
                // 12 units, "/home/u/org/drafts/a.org" is tested as "drafts/a.org". The walk
                // builds its paths from base, so the cut is within range.
                return found(*regex, std::u16string_view(file).substr(base.size()));
            });
        }
    }
    // Listed whether or not it exists yet or fits base-extension.
    if (project.autoSitemap) files.push_back(base + project.sitemapFilename);
    for (const std::u16string& entry : project.include) {
        files.push_back(entry.starts_with(u"/") ? entry : base + entry);
    }
    std::unordered_set<std::u16string> seen;
    // Keeps the first of equal paths, so a sitemap the walk already found stays at its sorted
    // place. Paths are compared as spelled, without following links.
    std::erase_if(files, [&](const std::u16string& file) { return !seen.insert(file).second; });
    return files;
}

// The path has to be spelled just as baseFiles() builds it, from the project's base folder. Each
// plain project costs a fresh walk, since no listing is kept between calls.
std::vector<PublishProject> projectsContaining(std::u16string_view path,
                                               const std::vector<PublishProject>& projects) {
    std::vector<PublishProject> out;
    for (const PublishProject& project : projects) {
        if (!project.components.empty()) continue;
        const std::vector<std::u16string> files = baseFiles(project);
        if (std::find(files.begin(), files.end(), path) != files.end()) out.push_back(project);
    }
    return out;
}

} // namespace Publish
} // namespace quivane
