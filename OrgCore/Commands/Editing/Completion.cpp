/*
 * Works out what can be typed next at the caret of an Org document. `at` reads the caret's line
 * into a Site, tries a fixed order of patterns and hands the Site to the helper for the place that
 * fits. The helper gathers words from constant lists, the settings or the document and ends in
 * Site::complete, which keeps those beginning with the typed text, sorts them and sets the range
 * to replace. Structure templates travel inside the Completion, so that label and insertion can
 * expand a chosen key without the context. Compiled patterns and the collator are kept per thread.
 */
#include "OrgCore/Commands/Editing/Completion.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include "OrgCore/Commands/Engine/RequestPayloads.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;

// Looks the pattern up by source and case flag and compiles it on the first request in a thread.
// Nothing is ever evicted, so sources built from document text would make the cache grow without
// limit.
const Regex& pattern(std::u16string_view source, bool caseInsensitive = false) {
    // The patterns here are constants: compile each once.
    thread_local std::vector<std::pair<std::u16string, std::unique_ptr<Regex>>> cache;
    for (auto& [s, r] : cache)
        if (s == source && (r->flags() & Regex::caseInsensitive) == (caseInsensitive ? Regex::caseInsensitive : 0u))
            return *r;
    // The unique_ptr keeps a Regex at its address when the vector grows. propertyKeys relies on
    // this: it holds one pattern while asking for another, which may be added here.
    cache.emplace_back(std::u16string(source),
                       std::make_unique<Regex>(source, caseInsensitive ? Regex::caseInsensitive : Regex::none));
    return *cache.back().second;
}

