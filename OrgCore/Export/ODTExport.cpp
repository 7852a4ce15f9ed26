/*
 * Turns one Org text into the bytes of an OpenDocument package held in memory. parts()
 * preprocesses the text, reads options and metadata, renders the body through one ODTRenderer and
 * returns the named entries, and document() packs them into a zip in the same order. The results
 * of read() and the title fields go into the renderer before the body is rendered, since the
 * render depends on them. Problems recorded by the renderer along the way come out as a thrown
 * Failure. imageFiles() goes its own way: it repeats the preprocessing, then walks the syntax tree
 * for picture links without rendering the document.
 */
#include "OrgCore/Export/ODTExport.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <memory>

#include "OrgCore/Export/CiteProcessor.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/ODTTemplate.h"
#include "OrgCore/Export/Reclaimer.h"
#include "OrgCore/Export/ZipWriter.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane::ODTExport {

using namespace ExportText;
using namespace std::string_view_literals;

namespace {

// Stands in for the document's folder when it has none. The error_code overload reports an
// unreadable working directory through `ec` instead of throwing, and the root is used then.
std::u16string currentDirectory() {
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    return ec ? u"/" : utf8ToUtf16(here.string());
}

// Digits of a non-negative number padded with zeros to `width`.
void appendPadded(std::u16string& out, std::int64_t value, int width) {
    // A 64-bit number has at most 19 digits and a sign, so to_chars cannot run out of room here.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Only the missing digits are filled in: 5 at width 2 gives "05", while 12345 at width 4 gets
    // no zeros and is not cut.
    for (auto n = r.ptr - buffer; n < width; ++n)
        out += u'0';
    out.append(buffer, r.ptr);
}

// The fields are written as given, with no range check and no zone suffix: 2024, 3, 5, 14, 30, 0
// gives "2024-03-05T14:30:00".
std::u16string dateTime(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                        std::int64_t minute, std::int64_t second) {
    std::u16string out;
    appendPadded(out, year, 4);
    out += u'-';
    appendPadded(out, month, 2);
    out += u'-';
    appendPadded(out, day, 2);
    out += u'T';
    appendPadded(out, hour, 2);
    out += u':';
    appendPadded(out, minute, 2);
    out += u':';
    appendPadded(out, second, 2);
    return out;
}

// Takes the elements out of text that is already rendered, so that a title with a span around one
// word can stand in meta.xml as words alone. Character entities are not touched and stay valid
// there.
std::u16string withoutElements(std::u16string_view text) {
    static const Regex element(uR"re(<[^>]*>)re");
    return element.replaceAll(text, u"");
}

std::vector<std::uint8_t> bytes(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    appendUtf8(out, text);
    return out;
}

// The metadata date: a date keyword that is exactly one timestamp gives its
// start, anything else the export time.
std::u16string metaDate(const std::optional<std::u16string>& date,
                        std::chrono::system_clock::time_point now) {
    if (date && !date->empty()) {
        const auto scalars = toScalars(*date);
        const auto n = static_cast<std::int64_t>(scalars.size());
        // The scan has to end at the last scalar. "<2024-03-05 Tue>" gives midnight,
        // "2024-03-05T00:00:00", but the same stamp with a word after it falls through to the
        // export time.
        if (const auto scanned = scanTimestamp(scalars, 0, n); scanned && scanned->end == n) {
            const auto& p = scanned->stamp.start;
            return dateTime(p.year, p.month, p.day, p.hour.value_or(0), p.minute.value_or(0), 0);
        }
    }
    return isoDate(now);
}

} // namespace

// The base gets the message as UTF-8, while message_ keeps the UTF-16 text, so parts() can throw a
// recorded failure again without converting back.
Failure::Failure(const std::u16string& message) : UserError(utf16ToUtf8(message)), message_(message) {}

std::u16string isoDate(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&t, &local);
    // std::tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 03.
    return dateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec);
}

