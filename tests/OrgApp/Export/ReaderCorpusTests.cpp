// The documents of tests/fixtures/reader-corpus exported and read back by the
// programs that read them elsewhere: xmllint for every XML part (HTML, Word,
// ODT), cmark for the Markdown, whose words must be the HTML page's, and
// libical for the calendars. The corpus holds what other programs misread:
// link targets with spaces, brackets and quotes, text that looks like tags or
// Markdown, lists that begin with links, an SVG picture, characters pdflatex
// can't take, and a calendar without a title.

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OrgApp/Export/AttributedText.h"
#include "OrgApp/Export/RichTextExport.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Export/ODTExport.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Export/RichTextTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

using rich_testing::application;
using rich_testing::Folder;

// A fixed moment, so the exported documents don't change with the clock.
std::chrono::system_clock::time_point now() {
    return std::chrono::system_clock::from_time_t(1709649015);
}

struct Document {
    std::string name;
    std::u16string path;
    std::u16string text;
};

// Reads the .org files as raw bytes and converts them to UTF-16, which the exporters take.
// Directory iteration has no defined order, so the list is sorted by name: failures and the
// combined calendar then come out in the same order on each run.
std::vector<Document> corpus() {
    std::vector<Document> out;
    for (const auto& entry : fs::directory_iterator(fs::path(QUIVANE_FIXTURES) / "reader-corpus")) {
        if (entry.path().extension() != ".org") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        out.push_back({entry.path().filename().string(), entry.path().u16string(), utf8ToUtf16(bytes)});
    }
    std::sort(out.begin(), out.end(), [](const Document& a, const Document& b) { return a.name < b.name; });
    return out;
}

// Runs the command through the shell and returns what it printed, with standard error folded into
// standard output. The exit status isn't handed back, so callers judge by the text: silence from
// xmllint means well-formed, and a missing program shows up as the shell's own "not found"
// message.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    std::string output;
    std::array<char, 4096> buffer{};
    // fgets stops at a newline or a full buffer, so a line longer than the buffer arrives in
    // pieces and is joined again here.
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()))
        output += buffer.data();
    return output;
}

std::string page(const Document& d) {
    return utf16ToUtf8(HTMLExport::page(d.text, u"Fallback", OrgSettings::defaults(), d.path, now(), false,
                                        std::nullopt, u"en"));
}