// True for an empty view too, so a caret at the very end of a line counts as having only blanks
// after it.
bool isBlank(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Splits at the same characters that end Site's backward search for wordStart, "[" included, so
// the words counted before the caret agree with the word being completed. Runs of separators give
// no empty words.
Strings splitWords(std::u16string_view s) {
    Strings out;
    std::u16string word;
    for (char16_t c : s) {
        if (c == u' ' || c == u'\t' || c == u'[') {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word is collected.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

Strings withSuffix(const Strings& list, std::u16string_view suffix) {
    Strings out;
    out.reserve(list.size());
    for (const auto& s : list)
        out.push_back(s + std::u16string(suffix));
    return out;
}

// The "#+LINK" abbreviations of a text, in order.
Strings linkAbbreviations(std::u16string_view text) {
    // The multiline flag lets "^" match at the start of every line rather than only at the start
    // of the text. Repeated abbreviations stay in the list; Site::complete drops them.
    Strings out;
    for (const auto& m : Regex(u"^[ \\t]*#\\+LINK:[ \\t]+(\\S+)", Regex::caseInsensitive | Regex::multiline).findAll(text))
        out.emplace_back(m.group(text, 1));
    return out;
}

std::u16string dateCandidate(const EditContext& context) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const DateComponents d = context.calendar().components(context.now());
    char buffer[64];
    // Weekdays count from 1 for Sunday, so weekday 4 reads days[3], "Wed". The clamp keeps the
    // index inside the array whatever the calendar returns.
    std::snprintf(buffer, sizeof buffer, "<%04lld-%02lld-%02lld %s>", static_cast<long long>(d.year),
                  static_cast<long long>(d.month), static_cast<long long>(d.day),
                  days[std::clamp<std::int64_t>(d.weekday, 1, 7) - 1]);
    return utf8ToUtf16(buffer);
}

} // namespace

std::u16string Completion::rawValue(Kind kind) {
    switch (kind) {
    case Kind::keyword: return u"keyword";
    case Kind::keywordValue: return u"keywordValue";
    case Kind::link: return u"link";
    case Kind::entity: return u"entity";
    case Kind::tag: return u"tag";
    case Kind::todo: return u"todo";
    case Kind::heading: return u"heading";
    case Kind::drawer: return u"drawer";
    case Kind::property: return u"property";
    case Kind::srcLanguage: return u"srcLanguage";
    case Kind::srcHeader: return u"srcHeader";
    case Kind::clocktable: return u"clocktable";
    case Kind::templateKey: return u"template";
    }
    // Reached only for a value outside the cases above; the switch has no default.
    return u"keyword";
}

// Inverts rawValue by trying the kinds in turn, so the names are written down only once. The loop
// stops at templateKey: a kind declared after that one would not be found until the bound is
// moved.
std::optional<Completion::Kind> Completion::kindFromRawValue(std::u16string_view raw) {
    for (int k = 0; k <= static_cast<int>(Kind::templateKey); ++k)
        if (rawValue(static_cast<Kind>(k)) == raw) return static_cast<Kind>(k);
    return std::nullopt;
}

// Template keys are shown with what they stand for: "<L" becomes "<L  latex" unless a template
// uses the key L, since templates come first and the first match wins. The label is for display;
// insertion takes the bare candidate.
std::u16string Completion::label(const std::u16string& candidate) const {
    if (kind == Kind::templateKey)
        for (const auto& [key, value] : OrgCompletion::templateKeys(templates))
            if (u"<" + key == candidate) return candidate + u"  " + value;
    return candidate;
}

// Returns the text to insert and the caret's offset within it. Other kinds put the caret after the
// candidate, and so does a template candidate whose key is no longer known, which is inserted as
// it stands.
std::pair<std::u16string, std::int64_t> Completion::insertion(const std::u16string& candidate) const {
    if (kind == Kind::templateKey)
        if (auto expansion = OrgCompletion::templateExpansion(candidate, templates)) return *expansion;
    return {candidate, static_cast<std::int64_t>(candidate.size())};
}

namespace OrgCompletion {

// Names are stored without "#+", because the completion starts after those two characters. Some,
// such as KEYWORDS and DATE, occur in more than one group and come out as equal strings, which
// Site::complete reduces to one.
const Strings& fileOptions() {
    static const Strings list = [] {
        Strings out;
        for (const char16_t* k :
             {u"ARCHIVE:", u"AUTHOR:", u"BIBLIOGRAPHY:", u"BIND:", u"CATEGORY:", u"CITE_EXPORT:", u"COLUMNS:",
              u"CREATOR:", u"DATE:", u"DESCRIPTION:", u"DRAWERS:", u"EMAIL:", u"EXCLUDE_TAGS:", u"FILETAGS:",
              u"INCLUDE:", u"INDEX:", u"KEYWORDS:", u"LANGUAGE:", u"MACRO:", u"OPTIONS:", u"PROPERTY:",
              u"PRINT_BIBLIOGRAPHY:", u"PRIORITIES:", u"SELECT_TAGS:", u"SEQ_TODO:", u"SETUPFILE:", u"STARTUP:",
              u"TAGS:", u"TITLE:", u"TODO:", u"TYP_TODO:", u"EXPORT_FILE_NAME:"})
            out.push_back(std::u16string(k) + u" ");
        for (const char16_t* k : {u"CAPTION", u"DATA", u"HEADER", u"HEADERS", u"LABEL", u"NAME", u"PLOT", u"RESNAME",
                                  u"RESULT", u"RESULTS", u"SOURCE", u"SRCNAME", u"TBLNAME"})
            out.push_back(std::u16string(k) + u": ");
        for (const char16_t* b : {u"CENTER", u"COMMENT", u"EXAMPLE", u"EXPORT", u"QUOTE", u"SRC", u"VERSE"}) {
            const std::u16string name(b);
            out.push_back(u"ATTR_" + name + u": ");
            // Only EXPORT and SRC get a trailing space, as their begin lines go on with a backend
            // or a language: "BEGIN_SRC " but "BEGIN_QUOTE".
            out.push_back(u"BEGIN_" + name + (name == u"EXPORT" || name == u"SRC" ? u" " : u""));
            out.push_back(u"END_" + name);
        }
        for (const char16_t* k :
             {u"SUBTITLE", u"ATTR_ASCII", u"ASCII", u"LATEX_HEADER", u"CREATOR", u"INFOJS_OPT", u"HTML_HEAD_EXTRA",
              u"HTML_HEAD", u"HTML_EQUATION_REFERENCE_FORMAT", u"HTML_MATHJAX", u"HTML_LINK_UP", u"HTML_LINK_HOME",
              u"KEYWORDS", u"DESCRIPTION", u"HTML_CONTENT_CLASS", u"HTML_CONTAINER", u"HTML_DOCTYPE", u"ATTR_HTML",
              u"HTML", u"ICAL-TTL", u"ICALENDAR_EXCLUDE_TAGS", u"ATTR_ICALENDAR", u"ICALENDAR", u"DATE",
              u"LATEX_COMPILER", u"LATEX_ENGRAVED_THEME", u"LATEX_FOOTNOTE_COMMAND", u"LATEX_CLASS_PRE",
              u"LATEX_HEADER_EXTRA", u"LATEX_CLASS_OPTIONS", u"LATEX_CLASS", u"ATTR_LATEX", u"LATEX",
              u"ODT_STYLES_FILE", u"ATTR_ODT", u"ODT"})
            out.push_back(std::u16string(k) + u": ");
        return out;
    }();
    return list;
}

// Values of a "#+STARTUP" line. keywordValue removes "showstars" from a copy when "hidestars"
// already stands earlier on the line, so the spelling of those two entries matters there.
const Strings& startupOptions() {
    static const Strings list{
        u"align", u"beamer", u"constSI", u"constcgs", u"content", u"customtime", u"descriptivelinks",
        u"entitiesplain", u"entitiespretty", u"fnadjust", u"fnanon", u"fnauto", u"fnconfirm", u"fninline",
        u"fnlocal", u"fnplain", u"fnprompt", u"fold", u"hideblocks", u"hidedrawers", u"hidestars", u"indent",
        u"inlineimages", u"latexpreview", u"linkpreviews", u"literallinks", u"logdone", u"logdrawer",
        u"lognoteclock-out", u"lognotedone", u"lognoteredeadline", u"lognoterefile", u"lognoterepeat",
        u"lognotereschedule", u"logredeadline", u"logrefile", u"logrepeat", u"logreschedule", u"logstatesreversed",
        u"noalign", u"nofnadjust", u"nofninline", u"nofold", u"nohideblocks", u"nohidedrawers", u"noindent",
        u"noinlineimages", u"nolatexpreview", u"nolinkpreviews", u"nologdone", u"nologdrawer",
        u"nolognoteclock-out", u"nologredeadline", u"nologrefile", u"nologrepeat", u"nologreschedule",
        u"nologstatesreversed", u"nonum", u"noptag", u"num", u"odd", u"oddeven", u"overview", u"show2levels",
        u"show3levels", u"show4levels", u"show5levels", u"showall", u"showeverything", u"showstars", u"shrink"};
    return list;
}

// The colon is part of each entry, so the caret lands where the option's value goes.
const Strings& exportOptions() {
    static const Strings list{u"H:", u"\\n:", u"num:", u"timestamp:", u"arch:", u"author:", u"c:", u"creator:",
                              u"date:", u"d:", u"email:", u"*:", u"e:", u"::", u"f:", u"inline:", u"tex:", u"p:",
                              u"pri:", u"':", u"-:", u"stat:", u"^:", u"toc:", u"|:", u"tags:", u"tasks:", u"<:",
                              u"todo:", u"html-self-link-headlines:", u"html-scripts:", u"html-style:",
                              u"html-preamble:", u"html-postamble:", u"html-link-use-abs-url:", u"html5-fancy:",
                              u"latex-use-sans:"};
    return list;
}

const Strings& srcHeaders() {
    static const Strings list{u":cache", u":cmdline", u":colnames", u":comments", u":dir", u":eval", u":exports",
                              u":epilogue", u":file", u":file-desc", u":file-ext", u":file-mode", u":hlines",
                              u":mkdirp", u":no-expand", u":noeval", u":noweb", u":noweb-ref", u":noweb-sep",
                              u":noweb-prefix", u":output-dir", u":padline", u":post", u":prologue", u":results",
                              u":rownames", u":sep", u":session", u":shebang", u":tangle", u":tangle-mode", u":var",
                              u":wrap", u"-n", u"-r", u"-l"};
    return list;
}

const Strings& languages() {
    static const Strings list{u"awk", u"C", u"R", u"calc", u"clojure", u"css", u"ditaa", u"dot", u"emacs-lisp",
                              u"eshell", u"forth", u"fortran", u"gnuplot", u"groovy", u"haskell", u"java", u"js",
                              u"julia", u"latex", u"lilypond", u"lisp", u"lua", u"makefile", u"maxima", u"ocaml",
                              u"octave", u"org", u"perl", u"processing", u"plantuml", u"python", u"ruby", u"sass",
                              u"scheme", u"screen", u"sed", u"shell", u"sql", u"sqlite"};
    return list;
}

const Strings& clocktableOptions() {
    static const Strings list{u":maxlevel", u":scope", u":lang", u":tstart", u":tend", u":block", u":step",
                              u":stepskip0", u":fileskip0", u":emphasize", u":link", u":narrow", u":indent",
                              u":hidefiles", u":tcolumns", u":level", u":compact", u":timestamp", u":formula",
                              u":formatter", u":wstart", u":mstart"};
    return list;
}

const Strings& linkTypes() {
    static const Strings list{u"attachment", u"denote", u"doi", u"file", u"http", u"https", u"id", u"mailto"};
    return list;
}

const Strings& defaultProperties() {
    static const Strings list{u"ARCHIVE", u"CATEGORY", u"SUMMARY", u"DESCRIPTION", u"CUSTOM_ID", u"LOCATION",
                              u"LOGGING", u"COLUMNS", u"VISIBILITY", u"TABLE_EXPORT_FORMAT", u"TABLE_EXPORT_FILE",
                              u"EXPORT_OPTIONS", u"EXPORT_TEXT", u"EXPORT_FILE_NAME", u"EXPORT_TITLE",
                              u"EXPORT_AUTHOR", u"EXPORT_DATE", u"UNNUMBERED", u"ORDERED", u"NOBLOCKING",
                              u"COOKIE_DATA", u"LOG_INTO_DRAWER", u"REPEAT_TO_STATE", u"CLOCK_MODELINE_TOTAL",
                              u"STYLE", u"HTML_CONTAINER_CLASS", u"ORG-IMAGE-ACTUAL-WIDTH"};
    return list;
}

// Keys that expand to a keyword line such as "#+latex: " instead of a begin and end pair.
// templateExpansion tells the two sorts apart by position, not by content.
const KeyPairs& keywordKeys() {
    static const KeyPairs list{{u"L", u"latex"}, {u"H", u"html"}};
    return list;
}

// Site::complete compares case exactly, so offering both spellings lets "TI" find "TITLE: " and
// "ti" find "title: ", while "Ti" finds neither. A mixed-case name loses its own spelling: a
// drawer "Notes" is offered as "NOTES" and "notes". Upper case goes first, and the stable sort
// keeps that order.
Strings caseDouble(const Strings& list) {
    Strings out;
    out.reserve(list.size() * 2);
    for (const auto& s : list) {
        out.push_back(toUpperFull(s));
        out.push_back(toLowerFull(s));
    }
    return out;
}

// The templates must come first and in their own order: templateExpansion takes an index below
// templates.size() to mean a block and a later one to mean a keyword line.
KeyPairs templateKeys(const std::vector<StructureTemplate>& templates) {
    KeyPairs out;
    for (const auto& t : templates)
        out.emplace_back(t.key, t.type);
    const auto& keywords = keywordKeys();
    out.insert(out.end(), keywords.begin(), keywords.end());
    return out;
}

// Builds the text for a candidate such as "<s". With the type "src" the result is "#+begin_src ",
// a line feed and "#+end_src", with the caret at 12, the end of the begin line. "<L" as a keyword
// key gives "#+latex: " with the caret at 9. An unknown key gives nothing.
std::optional<std::pair<std::u16string, std::int64_t>> templateExpansion(
    const std::u16string& candidate, const std::vector<StructureTemplate>& templates) {
    // Without this, substr(1) on an empty string would throw.
    if (candidate.empty()) return std::nullopt;
    const std::u32string scalars = toScalars(candidate);
    // Drops the first character, the "<" put in front by templateKey, without checking what it is.
    const std::u16string key = fromScalars(std::u32string_view(scalars).substr(1));
    const auto pairs = templateKeys(templates);
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].first != key) continue;
        const std::u16string& value = pairs[i].second;
        if (i < templates.size()) {
            // A type may carry arguments, and only its first word belongs on the end line: "src
            // python" gives "#+begin_src python" and "#+end_src".
            const size_t space = value.find(u' ');
            std::u16string first = space == std::u16string::npos ? value : value.substr(0, space);
            // A type that begins with a space would leave an empty first word, so the whole type
            // is used.
            if (first.empty()) first = value;
            // The trailing space is added only for a bare "src" or "export"; a type with arguments
            // already has its next word.
            std::u16string line = u"#+begin_" + value + (value == u"src" || value == u"export" ? u" " : u"");
            const auto caret = static_cast<std::int64_t>(line.size());
            return std::pair{line + u"\n#+end_" + first, caret};
        }
        std::u16string line = u"#+" + value + u": ";
        const auto caret = static_cast<std::int64_t>(line.size());
        return std::pair{std::move(line), caret};
    }
    return std::nullopt;
}