// Collects all items first and applies them afterwards, so a repeated item acts once, with its
// last value. Each throw comes before the first change to the renderer, so refused options leave
// it as it was.
void read(std::u16string_view text, ODTRenderer& renderer) {
    static const Regex line(uR"re(^[ \t]*#\+OPTIONS:[ \t]*(.*?)[ \t]*$)re",
                            Regex::multiline | Regex::caseInsensitive);
    static const Regex item(uR"re((\S+?):(\S+))re");
    std::map<std::u16string, std::u16string> items; // sorted by key, a later item wins
    if (containsCaseless(text, u"#+OPTIONS:")) {
        // The pattern is tried on the lines that hold "#+" and an "o" in
        // either case after blanks only, instead of over the whole text: a
        // match lies within one line (as the pattern's anchors and dot see
        // lines) and begins so.
        const auto lineEnd = [](char16_t c) {
            return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028' ||
                   c == u'\u2029';
        };
        std::optional<std::size_t> lastLine;
        for (std::size_t at = text.find(u"#+"); at != std::u16string_view::npos;
             at = text.find(u"#+", at + 1)) {
            // This is only a cheap filter and the pattern still decides: "#+ORDERED:" gets past it
            // and then yields no match.
            if (at + 2 >= text.size() || (text[at + 2] != u'o' && text[at + 2] != u'O')) continue;
            std::size_t start = at;
            while (start > 0 && (text[start - 1] == u' ' || text[start - 1] == u'\t'))
                --start;
            // Before the blanks there must be a line end or the start of the text, so an
            // "#+OPTIONS:" in the middle of a sentence is not read.
            if ((start > 0 && !lineEnd(text[start - 1])) || start == lastLine) continue;
            lastLine = start;
            std::size_t end = at;
            while (end < text.size() && !lineEnd(text[end]))
                ++end;
            const auto lineText = text.substr(start, end - start);
            for (const auto& m : line.findAll(lineText)) {
                const auto value = m.group(lineText, 1);
                // The key is the shortest run before a colon that leaves a value. "num:3" gives
                // "num" and "3", and "::t" gives ":" and "t", because a key needs at least one
                // character.
                for (const auto& i : item.findAll(value))
                    items[std::u16string(i.group(value, 1))] = i.group(value, 2);
            }
        }
    }
    // The one value the export accepts for each of these keys: "tasks:t" passes and "tasks:nil"
    // throws. A key that is not listed, such as "toc", is not refused here.
    static const std::map<std::u16string_view, std::u16string_view> accepted{
        {u"p", u"nil"}, {u"stat", u"t"},   {u"broken-links", u"nil"}, {u"tasks", u"t"}, {u"c", u"nil"},
        {u"<", u"t"},   {u"prop", u"nil"}, {u"arch", u"headline"},    {u":", u"t"},     {u"email", u"nil"},
        {u"*", u"t"},   {u"'", u"nil"}};
    // The items are sorted, so with several refused ones the message names the first by key, not
    // the first in the text.
    for (const auto& [key, value] : items)
        if (const auto a = accepted.find(key); a != accepted.end() && a->second != value)
            throw Failure(u"ODT export doesn't support #+OPTIONS: " + key + u":" + value);
    const auto find = [&](std::u16string_view key) -> const std::u16string* {
        const auto i = items.find(std::u16string(key));
        return i == items.end() ? nullptr : &i->second;
    };
    if (const auto* tex = find(u"tex"); tex && *tex != u"t" && *tex != u"nil")
        throw Failure(u"ODT export doesn't support #+OPTIONS: tex:" + *tex);
    // Without a "d" item the renderer keeps the drawer setting it was made with.
    if (const auto* d = find(u"d")) {
        if (*d == u"nil")
            renderer.drawers = false;
        else if (*d == u"t")
            renderer.drawers = true;
        else
            throw Failure(u"ODT export doesn't support #+OPTIONS: d:" + *d);
    }
    if (const auto* num = find(u"num")) {
        if (*num == u"nil") {
            renderer.numbered.reset();
        } else {
            // The whole value has to be a number: "3" sets 3, while "t" or "3x" sets
            // ODTRenderer::all.
            std::int64_t n = 0;
            const auto utf8 = utf16ToUtf8(*num);
            const auto r = std::from_chars(utf8.data(), utf8.data() + utf8.size(), n);
            renderer.numbered =
                r.ec == std::errc() && r.ptr == utf8.data() + utf8.size() ? n : ODTRenderer::all;
        }
    } else {
        renderer.numbered = ODTRenderer::all;
    }
    // The key is a backslash and the letter n, as typed in the Org text, not a line feed. Breaks
    // are kept for any value but "nil", and not kept when the item is missing.
    const auto* breaks = find(u"\\n");
    renderer.preserveBreaks = breaks && *breaks != u"nil";
    // These features are on by default; "nil" is the one value that turns them off.
    const auto on = [&](std::u16string_view key) {
        const auto* v = find(key);
        return !(v && *v == u"nil");
    };
    renderer.withFootnotes = on(u"f");
    renderer.withTables = on(u"|");
    renderer.withEntities = on(u"e");
}

