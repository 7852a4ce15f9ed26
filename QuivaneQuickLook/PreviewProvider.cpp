#include "QuivaneQuickLook/PreviewProvider.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PreviewProvider {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// Setup files are read only from the previewed file's folder or below it,
// judged on their real paths, so that neither "../" nor a symbolic link
// leaves the folder.
SetupFile::Reader confinedReader(const std::string& folder) {
    return [folder](const std::u16string& name) -> std::optional<std::u16string> {
        const std::optional<std::string> real = realPath(utf16ToUtf8(name));
        if (!real || folder.empty()) return std::nullopt;
        const std::string prefix = folder == "/" ? folder : folder + "/";
        if (real->rfind(prefix, 0) != 0) return std::nullopt;
        return SetupFile::readFile(utf8ToUtf16(*real));
    };
}

} // namespace

std::u16string readText(const std::string& path) {
    const std::string bytes = readBoundedFile(path, Bounds::previewedFile);
    std::string_view view(bytes);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    if (!isValidUtf8(view)) throw FileReadError("it is not valid UTF-8");
    return utf8ToUtf16(view);
}

std::u16string fallbackTitle(const std::string& path) {
    return utf8ToUtf16(std::filesystem::path(path).stem().string());
}

namespace {

bool startsWithNoCase(std::u16string_view line, std::u16string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = line[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::u16string_view trimmedStart(std::u16string_view line) {
    const std::size_t first = line.find_first_not_of(u" \t");
    return first == std::u16string_view::npos ? std::u16string_view() : line.substr(first);
}

bool isHeadingLine(std::u16string_view line) {
    std::size_t stars = 0;
    while (stars < line.size() && line[stars] == u'*') ++stars;
    return stars > 0 && (stars == line.size() || line[stars] == u' ' || line[stars] == u'\t' ||
                         line[stars] == u'\r');
}

bool isBlank(std::u16string_view line) {
    return line.find_first_not_of(u" \t\r\n") == std::u16string_view::npos;
}

// The keywords that set something for the whole document; the others belong
// to the element after them and mean nothing away from it.
bool isDocumentKeyword(std::u16string_view line) {
    static constexpr std::u16string_view names[] = {
        u"#+TITLE:",    u"#+SUBTITLE:",     u"#+AUTHOR:",       u"#+DATE:",     u"#+EMAIL:",
        u"#+LANGUAGE:", u"#+OPTIONS:",      u"#+SELECT_TAGS:",  u"#+EXCLUDE_TAGS:",
        u"#+TODO:",     u"#+SEQ_TODO:",     u"#+TYP_TODO:",     u"#+TAGS:",     u"#+FILETAGS:",
        u"#+PRIORITIES:", u"#+LINK:",       u"#+MACRO:",        u"#+STARTUP:",  u"#+SETUPFILE:",
        u"#+PROPERTY:", u"#+CATEGORY:",     u"#+KEYWORDS:",     u"#+DESCRIPTION:", u"#+HTML_"};
    for (std::u16string_view name : names)
        if (startsWithNoCase(line, name)) return true;
    return false;
}

// Calls `each` with every line of `text` and its offset, until it answers false.
template <typename Each> void eachLine(std::u16string_view text, Each each) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find(u'\n', start);
        const std::size_t end = feed == std::u16string_view::npos ? text.size() : feed + 1;
        if (!each(text.substr(start, end - start), start)) return;
        start = end;
    }
}

} // namespace

std::u16string firstScreenText(std::u16string_view text, std::size_t minimumUnits, std::size_t minimumHeadings) {
    // Past this many units without a heading, a blank line outside blocks ends the cut.
    const std::size_t withoutHeading = minimumUnits * 4;
    std::size_t headings = 0, cut = text.size();
    bool inBlock = false;
    eachLine(text, [&](std::u16string_view line, std::size_t at) {
        const std::u16string_view trimmed = trimmedStart(line);
        if (isHeadingLine(line)) {
            // A heading ends any block left open above it.
            inBlock = false;
            if (at >= minimumUnits && headings >= minimumHeadings) {
                cut = at;
                return false;
            }
            ++headings;
        } else if (startsWithNoCase(trimmed, u"#+BEGIN_")) {
            inBlock = true;
        } else if (startsWithNoCase(trimmed, u"#+END_")) {
            inBlock = false;
        } else if (!inBlock && at >= withoutHeading && isBlank(line)) {
            cut = at;
            return false;
        }
        return true;
    });
    if (cut == text.size()) return std::u16string(text);
    std::u16string first(text.substr(0, cut));
    if (!first.empty() && first.back() != u'\n') first += u'\n';
    inBlock = false;
    eachLine(text.substr(cut), [&](std::u16string_view line, std::size_t) {
        if (isHeadingLine(line)) {
            inBlock = false;
        } else if (startsWithNoCase(trimmedStart(line), u"#+BEGIN_")) {
            inBlock = true;
        } else if (startsWithNoCase(trimmedStart(line), u"#+END_")) {
            inBlock = false;
        } else if (!inBlock && isDocumentKeyword(line)) {
            first.append(line);
            if (first.back() != u'\n') first += u'\n';
        }
        return true;
    });
    return first;
}

namespace {

std::u16string pageOf(const std::string& path, const std::u16string& text, std::chrono::system_clock::time_point now) {
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    const std::u16string path16 = utf8ToUtf16(absolute);
    const std::string folder = realPath(std::filesystem::path(absolute).parent_path().string()).value_or("");
    const OrgSettings settings =
        SetupFile::resolvingSetupFiles(OrgSettings::defaults(), text, path16, confinedReader(folder));
    ExportPolicy policy;
    policy.confined = true;
    return HTMLExport::page(text, fallbackTitle(path), settings, path16, now, false, std::nullopt, u"en",
                            policy);
}

} // namespace

std::u16string page(const std::string& path, std::chrono::system_clock::time_point now) {
    return pageOf(path, readText(path), now);
}

std::u16string firstScreenPage(const std::string& path, std::chrono::system_clock::time_point now) {
    return pageOf(path, firstScreenText(readText(path)), now);
}

QImage thumbnail(const std::u16string& html, int size, int width) {
    QTextDocument document;
    document.setHtml(QString::fromStdU16String(html));
    document.setTextWidth(width);
    const int height = width;
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        context.clip = QRectF(0, 0, width, height);
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
    }
    const int side = std::max(1, size);
    return screen.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace quivane::PreviewProvider