// Collects keys from three sources: the properties of the headings, the column specifications and
// the defaults. The result is unsorted and may hold repeats, since propertyOrDrawer filters it and
// Site::complete sorts it and removes duplicates.
Strings propertyKeys(const EditContext& context) {
    Strings out;
    const DocumentModel model(context.tree());
    for (const auto& heading : model.headings)
        for (const auto& p : heading.properties()) {
            out.push_back(p.key);
            const std::u16string upper = toUpperFull(p.key);
            // A key ending in "_ALL" lists the allowed values of another property, so that
            // property is offered as well: "Effort_ALL" adds "Effort". The test ignores case,
            // while the cut keeps the document's spelling.
            if (upper.size() >= 4 && upper.ends_with(u"_ALL")) out.push_back(p.key.substr(0, p.key.size() - 4));
        }
    const std::u16string& text = context.text();
    // The first group holds the specification of a "#+COLUMNS:" line, the second that of a
    // ":COLUMNS:" property; one match fills just one of them.
    const Regex& columns =
        pattern(u"(?m)^[ \\t]*#\\+COLUMNS:(.*)$|^[ \\t]*:COLUMNS:(.*)$", true);
    for (const auto& line : columns.findAll(text)) {
        const std::u16string_view spec = line.matched(1) ? line.group(text, 1) : line.group(text, 2);
        for (const auto& m : pattern(u"%[0-9]*([-\\w]+)").findAll(spec))
            out.emplace_back(m.group(spec, 1));
    }
    const auto& defaults = defaultProperties();
    out.insert(out.end(), defaults.begin(), defaults.end());
    out.push_back(u"EFFORT");
    return out;
}

