/*
 * Stores picture bytes and dropped files for an Org entry, gives each a link, and works out the
 * document text that holds those links. save and drop choose between a folder and the entry's
 * attachments and return link text. inserting then splices such links into a text and returns the
 * new text with the new caret, and map carries other offsets across the same change. Nothing is
 * remembered between calls: the effects are on the file system and on the entry passed by
 * reference, and applying the returned text is up to the caller.
 */
#include "OrgApp/Session/ImageYank.h"

#include <algorithm>

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane::ImageYank {

namespace {

using Attachments::folderOf;
using Attachments::lastComponent;

// Without the dot: "a.tar.gz" gives "gz". A name whose only dot comes first, such as ".png",
// counts as having no extension, and so does one that ends in a dot.
std::u16string extensionOf(const std::u16string& name) {
    const std::size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::u16string lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// Empty text counts as blank, which inserting relies on when the caret is at the start or end of a
// line. A carriage return doesn't count, so it has to be stripped first.
bool blank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

} // namespace

std::u16string rawValue(DropMethod method) {
    switch (method) {
    case DropMethod::attach:
        return u"attach";
    case DropMethod::open:
        return u"open";
    case DropMethod::fileLink:
        return u"file-link";
    case DropMethod::ask:
        return u"ask";
    }
    return u"ask";
}

std::optional<DropMethod> dropMethodFromRawValue(std::u16string_view raw) {
    // Compares against rawValue, so the spellings live in one place. A new method has to be added
    // to this list too, or its text won't be recognised.
    for (DropMethod m : {DropMethod::attach, DropMethod::open, DropMethod::fileLink, DropMethod::ask}) {
        if (rawValue(m) == raw) return m;
    }
    return std::nullopt;
}

SaveMethod SaveMethod::fromSetting(std::u16string_view text) {
    // The empty result has no directory, which save and drop take to mean the entry's attachments.
    if (text.empty() || text == u"attach") return {};
    return SaveMethod{std::u16string(text)};
}

bool isImageExtension(std::u16string_view extension) {
    static const std::u16string_view known[] = {u"png", u"jpg",  u"jpeg", u"gif",  u"svg", u"webp",
                                                u"tif", u"tiff", u"bmp",  u"heic", u"avif"};
    const std::u16string low = lower(std::u16string(extension));
    return std::find(std::begin(known), std::end(known), low) != std::end(known);
}

std::u16string fileLink(const std::u16string& path, const std::u16string& documentPath) {
    // The slash keeps a sibling with a longer name out: with the base "/n/", "/n/img/x.png" is
    // shown as "img/x.png", while "/n-old/x.png" isn't taken as inside.
    const std::u16string base = folderOf(documentPath) + u"/";
    const std::u16string shown = path.starts_with(base)
                                     ? path.substr(base.size())
                                     : OrgPaths::abbreviatingWithTilde(path, OrgPaths::home());
    return u"[[file:" + shown + u"]]";
}

std::u16string folder(const std::u16string& text, const Attachments::Entry& entry) {
    const std::u16string expanded = OrgPaths::expandingTilde(text, OrgPaths::home());
    const std::u16string absolute =
        OrgPaths::lexicallyStandard(OrgAttach::expand(expanded, folderOf(entry.path)));
    Attachments::makeFolders(absolute);
    return absolute;
}

std::u16string fileName(const std::u16string& extension, Instant date, const std::u16string& prefix) {
    // The count is handed to Qt as milliseconds, so Instant has to tick in milliseconds. The stamp
    // stops at whole seconds: two pictures saved within one second want the same name, and unused
    // tells them apart.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(date.time_since_epoch().count(), Qt::LocalTime);
    // Digits in the POSIX form whatever the user's locale.
    const QString stamp = QLocale::c().toString(local, QStringLiteral("yyyyMMdd'T'HHmmss"));
    return prefix + u"-" + stamp.toStdU16String() + u"." + extension;
}

std::u16string unused(const std::u16string& name, const std::u16string& folder) {
    if (!Attachments::exists(folder + u"/" + name)) return name;
    const std::u16string extension = extensionOf(name);
    // The extra 1 is the dot: "photo.png" has 9 characters, 9 - 3 - 1 leaves "photo", and the
    // first candidate is "photo-2.png".
    const std::u16string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    // The name returned was free only at the moment of the test, so save tries again when creating
    // the file fails.
    for (int n = 2;; ++n) {
        std::u16string candidate = base + u"-" + utf8ToUtf16(std::to_string(n));
        if (!extension.empty()) candidate += u"." + extension;
        if (!Attachments::exists(folder + u"/" + candidate)) return candidate;
    }
}

std::u16string save(const std::string& data, const std::u16string& extension, const SaveMethod& method,
                    Attachments::Entry& entry, Instant date, const std::u16string& prefix) {
    if (method.directory) {
        const std::u16string target = folder(*method.directory, entry);
        // Exclusive creation: a name taken meanwhile moves on to the next.
        const std::u16string wanted = fileName(extension, date, prefix);
        for (;;) {
            const std::u16string name = unused(wanted, target);
            try {
                Attachments::writeNew(target + u"/" + name, data);
                return fileLink(target + u"/" + name, entry.path);
            } catch (const Attachments::FileError&) {
                // A failure with the name now present means the name was taken, and the next round
                // picks another. If the name is still absent the cause is something else, and
                // rethrowing keeps the loop from repeating it forever.
                if (!Attachments::exists(target + u"/" + name)) throw;
            }
        }
    }
    // The folder comes before the name, because unused needs a folder to look in.
    const std::u16string target = Attachments::directoryCreating(entry);
    const std::u16string wanted = fileName(extension, date, prefix);
    for (;;) {
        const std::u16string name = unused(wanted, target);
        try {
            Attachments::attach(data, name, entry);
            return u"[[attachment:" + name + u"]]";
        } catch (const Attachments::Failure&) {
            if (!Attachments::exists(target + u"/" + name)) throw;
        }
    }
}

std::vector<std::u16string> drop(const std::vector<std::u16string>& files, DropMethod method,
                                 Attachments::Method attachMethod, const SaveMethod& saveMethod,
                                 Attachments::Entry& entry) {
    std::vector<std::u16string> links;
    for (const std::u16string& file : files) {
        const std::u16string source = OrgPaths::lexicallyStandard(file);
        // Every method but attach only links to the file where it lies; nothing is copied. A
        // caller that wants to ask the user has to do so before calling, since ask is handled like
        // fileLink here.
        if (method != DropMethod::attach) {
            links.push_back(fileLink(source, entry.path));
            continue;
        }
        // The folder setting applies to images only. Other files go to the entry's attachments
        // even when a folder is set.
        if (saveMethod.directory && isImageExtension(extensionOf(lastComponent(source)))) {
            const std::u16string target = folder(*saveMethod.directory, entry) + u"/" + lastComponent(source);
            Attachments::place(source, target, attachMethod);
            links.push_back(fileLink(target, entry.path));
            continue;
        }
        const StoredLink link = Attachments::attach(source, attachMethod, entry);
        links.push_back(u"[[" + link.link + u"]]");
    }
    return links;
}

namespace {

// Where links go for a caret: below the metadata of the caret's entry when
// the caret is on its heading line or inside its planning line and drawers,
// so that links never split a drawer; elsewhere at the caret.
std::int64_t insertionPoint(std::u16string_view text, std::int64_t caret) {
    // The search starts one before the caret because a newline at the caret ends the caret's own
    // line. In "ab\ncd", caret 2 belongs to the line starting at 0 and caret 4 to the one starting
    // at 3.
    std::size_t line = caret == 0 ? 0 : text.rfind(u'\n', static_cast<std::size_t>(caret - 1));
    line = (caret == 0 || line == std::u16string_view::npos) ? 0 : line + 1;
    for (;;) {
        std::size_t stars = line;
        while (stars < text.size() && text[stars] == u'*')
            ++stars;
        // A heading is one or more stars at the line start followed by a space, so a line starting
        // with "*bold*" is passed over.
        if (stars > line && stars < text.size() && text[stars] == u' ') {
            const std::int64_t end = OrgAttach::belowHeading(text, static_cast<std::int64_t>(line));
            // A caret already past the metadata stays where it is; one before its end moves down
            // to it.
            return std::max(caret, end);
        }
        if (line == 0) return caret;
        // The character at line - 1 ends the previous line, so the search for that line's start
        // begins at line - 2. When line is 1, the previous line is empty and starts at 0.
        const std::size_t previous = line < 2 ? std::u16string_view::npos : text.rfind(u'\n', line - 2);
        line = previous == std::u16string_view::npos ? 0 : previous + 1;
    }
}

} // namespace

std::pair<std::u16string, std::int64_t> inserting(const std::vector<std::u16string>& links,
                                                  std::u16string_view text, std::int64_t caret) {
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    const std::int64_t clamped = std::clamp<std::int64_t>(caret, 0, size);
    const std::int64_t at = std::clamp<std::int64_t>(insertionPoint(text, clamped), 0, size);
    std::size_t lineStart =
        text.rfind(u'\n', at == 0 ? std::u16string_view::npos : static_cast<std::size_t>(at - 1));
    lineStart = (at == 0 || lineStart == std::u16string_view::npos) ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find(u'\n', static_cast<std::size_t>(at));
    if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
    std::u16string_view before = text.substr(lineStart, static_cast<std::size_t>(at) - lineStart);
    std::u16string_view after =
        text.substr(static_cast<std::size_t>(at), lineEnd - static_cast<std::size_t>(at));
    // In a CRLF text the carriage return would make the rest of the line look filled and bring in
    // a needless line break.
    while (!after.empty() && (after.back() == u'\r' || after.back() == u'\n'))
        after.remove_suffix(1);
    std::u16string joined;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (i) joined += u'\n';
        joined += links[i];
    }
    // Breaks are added only on a side that has text. With "ab", caret 1 and the link L, the result
    // is "a\nL\nb" and the caret is 1 + 1 + 1 = 3, right after L.
    const std::u16string lead = blank(before) ? u"" : u"\n";
    const std::u16string trail = blank(after) ? u"" : u"\n";
    std::u16string out(text.substr(0, static_cast<std::size_t>(at)));
    out += lead + joined + trail;
    out += text.substr(static_cast<std::size_t>(at));
    std::int64_t end = at + static_cast<std::int64_t>(lead.size() + joined.size());
    // The breaks added above are bare newlines. Converting them lengthens the text, so the caret
    // is passed along to be shifted with it.
    if (usesCRLF(text)) out = endLinesInCRLF(text, out, true, &end);
    return {out, end};
}

std::int64_t map(std::int64_t offset, std::u16string_view oldText, std::u16string_view newText) {
    const std::vector<TextEdit> edits = TextEdit::between(oldText, newText);
    if (edits.empty()) return offset;
    // Relies on one edit covering the whole change, since the shift below is the full difference
    // in length.
    const TextEdit& edit = edits.front();
    if (offset < edit.range.start) return offset;
    const std::int64_t delta =
        static_cast<std::int64_t>(newText.size()) - static_cast<std::int64_t>(oldText.size());
    // An offset inside the replaced range first moves to the range's end, so it lands after the
    // new text. If 2 to 3 is replaced by two characters, offset 2 becomes 3 + 1 = 4.
    return std::max(offset, edit.range.end) + delta;
}

} // namespace quivane::ImageYank
