/*
 * Expands {{{name(args)}}} calls in a document's text. One scan marks the keyword lines and the
 * call candidates; the keyword lines of the setup and then of the text fill two tables, and only
 * then are the calls replaced from left to right. A definition may therefore stand below its first
 * use. A call takes a user definition before a built-in of the same name, and what it yields is
 * not scanned for further calls. Counters and the parsed document model last for one expansion.
 */
#include <ctime>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <locale.h>
#include <map>
#include <memory>

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ExportPreprocess {

namespace {

using namespace ExportText;

struct Tables {
    std::map<std::u16string, std::u16string> keywords;    // upper-case name, first wins
    std::map<std::u16string, std::u16string> definitions; // lower-case name, last wins
};

// Reads the keyword line holding the "#+" at `at` into the tables; answers
// where the line ends, before which no other "#+" is looked at.
std::size_t collectLine(std::u16string_view text, std::size_t at, Tables& t) {
    static const Regex keywordLine(uR"re(^[ \t]*#\+([A-Z_]+):[ \t]*(.*?)[ \t]*$)re",
                                   Regex::multiline | Regex::caseInsensitive);
    static const Regex definition(uR"re(^(\S+)[ \t]*(.*)$)re");
    // The search runs back from the "#", so text before it on the line is included and the pattern
    // can reject a "#+" that is not at the line's start.
    std::size_t start = text.rfind(u'\n', at);
    start = start == std::u16string_view::npos ? 0 : start + 1;
    std::size_t end = findUnit(text, u'\n', at);
    if (end == std::u16string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    if (!mayBeKeywordLine(line)) return end;
    // The first line of a name gives its keyword; later lines of a plain
    // name other than a macro's add nothing and skip the pattern.
    if (const auto plain = asciiKeywordName(line);
        plain && !equalsIgnoringASCIICase(*plain, u"MACRO") && t.keywords.count(asciiUpper(*plain)))
        return end;
    const auto m = keywordLine.matchAt(line, 0);
    if (!m) return end;
    const auto name = asciiUpper(m->group(line, 1));
    const auto value = m->group(line, 2);
    if (name == u"MACRO") {
        // The first word of the value is the macro's name and the remainder its body: "#+MACRO: Hi
        // Hello $1" stores "Hello $1" under "hi". An empty value does not match and defines
        // nothing.
        if (const auto d = definition.matchAt(value, 0))
            t.definitions[asciiLower(d->group(value, 1))] = std::u16string(d->group(value, 2));
    } else {
        t.keywords.emplace(name, value);
    }
    return end;
}

void collect(std::u16string_view text, Tables& t) {
    // The position returned is the end of the line just read, always past the "#", so the search
    // moves forward and reads each line at most once.
    std::size_t at = 0;
    while ((at = findPair(text, u'#', u'+', at)) != std::u16string_view::npos) at = collectLine(text, at, t);
}

// Where a text may hold keyword lines ("#+") and macro calls ("{{{"), found
// by one pass over it: a document is read once, not once per question.
struct Marks {
    std::vector<std::size_t> keywords;
    std::vector<std::size_t> calls;
};

Marks marks(std::u16string_view text) {
    Marks out;
    // Called only for a "#" or a "{", so the second branch needs to test just the two units that
    // follow. It looks into the whole text, not the current block, so a mark that straddles two
    // blocks is still found.
    const auto at = [&](std::size_t i) {
        if (i + 1 >= text.size()) return;
        if (text[i] == u'#') {
            if (text[i + 1] == u'+') out.keywords.push_back(i);
        } else if (text[i + 1] == u'{' && i + 2 < text.size() && text[i + 2] == u'{') {
            out.calls.push_back(i);
        }
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i hash = _mm_set1_epi16(u'#'), brace = _mm_set1_epi16(u'{');
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, hash), _mm_cmpeq_epi16(chunk, brace))));
        // The byte mask holds two bits for each 16-bit unit. A hit in unit 3 sets bits 6 and 7:
        // the lowest is 6, bit 7 is cleared below, 6 / 2 gives unit 3, and the loop step then
        // clears bit 6.
        for (; mask != 0; mask &= mask - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= ~(1u << (bit + 1)); // the unit's second byte
            at(i + bit / 2);
        }
    }
