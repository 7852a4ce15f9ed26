#include "OrgApp/Publish/Publish.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ExportScope.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Export/ODTExport.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane::Publish {

namespace {

std::filesystem::path fsPath(std::u16string_view path) {
    return std::filesystem::path(utf16ToUtf8(path));
}

std::u16string withSlash(std::u16string path) {
    if (path.empty() || path.back() != u'/') path += u'/';
    return path;
}

std::u16string lastComponent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string folderWithSlash(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? u"" : std::u16string(path.substr(0, slash + 1));
}

std::u16string_view extensionFor(std::u16string_view function) {
    if (function == u"org-md-publish-to-md") return u"md";
    if (function == u"org-latex-publish-to-latex") return u"tex";
    if (function == u"org-ascii-publish-to-ascii") return u"txt";
    if (function == u"org-odt-publish-to-odt") return u"odt";
    return u"html";
}

std::optional<struct stat> statOf(std::u16string_view path) {
    struct stat info {};
    if (::stat(utf16ToUtf8(path).c_str(), &info) != 0) return std::nullopt;
    return info;
}

// Whether two paths name one file, whatever links and spellings lead there:
// writing the output would then overwrite its own source.
bool sameFile(std::u16string_view a, std::u16string_view b) {
    const auto x = statOf(a);
    if (!x) return false;
    const auto y = statOf(b);
    return y && x->st_dev == y->st_dev && x->st_ino == y->st_ino;
}

// Whether `path` lies inside `folder`, by their spelling and again once the
// links on the way are followed, so that neither "../" nor a linked
// subfolder leads out.
bool inside(const std::u16string& path, const std::u16string& folder) {
    const auto within = [](const std::string& p, std::string f) {
        if (!f.ends_with('/')) f += '/';
        return p.starts_with(f);
    };
    if (!within(OrgPaths::lexicallyStandard(utf16ToUtf8(path)),
                OrgPaths::lexicallyStandard(utf16ToUtf8(folder))))
        return false;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(fsPath(path), error);
    if (error) return false;
    const std::filesystem::path realFolder = std::filesystem::weakly_canonical(fsPath(folder), error);
    return !error && within(real.string(), realFolder.string());
}

// Why a run may not write `target` into `folder`: a link on the way down
// from the folder (the target itself included), which could lead anywhere
// the user may write, or a path that leads out. The folder itself may be a
// link: the user chose it. None when the target is contained.
std::optional<std::u16string> escape(const std::u16string& target, const std::u16string& folder) {
    const std::string base = OrgPaths::lexicallyStandard(utf16ToUtf8(folder));
    const std::string path = OrgPaths::lexicallyStandard(utf16ToUtf8(target));
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return u"outside";
    std::string walked = base;
    for (const auto& part : std::filesystem::path(path.substr(prefix.size()))) {
        if (!walked.ends_with('/')) walked += '/';
        walked += part.string();
        struct stat info {};
        if (::lstat(walked.c_str(), &info) != 0) break;
        if (S_ISLNK(info.st_mode)) return utf8ToUtf16(walked);
    }
    if (!inside(target, folder)) return u"outside";
    return std::nullopt;
}

// The sentence for a target `escape` refused, which `file` was to make.
std::u16string escapeSentence(const std::u16string& file, const std::u16string& target,
                              const std::u16string& why, const std::u16string& folder) {
    if (why == u"outside")
        return u"Can't publish " + file + u": the output " + target + u" would lie outside " + folder + u".";
    return u"Can't publish " + file + u": " + why + u" is a link inside " + folder +
           u", and publishing never writes through one.";
}

void makeFolders(const std::u16string& file) {
    const auto folder = fsPath(file).parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FileError(ec, folder, "create the folder");
}

// The bytes go to a temporary file beside the target, which then takes the
// target's place in one step: the old file is never removed before the new
// one is whole.
void writeWhole(const std::u16string& file, const Bytes& bytes) {
    CoordinatedFileSystem machine(false);
    machine.replace(fsPath(file), bytes);
}

void writeText(const std::u16string& file, std::u16string_view text) {
    const std::string utf8 = utf16ToUtf8(text);
    writeWhole(file, Bytes(utf8.begin(), utf8.end()));
}

// Why `source` can't be read for publishing, from what is there now: a
// reader that gave nothing had its reason, and this says it.
std::u16string unreadable(const std::u16string& source, const Bounds::FileBound& bound) {
    const std::optional<FileReadError> refusal = boundedFileRefusal(utf16ToUtf8(source), bound);
    return u"Can't read " + source + (refusal ? u": " + utf8ToUtf16(refusal->what()) : u"");
}

void copyFile(const std::u16string& source, const std::u16string& target) {
    const auto bytes = readRegularFile(utf16ToUtf8(source), Bounds::publishedFile.bytes);
    if (!bytes) throw Failure(unreadable(source, Bounds::publishedFile));
    writeWhole(target, Bytes(bytes->begin(), bytes->end()));
}

// Setup files named by the text refine the settings; `path` is the text's own file.
OrgSettings refined(const OrgSettings& settings, std::u16string_view text, std::u16string_view path) {
    return SetupFile::resolvingSetupFiles(settings, text, path, SetupFile::readFile);
}

std::u16string zoneName() {
    return CalendarContext::systemZone().zoneID();
}

void regenerateSitemap(const PublishProject& project, const std::u16string& base, const Reader& read) {
    const std::u16string text = sitemap(project, read);
    const std::u16string file = base + project.sitemapFilename;
    if (const auto why = escape(file, base))
        throw Failure(escapeSentence(u"the sitemap", file, *why, project.baseDirectory));
    const auto existing = SetupFile::readFile(file);
    // An unchanged sitemap keeps its modification time, so its outputs can
    // still count as up to date.
    if (existing && *existing == text) return;
    makeFolders(file);
    writeText(file, text);
}

// One file through one function: its output written, or the refusal thrown.
void publishOne(const PublishProject& project, const std::u16string& file, const std::u16string& targetFolder,
                const std::u16string& outputFolder, const std::u16string& function, bool force,
                const std::u16string& author, const Reader& read, const Exporter& exporter,
                const ODTPreferences& odt, Report& report) {
    const std::u16string fileName = lastComponent(file);
    const bool attachment = function == u"org-publish-attachment";
    std::u16string target;
    if (attachment) {
        if (folderWithSlash(file) == targetFolder) return; // already in place
        target = targetFolder + fileName;
    } else {
        const std::optional<std::u16string> text = read(file);
        if (!text) throw Failure(unreadable(file, Bounds::orgFile));
        const auto name = ExportScope::fileName(*text, std::nullopt, OrgSettings::defaults());
        target = ExportScope::output(targetFolder + fileName, name, extensionFor(function));
    }
    // Nothing is written through a link inside the publishing directory (a
    // linked folder on the way, or a link at the output), nor outside it: a
    // document's own EXPORT_FILE_NAME could otherwise have a run write
    // anywhere the user may write ("../../.profile").
    if (const auto why = escape(target, outputFolder)) {
        if (*why == u"outside" && !attachment)
            throw Failure(u"Can't publish " + file + u": its export file name puts the output at " + target +
                          u", outside the publishing directory " + project.publishingDirectory + u".");
        throw Failure(escapeSentence(file, target, *why, project.publishingDirectory));
    }
    // A target that is the source itself, reached through a link or another
    // spelling of its folder, is left alone.
    if (target == file || sameFile(target, file)) return;
    if (!force && upToDate(target, file)) {
        report.skipped.push_back(file);
        return;
    }
    makeFolders(target);
    if (attachment) {
        copyFile(file, target);
    } else if (function == u"org-odt-publish-to-odt") {
        const std::u16string text = read(file).value_or(u"");
        const OrgSettings settings = refined(odt.settings, text, file);
        const auto bytes =
            ODTExport::document(text, settings, file, std::chrono::system_clock::now(), author, odt.language);
        writeWhole(target, Bytes(bytes.begin(), bytes.end()));
    } else {
        const std::u16string text = read(file).value_or(u"");
        writeText(target, exporter(function, text, file, project.bodyOnly));
    }
    report.published.push_back(file);
}

std::u16string sentence(const UserError& refusal) {
    if (const auto* failure = dynamic_cast<const Failure*>(&refusal)) return failure->description();
    if (const auto* latex = dynamic_cast<const LaTeXExport::Unsupported*>(&refusal)) return latex->reason();
    return utf8ToUtf16(refusal.what());
}

} // namespace

