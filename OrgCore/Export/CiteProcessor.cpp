/*
 * Turns the citations of an Org text into finished output pieces, one list for each citation, and
 * a bibliography ordered by author. The work is done up front in make: bibliography files fill
 * entries, the parsed tree yields the citations, the cited keys are sorted, and then citations and
 * after them bibliography items are formatted. That order matters, because numbers are positions
 * in the sorted keys and year letters depend on which key asks first. The results wait in outputs
 * under the exact citation text, where peek looks at them and next and inliningNotes use them up
 * in document order. At the end render turns pieces into text through the caller's writers.
 */
#include "OrgCore/Export/CiteProcessor.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;

namespace {

// An empty prefix or suffix becomes none, so format can test for presence alone and adds no empty
// pieces.
std::optional<std::u16string> nonEmpty(std::u16string_view s) {
    return s.empty() ? std::nullopt : std::optional<std::u16string>(s);
}

// A key runs from "@" to the first character outside the class, such as a blank, comma or
// semicolon. Searching finds just the first key of a part: "see @a and @b" has the key "a", and "
// and @b" is left as its suffix.
const Regex& keyPattern() {
    static const Regex r(uR"re(@([\-.:?!`'/*@+|()\{\}<>\&_\^\$#%~\p{L}\p{N}]+))re");
    return r;
}

// Foundation-style capitalisation: words are runs between white space; the
// first letter of each is title-cased, the rest lower-cased.
std::u16string capitalized(std::u16string_view s) {
    // The case mappings are one scalar to one scalar, and only white space starts a new word, so
    // "mcDONALD smith-jones" becomes "Mcdonald Smith-jones".
    std::u16string out;
    bool start = true;
    for (char32_t c : toScalars(s)) {
        if (isWhiteSpaceScalar(c)) {
            appendScalar(out, c);
            start = true;
            continue;
        }
        appendScalar(out, start ? static_cast<char32_t>(u_totitle(static_cast<UChar32>(c)))
                                : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        start = false;
    }
    return out;
}

// The paths of the "#+bibliography:" lines, in text order and with repeats kept. They are made
// absolute but not checked for existence; the callers find that out by reading them.
std::vector<std::u16string> loadPaths(std::u16string_view text, const std::optional<std::u16string>& directory) {
    static const Regex line(uR"re(^[ \t]*#\+bibliography:[ \t]*(.*?)[ \t]*$)re", Regex::multiline | Regex::caseInsensitive);
    std::vector<std::u16string> out;
    for (const auto& m : line.findAll(text)) {
        std::u16string value(m.group(text, 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        // A pair of quotes with nothing between them leaves an empty value, which the next line
        // drops before value[0] is read.
        if (value.size() > 1 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
        if (value.empty()) continue;
        // The tilde has to be expanded before the test for a leading slash, or "~/refs.bib" would
        // be taken as relative and get the directory put in front.
        value = OrgPaths::expandingTilde(value, OrgPaths::home());
        if (value[0] != u'/') {
            // Relative paths hang off the document's directory, or off "/" when there is none:
            // "refs.bib" in "/home/docs" gives "/home/docs/refs.bib".
            std::u16string base = directory.value_or(u"/");
            if (base.empty() || base.back() != u'/') base += u'/';
            value = base + value;
        }
        out.push_back(value);
    }
    return out;
}

} // namespace

// Splits the body at semicolons. Parts before the first key form the common prefix, parts after
// the last key the common suffix, and the parts with keys the references. "[cite/t/c:see;@a p.
// 3;@b;end]" gives style "t", variant "c", prefix "see", references "a" (suffix " p. 3") and "b",
// and suffix "end".
std::optional<CiteProcessor::Citation> CiteProcessor::parse(std::u16string_view text) {
    static const Regex syntax(uR"re(^\[cite(?:/([^:/\]]*)(?:/([^:\]]*))?)?:(.*)\]$)re", Regex::dotAll);
    const auto m = syntax.search(text);
    // The citation must fill the whole text; comparing the end also rejects a match that stops
    // short of a final line break.
    if (!m || m->end(0) != static_cast<std::int64_t>(text.size())) return std::nullopt;
    const auto body = m->group(text, 3);
    std::vector<std::u16string_view> parts;
    for (std::size_t start = 0;;) {
        const auto semi = body.find(u';', start);
        parts.push_back(body.substr(start, semi == std::u16string_view::npos ? std::u16string_view::npos : semi - start));
        if (semi == std::u16string_view::npos) break;
        start = semi + 1;
    }
    // Indices of the first and last parts that hold a key. They are set together, so when first is
    // set, last is too.
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (keyPattern().search(parts[i])) {
            if (!first) first = i;
            last = i;
        }
    // Without a key there is no citation, so "[cite:see]" is rejected.
    if (!first) return std::nullopt;
    Citation c;
    c.text = std::u16string(text);
    // An empty style, as in "[cite/:@a]", counts as no style, which lets the document's default
    // apply. An empty variant is kept as an empty string, and format treats it as absent.
    if (m->matched(1) && m->end(1) > m->start(1)) c.style = std::u16string(m->group(text, 1));
    if (m->matched(2)) c.variant = std::u16string(m->group(text, 2));
    c.prefix = nonEmpty(join(std::vector<std::u16string_view>(parts.begin(), parts.begin() + *first), u";"));
    c.suffix = nonEmpty(join(std::vector<std::u16string_view>(parts.begin() + *last + 1, parts.end()), u";"));
    for (std::size_t i = *first; i <= *last; ++i) {
        const auto k = keyPattern().search(parts[i]);
        // A part between two keys that holds no key itself gives no reference.
        if (!k) continue;
        Reference r;
        r.prefix = nonEmpty(parts[i].substr(0, static_cast<std::size_t>(k->start(0))));
        r.key = std::u16string(k->group(parts[i], 1));
        r.suffix = nonEmpty(parts[i].substr(static_cast<std::size_t>(k->end(1))));
        c.references.push_back(std::move(r));
    }
    return c;
}

// Reads "#+cite_export: processor bibStyle citeStyle", where the last such line in the text wins.
// For "basic numeric author/caps" the processor is "basic", the bibliography style "numeric" and
// the citation style "author/caps". A last line without words gives none, even if an earlier line
// had some.
std::optional<CiteProcessor::ExportSettings> CiteProcessor::exportSettings(std::u16string_view text) {
    static const Regex line(uR"re(^[ \t]*#\+cite_export:[ \t]*(.*?)[ \t]*$)re", Regex::multiline | Regex::caseInsensitive);
    // A plain search first, so texts without the keyword don't pay for the pattern.
    if (!containsCaseless(text, u"#+cite_export:")) return std::nullopt;
    const auto all = line.findAll(text);
    if (all.empty()) return std::nullopt;
    const auto w = words(all.back().group(text, 1));
    if (w.empty()) return std::nullopt;
    ExportSettings s;
    s.processor = std::u16string(w[0]);
    if (w.size() > 1) s.bibStyle = std::u16string(w[1]);
    if (w.size() > 2) s.citeStyle = std::u16string(w[2]);
    return s;
}

// The citation's own style decides, and the default counts only when it has none. Just the part
// before the variant is compared, after leading slashes: "/nocite/x" is read as "nocite".
bool CiteProcessor::isNocite(const Citation& citation, const std::optional<std::u16string>& defaultStyle) {
    std::u16string name;
    if (citation.style) name = *citation.style;
    else if (defaultStyle) {
        std::u16string_view d = *defaultStyle;
        std::size_t i = 0;
        while (i < d.size() && d[i] == u'/') ++i;
        const auto slash = d.find(u'/', i);
        name = std::u16string(d.substr(i, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - i));
    } else {
        return false;
    }
    return name == u"nocite" || name == u"n";
}

// Deletes the citations whose style is nocite from the text, whether that style is their own or
// the default, and leaves other citations as they are.
std::u16string CiteProcessor::removingNocite(std::u16string text) {
    if (!containsCaseless(text, u"[cite")) return text;
    const auto settings = exportSettings(text);
    const auto defaultStyle = settings ? settings->citeStyle : std::nullopt;
    static const Regex pattern(uR"re([ \t]*(\[cite[/:][^\]]*\]))re");
    const auto all = pattern.findAll(text);
    // Goes from the last match to the first. The offsets were taken before any erasing, and
    // removing text only shifts what follows, so the matches still to come stay valid.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const auto citation = parse(it->group(text, 1));
        if (!citation || !isNocite(*citation, defaultStyle)) continue;
        const auto g = static_cast<std::size_t>(it->start(1));
        // Walks back to the start of the line to see whether something other than blanks stands
        // before the citation.
        std::size_t lineStart = g;
        while (lineStart > 0 && text[lineStart - 1] != u'\n' && text[lineStart - 1] != u'\r') --lineStart;
        const auto before = std::u16string_view(text).substr(lineStart, g - lineStart);
        const bool onlyBlanks = std::all_of(before.begin(), before.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
        // At the start of a line the blanks are indentation and stay, since they can carry
        // structure in Org. After other text they go with the citation, so "Text [cite/n:@a]."
        // becomes "Text." with no gap before the full stop.
        if (onlyBlanks) text.erase(g, static_cast<std::size_t>(it->end(1)) - g);
        else text.erase(static_cast<std::size_t>(it->start(0)), static_cast<std::size_t>(it->end(0) - it->start(0)));
    }
    return text;
}

namespace {

// A reader of a BibTeX text, one scalar at a time.
class BibTeXReader {
  public:
    using Fields = std::map<std::u16string, std::u16string>;
    explicit BibTeXReader(std::u16string_view source) : s_(toScalars(source)), n_(s_.size()) {}

    // The entries by key, @string macros expanded in their values.
    template <typename Entries> Entries entries() {
        // Scans for "@" and ignores all text outside entries. Macros are expanded while values are
        // read, so a @string works only for the entries after it.
        Entries table;
        while (i_ < n_) {
            if (s_[i_] != U'@') {
                ++i_;
                continue;
            }
            ++i_;
            const auto type = toLowerFull(word());
            skipSpace();
            // An "@" with no group behind it, as in a mail address, is not an entry; scanning goes
            // on from the current place.
            if (i_ >= n_ || (s_[i_] != U'{' && s_[i_] != U'(')) continue;
            // An entry may be held in braces or parentheses. The matching closer is passed along,
            // because only that one ends the key or the fields.
            const char32_t closer = s_[i_] == U'{' ? U'}' : U')';
            ++i_;
            if (type == u"comment" || type == u"preamble") {
                skipGroup();
                continue;
            }
            if (type == u"string") {
                macro(closer);
                continue;
            }
            skipSpace();
            const std::size_t keyStart = i_;
            while (i_ < n_ && s_[i_] != U',' && s_[i_] != closer && !space(s_[i_]))
                ++i_;
            const auto key = fromScalars(std::u32string_view(s_).substr(keyStart, i_ - keyStart));
            // The key and type are stored as ordinary fields first, so a field named "id" or
            // "type" in the entry replaces them.
            Fields fields{{u"id", key}, {u"type", type}};
            if (i_ < n_) readFields(closer, fields);
            // emplace leaves an existing key alone, so the first of several entries with the same
            // key is kept.
            table.emplace(key, std::move(fields));
        }
        return table;
    }

  private:
    static bool space(char32_t c) { return isWhiteSpaceScalar(c); }
    static bool delimiter(char32_t c) {
        return std::u32string_view(U"{}(),=#\"").find(c) != std::u32string_view::npos;
    }
    void skipSpace() {
        while (i_ < n_ && space(s_[i_]))
            ++i_;
    }
    std::u16string word() {
        const std::size_t start = i_;
        while (i_ < n_ && !space(s_[i_]) && !delimiter(s_[i_]))
            ++i_;
        return fromScalars(std::u32string_view(s_).substr(start, i_ - start));
    }
    // Drops the outer braces but keeps inner ones, so "{The {TeX} Book}" gives "The {TeX} Book". A
    // group that is never closed runs to the end of the source.
    std::u16string braced() {
        ++i_; // the opening brace
        std::u32string out;
        int depth = 1;
        while (i_ < n_) {
            const char32_t c = s_[i_++];
            if (c == U'{') ++depth;
            else if (c == U'}' && --depth == 0) break;
            out += c;
        }
        return fromScalars(out);
    }
    std::u16string quoted() {
        ++i_;
        std::u32string out;
        // A quote inside braces belongs to the value, so only one at depth 0 ends it.
        int depth = 0;
        while (i_ < n_) {
            const char32_t c = s_[i_++];
            if (c == U'"' && depth == 0) break;
            if (c == U'{') ++depth;
            else if (c == U'}') --depth;
            out += c;
        }
        return fromScalars(out);
    }
    // A field's value: quoted, braced and macro pieces joined by "#", runs of
    // blanks made one space.
    std::u16string value() {
        std::u16string out;
        for (;;) {
            skipSpace();
            if (i_ >= n_) break;
            if (s_[i_] == U'"') out += quoted();
            else if (s_[i_] == U'{') out += braced();
            else {
                const auto w = word();
                const auto it = macros_.find(asciiLower(toLowerFull(w)));
                // A word that names no macro stands for itself, which is how bare numbers such as
                // year = 1999 are read.
                out += it == macros_.end() ? w : it->second;
            }
            skipSpace();
            if (i_ < n_ && s_[i_] == U'#') {
                ++i_;
                continue;
            }
            break;
        }
        static const Regex runs(uR"re([ \t\n]+)re");
        if (out.find_first_of(u" \t\n") != std::u16string::npos) out = runs.replaceAll(out, u" ");
        return out;
    }
    // Past the group a @comment or @preamble opened.
    void skipGroup() {
        // Starts at 1 because the caller has already passed the opening bracket. Braces and
        // parentheses share one count here, whichever of them opened the group.
        int depth = 1;
        while (i_ < n_) {
            const char32_t c = s_[i_++];
            if (c == U'{' || c == U'(') ++depth;
            else if ((c == U'}' || c == U')') && --depth < 1) break;
        }
    }
    // A @string's name and value.
    void macro(char32_t closer) {
        skipSpace();
        const auto name = toLowerFull(word());
        skipSpace();
        if (i_ < n_ && s_[i_] == U'=') ++i_;
        // value expands macros itself, so a macro may build on those defined before it. Defining a
        // name again replaces its value.
        macros_[name] = value();
        skipSpace();
        if (i_ < n_ && s_[i_] == closer) ++i_;
    }
    // The "name = value" fields of an entry up to its closer.
    void readFields(char32_t closer, Fields& fields) {
        for (;;) {
            skipSpace();
            // Takes any run of commas, so a trailing or doubled comma before the closer adds no
            // field.
            while (i_ < n_ && s_[i_] == U',') {
                ++i_;
                skipSpace();
            }
            if (i_ >= n_) break;
            if (s_[i_] == closer) {
                ++i_;
                break;
            }
            const auto name = toLowerFull(word());
            skipSpace();
            if (!name.empty() && i_ < n_ && s_[i_] == U'=') {
                ++i_;
                fields[name] = value();
            } else if (i_ < n_) {
                // Where no "name =" can be read, one scalar is skipped. This guarantees progress
                // on malformed input, as word may have consumed nothing.
                ++i_;
            }
        }
    }

    // Must be declared before n_, since members are initialised in declaration order and n_ takes
    // its value from s_.size().
    const std::u32string s_;
    const std::size_t n_;
    std::size_t i_ = 0;
    std::map<std::u16string, std::u16string> macros_;
};

} // namespace

CiteProcessor::Entries CiteProcessor::parseBibTeX(std::u16string_view source) {
    return BibTeXReader(source).entries<Entries>();
}

// Reads a JSON array of items into the same field maps that BibTeX gives, so the rest of the class
// need not know the source. Malformed JSON, a top level that is no array, or a single element that
// is no object makes the whole result empty.
CiteProcessor::Entries CiteProcessor::parseJSON(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    if (!doc.is_array()) return {};
    for (const auto& item : doc)
        if (!item.is_object()) return {};
    Entries table;
    // Gives an empty string for a missing key as well as for a value that is not a string.
    auto str = [](const nlohmann::json& j, const char* key) -> std::u16string {
        const auto it = j.find(key);
        return (it != j.end() && it->is_string()) ? utf8ToUtf16(it->get<std::string>()) : u"";
    };
    for (const auto& item : doc) {
        const auto id = item.find("id");
        // An item without a string id can't be cited by key and is left out; the others are still
        // read.
        if (id == item.end() || !id->is_string()) continue;
        std::map<std::u16string, std::u16string> fields;
        for (auto it = item.begin(); it != item.end(); ++it) {
            const auto key = utf8ToUtf16(it.key());
            const auto& v = it.value();
            if (key == u"author" || key == u"editor") {
                std::vector<std::u16string> names;
                if (v.is_array())
                    for (const auto& name : v)
                        if (name.is_object()) names.push_back(str(name, "family") + u" " + str(name, "given"));
                fields[key] = join(names, u" and ");
            } else if (key == u"issued") {
                fields.erase(u"year");
                if (!v.is_object()) continue;
                const auto parts = v.find("date-parts");
                // Each level is checked before it is indexed. The year is the first number of the
                // first date: [[2020, 5]] gives "2020".
                if (parts != v.end() && parts->is_array() && !parts->empty() && (*parts)[0].is_array() &&
                    !(*parts)[0].empty()) {
                    const auto& y = (*parts)[0][0];
                    if (y.is_number_integer()) fields[u"year"] = decimal(y.get<std::int64_t>());
                    else if (y.is_string()) fields[u"year"] = utf8ToUtf16(y.get<std::string>());
                } else {
                    // Without usable date parts, the first four digits in a row of "literal", or
                    // of "raw" when that is empty, serve as the year: "circa 1999" gives "1999".
                    std::u16string literal = str(v, "literal");
                    if (literal.empty()) literal = str(v, "raw");
                    static const Regex four(uR"re([0-9]{4})re");
                    if (const auto m = four.search(literal)) fields[u"year"] = std::u16string(m->group(literal, 0));
                }
            } else if (v.is_string()) {
                fields[key] = utf8ToUtf16(v.get<std::string>());
            } else if (v.is_boolean()) {
                fields[key] = v.get<bool>() ? u"1" : u"0";
            } else if (v.is_number_integer()) {
                fields[key] = decimal(v.get<std::int64_t>());
            } else if (v.is_number()) {
                // Fractions keep their JSON spelling. Null, arrays and objects of other keys match
                // no branch and leave no field.
                fields[key] = utf8ToUtf16(v.dump());
            }
        }
        // Assignment replaces an earlier item with the same id, so within a JSON file the last one
        // is kept.
        table[utf8ToUtf16(id->get<std::string>())] = std::move(fields);
    }
    return table;
}

// Lists each bibliography path that can't be read once, in text order. make skips such files
// without a word, so this is where a caller can learn of them.
std::vector<std::u16string> CiteProcessor::unreadableBibliographies(std::u16string_view text,
                                                                     const std::optional<std::u16string>& directory) {
    std::vector<std::u16string> out;
    if (!containsCaseless(text, u"#+bibliography:")) return out;
    for (const auto& path : loadPaths(text, directory))
        if (!ExportPreprocess::readRegularFile(path) && std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(path);
    return out;
}

// Letters for a count from 0, as spreadsheet columns are named: 0 gives "a", 25 "z" and 26 "aa".
// Subtracting 1 in each round is what makes "aa" follow "z", because this numbering has no zero
// digit.
std::u16string CiteProcessor::suffix(std::int64_t index) {
    std::u16string out;
    std::int64_t n = index + 1;
    while (n > 0) {
        --n;
        out.insert(out.begin(), char16_t(u'a' + n % 26));
        n /= 26;
    }
    return out;
}

// Expects ascending numbers and shortens runs of three or more: 1, 2, 3, 5 gives "1-3, 5", while
// 1, 2 stays "1, 2".
std::u16string CiteProcessor::compact(const std::vector<std::int64_t>& numbers) {
    if (numbers.empty()) return u"";
    std::u16string out = decimal(numbers[0]);
    bool dash = false;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const auto n = numbers[i], p = numbers[i - 1];
        // True only inside a run, with neighbours on both sides. The dash is written once and the
        // number itself is left out; the run's last number fails this test and is written by the
        // next branch.
        if (n == p + 1 && i + 1 < numbers.size() && numbers[i + 1] == n + 1) {
            if (!dash) out += u"-";
            dash = true;
        } else if (dash) {
            out += decimal(n);
            dash = false;
        } else {
            out += u", " + decimal(n);
        }
    }
    return out;
}

// Keeps what stands before ", " in each name: "Doe, Jane and Roe, Sam" gives "Doe, Roe". A name
// without that comma stays whole.
std::u16string CiteProcessor::shortenNames(std::u16string_view authors) {
    std::vector<std::u16string> names;
    std::size_t start = 0;
    for (;;) {
        const auto at = authors.find(u" and ", start);
        auto name = authors.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start);
        if (graphemeCount(name) == 1) name = {};
        else if (const auto comma = name.find(u", "); comma != std::u16string_view::npos) name = name.substr(0, comma);
        names.emplace_back(name);
        if (at == std::u16string_view::npos) break;
        // Steps over the five characters of " and ".
        start = at + 5;
    }
    return join(names, u", ");
}

// The editor stands in only when there is no author field at all; an author field that is present
// but empty is still used. None means an unknown key or an entry with neither field.
std::optional<std::u16string> CiteProcessor::author(const std::u16string& key) const {
    const auto e = entries.find(key);
    if (e == entries.end()) return std::nullopt;
    if (auto a = e->second.find(u"author"); a != e->second.end()) return a->second;
    if (auto a = e->second.find(u"editor"); a != e->second.end()) return a->second;
    return std::nullopt;
}

bool CiteProcessor::authorLess(const std::u16string& a, const std::u16string& b) const {
    // Keys without an author sort as if the name were "nil". Lower-casing and NFC make names that
    // differ only in case or in how accents are composed compare equal.
    const auto ka = toNFC(toLowerFull(author(a).value_or(u"nil")));
    const auto kb = toNFC(toLowerFull(author(b).value_or(u"nil")));
    // This constructor refers to the buffer without copying it, so ka and kb must outlive the two
    // ICU strings.
    const icu::UnicodeString ua(false, ka.data(), static_cast<int32_t>(ka.size()));
    const icu::UnicodeString ub(false, kb.data(), static_cast<int32_t>(kb.size()));
    return ua.compareCodePointOrder(ub) < 0;
}

// Gives the year, with a letter that tells apart works by the same author in the same year. The
// first key asked for gets no letter, the second "a", the third "b": "2020", "2020a", "2020b". The
// cache remembers each key's letter, so later calls agree, and the order of first calls decides
// who gets which.
std::optional<std::u16string> CiteProcessor::year(const std::u16string& key, bool noSuffix) {
    const auto e = entries.find(key);
    std::optional<std::u16string> y;
    if (e != entries.end()) {
        if (auto f = e->second.find(u"year"); f != e->second.end()) y = f->second;
        else if (auto d = e->second.find(u"date"); d != e->second.end()) {
            // From a date only four leading digits not followed by a fifth are taken: "2020-05-01"
            // gives "2020", and "20200501" gives no year.
            static const Regex four(uR"re(^([0-9]{4})(?:[^0-9]|$))re");
            if (const auto m = four.search(d->second)) y = std::u16string(m->group(d->second, 1));
        }
    }
    if (!y) return std::nullopt;
    const auto a = author(key);
    std::u16string letter;
    auto group = std::find_if(yearCache.begin(), yearCache.end(),
                              [&](const YearGroup& g) { return g.author == a && g.year == y; });
    if (group == yearCache.end()) {
        // The key is recorded even when noSuffix is set, so a call that shows no letter still
        // takes a place in the group.
        yearCache.push_back({a, y, {{key, u""}}});
    } else {
        const auto k = std::find_if(group->keys.begin(), group->keys.end(), [&](const auto& p) { return p.first == key; });
        if (k != group->keys.end()) letter = k->second;
        else {
            // The first key has no letter, so the count is one ahead: with one key present, the
            // second gets suffix(0), which is "a".
            letter = suffix(static_cast<std::int64_t>(group->keys.size()) - 1);
            group->keys.push_back({key, letter});
        }
    }
    return noSuffix ? *y : *y + letter;
}

std::int64_t CiteProcessor::number(const std::u16string& key, const std::vector<std::u16string>&) const {
    const auto it = std::find(sortedKeys_.begin(), sortedKeys_.end(), key);
    // Positions count from 1 in author order. The list must be sorted before this is called; a key
    // not in it gets one more than its size.
    return static_cast<std::int64_t>(it - sortedKeys_.begin()) + 1;
}

std::optional<CiteProcessor::Pieces> CiteProcessor::format(const Citation& c, const std::vector<std::u16string>& keys,
                                                           const std::optional<std::u16string>& defaultStyle) {
    std::vector<std::u16string> parts;
    if (defaultStyle) {
        std::size_t start = 0;
        for (;;) {
            const auto slash = defaultStyle->find(u'/', start);
            parts.push_back(defaultStyle->substr(start, slash == std::u16string::npos ? std::u16string::npos : slash - start));
            if (slash == std::u16string::npos) break;
            start = slash + 1;
        }
    }
    const std::optional<std::u16string> style = c.style ? c.style : parts.empty() ? std::nullopt : std::optional(parts[0]);
    std::optional<std::u16string> variant;
    // The default's variant applies only when its style does too. With the default "author/caps",
    // "[cite:@a]" gets both, while "[cite/t:@a]" gets "t" and no variant.
    if (c.variant && !c.variant->empty()) variant = c.variant;
    else if (!c.style && parts.size() >= 2) variant = parts[1];
    const auto v = variant.value_or(u"");
    const bool bare = v == u"bare" || v == u"bare-caps" || v == u"b" || v == u"bc";
    const bool caps = v == u"caps" || v == u"bare-caps" || v == u"c" || v == u"bc";
    const auto s = style.value_or(u"");
    Pieces out;
    // An empty list, not none, so the citation still has an output of its own that prints nothing.
    if (s == u"nocite" || s == u"n") return out;
    if (s == u"numeric" || s == u"nb") {
        std::vector<std::int64_t> numbers;
        for (const auto& r : c.references) numbers.push_back(number(r.key, keys));
        std::sort(numbers.begin(), numbers.end());
        // With one reference the text around the key belongs to that reference; with several only
        // the common prefix and suffix are used, since the sorted and shortened numbers no longer
        // show which reference is which.
        const auto prefix = c.references.size() == 1 ? c.references[0].prefix : c.prefix;
        const auto suffixText = c.references.size() == 1 ? c.references[0].suffix : c.suffix;
        out.push_back(Piece::text(u"("));
        if (prefix) out.push_back(Piece::org(*prefix));
        out.push_back(Piece::text(compact(numbers)));
        if (suffixText) out.push_back(Piece::org(*suffixText));
        out.push_back(Piece::text(u")"));
        return out;
    }
    const bool authorStyle = s == u"author" || s == u"a";
    const bool yearStyle = s == u"noauthor" || s == u"na";
    const bool textStyle = s == u"text" || s == u"t" || s == u"note" || s == u"ft";
    const bool authorCaps = authorStyle ? (v == u"caps" || v == u"c") : caps;
    const bool parens = !authorStyle && !textStyle && !bare;
    if (parens) out.push_back(Piece::text(u"("));
    if (c.prefix) out.push_back(Piece::org(*c.prefix));
    for (std::size_t i = 0; i < c.references.size(); ++i) {
        const auto& r = c.references[i];
        if (i) out.push_back(Piece::text(u", "));
        if (r.prefix) out.push_back(Piece::org(*r.prefix));
        auto a = author(r.key).value_or(u"??");
        if (authorCaps) a = capitalized(a);
        const auto y = year(r.key, false).value_or(u"????");
        std::u16string t;
        if (authorStyle) t = a;
        else if (yearStyle) t = y;
        else if (textStyle) t = bare ? a + u" " + y : a + u" (" + y + u")";
        else t = a + u", " + y;
        out.push_back(Piece::text(t));
        if (r.suffix) out.push_back(Piece::org(*r.suffix));
    }
    if (c.suffix) out.push_back(Piece::org(*c.suffix));
    if (parens) out.push_back(Piece::text(u")"));
    return out;
}

std::optional<CiteProcessor::Pieces> CiteProcessor::entry(const std::u16string& key,
                                                          const std::optional<std::u16string>& style,
                                                          const std::vector<std::u16string>& keys) {
    const auto e = entries.find(key);
    if (e == entries.end()) return std::nullopt;
    auto field = [&](const char16_t* name) -> std::optional<std::u16string> {
        const auto it = e->second.find(name);
        return it == e->second.end() ? std::nullopt : std::optional(it->second);
    };
    const auto n = author(key).value_or(u"");
    const auto t = field(u"title").value_or(u"");
    std::u16string venue;
    // Only the first of these fields that is present is shown, in this order.
    for (const char16_t* f : {u"publisher", u"journal", u"institution", u"school"})
        if (auto v = field(f)) {
            venue = u", " + *v;
            break;
        }
    // y0 is the bare year, for the plain and numeric styles; y1 carries the letter, for the
    // default style, whose items must match the author and year shown in the text.
    const auto y0 = year(key, true).value_or(u"");
    const auto y1 = year(key, false).value_or(u"");
    auto clean = [](std::u16string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char16_t c) { return c == u'{' || c == u'}'; }), s.end());
        return s;
    };
    const auto s = style.value_or(u"");
    if (s == u"plain") return Pieces{Piece::text(shortenNames(n) + u". " + t + venue + u", " + y0 + u".")};
    if (s == u"numeric")
        return Pieces{Piece::text(u"[" + decimal(number(key, keys)) + u"] " + n + u", "), Piece::italic(clean(t)),
                      Piece::text(venue + u", " + y0 + u".")};
    // Gives, for example, "Doe, Jane (2020). Title, Publisher." with the title as an italic piece
    // of its own, freed of BibTeX's protecting braces.
    return Pieces{Piece::text(n + u" (" + y1 + u"). "), Piece::italic(clean(t)), Piece::text(venue + u".")};
}