// Decides whether the line at `lineStart` is where a new property can be typed, and if so returns
// the keys the heading already has. The line must lie in a property drawer below the heading and
// be the first after the drawer's opening line that is not a complete property. So ":CUS" under
// finished properties qualifies, while ":CUSTOM_ID: x" does not.
std::optional<std::set<std::u16string>> propertyEntry(const EditContext& context, std::int64_t lineStart) {
    const DocumentModel model(context.tree());
    const HeadingInfo* heading = nullptr;
    // Runs on to the last heading that starts before the line, which is the nearest one as long as
    // the model lists headings in text order.
    for (const auto& h : model.headings)
        if (h.headingRange.start < lineStart) heading = &h;
    if (!heading) return std::nullopt;
    std::optional<SyntaxNode> drawer;
    // The drawer must start after the heading found above, so a drawer that belongs to an earlier
    // heading or stands before the first one is not taken.
    for (const auto& node : context.tree().root().descendants()) {
        if (node.kind() != SyntaxKind::propertyDrawer) continue;
        const TextRange r = node.range();
        if (r.start > heading->headingRange.start && r.start <= lineStart && lineStart < r.end) {
            drawer = node;
            break;
        }
    }
    if (!drawer) return std::nullopt;
    const std::u16string_view text = context.text();
    const std::int64_t end = drawer->range().end;
    // On a last line without a line feed this returns the text's size, which ends the loop below.
    auto nextLine = [&](std::int64_t at) {
        const size_t lf = text.find(u'\n', static_cast<size_t>(at));
        return lf == std::u16string_view::npos ? static_cast<std::int64_t>(text.size())
                                               : static_cast<std::int64_t>(lf) + 1;
    };
    // Begins at the line after the drawer's opening line, which would itself match the property
    // pattern.
    std::int64_t line = nextLine(drawer->range().start);
    while (line < end && line < static_cast<std::int64_t>(text.size())) {
        const size_t lf = text.find(u'\n', static_cast<size_t>(line));
        const std::u16string_view content =
            text.substr(static_cast<size_t>(line), lf == std::u16string_view::npos ? std::u16string_view::npos
                                                                                   : lf - static_cast<size_t>(line));
        // ":END:" also has the form of a property, so it needs its own test to stop the walk.
        if (!pattern(u"^[ \\t]*:\\S+:").matchAt(content, 0) || pattern(u"^[ \\t]*:END:", true).matchAt(content, 0))
            break;
        line = nextLine(line);
    }
    // The walk stops at the first line that is no property. If that is not the caret's line, the
    // caret is on a finished property or beyond the break.
    if (line != lineStart) return std::nullopt;
    // CATEGORY counts as present from the start, so the default entry of that name is left out
    // even when the heading has not set it.
    std::set<std::u16string> keys{u"CATEGORY"};
    for (const auto& p : heading->properties())
        keys.insert(toUpperFull(p.key));
    return keys;
}

