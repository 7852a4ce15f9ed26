/*
 * Searches the text of the agenda's sources for entries that fit a search string. SearchQuery
 * turns the string into required and excluded patterns; textSearch takes the first required one as
 * the main pattern, which scans a whole file, and the others are then tested only inside the entry
 * where it hit. Files are searched one by one or by a pool of threads that share the compiled
 * patterns, while each file's search makes its own matchers. The hits are joined in file order and
 * then sorted.
 */
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Agenda {

namespace {

// Below this much text a search runs on the calling thread alone.
constexpr std::size_t parallelBytes = 4 * 1024 * 1024;

bool white(char16_t c) { return c == u' ' || c == u'\f' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v'; }

// Runs of white space count as one separator, so the result holds no empty words and the original
// spacing is lost.
std::vector<std::u16string> words(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && white(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !white(text[i])) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// True for the character itself at the front or behind one sign: for a brace, "{a", "+{a" and
// "-{a" all qualify.
bool signedStart(const std::u16string& w, char16_t c) {
    return w.starts_with(c) || (w.size() >= 2 && (w[0] == u'+' || w[0] == u'-') && w[1] == c);
}

// The starts of the lines that begin with stars and a space: what the
// heading-line pattern "^\*+ " finds, without running a matcher over the text.
std::vector<std::int64_t> headingLines(std::u16string_view text) {
    std::vector<std::int64_t> out;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (text[i] == u'*' && (i == 0 || AgendaText::lineTerminator(text[i - 1]))) {
            size_t j = i;
            while (j < n && text[j] == u'*') ++j;
            // "** Plan" is recorded by the offset of its first star; "**bold" and a line of stars
            // alone are not.
            if (j < n && text[j] == u' ') out.push_back(std::int64_t(i));
            i = j;
            continue;
        }
        // On to the next line.
        while (i < n && !AgendaText::lineTerminator(text[i])) ++i;
        while (i < n && AgendaText::lineTerminator(text[i])) {
            ++i;
            if (i < n && text[i] == u'*') break;
        }
    }
    return out;
}

// A matcher over one source's text, reused for every search in it. A search
// that runs past the matcher's limits finds nothing.
class Finder {
public:
    // ICU's matcher keeps referring to the pattern and the input instead of copying them, so both
    // must outlive the Finder.
    Finder(const Regex& regex, const icu::UnicodeString& input) : matcher_(regex.matcher(input)), size_(input.length()) {}

    // The first match at or after `from` over the whole text: what lies before
    // `from` stays visible, and "^" holds at `from` only at a line start.
    std::optional<std::pair<std::int64_t, std::int64_t>> from(std::int64_t from) {
        UErrorCode status = U_ZERO_ERROR;
        // This form of find resets the matcher and its region to the whole input before it starts
        // at the offset.
        if (!matcher_->find(from, status) || U_FAILURE(status)) return std::nullopt;
        return std::pair{matcher_->start64(status), matcher_->end64(status)};
    }
    // Whether the pattern occurs in [start, end) as if that were the whole text.
    bool within(std::int64_t start, std::int64_t end) {
        UErrorCode status = U_ZERO_ERROR;
        matcher_->region(start, end, status);
        // Opaque bounds hide the text outside the region from lookaround and word boundaries, and
        // anchoring bounds let "^" and "$" match at its edges. Together they make the entry behave
        // like a text of its own.
        matcher_->useTransparentBounds(false);
        matcher_->useAnchoringBounds(true);
        const bool found = matcher_->find(status);
        matcher_->region(0, size_, status);
        // An error such as a time-out counts as not found. A required pattern then rejects the
        // entry, while an excluded one lets it stay.
        return found && U_SUCCESS(status);
    }

private:
    std::unique_ptr<icu::RegexMatcher> matcher_;
    std::int64_t size_;
};

// The binary search relies on the headings being sorted by start. A line that looks like a heading
// but has no record at exactly that offset gives nothing, and callers must allow for that.
std::optional<std::int64_t> headingIndexAt(const AgendaSource& source, std::int64_t start) {
    const auto& hs = source.headings;
    auto it = std::lower_bound(hs.begin(), hs.end(), start, [](const auto& h, std::int64_t s) { return h.start < s; });
    if (it == hs.end() || it->start != start) return std::nullopt;
    return std::int64_t(it - hs.begin());
}

} // namespace

// Escapes for Emacs syntax, not ICU's: parentheses, braces and bars are literal there without a
// backslash, so "a.b(c)" becomes "a\.b(c)". The result still has to pass through compile.
std::u16string SearchQuery::quote(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (std::u16string_view(u"[*.\\?+^$").find(c) != std::u16string_view::npos) out += u'\\';
        out += c;
    }
    return out;
}

std::optional<Regex> SearchQuery::compile(std::u16string_view emacs) {
    return Regex::tryCompile(EmacsRegex::translate(emacs, true), Regex::caseInsensitive | Regex::multiline);
}

SearchQuery::SearchQuery(std::u16string_view text, bool todoOnlyArgument, const AgendaOptions& options) {
    bool fullWords = options.searchForceFullWords;
    todoOnly = todoOnlyArgument;
    // The prefixes are taken off in this fixed order. "*!:word" sets all three switches, while
    // ":*word" sets only full words and keeps the star as part of the word.
    if (text.starts_with(u'*')) headlinesOnly = true, text.remove_prefix(1);
    if (text.starts_with(u'!')) todoOnly = true, text.remove_prefix(1);
    if (text.starts_with(u':')) fullWords = true, text.remove_prefix(1);
    // Looks at what is left after the prefixes, so "*+a -b" is a boolean search too.
    boolean = options.searchAlwaysBoolean || text.starts_with(u'-') || text.starts_with(u'+') || text.starts_with(u'{');

    auto list = words(text);
    // An escaped space joins two words.
    for (size_t i = 0; i < list.size(); ++i)
        while (list[i].ends_with(u'\\') && i + 1 < list.size()) {
            list[i].pop_back();
            list[i] += u" " + list[i + 1];
            list.erase(list.begin() + std::ptrdiff_t(i) + 1);
        }
    // A regexp in braces may hold spaces.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!signedStart(list[i], u'{') || list[i].ends_with(u'}')) continue;
        // "{a b}" arrives as "{a" and "b}" and is joined again, with one space wherever the input
        // had a run of white space. If no closing brace follows, the remaining words are all taken
        // in and a space is added, so the word does not end in a brace and is later quoted as
        // literal text.
        for (;;) {
            if (i + 1 >= list.size()) {
                list[i] += u" ";
                break;
            }
            list[i] += u" " + list[i + 1];
            list.erase(list.begin() + std::ptrdiff_t(i) + 1);
            if (list[i].ends_with(u'}')) break;
        }
    }
    if (boolean) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (!signedStart(list[i], u'"')) continue;
            // A quote counts as closing only if it is not the opening one, hence the tests for a
            // lone quote with or without a sign. The words +"a and b" join to +"a b".
            while (!(list[i].size() > 1 && list[i].ends_with(u'"') && list[i] != u"+\"" && list[i] != u"-\"") &&
                   i + 1 < list.size()) {
                list[i] += u" " + list[i + 1];
                list.erase(list.begin() + std::ptrdiff_t(i) + 1);
            }
        }
        for (auto& w : list) {
            // The sign stays in place when the quotes go, because the split into required and
            // excluded words below still needs it.
            const size_t at = (w.starts_with(u'+') || w.starts_with(u'-')) ? 1 : 0;
            if (w.size() > at && w[at] == u'"') w.erase(at, 1);
            if (w.size() > at && w.ends_with(u'"')) w.pop_back();
        }
    }

    std::vector<std::u16string> plus, minus;
    if (!boolean) {
        std::u16string joined;
        // Without boolean mode the whole string is one phrase: the words foo and bar give
        // foo\s-+bar, so the gap may be any run of white space. The full-words switch has no
        // effect here.
        for (size_t i = 0; i < list.size(); ++i) joined += (i ? u"\\s-+" : u"") + quote(list[i]);
        if (!list.empty()) plus.push_back(joined);
    } else {
        for (auto w : list) {
            bool negated = false;
            if (w.starts_with(u'-')) negated = true, w.erase(0, 1);
            else if (w.starts_with(u'+')) w.erase(0, 1);
            std::u16string pattern;
            // The length test keeps a lone brace from being read as a regexp. A braced pattern is
            // used as written, without quoting, lower-casing or word limits.
            if (AgendaText::characters(w) >= 2 && w.starts_with(u'{') && w.ends_with(u'}'))
                pattern = w.substr(1, w.size() - 2);
            else {
                pattern = quote(toLowerFull(w));
                if (fullWords) pattern = u"\\<" + pattern + u"\\>";
            }
            (negated ? minus : plus).push_back(std::move(pattern));
        }
    }
    // The order matters because textSearch scans whole files with the first pattern, and a longer
    // one tends to give fewer hits to check. The excluded patterns need no order, as any one of
    // them rejects an entry.
    std::stable_sort(plus.begin(), plus.end(),
                     [](const auto& a, const auto& b) { return AgendaText::characters(a) > AgendaText::characters(b); });
    // The Emacs source is kept beside the compiled pattern because textSearch builds its main
    // pattern from it. A pattern that does not compile is stored empty, and textSearch has to
    // check for that.
    for (auto& p : plus) positive.push_back({p, compile(p)});
    for (auto& p : minus) negative.push_back({p, compile(p)});
}