// None means there is nothing to do here: the text has no citation, or it names a processor other
// than "basic". Without a "#+cite_export:" line the defaults apply.
std::optional<CiteProcessor> CiteProcessor::make(std::u16string_view text, const std::optional<std::u16string>& directory) {
    if (!containsCaseless(text, u"[cite")) return std::nullopt;
    const auto settings = exportSettings(text);
    if (settings && settings->processor != u"basic") return std::nullopt;
    CiteProcessor p;
    for (const auto& path : loadPaths(text, directory)) {
        const auto bytes = ExportPreprocess::readRegularFile(path);
        if (!bytes) continue;
        const auto dot = path.rfind(u'.');
        // The dot counts only within the file name: "/a/refs.JSON" is JSON, but "/a.json/refs" is
        // read as BibTeX because a slash follows the dot.
        const bool json = dot != std::u16string::npos && path.find(u'/', dot) == std::u16string::npos &&
                          asciiLower(path.substr(dot + 1)) == u"json";
        const auto table = json ? parseJSON(*bytes) : parseBibTeX(utf8ToUtf16(*bytes));
        // A key found in several files keeps the entry of the file named first.
        for (const auto& [k, v] : table) p.entries.emplace(k, v);
    }
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<Citation> citations;
    // Depth first in document order, without looking inside keyword lines.
    struct Frame {
        std::vector<SyntaxNode> children;
        std::size_t next = 0;
    };
    std::vector<Frame> frames;
    frames.push_back({tree.root().children(), 0});
    while (!frames.empty()) {
        auto& f = frames.back();
        if (f.next >= f.children.size()) {
            frames.pop_back();
            continue;
        }
        // The node is copied and the position advanced before the push below, which may move the
        // frames and leave f dangling. Don't use f after that push.
        const auto node = f.children[f.next++];
        if (node.kind() == SyntaxKind::keyword) continue;
        if (node.kind() == SyntaxKind::citation) {
            if (auto c = parse(node.text())) citations.push_back(std::move(*c));
            continue;
        }
        frames.push_back({node.children(), 0});
    }
    // Each key once, in order of first citation. Keys of nocite citations are included, which is
    // how they reach the bibliography.
    std::vector<std::u16string> keys;
    for (const auto& c : citations)
        for (const auto& r : c.references)
            if (std::find(keys.begin(), keys.end(), r.key) == keys.end()) keys.push_back(r.key);
    p.sortedKeys_ = keys;
    // The stable sort keeps works by the same author in the order they were first cited.
    std::stable_sort(p.sortedKeys_.begin(), p.sortedKeys_.end(),
                     [&](const std::u16string& a, const std::u16string& b) { return p.authorLess(a, b); });
    const auto citeStyle = settings ? settings->citeStyle : std::nullopt;
    // One output for each occurrence, so a citation repeated word for word has as many as the text
    // has places for it. This must run before the bibliography loop, so that citations in the text
    // get their year letters first.
    for (const auto& c : citations)
        if (auto out = p.format(c, keys, citeStyle)) p.outputs[c.text].push_back(std::move(*out));
    const auto bibStyle = settings ? settings->bibStyle : std::nullopt;
    // A key without an entry gets no item here, though it still holds its number.
    for (const auto& k : p.sortedKeys_)
        if (auto e = p.entry(k, bibStyle, keys)) p.bibliography.push_back(std::move(*e));
    return p;
}