#endif
    // Handles the last units, fewer than eight, after the block loop, or the entire text where
    // SSE2 is not available.
    for (; i < text.size(); ++i)
        if (text[i] == u'#' || text[i] == u'{') at(i);
    return out;
}

// The body with its placeholders filled, high numbers first; none when the
// result grows past the limit.
std::optional<std::u16string> fill(std::u16string body, const std::vector<std::u16string>& args) {
    static const Regex rest(uR"re(\$[0-9]+)re");
    // Going down keeps "$1" from eating the start of "$12". With no arguments the loop does not
    // run.
    for (std::size_t k = args.size(); k >= 1; --k) {
        const auto placeholder = u"$" + decimal(static_cast<std::int64_t>(k));
        const auto& arg = args[k - 1];
        std::size_t at = 0;
        while ((at = body.find(placeholder, at)) != std::u16string::npos) {
            // The size is checked before the replacement, so the body never grows past the limit.
            // The subtraction cannot wrap, because the placeholder was just found in the body.
            if (body.size() - placeholder.size() + arg.size() > maxMacroResult) return std::nullopt;
            body.replace(at, placeholder.size(), arg);
            // Steps over the inserted text. Otherwise an argument that is itself "$1" would be
            // found again at the same place without end.
            at += arg.size();
        }
    }
    // Placeholders without an argument vanish: "Hi $1$2" with the single argument "Bo" gives "Hi
    // Bo". A "$" with no digit after it stays.
    if (body.find(u'$') != std::u16string::npos) body = rest.replaceAll(body, u"");
    return body;
}

// Computes the built-in macros for one run. The text, path and tables are borrowed and must
// outlive the object. Calls have to arrive in document order, since each counter result depends on
// the ones before it.
class Expander {
public:
    Expander(std::u16string_view text, const std::optional<std::u16string>& path,
             std::chrono::system_clock::time_point now, const Tables& tables)
        : text_(text), path_(path), now_(now), t_(tables) {}

    // Expects the name in lower case. A missing keyword, a missing argument or an unknown name
    // gives empty text, so such a call disappears from the output.
    std::u16string builtin(const std::u16string& name, const std::vector<std::u16string>& args, std::int64_t at) {
        auto keyword = [&](const std::u16string& key) -> std::u16string {
            const auto it = t_.keywords.find(key);
            return it == t_.keywords.end() ? u"" : it->second;
        };
        if (name == u"title") return keyword(u"TITLE");
        if (name == u"author") return keyword(u"AUTHOR");
        if (name == u"date") return keyword(u"DATE");
        if (name == u"email") return keyword(u"EMAIL");
        if (name == u"keyword") return args.empty() ? u"" : keyword(asciiUpper(args[0]));
        if (name == u"input-file") return path_ ? lastComponent(*path_) : u"";
        if (name == u"property") {
            if (args.empty()) return u"";
            return property(args[0], args.size() > 1 ? args[1] : u"", at);
        }
        if (name == u"n") return counter(args);
        if (name == u"time") return args.empty() ? u"" : strftime(args[0], now_);
        return u"";
    }

private:
    // Each key has its own counter, starting at 0. "-" reads it, a number sets it, and other
    // actions add one: n(fig,5), n(fig,-) and n(fig,next) give 5, 5 and 6.
    std::u16string counter(const std::vector<std::u16string>& args) {
        const auto key = args.empty() ? std::u16string() : args[0];
        const auto action = args.size() > 1 ? args[1] : std::u16string();
        auto& value = counters_[key];
        if (action == u"-") return decimal(value);
        if (const auto n = parseInt64(std::u16string_view(action))) {
            value = *n;
            return decimal(value);
        }
        std::int64_t next = 0;
        if (!__builtin_add_overflow(value, 1, &next)) value = next; // an overflowing counter keeps its value
        return decimal(value);
    }