// Reads the name from each drawer's first line by stripping white space and then colons, so "
// :LOGBOOK:" gives "LOGBOOK". A name comes back once for every drawer that bears it.
Strings drawerNames(const OrgTree& tree) {
    Strings out;
    auto trimmed = [](std::u16string_view s, std::u16string_view set) {
        const size_t a = s.find_first_not_of(set);
        // A view made up only of characters from the set has no first position to cut at; it
        // yields an empty view.
        if (a == std::u16string_view::npos) return std::u16string_view();
        return s.substr(a, s.find_last_not_of(set) - a + 1);
    };
    for (const auto& node : tree.root().descendants()) {
        if (node.kind() != SyntaxKind::drawer) continue;
        const std::u16string text = node.text();
        const std::u16string_view first = std::u16string_view(text).substr(0, text.find(u'\n'));
        // The trimmed view points into `text`, which lasts for this pass of the loop only, so the
        // name is copied into the list here.
        out.emplace_back(trimmed(trimmed(first, u" \t\r\n\u000B\u000C\u0085\u00A0\u2028\u2029"), u":"));
    }
    return out;
}

// Sorts by the collation rules of the root locale, so the order does not depend on the user's
// language. Strings that collate as equal keep the order they came in, which is why callers that
// need a fixed result must pass a fixed order.
void sortCandidates(Strings& candidates) {
    // Creating a collator is costly, so it is done once per thread. A failure is remembered as
    // null and leads to plain code unit order below.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength ignores case but not accents. "TITLE: " and "title: " therefore
        // compare as equal and stay side by side.
        c->setStrength(icu::Collator::SECONDARY);
        // Digits compare by their value, which puts a name ending in 2 before one ending in 10.
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    if (!collator) {
        std::stable_sort(candidates.begin(), candidates.end());
        return;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const std::u16string& a, const std::u16string& b) {
        UErrorCode status = U_ZERO_ERROR;
        return collator->compare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                 reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                                 status) == UCOL_LESS;
    });
}

namespace {

// The caret's line as the completions read it. Ranges never split a
// character: the caret and every start snap back to the cluster they fall in.
struct Site {
    // The references and the views below look into the context and its text, so a Site must not be
    // used after either is gone or changed.
    const EditContext& context;
    const std::u16string& text;
    std::int64_t caret = 0;
    std::int64_t lineStart = 0;
    std::int64_t lineEnd = 0;
    std::vector<std::int64_t> bounds; // of the line's clusters, from its start
    std::u16string_view line;
    std::u16string_view before; // the line up to the caret
    std::u16string_view after;  // the line from the caret
    // Several completions require this, so that they are not offered in the middle of existing
    // text.
    bool afterBlank = false;
    std::int64_t wordStart = 0; // after the last blank or "["
    std::int64_t nameStart = 0; // of the letters, digits, "-" and "_" before the caret