namespace {

// Where the search goes on after a match in a skipped entry `h`: past the
// last line of its subtree (its trailing blank lines left), since nothing of
// it is listed. `after` is the first heading line after `h`.
std::int64_t skippedSubtreeEnd(const AgendaSource& source, const AgendaSource::Heading& heading,
                               const std::vector<std::int64_t>& lines,
                               std::vector<std::int64_t>::const_iterator after, std::u16string_view text,
                               std::int64_t h) {
    std::int64_t end = std::int64_t(text.size());
    for (auto it = after; it != lines.end(); ++it) {
        const auto other = headingIndexAt(source, *it);
        // A heading line without a record does not end the subtree.
        if (other && source.headings[size_t(*other)].level <= heading.level) {
            end = *it;
            break;
        }
    }
    // Blanks are trimmed only behind a line break. A subtree that ends in "x", an empty line and
    // the next heading gives the offset just after the x.
    if (end > h && (text[size_t(end - 1)] == u'\r' || text[size_t(end - 1)] == u'\n')) {
        --end;
        while (end > h && std::u16string_view(u" \t\r\n").find(text[size_t(end - 1)]) != std::u16string_view::npos)
            --end;
    }
    return end;
}

// The line the search view lists for a matching entry starting at `h`.
AgendaItem searchItem(const AgendaSource& source, const AgendaSource::Heading& heading, std::int64_t h,
                      const AgendaOptions& options, const EntryStyle& style) {
    auto item = entryItem(source, heading, AgendaItem::Kind::search, u"", Dotime::fromText(), options, style);
    // The values set from here on replace what entryItem worked out. All hits get the same
    // priority and urgency and carry no dates, so those fields cannot set one hit before another
    // in the sort.
    item.markerOffset = h;
    item.priority = 1000;
    item.urgency = 1000;
    item.habit.reset();
    item.planningDay.reset();
    item.tsDate.reset();
    item.effortMinutes.reset();
    item.isBlocked = false;
    item.tsType = u"search";
    item.todoRank = 0;
    item.todoDone = false;
    return item;
}

// One file's matching entries, in the order of the file.
std::vector<AgendaItem> searchSource(const AgendaSource& source, const SearchQuery& query, const Regex& mainRegex,
                                     const AgendaOptions& options, const EntryStyle& style) {
    std::vector<AgendaItem> items;
    const auto held = source.text();
    const std::u16string_view text = *held;
    const auto size = std::int64_t(text.size());
    const auto lines = headingLines(text);
    // A hit is listed under its heading, so a text without heading lines has nothing to offer.
    if (lines.empty()) return items;
    std::optional<Regex> todoRegex;
    if (query.todoOnly) {
        if (source.notDoneKeywords.empty()) return items;
        std::u16string pattern = u"^\\*+[ \t]+\\(";
        for (size_t i = 0; i < source.notDoneKeywords.size(); ++i)
            pattern += (i ? u"\\|" : u"") + SearchQuery::quote(source.notDoneKeywords[i]);
        todoRegex = SearchQuery::compile(pattern + u"\\)");
        if (!todoRegex) return items;
    }
    // This constructor makes a read-only alias of the buffer instead of a copy, so held must stay
    // alive as long as the finders.
    const icu::UnicodeString input(false, text.data(), int32_t(text.size()));
    Finder mainFinder(mainRegex, input);
    std::vector<Finder> required, excluded;
    if (todoRegex) required.emplace_back(*todoRegex, input);
    // The regexes are dereferenced unchecked; textSearch has already returned if one of them did
    // not compile.
    for (const auto& p : query.positive) required.emplace_back(*p.regex, input);
    for (const auto& p : query.negative) excluded.emplace_back(*p.regex, input);

    // Text before the first heading belongs to no entry, so the scan starts one position ahead of
    // that heading, at 119 if it stands at 120.
    std::int64_t y = std::max<std::int64_t>(lines.front() - 1, 0);
    while (y <= size) {
        const auto found = mainFinder.from(y);
        if (!found) break;
        const auto [matchStart, matchEnd] = *found;
        // The entry holding the line where the match ends.
        const auto lf = matchEnd > 0 ? text.rfind(u'\n', size_t(matchEnd - 1)) : std::u16string_view::npos;
        const std::int64_t lineStart = lf == std::u16string_view::npos ? 0 : std::int64_t(lf) + 1;
        // In "* A", "foo", "* B" the heading lines start at 0 and 8. A hit on foo ends at 7 in the
        // line starting at 4, so the entry runs from h = 0 to e = 8.
        auto after = std::upper_bound(lines.begin(), lines.end(), lineStart);
        if (after == lines.begin()) break;
        const std::int64_t h = *std::prev(after);
        const std::int64_t e = after == lines.end() ? size : *after;
        // Goes on at the last position of this entry, so further hits inside it are passed over.
        // The y + 1 makes sure the loop advances even when the entry ends at or before y.
        const std::int64_t next = std::max(e - 1, y + 1);
        const auto index = headingIndexAt(source, h);
        if (!index) {
            y = next;
            continue;
        }
        const auto& heading = source.headings[size_t(*index)];
        if (heading.skipped) {
            const std::int64_t end = skippedSubtreeEnd(source, heading, lines, after, text, h);
            // A subtree ending at or before y would hold the search in place.
            y = end > y ? end : next;
            continue;
        }
        if (options.skip)
            if (const auto skipTo = options.skip->skipEnd(source, *index, true)) {
                // A skip target at or before y would repeat the same hit for ever, so the ordinary
                // step is taken instead.
                y = *skipTo > y ? *skipTo : next;
                continue;
            }
        std::int64_t entryEnd = e;
        if (query.headlinesOnly) {
            const auto nl = text.find(u'\n', size_t(h));
            if (nl != std::u16string_view::npos && std::int64_t(nl) < e) entryEnd = std::int64_t(nl);
        }
        // One excluded hit or one missing required pattern is enough to reject. The main pattern
        // is not tested again here.
        const bool rejected =
            std::any_of(excluded.begin(), excluded.end(), [&](auto& f) { return f.within(h, entryEnd); }) ||
            std::any_of(required.begin(), required.end(), [&](auto& f) { return !f.within(h, entryEnd); });
        if (rejected) {
            y = next;
            continue;
        }
        items.push_back(searchItem(source, heading, h, options, style));
        y = std::max(next, matchEnd);
    }
    return items;
}

// Every file's entries by `searchOne`, in the order of the files: a large
// workspace is searched on every core, file by file.
template <typename SearchOne>
std::vector<std::vector<AgendaItem>> searchEveryFile(const AgendaSourceList& sources, const SearchOne& searchOne) {
    // One slot per file: the threads write to different elements without a lock, and the result
    // follows file order whichever thread finishes first.
    std::vector<std::vector<AgendaItem>> found(sources.size());
    std::size_t bytes = 0;
    for (const auto& source : sources) bytes += source.textSize();
    // There is no use for more threads than files: 8 cores and 3 files give 3 threads. The inner
    // max covers hardware_concurrency returning 0 when the number is unknown.
    const std::size_t threads = bytes < parallelBytes ? 1
                                : std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), sources.size());
    if (threads <= 1) {
        for (size_t i = 0; i < sources.size(); ++i) found[i] = searchOne(sources[i]);
        return found;
    }
    std::atomic<std::size_t> nextSource{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic counter hands out each index once, so a thread busy with a large file
            // does not hold back the others.
            for (std::size_t i = nextSource++; i < sources.size(); i = nextSource++) {
                try {
                    found[i] = searchOne(sources[i]);
                } catch (...) {
                    // An exception leaving a thread's function would end the program. The first
                    // one is kept for the caller, and the remaining files are still searched.
                    const std::lock_guard lock(failureMutex);
                    if (!failure) failure = std::current_exception();
                }
            }
        });
    // All threads must be joined before rethrowing, since they use this function's locals by
    // reference and destroying a joinable thread terminates the program.
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
    return found;
}

} // namespace