    std::u16string property(const std::u16string& name, const std::u16string& target, std::int64_t at) {
        // Parsing the document is put off until a property is first asked for, and the model is
        // then reused for later calls.
        if (!model_) {
            const auto tree = OrgParser::parse(text_, OrgSettings::defaults());
            model_ = std::make_unique<DocumentModel>(tree);
        }
        const auto& headings = model_->headings;
        std::optional<std::int64_t> chosen;
        // The target picks the heading: "#id" by its CUSTOM_ID property, other text by title, and
        // an empty target by the position of the call.
        if (!target.empty() && target[0] == u'#') {
            const auto id = std::u16string_view(target).substr(1);
            for (std::size_t i = 0; i < headings.size() && !chosen; ++i)
                for (const auto& p : headings[i].properties())
                    if (asciiUpper(p.key) == u"CUSTOM_ID" && p.value == id) {
                        chosen = static_cast<std::int64_t>(i);
                        break;
                    }
        } else if (!target.empty()) {
            std::u16string_view wanted = target;
            if (wanted[0] == u'*') wanted.remove_prefix(1);
            for (std::size_t i = 0; i < headings.size(); ++i) {
                const auto& title = headings[i].title;
                // A title matches either as written or as displayed, so a heading containing a
                // link can be named by its visible text.
                if (title == wanted || trimSpacesTabs(Links::displayFormat(title)) == wanted) {
                    chosen = static_cast<std::int64_t>(i);
                    break;
                }
            }
        } else {
            // There is no break, so the last heading starting at or before the call wins. With
            // headings at 0, 40 and 90, a call at 60 picks the one at 40; before the first heading
            // nothing is chosen.
            for (std::size_t i = 0; i < headings.size(); ++i)
                if (headings[i].headingRange.start <= at) chosen = static_cast<std::int64_t>(i);
        }
        if (!chosen) return u"";
        // ITEM stands for the heading's own title, so it is answered before the property lookup.
        if (asciiUpper(name) == u"ITEM") return headings[static_cast<std::size_t>(*chosen)].title;
        const auto value = model_->property(name, chosen);
        return value ? value->value : u"";
    }

    std::u16string_view text_;
    const std::optional<std::u16string>& path_;
    std::chrono::system_clock::time_point now_;
    const Tables& t_;
    std::map<std::u16string, std::int64_t> counters_;
    std::unique_ptr<DocumentModel> model_;
};

// Tells whether the line holding `at` begins, after blanks, with "#+MACRO:" in any case. Calls on
// such a line are kept as written, so exporting does not rewrite the definition.
bool onDefinitionLine(std::u16string_view text, std::size_t at) {
    std::size_t start = at == 0 ? std::u16string_view::npos : text.rfind(u'\n', at - 1);
    start = start == std::u16string_view::npos ? 0 : start + 1;
    std::size_t i = start;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    const auto rest = text.substr(i, std::min<std::size_t>(8, text.size() - i));
    return rest.size() == 8 && rest.substr(0, 2) == u"#+" && asciiUpper(rest.substr(2)) == u"MACRO:";
}

} // namespace

// Splits at commas and trims each piece; "\," is a literal comma, so "a\, b, c" gives "a, b" and
// "c". The result has at least one element, even for empty text.
std::vector<std::u16string> arguments(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            if (text[i + 1] == u',') current += u',';
            else {
                // Other escaped pairs are kept whole and skipped together, so in "\\," the second
                // backslash does not escape the comma, which still separates.
                current += c;
                current += text[i + 1];
            }
            ++i;
        } else if (c == u',') {
            out.emplace_back(trimSpace(current));
            current.clear();
        } else {
            current += c;
        }
    }
    out.emplace_back(trimSpace(current));
    return out;
}

