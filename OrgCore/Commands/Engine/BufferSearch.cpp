#include <atomic>
#include <mutex>
#include <unordered_map>

#include <unicode/regex.h>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Shared by the buffers of the whole process: lock guards patterns, while compiles is atomic
// because regexCompileCount reads it without the lock.
struct PatternCache {
    std::mutex lock;
    std::unordered_map<std::u16string, std::shared_ptr<const Regex>> patterns;
    std::atomic<std::uint64_t> compiles{0};
};

PatternCache& patternCache() {
    static PatternCache cache;
    return cache;
}

// Patterns typed by users reach the cache too; past this many the cache starts
// over rather than grow without end.
constexpr size_t maxCachedPatterns = 8192;

// In ICU a multiline "^" also matches after other line ends such as U+2028. This stands in its
// place and accepts the position after "\n" or the start of the text, which it finds by looking at
// the unit before.
const std::u16string_view lineStartAnchor = u"(?:(?<=\\n)|(?<![\\s\\S]))";

// The pattern as its caller wrote it, before the leading "^" was rewritten.
std::string writtenPattern(std::u16string_view source) {
    if (source.substr(0, lineStartAnchor.size()) == lineStartAnchor)
        return "^" + utf16ToUtf8(source.substr(lineStartAnchor.size()));
    return utf16ToUtf8(source);
}

// A pattern whose every match begins at a line start: a leading "^" that no
// alternative at the top escapes. Anything this reading cannot be sure of
// (quoting, free spacing, a bracket closed at once) counts as not anchored.
bool anchoredAtLineStart(std::u16string_view pattern) {
    // The answer false costs time but no matches, since the searches then try each position.
    // "^a|b" is refused because b could match anywhere; "^(a|b)" is accepted, its bar standing
    // inside a group.
    if (pattern.empty() || pattern.front() != u'^') return false;
    int depth = 0;      // of groups
    int classDepth = 0; // of bracketed sets
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'Q') return false;
            ++i;
        } else if (c == u'[') {
            ++classDepth;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == u']') return false;
        } else if (classDepth > 0) {
            if (c == u']') --classDepth;
        } else if (c == u'(') {
            ++depth;
            // Free spacing reads "|" and "#" otherwise.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'?')
                for (std::size_t k = i + 2; k < pattern.size() && pattern[k] != u':' && pattern[k] != u')'; ++k)
                    if (pattern[k] == u'x') return false;
        } else if (c == u')') {
            --depth;
        } else if (c == u'|' && depth == 0) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void matchFailed(const Regex& pattern, UErrorCode status) {
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)
        throw RegexError("The regular expression \"" + writtenPattern(pattern.source()) +
                         "\" took too long to match and was stopped.");
    throw RegexError("The regular expression \"" + writtenPattern(pattern.source()) + "\" failed to match (" +
                     u_errorName(status) + ").");
}

} // namespace

std::shared_ptr<const Regex> EmacsBuffer::regex(std::u16string_view pattern, bool caseInsensitive) {
    std::u16string key;
    key.reserve(pattern.size() + 1);
    // The case flag leads the key, so one pattern compiled both ways fills two entries: "ab" is
    // kept as "iab" and "cab".
    key.push_back(caseInsensitive ? u'i' : u'c');
    key.append(pattern);
    auto& cache = patternCache();
    // Held across lookup, compile and store, so that a pattern asked for by
    // several threads at once is compiled once.
    std::lock_guard guard(cache.lock);
    if (auto it = cache.patterns.find(key); it != cache.patterns.end()) return it->second;
    std::u16string source;
    if (!pattern.empty() && pattern.front() == u'^') {
        source.reserve(pattern.size() + lineStartAnchor.size());
        source.append(lineStartAnchor);
        source.append(pattern.substr(1));
    } else {
        source.assign(pattern);
    }
    std::uint32_t flags = Regex::multiline;
    if (caseInsensitive) flags |= Regex::caseInsensitive;
    std::shared_ptr<const Regex> compiled;
    try {
        compiled = std::make_shared<const Regex>(source, flags);
    } catch (const RegexError& e) {
        // Nothing is cached; the message names the pattern as the caller wrote it.
        std::string message = e.what();
        const std::string shown = utf16ToUtf8(source);
        if (auto at = message.find(shown); at != std::string::npos && source != pattern)
            message.replace(at, shown.size(), utf16ToUtf8(pattern));
        throw RegexError(message);
    }
    cache.compiles.fetch_add(1, std::memory_order_relaxed);
    // Clearing drops the cache's own references; the matchers that buffers hold keep their pattern
    // alive themselves.
    if (cache.patterns.size() >= maxCachedPatterns) cache.patterns.clear();
    cache.patterns.emplace(std::move(key), compiled);
    return compiled;
}