// Repeated keywords are joined in the order they come: KEYWORDS lines "a" and "b" give "a b",
// while DESCRIPTION lines keep a line feed between them. The name is matched in either case and
// stored in upper case. A keyword without a value still makes an entry, an empty one.
std::map<std::u16string, std::u16string> keywords(std::u16string_view text, const OrgSettings& settings) {
    const auto lines = ExportMetadata::setupLines(text, settings);
    static const Regex keyword(uR"re(^[ \t]*#\+([A-Za-z_]+):[ \t]*(.*?)[ \t]*\n?$)re");
    std::map<std::u16string, std::u16string> table;
    for (const auto& raw : lines) {
        // A CR before the line feed belongs to the line end, not the value.
        std::u16string_view l = raw;
        if (l.ends_with(u"\r\n"))
            l = l.substr(0, l.size() - 2);
        else if (l.ends_with(u"\r"))
            l = l.substr(0, l.size() - 1);
        const auto m = keyword.matchAt(l, 0);
        // The match has to begin at the first unit and cover the whole line; otherwise the line is
        // skipped.
        if (!m || m->end() != static_cast<std::int64_t>(l.size())) continue;
        const auto key = asciiUpper(m->group(l, 1));
        if (key != u"SUBTITLE" && key != u"KEYWORDS" && key != u"DESCRIPTION") continue;
        const auto value = m->group(l, 2);
        if (const auto i = table.find(key); i != table.end()) {
            i->second += key == u"DESCRIPTION" ? u"\n"sv : u" "sv;
            i->second += value;
        } else {
            table.emplace(key, value);
        }
    }
    return table;
}

namespace {

// The text as the export reads it: CR LF line ends made LF, included files
// put in and macros expanded. `owned` holds it when a step changed it.
std::u16string_view preprocessed(std::u16string_view original, const OrgSettings& settings,
                                 const std::optional<std::u16string>& path,
                                 const std::optional<std::u16string>& directory,
                                 std::chrono::system_clock::time_point now, std::u16string& owned) {
    // The result views either the caller's text or `owned`, so both must outlive it. Each step
    // builds its result from a separate string before `owned` is assigned, because `text` may be a
    // view of `owned` by then.
    std::u16string_view text = original;
    if (text.find(u'\r') != std::u16string_view::npos) {
        owned = ExportPreprocess::decodedLineEnds(std::u16string(text));
        text = owned;
    }
    IncludeBudget budget;
    if (containsCaseless(text, u"#+INCLUDE:")) {
        owned = ExportPreprocess::includes(std::u16string(text), directory, 0, std::nullopt, &budget);
        text = owned;
    }
    // Macros are expanded after the includes, so macro calls in an included file are expanded as
    // well. An empty result leaves the text as it is.
    if (auto expanded = ExportPreprocess::expandedMacros(text, path, now, settings.setupKeywords)) {
        owned = std::move(*expanded);
        text = owned;
    }
    return text;
}

// The title, subtitle, author and date paragraphs above the contents.
std::u16string titlePage(const ExportOptions& options, const std::u16string& title, const std::u16string& subtitle,
                         const std::optional<std::u16string>& author, const std::optional<std::u16string>& dateLine) {
    // The strings come in as rendered XML and are put in without escaping, so raw keyword text
    // must not be passed here.
    std::u16string titleBlock;
    // The subtitle hangs on the title: a blank title, or the title option turned off, leaves out
    // both.
    if (options.title && !trimSpace(title).empty()) {
        titleBlock += u"\n<text:p text:style-name=\"OrgTitle\">\n<text:title>" + title +
                      u"</text:title></text:p>\n";
        titleBlock += u"\n<text:p text:style-name=\"OrgTitle\"/>\n"sv;
        if (!trimSpace(subtitle).empty()) {
            titleBlock +=
                u"<text:p text:style-name=\"OrgSubtitle\">\n<text:user-defined "
                u"style:data-style-name=\"N0\" "
                u"text:name=\"subtitle\">\n" +
                subtitle +
                u"</text:user-defined>\n\n</text:p>\n<text:p text:style-name=\"OrgSubtitle\"/>\n";
        }
    }
    if (options.author && author)
        titleBlock += u"\n<text:p text:style-name=\"OrgSubtitle\"><text:initial-creator>" + *author +
                      u"</text:initial-creator></text:p>\n<text:p text:style-name=\"OrgSubtitle\"/>";
    if (dateLine)
        titleBlock += u"\n<text:p text:style-name=\"OrgSubtitle\">" + *dateLine +
                      u"</text:p><text:p text:style-name=\"OrgSubtitle\"/>";
    return titleBlock;
}

// meta.xml: the author, dates, keywords, description, title and subtitle.
std::u16string metaXml(const ExportOptions& options, const std::optional<std::u16string>& date,
                       std::chrono::system_clock::time_point now,
                       const std::map<std::u16string, std::u16string>& table,
                       const std::optional<std::u16string>& author, const std::u16string& title,
                       const std::u16string& subtitle) {
    // Author, title and subtitle arrive rendered, so their elements are stripped. Keywords and
    // description are raw keyword values and are escaped instead. A missing one leaves its element
    // empty.
    const auto a = author ? withoutElements(*author) : std::u16string();
    const auto keyword = [&](std::u16string_view key) {
        const auto i = table.find(std::u16string(key));
        return i == table.end() ? std::u16string() : ODTRenderer::escape(i->second, false);
    };
    std::u16string meta_ = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta\n";
    meta_ += ODTTemplate::namespaces();
    meta_ += u">\n  <office:meta>\n"sv;
    meta_ += u"<dc:creator>" + a + u"</dc:creator>\n<meta:initial-creator>" + a + u"</meta:initial-creator>\n";
    // With the date option on, both date elements get the same value; with it off, both are left
    // out.
    if (options.date) {
        const auto d = metaDate(date, now);
        meta_ += u"<dc:date>" + d + u"</dc:date>\n<meta:creation-date>" + d + u"</meta:creation-date>\n";
    }
    meta_ += u"<meta:generator>quivane</meta:generator>\n<meta:keyword>" + keyword(u"KEYWORDS") +
             u"</meta:keyword>\n<dc:subject>" + keyword(u"DESCRIPTION") + u"</dc:subject>\n<dc:title>" +
             withoutElements(title) + u"</dc:title>\n";
    const auto u = withoutElements(subtitle);
    if (!trimSpace(u).empty())
        meta_ += u"<meta:user-defined meta:name=\"subtitle\">" + u + u"</meta:user-defined>\n";
    meta_ += u"\n  </office:meta>\n</office:document-meta>\n"sv;
    return meta_;
}

} // namespace