    // The order matters: the line's ends are found from the raw caret, the cluster bounds from the
    // line, and only then is the caret snapped. The slices and both backward searches start from
    // the snapped caret.
    explicit Site(const EditContext& c) : context(c), text(c.text()) {
        const auto length = static_cast<std::int64_t>(text.size());
        caret = std::clamp<std::int64_t>(context.caret(), 0, length);
        lineStart = caret;
        while (lineStart > 0 && text[static_cast<size_t>(lineStart - 1)] != u'\n')
            --lineStart;
        lineEnd = caret;
        while (lineEnd < length && text[static_cast<size_t>(lineEnd)] != u'\n')
            ++lineEnd;
        // The CR of a CR LF line end is not part of the line's text.
        if (lineEnd < length && lineEnd > caret && text[static_cast<size_t>(lineEnd - 1)] == u'\r') --lineEnd;
        line = std::u16string_view(text).substr(static_cast<size_t>(lineStart),
                                                static_cast<size_t>(lineEnd - lineStart));
        bounds = graphemeBoundaries(line);
        // From here on the caret may be lower than the context's; the range to replace ends at
        // this one.
        caret = snap(caret);
        before = slice(lineStart, caret);
        after = slice(caret, lineEnd);
        afterBlank = isBlank(after);
        // In "#+startup: hide" with the caret at the end, this stops at 11, the "h". Right after a
        // blank it stays at the caret and the typed word is empty.
        wordStart = caret;
        while (wordStart > lineStart && at(wordStart - 1) != u' ' && at(wordStart - 1) != u'\t' &&
               at(wordStart - 1) != u'[')
            --wordStart;
        nameStart = caret;
        while (nameStart > lineStart &&
               (isAsciiLetter(at(nameStart - 1)) || isAsciiDigit(at(nameStart - 1)) ||
                at(nameStart - 1) == u'-' || at(nameStart - 1) == u'_'))
            --nameStart;
    }

    // Finds the first bound beyond the offset and steps back one, which gives the last bound at or
    // before it. With bounds 0, 1, 3, 4 an offset of 2 into the line becomes 1. The argument and
    // the result are text offsets, while the bounds count from the line's start.
    std::int64_t snap(std::int64_t offset) const {
        auto it = std::upper_bound(bounds.begin(), bounds.end(), offset - lineStart);
        return lineStart + (it == bounds.begin() ? 0 : *(it - 1));
    }
    char16_t at(std::int64_t i) const { return text[static_cast<size_t>(i)]; }
    // Needs `from` no greater than `to`: a negative length would turn into a huge count and take
    // the rest of the text.
    std::u16string_view slice(std::int64_t from, std::int64_t to) const {
        return std::u16string_view(text).substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    }