std::u16string strftime(std::u16string_view format, std::chrono::system_clock::time_point date) {
    // Created once and kept for the life of the process. It makes month and day names independent
    // of the user's locale; if creation fails, the current locale is used instead.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!localtime_r(&t, &parts)) return u"";
    const auto fmt = utf16ToUtf8(format);
    if (fmt.empty()) return u"";
    char buffer[256] = {};
    const std::size_t n = c ? strftime_l(buffer, sizeof buffer, fmt.c_str(), &parts, c)
                            : ::strftime(buffer, sizeof buffer, fmt.c_str(), &parts);
    // Zero means that the result is empty or did not fit the 256-byte buffer with its terminator.
    // Both give empty text, and the buffer is not read.
    if (n == 0) return u"";
    return utf8ToUtf16(std::string_view(buffer, n));
}

std::u16string macros(std::u16string text, const std::optional<std::u16string>& path,
                      std::chrono::system_clock::time_point now, std::u16string_view setup) {
    if (auto expanded = expandedMacros(text, path, now, setup)) return std::move(*expanded);
    return text;
}

std::optional<std::u16string> expandedMacros(std::u16string_view text, const std::optional<std::u16string>& path,
                                             std::chrono::system_clock::time_point now, std::u16string_view setup) {
    const auto found = marks(text);
    // No result means there is nothing to expand, which lets the caller keep its own text without
    // a copy. Once a candidate exists, a full string is returned even if no call matches.
    if (found.calls.empty()) return std::nullopt;
    // The lazy argument group ends at the first ")}}}", so arguments may contain parentheses
    // themselves.
    static const Regex call(uR"re(\{\{\{([-A-Za-z0-9_]+)(?:\((.*?)\))?\}\}\})re");
    Tables tables;
    // The setup is read before the text. Since the first keyword and the last definition win,
    // setup keywords take precedence over the document's, while the document's macros override
    // those of the setup.
    collect(setup, tables);
    // Each keyword line once: a second "#+" on a line read already is passed over.
    std::size_t lineEnd = 0;
    for (const auto k : found.keywords)
        if (k >= lineEnd) lineEnd = collectLine(text, k, tables);
    Expander expander(text, path, now, tables);

    std::u16string out;
    reserveLarge(out, text.size());
    std::size_t copied = 0, at = 0;
    // The calls in order; one inside the text a call before it replaced is passed over.
    for (const auto candidate : found.calls) {
        if (candidate < at) continue;
        at = candidate;
        const auto m = call.matchAt(text, static_cast<std::int64_t>(at));
        // The position stays put on a failed match, so in "{{{{n}}}" the mark at 0 fails and the
        // one at 1 still gets its try.
        if (!m) continue;
        const auto whole = m->group(text, 0);
        const auto end = static_cast<std::size_t>(m->end(0));
        // Copies the untouched text since the previous call. For "a {{{n}}} b", `at` is 2 and
        // `end` is 9: "a " goes out here, then the value, and " b" after the loop.
        out.append(text, copied, at - copied);
        copied = end;
        const auto name = asciiLower(m->group(text, 1));
        const auto definition = tables.definitions.find(name);
        // A "results" call without a user definition also stays in the output verbatim.
        if (onDefinitionLine(text, at) || (name == u"results" && definition == tables.definitions.end())) {
            out += whole;
        } else {
            // A call without parentheses has no arguments, while "()" passes one empty argument.
            const auto args = m->matched(2) ? arguments(m->group(text, 2)) : std::vector<std::u16string>{};
            if (definition != tables.definitions.end()) {
                // A body beginning with "(eval" is not evaluated, and the call yields nothing. The
                // same happens when the filled body would exceed the limit.
                if (definition->second.rfind(u"(eval", 0) != 0)
                    if (auto filled = fill(definition->second, args)) out += *filled;
            } else {
                out += expander.builtin(name, args, static_cast<std::int64_t>(at));
            }
        }
        at = end;
    }
    out.append(text, copied, std::u16string::npos);
    return out;
}

} // namespace quivane::ExportPreprocess