std::vector<Part> parts(std::u16string_view original, const OrgSettings& settings,
                        const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now,
                        const std::optional<std::u16string>& authorArgument,
                        std::u16string_view languageArgument) {
    try {
        const auto directory = absoluteFolderOf(path);
        // The text is copied only when a step changes it.
        std::u16string owned;
        const std::u16string_view text = preprocessed(original, settings, path, directory, now, owned);
        // The setup keywords go in front, so the document's own items come later and win in
        // read(). The joined string has a name of its own because `withSetup` is a view of it.
        const std::u16string withSetupText =
            settings.setupKeywords.empty() ? std::u16string() : settings.setupKeywords + std::u16string(text);
        const std::u16string_view withSetup = settings.setupKeywords.empty() ? text : withSetupText;
        const auto options = ExportOptions::parse(withSetup, ExportOptions::org());
        const auto meta = HTMLExport::metadata(text, settings);
        // This call gets the text without the setup prefix, since the settings are passed along
        // with it; repeated values are joined, so a prefix could bring a setup value in twice.
        const auto table = keywords(text, settings);

        // The renderer lives on the heap so that its ownership can be handed on at the end. A
        // document without a folder resolves its relative paths against the working directory.
        auto ownRenderer =
            std::make_unique<ODTRenderer>(settings, options, directory ? *directory : currentDirectory());
        ODTRenderer& renderer = *ownRenderer;
        // numberFootnotes() copies the numbering, break and drawer settings, the language, the
        // author and `dated` into its hidden renderer as they stand, so they have to be set before
        // the body is rendered.
        read(withSetup, renderer);
        renderer.language = meta.language ? *meta.language : std::u16string(languageArgument);

        // The flag covers the title, subtitle and author, and must be down again before the body
        // and the date line are rendered.
        renderer.inTitle = true;
        const std::u16string title = meta.title ? renderer.inlineString(*meta.title) : u"";
        const auto subtitleKeyword = table.find(u"SUBTITLE");
        const std::u16string subtitle =
            subtitleKeyword != table.end() ? renderer.inlineString(subtitleKeyword->second) : u"";
        // An author keyword wins over the argument even when it is empty: an empty one leaves the
        // document without an author and does not fall back.
        const auto authorSource = meta.author ? meta.author : authorArgument;
        if (authorSource && !authorSource->empty()) renderer.author = renderer.inlineString(*authorSource);
        renderer.inTitle = false;
        renderer.dated = meta.date && !meta.date->empty();

        renderer.citations = CiteProcessor::make(text, directory);
        // content.xml is the body with the frame, title and contents around
        // it: the body is encoded into the bytes first, as it is rendered,
        // and what stands before it is put in front of it afterwards.
        std::vector<std::uint8_t> content;
        // An estimate that saves regrowth while the body is encoded. It is no limit, and a longer
        // body simply makes the buffer grow.
        content.reserve(4 * text.size() + 4096);
        // With a citation processor the body comes from a rewritten text, with the nocite parts
        // removed first and the notes then put inline. Positions kept during that render belong to
        // the rewritten text, not to `text`.
        if (renderer.citations) {
            const auto withNotes =
                renderer.citations->inliningNotes(CiteProcessor::removingNocite(std::u16string(text)));
            renderer.document(withNotes, content);
        } else {
            renderer.document(text, content);
        }
        std::optional<std::u16string> dateLine;
        if (meta.date && options.date && !meta.date->empty()) dateLine = renderer.inlineString(*meta.date);
        // The renderer's fail() does not throw: the render goes on with empty text in that place.
        // The record has to be checked here, before a package is built around the gap.
        if (renderer.failure) throw Failure(renderer.failure->message());

        const std::u16string titleBlock = titlePage(options, title, subtitle, renderer.author, dateLine);
        const auto automatic = renderer.automaticStyles();
        const std::u16string contents =
            options.toc ? renderer.toc(*options.toc, std::nullopt, false, true) : std::u16string();
        ODTTemplate::frameContent(automatic, {titleBlock, contents}, content);

        const auto meta_ = metaXml(options, meta.date, now, table, renderer.author, title, subtitle);

        // Switched-off numbering gives 0, "num:3" gives 3 and "num:12" is cut to 10.
        const std::int64_t levels = renderer.numbered ? std::min<std::int64_t>(*renderer.numbered, 10) : 0;
        std::vector<Part> out;
        // ODF wants the mimetype entry first in the package, and document() stores the parts in
        // this order.
        out.push_back({u"mimetype", bytes(u"application/vnd.oasis.opendocument.text")});
        out.push_back({u"content.xml", std::move(content)});
        out.push_back({u"styles.xml", bytes(ODTTemplate::styles(levels))});
        out.push_back({u"meta.xml", bytes(meta_)});
        std::vector<std::u16string> names;
        for (auto& image : renderer.images) {
            // The name is copied because the manifest needs it as well, while the data is moved,
            // so the renderer's images are empty after this loop.
            names.push_back(image.name);
            out.push_back({image.name, std::move(image.data)});
        }
        out.push_back({u"META-INF/manifest.xml", bytes(ODTTemplate::manifest(names))});
        // For a large text the renderer is handed over to be destroyed with the callback, not on
        // return. The shared_ptr keeps the callback copyable, which a unique_ptr would not.
        // `renderer` must not be used after this point.
        if (text.size() >= Reclaimer::largeExport)
            Reclaimer::later([gone = std::shared_ptr<ODTRenderer>(std::move(ownRenderer))] {});
        return out;
    } catch (const RegexError& e) {
        // A pattern that ran past its limits on pathological input.
        throw Failure(utf8ToUtf16(e.what()));
    }
}