    // The candidates of `list` starting with what is typed from `typedFrom`,
    // each once, sorted; the completion replaces from `rangeFrom`.
    Completion complete(Completion::Kind kind, std::int64_t typedFrom, std::int64_t rangeFrom,
                        const Strings& list) const {
        // Both starts can only move back, so they stay at or before the caret, as slice requires.
        typedFrom = snap(typedFrom);
        rangeFrom = snap(rangeFrom);
        // Nothing typed gives an empty view, with which every candidate begins, so the whole list
        // is offered.
        const std::u16string_view typed = slice(typedFrom, caret);
        Completion c;
        c.kind = kind;
        c.range = {rangeFrom, caret};
        std::unordered_set<std::u16string> seen;
        for (const auto& candidate : list)
            if (candidate.starts_with(typed) && seen.insert(candidate).second)
                c.candidates.push_back(candidate);
        sortCandidates(c.candidates);
        return c;
    }
    // The usual case, where the text to replace is exactly what has been typed.
    Completion from(Completion::Kind kind, std::int64_t start, const Strings& list) const {
        return complete(kind, start, start, list);
    }
};

// Structure template keys after "<".
Completion templateKey(const Site& site) {
    const auto& options = site.context.options();
    const auto& templates =
        options.structureTemplates ? *options.structureTemplates : StructureTemplate::defaults();
    Strings list;
    for (const auto& [key, value] : templateKeys(templates))
        list.push_back(u"<" + key);
    // Matching starts at the "<" but replacing starts at the line, so the indentation goes too:
    // for "  <s" the typed text begins at 2 and the range at 0.
    auto c = site.complete(Completion::Kind::templateKey,
                           site.lineStart + static_cast<std::int64_t>(site.before.find(u'<')), site.lineStart,
                           list);
    // label and insertion look keys up in this copy, so they see the templates the candidates were
    // made from.
    c.templates = templates;
    return c;
}

// The language as the first word of a source block, its header arguments
// after it.
Completion srcWord(const Site& site) {
    // Counts only the words before the one at the caret. For "#+begin_src py" that is one, so
    // languages are offered; for "#+begin_src python :re" it is two, so header arguments are.
    const auto words = splitWords(site.slice(site.lineStart, site.wordStart));
    if (words.size() == 1) return site.from(Completion::Kind::srcLanguage, site.wordStart, languages());
    return site.from(Completion::Kind::srcHeader, site.wordStart, srcHeaders());
}

// The value of a "#+KEY:" line, for the keys that have known values.
std::optional<Completion> keywordValue(const Site& site, const Regex::Match& m) {
    // Lower case lets the comparisons below accept the key however it is written.
    const std::u16string key = toLowerFull(m.group(site.line, 1));
    const auto words = splitWords(site.slice(site.lineStart, site.wordStart));
    // The word must start after the colon. This rules out a caret inside the key and also a value
    // with no blank before it, as in "#+startup:fold", where the word starts at the line.
    if (site.wordStart < site.lineStart + m.end()) return std::nullopt;
    const auto kind = Completion::Kind::keywordValue;
    const std::int64_t start = site.wordStart;
    if (key == u"startup") {
        // A copy, because the shared list must stay whole for later calls.
        Strings list = startupOptions();
        if (std::find(words.begin(), words.end(), u"hidestars") != words.end())
            list.erase(std::remove(list.begin(), list.end(), u"showstars"), list.end());
        return site.from(kind, start, list);
    }
    if (key == u"options") return site.from(kind, start, exportOptions());
    // The keyword itself is the first word, so two mean that a value already stands before the
    // caret. STARTUP and OPTIONS take several values and are therefore handled above this test.
    if (words.size() >= 2) return std::nullopt;
    if (key == u"date") return site.from(kind, start, {dateCandidate(site.context)});
    if (key == u"exclude_tags") return site.from(kind, start, {u"noexport"});
    if (key == u"select_tags") return site.from(kind, start, {u"export"});
    if (key == u"language") return site.from(kind, start, {u"en"});
    if (key == u"priorities") {
        const Priorities& p = site.context.tree().settings().priorities;
        // One candidate holds the three values in the order highest, lowest, default, such as "A C
        // B".
        return site.from(kind, start, {p.highest + u" " + p.lowest + u" " + p.defaultValue});
    }
    return std::nullopt;
}

// Link types and abbreviations after "[[".
Completion linkType(const Site& site) {
    // The setup keywords are searched together with the document, so abbreviations defined there
    // are offered too.
    Strings list =
        withSuffix(linkAbbreviations(site.context.tree().settings().setupKeywords + site.text), u":");
    const Strings types = withSuffix(linkTypes(), u":");
    list.insert(list.end(), types.begin(), types.end());
    return site.from(Completion::Kind::link, site.nameStart, list);
}

// Entity names after a backslash; nothing when the caret is not in one.
std::optional<Completion> entityName(const Site& site) {
    if (site.caret <= site.lineStart) return std::nullopt;
    std::int64_t walk = site.caret;
    // Walks back over digits first and letters second, so a name may end in digits but not have
    // them in the middle: "\frac12" is followed back to its backslash, while in "\a1b" the walk
    // stops at "1" and nothing is offered.
    while (walk > site.lineStart && isAsciiDigit(site.at(walk - 1)))
        --walk;
    while (walk > site.lineStart && isAsciiLetter(site.at(walk - 1)))
        --walk;
    // The first test keeps the read of the preceding character on this line.
    if (walk <= site.lineStart || site.at(walk - 1) != u'\\') return std::nullopt;
    Strings names;
    for (const auto& [name, shown] : OrgEntities::display())
        names.push_back(name);
    // The table is unordered: put the names in a fixed order before the
    // stable sort, so equal-collating names always come out alike.
    std::sort(names.begin(), names.end());
    return site.from(Completion::Kind::entity, walk, names);
}

// Tags in a heading's tag group, those the heading has not got yet;
// nothing when the caret is outside the group.
std::optional<Completion> tagName(const Site& site, const Regex::Match& m) {
    const EditContext& context = site.context;
    const std::int64_t caret = site.caret;
    // The offset just after the group's first colon, where the first tag begins.
    const std::int64_t colon = site.lineStart + m.end(1);
    // The second group is unmatched when the line has only a lone colon; then the caret right
    // after that colon is the one place accepted.
    const bool inside =
        m.matched(2) && site.lineStart + m.start(2) <= caret && caret <= site.lineStart + m.end(2);
    if (!inside && caret != colon) return std::nullopt;
    // Finds the start of the tag at the caret by looking back for a colon. In "* Plan :work:ho"
    // with the caret at 15, the colon at 12 gives 13. In the first tag none is found and the start
    // stays at `colon`.
    std::int64_t start = colon;
    for (std::int64_t i = caret - 1; i >= colon; --i)
        if (site.at(i) == u':') {
            start = i + 1;
            break;
        }
    Strings names;
    // A tag table in the settings or the document takes precedence. It also holds items other than
    // options, which are passed over.
    if (auto table = FastSelection::tagTable(context.tree().settings().setupKeywords + site.text))
        for (const auto& item : *table)
            if (auto option = std::get_if<FastSelection::Option>(&item)) names.push_back(option->name);
    // With no tags from a table, those used in the buffer and those known to the context are
    // offered instead.
    if (names.empty()) {
        names = SetTags::bufferTags(context);
        const auto known = context.knownTags();
        names.insert(names.end(), known.begin(), known.end());
    }
    const DocumentModel model(context.tree());
    const HeadingInfo* heading = nullptr;
    // The last heading starting at or before the caret wins; the caret is on a heading's line
    // here, so that heading's own tags are the ones left out.
    for (const auto& h : model.headings)
        if (h.headingRange.start <= caret) heading = &h;
    Strings list;
    for (const auto& name : names)
        if (!heading ||
            std::find(heading->localTags.begin(), heading->localTags.end(), name) == heading->localTags.end())
            list.push_back(name + u":");
    // The closing colon is part of the candidates, so the next tag can be typed at once.
    return site.from(Completion::Kind::tag, start, list);
}

// Offers active and done keywords of every sequence alike; a keyword that two sequences share is
// reduced to one by Site::complete.
Completion todoKeyword(const Site& site) {
    Strings names;
    for (const auto& sequence : site.context.tree().settings().todoSequences) {
        for (const auto& k : sequence.active)
            names.push_back(k.name);
        for (const auto& k : sequence.done)
            names.push_back(k.name);
    }
    return site.from(Completion::Kind::todo, site.wordStart, names);
}

// Heading titles after "[[*".
Completion headingTitle(const Site& site, size_t star) {
    Strings titles;
    // The loop's range is a data member of the temporary model, which keeps that model alive until
    // the loop ends.
    for (const auto& h : DocumentModel(site.context.tree()).headings)
        titles.push_back(Links::normalizedTitle(h.title));
    // The typed text runs from just after the star rather than from the last blank, because a
    // title can contain spaces.
    return site.from(Completion::Kind::heading, site.lineStart + static_cast<std::int64_t>(star) + 1, titles);
}

// After a line's first ":": a property key inside a property drawer, else
// a drawer name.
std::optional<Completion> propertyOrDrawer(const Site& site) {
    if (!site.afterBlank) return std::nullopt;
    // The caller's pattern has made sure that there is a colon before the caret, so the search
    // finds one.
    const std::int64_t start = site.lineStart + static_cast<std::int64_t>(site.before.find(u':')) + 1;
    // On a drawer line where no new property can go, this is empty and drawer names are offered
    // below.
    if (auto present = propertyEntry(site.context, site.lineStart)) {
        Strings list;
        for (const auto& key : propertyKeys(site.context))
            if (!present->contains(key)) list.push_back(key + u": ");
        return site.from(Completion::Kind::property, start, caseDouble(list));
    }
    Strings list{u"PROPERTIES:"};
    for (const auto& name : drawerNames(site.context.tree()))
        list.push_back(name + u":");
    return site.from(Completion::Kind::drawer, start, caseDouble(list));
}

} // namespace