// Makes any missing folders and returns the path, ready to go into a command. The stream is a
// temporary that closes at the end of its statement, so the bytes are on disk before another
// program opens the file.
std::string write(const Folder& folder, const std::string& name, const std::string& bytes) {
    const fs::path file = folder.path / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

// The text of an HTML fragment as its reader shows it, split at white space:
// comments and inline tags dropped, a block's tags parting words, the few
// references our pages use decoded.
std::vector<std::string> words(std::string html) {
    // dotAll lets a comment or script run over several lines, and \1 makes the closing tag match
    // the one that opened it.
    static const Regex hidden(u"<!--.*?-->|<(script|style)\\b.*?</\\1>", Regex::dotAll);
    // Block tags become a space and the remaining tags vanish, in that order. So
    // "<p>a</p><p>b</p>" gives the two words a and b, while "x<sup>2</sup>" stays the one word x2.
    // If the general tag pattern ran first, neighbouring paragraphs would fuse into one word.
    static const Regex block(u"</?(?:p|h[1-6]|li|ul|ol|div|br|table|tr|td|th|pre|blockquote|dl|dt|dd|figure|"
                             u"figcaption|hr|section|nav|header|footer|thead|tbody)\\b[^>]*>",
                             Regex::caseInsensitive);
    static const Regex tag(u"<[^>]*>");
    std::u16string text =
        tag.replaceAll(block.replaceAll(hidden.replaceAll(utf8ToUtf16(html), u" "), u" "), u"");
    // "&amp;" has to come last: "&amp;lt;" then ends as the text "&lt;", whereas decoding it first
    // would let a later step turn that into "<". Each search resumes behind the replacement, so a
    // decoded character isn't decoded twice.
    for (const auto& [from, to] : {std::pair<std::u16string, std::u16string>{u"&lt;", u"<"},
                                   {u"&gt;", u">"},
                                   {u"&quot;", u"\""},
                                   {u"&#39;", u"'"},
                                   {u"&nbsp;", u" "},
                                   {u"&amp;", u"&"}})
        for (std::size_t at = text.find(from); at != std::u16string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    std::vector<std::string> out;
    std::istringstream in(utf16ToUtf8(text));
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The page's body without the postamble, which Markdown has no part of.
std::string body(const std::string& page) {
    // The slice still starts with the body tag itself, which words() drops like other tags. A page
    // without a postamble is cut at the closing body tag instead.
    const auto start = page.find("<body>");
    auto end = page.find("<div id=\"postamble\"");
    if (end == std::string::npos) end = page.find("</body>");
    return page.substr(start, end - start);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// words() throws the tags away, so a link or picture that came out as bare text could still pass
// the word comparison. The counts of links and images close that gap.
TEST(ReaderCorpus, CmarkShowsTheWordsAndLinksOfTheHTMLPage) {
    Folder folder;
    for (const Document& d : corpus()) {
        const std::string markdown =
            utf16ToUtf8(MarkdownExport::document(d.text, OrgSettings::defaults(), d.path, now(), false));
        const std::string rendered = run("cmark " + write(folder, d.name + ".md", markdown));
        // Without cmark installed, the output is the shell's complaint. Stopping here gives a
        // clear reason instead of a word mismatch for each document.
        ASSERT_EQ(rendered.find("not found"), std::string::npos) << rendered;
        const std::string html = body(page(d));
        EXPECT_EQ(words(rendered), words(html)) << d.name << "\n" << markdown << "\n" << rendered;
        EXPECT_EQ(count(rendered, "<a href="), count(html, "<a href=")) << d.name << "\n" << rendered;
        EXPECT_EQ(count(rendered, "<img "), count(html, "<img ")) << d.name << "\n" << rendered;
    }
}

TEST(ReaderCorpus, HTMLPagesAreWellFormedAndTheirURLsHoldNoSpaceQuoteOrAngle) {
    Folder folder;
    // Captures the raw attribute value between double quotes, before any reference in it is
    // decoded.
    static const Regex url(u"\\b(?:href|src)=\"([^\"]*)\"");
    for (const Document& d : corpus()) {
        const std::string html = page(d);
        const std::string problems = run("xmllint --html --noout " + write(folder, d.name + ".html", html));
        // xmllint's HTML 4 parser knows no HTML5 sectioning elements.
        std::string faults;
        std::istringstream lines(problems);
        // xmllint also echoes the offending source line and a caret line, so just the lines with
        // "error" are kept. Of those, the complaints about the three HTML5 tags are dropped, and
        // what remains is a real fault.
        for (std::string line; std::getline(lines, line);)
            if (line.find("error") != std::string::npos &&
                line.find("Tag section invalid") == std::string::npos &&
                line.find("Tag figure invalid") == std::string::npos &&
                line.find("Tag time invalid") == std::string::npos)
                faults += line + "\n";
        EXPECT_EQ(faults, "") << d.name;
        const std::u16string page16 = utf8ToUtf16(html);
        for (const Regex::Match& m : url.findAll(page16)) {
            const std::string value = utf16ToUtf8(m.group(page16, 1));
            // A double quote would end the captured value, so it can be seen here only in its
            // escaped form. Angle brackets are looked for both bare and escaped, since a browser
            // decodes the reference before it follows the address. Such characters have to be
            // percent-encoded to pass.
            EXPECT_EQ(value.find_first_of(" <>"), std::string::npos) << d.name << ": " << value;
            EXPECT_EQ(value.find("&lt;"), std::string::npos) << d.name << ": " << value;
            EXPECT_EQ(value.find("&gt;"), std::string::npos) << d.name << ": " << value;
            EXPECT_EQ(value.find("&quot;"), std::string::npos) << d.name << ": " << value;
        }
    }
}

// The XML files of a ZIP package that xmllint does not take as well-formed.
std::string malformedParts(const Folder& folder, const std::string& name,
                           const std::vector<std::uint8_t>& package) {
    const std::string archive = write(folder, name, std::string(package.begin(), package.end()));
    const fs::path into = folder.path / (name + ".parts");
    // Each package is unpacked into a folder named after it, so the parts of one document can't be
    // counted for another.
    run("unzip -q -o " + archive + " -d " + into.string());
    std::string faults;
    std::size_t parts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
        const auto ext = entry.path().extension();
        // The .rels files that tie a package's parts together are XML too, despite their
        // extension.
        if (ext != ".xml" && ext != ".rels") continue;
        ++parts;
        const std::string out = run("xmllint --noout " + entry.path().string());
        // With --noout xmllint prints nothing for a well-formed file, so any output at all is a
        // fault.
        if (!out.empty()) faults += entry.path().filename().string() + ": " + out;
    }
    // A package without XML parts would otherwise leave the fault list empty and pass.
    if (parts == 0) faults += "no XML part in " + name;
    return faults;
}

TEST(ReaderCorpus, WordAndODTPartsAreWellFormed) {
    application();
    Folder folder;
    for (const Document& d : corpus()) {
        const auto directory = fs::path(d.path).parent_path().u16string();
        EXPECT_EQ(
            malformedParts(folder, d.name + ".docx", RichTextExport::docx(utf8ToUtf16(page(d)), directory)),
            "")
            << d.name;
        // The try stands inside the loop, so a document that ODT refuses doesn't keep the ones
        // after it from being checked. Its Word package has been checked by then.
        try {
            EXPECT_EQ(malformedParts(
                          folder, d.name + ".odt",
                          ODTExport::document(d.text, OrgSettings::defaults(), d.path, now(), u"A", u"en")),
                      "")
                << d.name;
        } catch (const UserError&) {
            // A link to nothing is refused by ODT, as the corpus's module links are.
        }
    }
}

// Every list marker ("\t•\t", "\t1.\t") of the rich text, with whether it
// carries a link, its colour or its underline.
TEST(ReaderCorpus, AListItemThatBeginsWithALinkHasAPlainMarker) {
    application();
    for (const Document& d : corpus()) {
        if (d.name != "lists.org") continue;
        const auto directory = fs::path(d.path).parent_path().u16string();
        const AttributedText text = RichTextExport::attributed(utf8ToUtf16(page(d)), directory);
        const std::u16string& all = text.text();
        std::size_t markers = 0;
        // Looks at the stretch between one tab and the next. For "\t1.\t" the tabs are 3 apart and
        // the marker starts at at + 1. A gap above 5, that is more than four characters between
        // the tabs, is ordinary text. It is skipped without moving to its end, so its closing tab
        // can still open a marker.
        for (std::size_t at = all.find(u'\t'); at != std::u16string::npos; at = all.find(u'\t', at + 1)) {
            const std::size_t end = all.find(u'\t', at + 1);
            if (end == std::u16string::npos || end - at > 5) continue;
            ++markers;
            // The attributes at the marker's first character stand for the whole marker.
            const RichAttributes a = text.attributesAt(std::int64_t(at + 1));
            EXPECT_FALSE(a.link) << utf16ToUtf8(all.substr(at, end - at));
            EXPECT_FALSE(a.underline);
            // Full blue with no red is taken as the link colour. A marker with no foreground, or a
            // black one, passes.
            EXPECT_FALSE(a.foreground && a.foreground->blue == 1 && a.foreground->red == 0);
            // The link's own text still is one.
            const std::size_t word = all.find_first_not_of(u" \t", end);
            // Guards against the opposite mistake, a marker made plain by dropping the link from
            // the whole item. Items that start with other text have no link to check at this
            // place.
            if (all.substr(word, 7) == u"Example") {
                EXPECT_TRUE(text.attributesAt(std::int64_t(word)).link);
            }
            // The closing tab is used up here. The loop goes on behind it, so it isn't read again
            // as the opening tab of another marker.
            at = end;
        }
        // An exact count keeps the loop from passing idly: if the marker format changed and
        // nothing matched, none of the checks above would run. Adding an item to lists.org means
        // changing this number.
        EXPECT_EQ(markers, 6u) << utf16ToUtf8(all);
        // Word writes the markers from the same text: none inside a hyperlink.
        Folder folder;
        const auto docx = RichTextExport::docx(utf8ToUtf16(page(d)), directory);
        const std::string xml =
            run("unzip -p " + write(folder, "lists.docx", std::string(docx.begin(), docx.end())) +
                " word/document.xml");
        std::size_t links = 0;
        for (std::size_t at = xml.find("<w:hyperlink "); at != std::string::npos;
             at = xml.find("<w:hyperlink ", at + 1)) {
            ++links;
            // From the opening tag up to its closing tag, which takes in each run of the link. A
            // tab in there would mean that the marker had been drawn into the hyperlink.
            const std::string inside = xml.substr(at, xml.find("</w:hyperlink>", at) - at);
            EXPECT_EQ(inside.find("<w:tab/>"), std::string::npos) << inside;
        }
        // As with the markers, a fixed count shows that there were hyperlinks to look into.
        EXPECT_EQ(links, 5u) << xml;
    }
}

TEST(ReaderCorpus, TheSVGPictureTravelsIntoWordAndLaTeX) {
    application();
    Folder folder;
    const auto documents = corpus();
    const auto d = std::find_if(documents.begin(), documents.end(),
                                [](const Document& c) { return c.name == "pictures.org"; });
    ASSERT_NE(d, documents.end());
    const auto directory = fs::path(d->path).parent_path().u16string();
    // Filled by the export with the pictures it had to leave out, so an empty list means that each
    // one went in.
    std::vector<std::u16string> leftOut;
    const auto docx = RichTextExport::docx(utf8ToUtf16(page(*d)), directory, &leftOut);
    EXPECT_EQ(leftOut, std::vector<std::u16string>{});
    const std::string archive = write(folder, "pictures.docx", std::string(docx.begin(), docx.end()));
    const std::string listing = run("unzip -l " + archive);
    // The SVG picture is stored under one number in two forms: the PNG serves programs that can't
    // draw SVG, and the drawing points to the SVG through an svgBlip extension. The second picture
    // has a PNG, and the single svgBlip in the document shows that it isn't tied to an SVG.
    EXPECT_NE(listing.find("word/media/image1.png"), std::string::npos) << listing;
    EXPECT_NE(listing.find("word/media/image1.svg"), std::string::npos) << listing;
    EXPECT_NE(listing.find("word/media/image2.png"), std::string::npos) << listing;
    const std::string xml = run("unzip -p " + archive + " word/document.xml");
    EXPECT_EQ(count(xml, "<asvg:svgBlip"), 1u) << xml;
    // unzip reads square brackets in a name as a character class, so they are escaped with
    // backslashes. The single quotes keep the shell from removing those first.
    EXPECT_NE(run("unzip -p " + archive + " '\\[Content_Types\\].xml'").find("image/svg+xml"),
              std::string::npos);

    const std::u16string tex = LaTeXExport::document(d->text, OrgSettings::defaults(), d->path, now(), false,
                                                     u"A", u"en", u"UTC", true);
    EXPECT_NE(tex.find(u"\\usepackage{graphicx}\n\\usepackage{svg}\n"), std::u16string::npos);
    // The target has no extension because \includesvg adds it, and the width is relative to the
    // line.
    EXPECT_NE(tex.find(u"\\includesvg[width=.9\\linewidth]{img/logo}"), std::u16string::npos);
}

TEST(ReaderCorpus, OnlyTheDocumentWithCharactersBeyondPdflatexAsksForLualatex) {
    for (const Document& d : corpus()) {
        std::u16string tex;
        try {
            tex = LaTeXExport::document(d.text, OrgSettings::defaults(), d.path, now(), false, u"A", u"en",
                                        u"UTC", true);
        } catch (const UserError&) {
            continue; // links to nothing are refused
        }
        const auto beyond = LaTeXExport::beyondPdflatex(tex);
        // Tests both directions at once: characters.org must report a character, and each other
        // document that exports must report none. On failure the code point is printed in
        // hexadecimal, or 0 if there was none.
        EXPECT_EQ(beyond.has_value(), d.name == "characters.org")
            << d.name << " U+" << std::hex << std::uint32_t(beyond.value_or(0));
        if (d.name == "characters.org") {
            // U+200B is the zero width space. Both sides are compared as plain numbers, so a
            // failure prints readable values.
            EXPECT_EQ(std::uint32_t(beyond.value_or(0)), 0x200Bu);
        }
    }
}

// Lets unique_ptr own a parsed calendar. Freeing the root component frees its properties and
// children too, so pointers found while walking it mustn't be kept or freed separately.
struct Freed {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// The X-LIC-ERROR texts libical left in a component and its children.
std::string errors(icalcomponent* c) {
    // Takes the component's own error properties first, then descends into each child. libical
    // keeps the position of such a walk inside the component, and the recursion works on the
    // child's, so the parent's walk goes on undisturbed. An empty result means that nothing in the
    // whole tree was marked.
    std::string out;
    for (auto* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        out += std::string(icalproperty_get_xlicerror(p)) + "; ";
    for (auto* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        out += errors(child);
    return out;
}

TEST(ReaderCorpus, LibicalReadsEveryCalendarWithoutAnError) {
    ICalendarOptions options;
    // To-dos have to be asked for, since the component count at the end relies on one being
    // exported.
    options.includeTodo = ICalendarOptions::IncludeTodo::of(ICalendarOptions::IncludeTodo::Kind::all);
    std::vector<ICalendarExport::Source> sources;
    std::vector<std::string> calendars;
    for (const Document& d : corpus()) {
        calendars.push_back(
            utf16ToUtf8(ICalendarExport::calendar(d.text, utf8ToUtf16(d.name), OrgSettings::defaults(),
                                                  options, std::nullopt, now(), CalendarContext::utc())));
        // The same documents are gathered a second time as sources, so the combined calendar is
        // checked along with the single ones.
        sources.push_back({utf8ToUtf16(d.name), d.text, OrgSettings::defaults()});
    }
    calendars.push_back(
        utf16ToUtf8(ICalendarExport::combined(sources, options, now(), CalendarContext::utc())));
    std::size_t components = 0;
    for (const std::string& text : calendars) {
        // The parser gives null when it finds no component at all. A bad line inside a calendar
        // doesn't make it fail but is recorded in the tree, which is why errors() is needed as
        // well.
        const std::unique_ptr<icalcomponent, Freed> calendar(icalparser_parse_string(text.c_str()));
        ASSERT_TRUE(calendar) << text;
        EXPECT_EQ(errors(calendar.get()), "") << text;
        // A calendar with no description has to leave the property out, not write it with an empty
        // value.
        EXPECT_EQ(text.find("X-WR-CALDESC:\r\n"), std::string::npos) << text;
        // Counts direct children only, so an alarm inside an event would not add to the number.
        components += std::size_t(icalcomponent_count_components(calendar.get(), ICAL_ANY_COMPONENT));
    }
    // The calendar file's event and to-do, alone and in the combined calendar.
    EXPECT_GE(components, 4u);
}

} // namespace
} // namespace quivane