// Hands out the oldest output left for this exact citation text and removes it, so call it once
// for each citation, in document order. None means the text was not collected or its outputs are
// used up.
std::optional<CiteProcessor::Pieces> CiteProcessor::next(std::u16string_view citation) {
    const auto it = outputs.find(std::u16string(citation));
    if (it == outputs.end() || it->second.empty()) return std::nullopt;
    auto first = std::move(it->second.front());
    it->second.erase(it->second.begin());
    return first;
}

// Shows what next would return without using it up. The pointer goes stale once next is called for
// the same text.
const CiteProcessor::Pieces* CiteProcessor::peek(std::u16string_view citation) const {
    const auto it = outputs.find(std::u16string(citation));
    if (it == outputs.end() || it->second.empty()) return nullptr;
    return &it->second.front();
}

// Turns citations of style "note" or "ft" into inline footnotes. Blanks before the citation are
// dropped and punctuation after it moves ahead of the note: "Text [cite/ft:@a]." becomes
// "Text.[fn:: Doe (2020)]".
std::u16string CiteProcessor::inliningNotes(std::u16string_view text) {
    const auto settings = exportSettings(text);
    std::optional<std::u16string> defaultName;
    if (settings && settings->citeStyle) {
        std::u16string_view d = *settings->citeStyle;
        std::size_t i = 0;
        while (i < d.size() && d[i] == u'/') ++i;
        const auto slash = d.find(u'/', i);
        defaultName = std::u16string(d.substr(i, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - i));
    }
    static const Regex pattern(uR"re([ \t]*(\[cite[/:][^\]]*\])([.,;:!?]*))re");
    std::u16string out;
    std::size_t copied = 0;
    for (const auto& m : pattern.findAll(text)) {
        const auto c = parse(m.group(text, 1));
        if (!c) continue;
        const auto name = c->style ? *c->style : defaultName.value_or(u"");
        if (name != u"note" && name != u"ft") continue;
        // Taking the output here uses it up, so a later pass does not find it again for a citation
        // that is already a footnote.
        const auto pieces = next(m.group(text, 1));
        if (!pieces) continue;
        out += text.substr(copied, static_cast<std::size_t>(m.start(0)) - copied);
        out += m.group(text, 2);
        out += u"[fn:: ";
        for (const auto& piece : *pieces) out += piece.value;
        out += u"]";
        // Only replaced matches move this mark. Skipped ones stay in the stretch that is copied
        // unchanged by the next replacement or by the final append.
        copied = static_cast<std::size_t>(m.end(0));
    }
    out += text.substr(copied);
    return out;
}

std::u16string CiteProcessor::render(const Pieces& pieces, const Writer& plain, const Writer& italic,
                                    const Writer& inlineOrg) {
    std::u16string out;
    for (const auto& p : pieces) {
        switch (p.kind) {
        case Piece::Kind::text: out += plain(p.value); break;
        case Piece::Kind::italic: out += italic(p.value); break;
        case Piece::Kind::org: {
            // Only the inner text goes to the Org writer; the blanks around it are copied as they
            // are, so " p. 3" keeps the space that parts it from the year.
            const auto inner = trimSpace(p.value);
            if (inner.empty()) {
                out += p.value;
                break;
            }
            // This pointer difference requires inner to be a view into p.value, not a copy.
            const auto lead = static_cast<std::size_t>(inner.data() - p.value.data());
            out += p.value.substr(0, lead);
            out += inlineOrg(inner);
            out += p.value.substr(lead + inner.size());
            break;
        }
        }
    }
    return out;
}

} // namespace quivane