std::vector<std::uint8_t> document(std::u16string_view text, const OrgSettings& settings,
                                   const std::optional<std::u16string>& path,
                                   std::chrono::system_clock::time_point now,
                                   const std::optional<std::u16string>& author,
                                   std::u16string_view language) {
    auto list = parts(text, settings, path, now, author, language);
    // content.xml, nearly all of a package without pictures, is not copied:
    // the archive is made in its buffer, which is given room for the rest of
    // the package (the parts before it, those after it and every entry's two
    // headers, names at most three bytes a unit) before it takes the archive
    // over, so the archive does not move again as the parts after it come.
    constexpr std::size_t entryHeaders = 30 + 46, endRecord = 22;
    const auto content =
        std::find_if(list.begin(), list.end(), [](const Part& part) { return part.name == u"content.xml"; });
    if (content != list.end()) {
        // The data of content.xml is counted here and left out in the loop. Each entry adds its
        // two headers and its name twice: "meta.xml" has 8 units, so 76 + 48 = 124 bytes besides
        // its data.
        std::size_t room = content->data.size() + endRecord;
        for (const auto& part : list)
            room += entryHeaders + 2 * 3 * part.name.size() + (&part == &*content ? 0 : part.data.size());
        content->data.reserve(room);
    }
    ZipWriter zip;
    try {
        for (auto& part : list) {
            // Each part gives up its buffer as it is added, so the parts and the archive need not
            // both be held in full.
            zip.add(part.name, std::move(part.data));
            part.data = {};
        }
    } catch (const ZipWriter::LimitError& e) {
        throw Failure(utf8ToUtf16(e.what()));
    }
    return std::move(zip).data();
}