std::uint64_t EmacsBuffer::regexCompileCount() { return patternCache().compiles.load(); }

std::u16string EmacsBuffer::regexEscape(std::u16string_view text) {
    // Every ASCII character other than a letter, a digit or "_" is quoted: a
    // backslash before such a character is always a literal in ICU, so the
    // text stays literal in any position of a pattern (brackets included).
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        // "a+b_1" becomes "a\+b_1". Units above ASCII pass unchanged, so surrogate pairs stay
        // whole.
        if (c < 0x80 && !word) out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

const icu::UnicodeString& EmacsBuffer::icuText() const {
    // The alias points into the storage behind view_, so aliasValid_ has to be cleared when the
    // text changes, or ICU would go on reading the old units. The false passed to setTo says that
    // they are not NUL-terminated.
    if (!aliasValid_) {
        // A read-only alias: ICU reads the buffer's own units, no copy.
        alias_.setTo(false, view_.data(), static_cast<int32_t>(view_.size()));
        aliasValid_ = true;
    }
    return alias_;
}

MatchRanges EmacsBuffer::ranges(const icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = matcher.groupCount();
    MatchRanges out;
    out.reserve(static_cast<size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        const int64_t s = matcher.start64(g, status);
        const int64_t e = matcher.end64(g, status);
        // A group that took no part starts at -1. It keeps its place as an empty entry, so index g
        // is still group g, with the whole match at 0.
        if (U_FAILURE(status) || s < 0)
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(TextRange{s, e});
    }
    return out;
}

// The map is keyed by address, so the entry holds the pattern: were it freed, a new pattern could
// take the same address and get the wrong matcher. A matcher made for earlier text is reset to the
// present one. Its match state lasts until its next use, which is why results are copied out by
// ranges.
icu::RegexMatcher& EmacsBuffer::matcherFor(const std::shared_ptr<const Regex>& pattern) {
    auto& entry = matchers_[pattern.get()];
    if (!entry.matcher) {
        entry.pattern = pattern; // keeps the key alive
        entry.matcher = pattern->matcher(icuText());
        entry.generation = textGeneration_;
    } else if (entry.generation != textGeneration_) {
        entry.matcher->reset(icuText());
        entry.generation = textGeneration_;
    }
    return *entry.matcher;
}

std::optional<MatchRanges> EmacsBuffer::runMatch(const std::shared_ptr<const Regex>& pattern, std::int64_t from,
                                                 std::int64_t to, bool anchored) {
    auto& matcher = matcherFor(pattern);
    UErrorCode status = U_ZERO_ERROR;
    matcher.region(from, to, status);
    // Transparent bounds let the line start anchor look at the unit before from. Without anchoring
    // bounds, "$" matches at real line edges and not merely where the region is cut.
    matcher.useTransparentBounds(true);
    matcher.useAnchoringBounds(false);
    const bool found = anchored ? matcher.lookingAt(status) : matcher.find(status);
    if (U_FAILURE(status)) matchFailed(*pattern, status);
    if (!found) return std::nullopt;
    return ranges(matcher);
}

// Leaves point and lastMatch_ alone, unlike the searches; the match starts exactly at `at` and may
// end anywhere up to the limit.
std::optional<MatchRanges> EmacsBuffer::matchAt(const std::shared_ptr<const Regex>& pattern, std::int64_t at,
                                                std::optional<std::int64_t> end) {
    checkPosition(at, "match start");
    const std::int64_t limit = end.value_or(length());
    checkPosition(limit, "match end");
    if (limit < at) return std::nullopt;
    return runMatch(pattern, at, limit, true);
}

std::optional<MatchRanges> EmacsBuffer::lookingAt(std::u16string_view pattern) {
    return looking(pattern, false, true);
}

std::optional<MatchRanges> EmacsBuffer::looking(std::u16string_view pattern, bool caseInsensitive,
                                                bool setsMatch) {
    const auto compiled = regex(pattern, caseInsensitive);
    auto result = runMatch(compiled, point_, length(), true);
    if (result && setsMatch) lastMatch_ = *result;
    return result;
}

// On success point moves to the match's end; on failure point and lastMatch_ stay. The match has
// to end by the bound, and a bound before point finds nothing.
std::optional<MatchRanges> EmacsBuffer::searchForward(std::u16string_view pattern, std::optional<std::int64_t> bound,
                                                      bool caseInsensitive) {
    const std::int64_t limit = bound.value_or(length());
    checkPosition(limit, "search bound");
    if (limit < point_) return std::nullopt;
    const auto compiled = regex(pattern, caseInsensitive);
    std::optional<MatchRanges> result;
    if (anchoredAtLineStart(pattern)) {
        // Tried at each line start alone, as a search finds it: a search
        // tries every unit, and past a line of megabytes it ran out of the
        // matcher's time.
        std::int64_t line = point_;
        // Point inside a line rules out that line, so the tries begin at the next one: in "ab\n*
        // c" from 1 that is 3. Without another line end, limit + 1 keeps the loop from running.
        if (line > 0 && view_[static_cast<size_t>(line - 1)] != u'\n') {
            const size_t feed = findUnit(view_, u'\n', static_cast<size_t>(line));
            line = feed == std::u16string_view::npos ? limit + 1 : static_cast<std::int64_t>(feed) + 1;
        }
        while (line <= limit && !(result = runMatch(compiled, line, limit, true))) {
            const size_t feed = findUnit(view_, u'\n', static_cast<size_t>(line));
            if (feed == std::u16string_view::npos) break;
            line = static_cast<std::int64_t>(feed) + 1;
        }
    } else {
        result = runMatch(compiled, point_, limit, false);
    }
    if (!result) return std::nullopt;
    point_ = (*result)[0]->end;
    lastMatch_ = *result;
    return result;
}

std::optional<MatchRanges> EmacsBuffer::searchBackward(std::u16string_view pattern,
                                                       std::optional<std::int64_t> bound, bool caseInsensitive) {
    const std::int64_t lower = std::max<std::int64_t>(bound.value_or(0), 0);
    if (point_ < lower) return std::nullopt;
    const auto compiled = regex(pattern, caseInsensitive);
    // One matcher for every attempt: each tries an anchored match over
    // [s, point), so the match must end by the starting point.
    auto& matcher = matcherFor(compiled);
    // A pattern anchored at line starts is tried at them alone.
    const bool byLines = anchoredAtLineStart(pattern);
    // Starts are tried from point leftward and the first that matches wins, even where a longer
    // match begins earlier: "a+" from the end of "aaa" takes the last a alone. By lines, -1 ends
    // the loop after offset 0, as lower is at least 0.
    for (std::int64_t s = byLines ? lineStart(point_) : point_; s >= lower;
         s = !byLines ? s - 1 : s == 0 ? -1 : lineStart(s - 1)) {
        UErrorCode status = U_ZERO_ERROR;
        matcher.region(s, point_, status);
        matcher.useTransparentBounds(true);
        matcher.useAnchoringBounds(false);
        const bool found = matcher.lookingAt(status);
        if (U_FAILURE(status)) matchFailed(*compiled, status);
        if (found) {
            auto result = ranges(matcher);
            point_ = s;
            lastMatch_ = result;
            return result;
        }
    }
    return std::nullopt;
}

// The order of a and b does not matter, and a last line without its line end counts as one: "a\nb"
// and "a\nb\n" both give 2. The early return for an empty stretch is also what lets back() be
// called.
std::int64_t EmacsBuffer::countLines(std::int64_t a, std::int64_t b) const {
    checkPosition(a, "offset");
    checkPosition(b, "offset");
    const std::int64_t lo = std::min(a, b);
    const std::int64_t hi = std::max(a, b);
    if (lo == hi) return 0;
    const auto stretch = view_.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    const auto feeds = static_cast<std::int64_t>(std::count(stretch.begin(), stretch.end(), u'\n'));
    return stretch.back() == u'\n' ? feeds : feeds + 1;
}

void EmacsBuffer::indentLineTo(std::int64_t target) {
    target = std::max<std::int64_t>(target, 0);
    point_ = lineStart(point_);
    skipForward(blanks());
    const std::int64_t current = currentColumn();
    if (current == target) return;
    if (current < target) {
        // Spaces before point are dropped when a whole tab stop lies between
        // the last stop and the target, so the new indentation is rebuilt.
        if (target - current / 8 * 8 >= 8) {
            // With column 4 from four spaces and target 10, 10 - 0 is at least 8, so the four
            // spaces go and ten are put in below.
            const std::int64_t start = lineStart(point_);
            std::int64_t s = point_;
            while (s > start && view_[static_cast<size_t>(s - 1)] == u' ') --s;
            deleteRegion(s, point_);
        }
        const std::int64_t now = currentColumn();
        if (now < target) insert(std::u16string(static_cast<size_t>(target - now), u' '));
        return;
    }
    // Too deep an indentation is cut from the target column to the first non-blank; what lies left
    // of the target stays.
    moveToColumn(target, true);
    const std::int64_t keep = point_;
    point_ = lineStart(point_);
    skipForward(blanks());
    deleteRegion(keep, point_);
}

// ---------------------------------------------------------------------------
// TODO keywords

std::vector<std::u16string> EmacsBuffer::keywordsInOrder() const {
    std::vector<std::u16string> out;
    for (const auto& sequence : settings_->todoSequences) {
        for (const auto& k : sequence.active) out.push_back(k.name);
        for (const auto& k : sequence.done) out.push_back(k.name);
    }
    return out;
}

std::u16string EmacsBuffer::keywordAlternation() const {
    std::u16string out;
    bool first = true;
    for (const auto& name : keywordsInOrder()) {
        if (!first) out.push_back(u'|');
        first = false;
        // Escaped, so that a keyword holding "+" or "." is matched literally.
        out += regexEscape(name);
    }
    return out;
}

std::u16string EmacsBuffer::todoLinePattern() const {
    return u"^(\\*+)(?: +(" + keywordAlternation() + u"))?(?: +(.*?))?[ \t]*$";
}

// ---------------------------------------------------------------------------
// Outline motion: heading lines are found by scanning units, without patterns.

std::optional<std::int64_t> EmacsBuffer::headingLevel(std::int64_t at) const {
    // Nothing before `at` is looked at, so callers pass a line start. "** a" gives 2; "**a" gives
    // nothing, as a space must follow the stars.
    checkPosition(at, "offset");
    std::int64_t i = at;
    while (i < length() && view_[static_cast<size_t>(i)] == u'*') ++i;
    if (i > at && i < length() && view_[static_cast<size_t>(i)] == u' ') return i - at;
    return std::nullopt;
}

std::optional<std::int64_t> EmacsBuffer::headingAtOrAbove(std::int64_t offset) const {
    std::int64_t s = lineStart(offset);
    while (true) {
        if (headingLevel(s)) return s;
        if (s == 0) return std::nullopt;
        s = lineStart(s - 1);
    }
}

std::int64_t EmacsBuffer::backToHeading() {
    if (auto h = headingAtOrAbove(point_)) {
        point_ = *h;
        return *h;
    }
    throw UserError(u"Before first headline at position " + u16(std::to_string(point_ + 1)) + u" in buffer");
}

std::int64_t EmacsBuffer::outlineLevel() const {
    const auto h = headingAtOrAbove(point_);
    // 0 means before the first heading; endOfSubtree relies on a heading's level being at least 1.
    return h ? *headingLevel(*h) : 0;
}

bool EmacsBuffer::outlineNextHeading() {
    // Stepping off a line start keeps a heading at point from being found again. If that line was
    // empty, point now stands at the next line's start, which is why it is tested before the scan.
    if (bolp() && point_ < length()) ++point_;
    if (bolp() && headingLevel(point_)) return true;
    std::int64_t e = lineEnd(point_);
    while (e < length()) {
        const std::int64_t q = e + 1;
        if (headingLevel(q)) {
            point_ = q;
            return true;
        }
        e = lineEnd(q);
    }
    point_ = length();
    return false;
}

void EmacsBuffer::outlinePreviousHeading() {
    std::int64_t s = lineStart(point_);
    // Past the stars and the space, point counts as inside the heading and goes to its start; for
    // "** a" at 0 that means from 3 on. Nearer the start, the search goes to the heading above.
    if (auto level = headingLevel(s); level && point_ >= s + *level + 1) {
        point_ = s;
        return;
    }
    while (s > 0) {
        s = lineStart(s - 1);
        if (headingLevel(s)) {
            point_ = s;
            return;
        }
    }
    point_ = 0;
}

// For "* a\n** b\n\n* c" the deeper heading is passed and point lands at 10, the start of "* c";
// without toHeading it goes back over the blank line to 8, just after "b". Before the first
// heading the stretch runs to the text's end.
std::int64_t EmacsBuffer::endOfSubtree(bool toHeading) {
    std::int64_t e = length();
    if (outlineLevel() != 0) {
        const std::int64_t h = backToHeading();
        const std::int64_t level = *headingLevel(h);
        std::int64_t lineEndOffset = lineEnd(h);
        while (lineEndOffset < length()) {
            const std::int64_t q = lineEndOffset + 1;
            if (auto l = headingLevel(q); l && *l <= level) {
                e = q;
                break;
            }
            lineEndOffset = lineEnd(q);
        }
    }
    point_ = e;
    if (!toHeading && point_ > 0) {
        const char16_t before = view_[static_cast<size_t>(point_ - 1)];
        if (before == u'\r' || before == u'\n') {
            --point_;
            static const UnitSet trailing(u"\n\r\t ");
            skipBackward(trailing);
        }
    }
    return point_;
}

} // namespace quivane