std::u16string summary(const Report& report) {
    const auto number = [](std::size_t n) { return utf8ToUtf16(std::to_string(n)); };
    std::u16string text = u"Published " + number(report.published.size()) +
                          (report.published.size() == 1 ? u" file" : u" files");
    if (!report.skipped.empty()) text += u", " + number(report.skipped.size()) + u" up to date";
    if (!report.refused.empty())
        text += u"; " + number(report.refused.size()) + u" refused: " + report.refused.front();
    return text;
}

bool upToDate(const std::u16string& output, const std::u16string& source) {
    const auto out = statOf(output);
    if (!out) return false;
    const auto in = statOf(source);
    if (!in) return false;
    const auto& a = out->st_mtim;
    const auto& b = in->st_mtim;
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

std::u16string exportDocument(const std::u16string& function, const std::u16string& text,
                              const std::u16string& path, bool bodyOnly, const OrgSettings& settings,
                              const std::optional<HTMLCodeStyle>& codeStyle, const std::u16string& author,
                              const std::u16string& language) {
    const OrgSettings resolved = refined(settings, text, path);
    const std::u16string name = lastComponent(path);
    const auto now = std::chrono::system_clock::now();
    if (function == u"org-md-publish-to-md") {
        return MarkdownExport::document(text, resolved, path, now, bodyOnly);
    }
    if (function == u"org-latex-publish-to-latex") {
        try {
            return LaTeXExport::document(text, resolved, path, now, bodyOnly, author, language, zoneName(),
                                         true);
        } catch (const LaTeXExport::Unsupported& refusal) {
            throw LaTeXExport::Unsupported(u"Can't export " + name + u" to LaTeX: " + refusal.reason());
        }
    }
    if (function == u"org-ascii-publish-to-ascii") {
        try {
            return ASCIIExport::document(text, resolved, path, now, ASCIIExport::Charset::ascii, bodyOnly,
                                         author, language, true);
        } catch (const LaTeXExport::Unsupported& refusal) {
            throw LaTeXExport::Unsupported(u"Can't export " + name + u" to plain text: " + refusal.reason());
        }
    }
    std::u16string fallback = name;
    if (const std::size_t dot = fallback.rfind(u'.'); dot != std::u16string::npos && dot > 0)
        fallback.resize(dot);
    return HTMLExport::page(text, fallback, resolved, path, now, bodyOnly, codeStyle, language);
}

Report publish(const std::vector<PublishProject>& projects, const std::vector<PublishProject>& all,
               bool force, const std::optional<std::u16string>& only, const std::u16string& author,
               const Reader& read, const Exporter& exporter, const ODTPreferences& odt) {
    Report report;
    for (const PublishProject& project : expand(projects, all)) {
        const std::u16string base = withSlash(project.baseDirectory);
        if (!only && project.autoSitemap) {
            try {
                regenerateSitemap(project, base, read);
            } catch (const UserError& refusal) {
                report.refused.push_back(sentence(refusal));
            }
        }
        const std::u16string outputFolder = withSlash(project.publishingDirectory);
        for (const std::u16string& file : baseFiles(project)) {
            if (only && *only != file) continue;
            const std::u16string relative = file.substr(std::min(base.size(), file.size()));
            const std::u16string relativeFolder = folderWithSlash(relative);
            const std::u16string targetFolder = outputFolder + relativeFolder;
            for (const std::u16string& function : project.publishingFunctions) {
                // One document refused is said, and the rest is still published.
                try {
                    publishOne(project, file, targetFolder, outputFolder, function, force, author, read,
                               exporter, odt, report);
                } catch (const UserError& refusal) {
                    report.refused.push_back(sentence(refusal));
                }
            }
        }
    }
    return report;
}

} // namespace quivane::Publish