std::vector<AgendaItem> textSearch(const AgendaSourceList& sources, std::u16string_view string, bool todoOnly,
                                   const AgendaOptions& options) {
    SearchQuery query(string, todoOnly, options);
    std::u16string main = u"^\\*+ ";
    if (!query.positive.empty()) {
        // The front pattern is the longest after the constructor's sort. It is removed from the
        // list once it is the main pattern, so entries are not tested for it twice. In headline
        // mode the prefix ties the match to a heading line.
        main = (query.headlinesOnly ? u"^\\*+ .*?" : u"") + query.positive.front().emacs;
        query.positive.erase(query.positive.begin());
    }
    const auto mainRegex = SearchQuery::compile(main);
    // A pattern that does not compile gives an empty result, not an error, and so do the two
    // checks below.
    if (!mainRegex) return {};
    for (const auto& p : query.positive)
        if (!p.regex) return {};
    for (const auto& p : query.negative)
        if (!p.regex) return {};

    EntryStyle style;
    style.view = u"search";
    style.trailing = u"";
    std::vector<std::vector<AgendaItem>> found = searchEveryFile(
        sources, [&](const AgendaSource& source) { return searchSource(source, query, *mainRegex, options, style); });
    std::size_t count = 0;
    for (const auto& list : found) count += list.size();
    std::vector<AgendaItem> items;
    items.reserve(count);
    for (auto& list : found) {
        for (auto& item : list) items.push_back(std::move(item));
        // Swapping with an empty vector frees the list's memory at once, whereas clear would keep
        // its capacity until the end.
        std::vector<AgendaItem>().swap(list);
    }
    return AgendaSort::sort(std::move(items), u"search", options);
}

} // namespace quivane::Agenda