// The first kind whose place the caret is in decides, even when it offers
// nothing.
std::optional<Completion> at(const EditContext& context) {
    const Site site(context);
    const std::u16string_view line = site.line;
    const std::u16string_view before = site.before;
    // Patterns tested against `before` look only at what precedes the caret; those tested against
    // `line` see the whole line, so the caret may be anywhere in it.
    if (pattern(u"^[ \\t]*<[A-Za-z]*$").matchAt(before, 0)) return templateKey(site);
    // Must precede the general keyword test, whose pattern also matches "#+BEGIN:" and would offer
    // nothing for it.
    if (pattern(u"^[ \\t]*#\\+BEGIN: clocktable[ \\t]", true).matchAt(line, 0))
        return site.from(Completion::Kind::clocktable, site.wordStart, clocktableOptions());
    if (pattern(u"^[ \\t]*#\\+BEGIN_SRC[ \\t]", true).matchAt(line, 0)) return srcWord(site);
    // A keyword line is settled here even without a result, so links and entities are not
    // completed in its value.
    if (auto m = pattern(u"^[ \\t]*#\\+(\\S+):", true).matchAt(line, 0)) return keywordValue(site, *m);
    // The pattern allows no trailing blanks, so together with afterBlank it holds only with the
    // caret at the end of the line.
    if (site.afterBlank && pattern(u"^[ \\t]*#\\+[a-zA-Z_]*$", true).matchAt(line, 0))
        return site.from(Completion::Kind::keyword,
                         site.lineStart + static_cast<std::int64_t>(line.find(u"#+")) + 2,
                         caseDouble(fileOptions()));
    // The length test keeps both reads within the line.
    if (site.nameStart - site.lineStart >= 2 && site.at(site.nameStart - 1) == u'[' &&
        site.at(site.nameStart - 2) == u'[')
        return linkType(site);
    if (auto c = entityName(site)) return c;
    if (auto m = pattern(u"^\\*+ (?:.+? )?(:)((?::|[\\p{L}\\p{N}_@#%]+)+)?[ \\t]*$").matchAt(line, 0))
        if (auto c = tagName(site, *m)) return c;
    // Matches only while the first word after the stars is being typed; a second word puts a blank
    // in the way.
    if (site.afterBlank && pattern(u"^\\*+ +\\S*$").matchAt(before, 0)) return todoKeyword(site);
    // Looks at the last star before the caret alone, and needs two characters ahead of it for "[["
    // to fit.
    if (const size_t star = before.rfind(u'*');
        star != std::u16string_view::npos && star >= 2 && before.substr(star - 2, 2) == u"[[")
        return headingTitle(site, star);
    if (pattern(u"^[ \\t]*:\\S*$").matchAt(before, 0)) return propertyOrDrawer(site);
    return std::nullopt;
}

} // namespace OrgCompletion
} // namespace quivane