// Lists a picture once for each link that shows it, so repeats stay in, and does not look whether
// the file exists.
std::vector<std::u16string> imageFiles(std::u16string_view original, const OrgSettings& settings,
                                       std::u16string_view path) {
    const std::u16string file(path);
    const auto directory = absoluteFolderOf(file);
    std::u16string text = ExportPreprocess::decodedLineEnds(std::u16string(original));
    IncludeBudget budget;
    if (containsCaseless(text, u"#+INCLUDE:"))
        text = ExportPreprocess::includes(std::move(text), directory, 0, std::nullopt, &budget);
    if (auto expanded = ExportPreprocess::expandedMacros(text, file, std::chrono::system_clock::now(),
                                                         settings.setupKeywords))
        text = std::move(*expanded);
    const auto tree = OrgParser::parse(text, settings);
    // Nothing is rendered with this one; it serves for describedImage() and for the folder that
    // relative paths start from.
    ODTRenderer renderer(settings, ExportOptions::org(), directory ? *directory : currentDirectory());
    std::vector<std::u16string> out;
    static const Regex picture(uR"re(\.(jpe?g|png|gif|svg)$)re", Regex::caseInsensitive);
    // An explicit stack keeps deep nesting off the call stack. The children are pushed last to
    // first, so the first is popped next and the links come in document order.
    std::vector<SyntaxNode> stack{tree.root()};
    while (!stack.empty()) {
        const auto node = stack.back();
        stack.pop_back();
        const auto children = node.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
        if (node.kind() != SyntaxKind::link) continue;
        std::u16string candidate;
        // A link with a description counts through the picture its description names; its own
        // target is not looked at.
        if (const auto description = node.firstChild(SyntaxKind::linkDescription)) {
            const auto described = renderer.describedImage(*description);
            if (!described) continue;
            candidate = *described;
        } else {
            if (const auto p = node.linkPath()) {
                candidate = *p;
            } else {
                candidate = node.text();
                if (candidate.size() >= 2 && candidate.front() == u'<' && candidate.back() == u'>')
                    candidate = candidate.substr(1, candidate.size() - 2);
                if (!candidate.starts_with(u"file:")) continue;
            }
            // Without "file:" the target has to look like a path, so "./a.png" is kept, while a
            // bare "a.png" or a web address is passed over.
            if (candidate.starts_with(u"file:"))
                candidate = candidate.substr(5);
            else if (!(candidate.starts_with(u"/") || candidate.starts_with(u"./") ||
                       candidate.starts_with(u"../") || candidate.starts_with(u"~/")))
                continue;
            // The search part goes first, because the picture pattern looks at the end:
            // "./a.png::3" becomes "./a.png".
            if (const auto at = candidate.find(u"::"); at != std::u16string::npos) candidate.resize(at);
            if (!picture.contains(candidate)) continue;
        }
        std::u16string resolved;
        // Dropping just the tilde keeps the slash, so "~/a.png" becomes the home folder followed
        // by "/a.png".
        if (candidate == u"~" || candidate.starts_with(u"~/"))
            resolved = OrgPaths::home() + candidate.substr(1);
        else
            resolved = OrgPaths::expandingTilde(candidate, OrgPaths::home());
        if (!resolved.starts_with(u"/")) resolved = standardized(renderer.directory + u"/" + resolved);
        // The resolved path must still name a picture: "x.png/../secret" does not.
        if (!picture.contains(resolved)) continue;
        out.push_back(resolved);
    }
    return out;
}

} // namespace quivane::ODTExport
