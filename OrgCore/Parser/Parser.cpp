#include "OrgCore/Parser/Parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Parser/TextPieces.h"
#include "OrgCore/Support/Unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

namespace {

using Kind = LineClass::Kind;
using SV = std::u16string_view;
constexpr auto npos = SV::npos;

bool isSpaceOrTab(SV s, std::size_t p) { return isCharAt(s, p, u' ') || isCharAt(s, p, u'\t'); }

// An end line with its name (a view into the line table or the text).
struct NamedLine {
    SV name;
    std::int64_t line;
};

bool nameThenLine(const NamedLine& a, const NamedLine& b) {
    return a.name != b.name ? a.name < b.name : a.line < b.line;
}

// Sorted by name, and by line within a name. The lines come in ascending
// order, and a text ends its blocks with a handful of names ("src",
// "example", "quote"): the list is dealt out by name, the few names sorted
// alone, which keeps the lines of a name in their order at one pass. A sort
// of the whole list compared names a dozen times a line. A list out of
// order, or of many names, is sorted as a whole.
void sortByName(std::vector<NamedLine>& list) {
    constexpr std::size_t fewNames = 16;
    std::array<SV, fewNames> names;
    std::array<std::size_t, fewNames> counts{};
    std::size_t distinct = 0;
    std::vector<std::uint8_t> which(list.size());
    std::size_t last = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const NamedLine& l = list[k];
        if (k > 0 && l.line <= list[k - 1].line) return std::sort(list.begin(), list.end(), nameThenLine);
        if (distinct == 0 || names[last] != l.name) {
            last = 0;
            while (last < distinct && names[last] != l.name) ++last;
            if (last == distinct) {
                if (distinct == fewNames) return std::sort(list.begin(), list.end(), nameThenLine);
                names[distinct++] = l.name;
            }
        }
        which[k] = static_cast<std::uint8_t>(last);
        ++counts[last];
    }
    if (distinct <= 1) return;
    std::array<std::size_t, fewNames> order{};
    for (std::size_t n = 0; n < distinct; ++n) order[n] = n;
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(distinct),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::array<std::size_t, fewNames> at{};
    std::size_t start = 0;
    for (std::size_t n = 0; n < distinct; ++n) {
        at[order[n]] = start;
        start += counts[order[n]];
    }
    std::vector<NamedLine> sorted(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) sorted[at[which[k]]++] = list[k];
    list.swap(sorted);
}

// The nearest end line of each name below the line a walk from the last
// line up has reached. A text ends its blocks with a handful of names
// ("src", "example", "quote"), most often the one asked before: that one is
// tried first, then the others one by one; a text of many names has them in
// a table.
class NearestEndByName {
public:
    void note(SV name, std::int64_t line) {
        if (std::int64_t* at = find(name)) {
            *at = line;
        } else if (many_.empty() && few_.size() < fewNames) {
            last_ = few_.size();
            few_.push_back({name, line});
        } else {
            for (const NamedLine& f : few_) many_.emplace(f.name, f.line);
            few_.clear();
            many_[name] = line;
        }
    }
    std::optional<std::int64_t> nearest(SV name) {
        if (const std::int64_t* at = find(name)) return *at;
        return std::nullopt;
    }

private:
    static constexpr std::size_t fewNames = 16;
    std::int64_t* find(SV name) {
        if (!many_.empty()) {
            const auto it = many_.find(name);
            return it == many_.end() ? nullptr : &it->second;
        }
        if (last_ < few_.size() && few_[last_].name == name) return &few_[last_].line;
        for (std::size_t r = 0; r < few_.size(); ++r)
            if (few_[r].name == name) {
                last_ = r;
                return &few_[r].line;
            }
        return nullptr;
    }

    std::vector<NamedLine> few_;
    std::unordered_map<SV, std::int64_t> many_;
    std::size_t last_ = 0;
};

// The first line of this name greater than (or at least) `after`, in a list
// sorted by sortByName.
std::optional<std::int64_t> firstNamedAfter(const std::vector<NamedLine>& sorted, SV name, std::int64_t after,
                                            bool inclusive) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), NamedLine{name, inclusive ? after : after + 1},
                               nameThenLine);
    if (it == sorted.end() || it->name != name) return std::nullopt;
    return it->line;
}

// How many marked lines ahead the pairing asks for the classes whose names
// it will read.
constexpr std::size_t namedAhead = 16;

// Asks for the class of a marked line whose name the pairing reads (a block
// or a LaTeX environment's begin or end line). The table of a large text was
// written long before and lies in memory, and those lines are scattered
// through it: read one after the other, each waited for memory, which was
// half the pairing's time.
void prefetchNamed(const std::vector<ClassifiedLine>& info, std::int64_t n, const MarkedLine& m) {
    const Kind kind = m.kind();
    if (kind != Kind::blockBegin && kind != Kind::blockEnd && kind != Kind::latexBegin) return;
    const std::int64_t k = m.line();
    if (k < 0 || k >= n) return;
    // A short name lies inside the class itself; the class spans at most two cache lines.
    const auto* at = reinterpret_cast<const char*>(&info[static_cast<std::size_t>(k)]);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(ClassifiedLine) - 1);
}

} // namespace

namespace {

// Units of text a thread is given at the least, and the most threads. Below
// an eighth of a million units (a quarter megabyte) a worker's waking and its
// cold caches cost more than it saves. A text of a few megabytes takes up to
// eight threads, which took an eighth off the parse of a megabyte of real
// notes; a larger one takes four: eight parsed texts of several megabytes
// faster still, but the program then held 10 MB more with a 10 MB file open.
constexpr std::size_t unitsPerWorker = std::size_t{1} << 17;
constexpr unsigned maxWorkers = 8;
constexpr std::size_t fewerWorkersFrom = std::size_t{1} << 22;
constexpr unsigned maxWorkersOfLarge = 4;

unsigned workersFor(std::size_t units) {
    return threadsForShares(units, unitsPerWorker, units < fewerWorkersFrom ? maxWorkers : maxWorkersOfLarge);
}

} // namespace

namespace OrgParser {

OrgTree parse(std::u16string_view text, const OrgSettings& defaults) {
    // The workers wake while the line table is made, not when the sections
    // are handed out after it; a larger text's table takes longer than they
    // look for their work.
    if (text.size() < fewerWorkersFrom) readyThreads(workersFor(text.size()));
    Parser parser(text, defaults);
    GreenNodePtr root = parser.build(0);
    return OrgTree(std::move(root), parser.sharedSettings());
}

OrgTree parse(const SharedUnits& text, const OrgSettings& defaults) {
    const std::u16string_view units = text ? std::u16string_view(*text) : std::u16string_view();
    if (units.size() < fewerWorkersFrom) readyThreads(workersFor(units.size()));
    Parser parser(units, defaults);
    parser.builder.shareSource(text);
    GreenNodePtr root = parser.build(0);
    return OrgTree(std::move(root), parser.sharedSettings());
}

} // namespace OrgParser

// --- line table ---

void Parser::buildLineTable(std::u16string_view text, bool alphabetical) {
    splitAndClassify(text, alphabetical, lines, info, marked_);
    blockEnds = matchEnds(info, lines, marked_);
    readOwnTable();
}

void Parser::readOwnTable() {
    lineViews_ = lines.data();
    lineClasses_ = info.data();
    lineCount_ = static_cast<std::int64_t>(std::min(lines.size(), info.size()));
}

std::shared_ptr<const OrgSettings> Parser::tableThenSettings(std::u16string_view text, const OrgSettings& defaults) {
    const bool holdsTripleOpen = splitAndClassify(text, defaults.listAllowAlphabetical, lines, info, marked_);
    blockEnds = matchEnds(info, lines, marked_);
    return SettingsScanner::scanShared(lines, info, blockEnds, defaults, holdsTripleOpen, marked_);
}

Parser::Parser(std::shared_ptr<const OrgSettings> given)
    : shared_(given ? std::move(given) : std::make_shared<const OrgSettings>()), settings(*shared_) {}

Parser::Parser(std::u16string_view text, const OrgSettings& defaults)
    : shared_(tableThenSettings(text, defaults)), settings(*shared_) {
    readOwnTable();
    takeTodoNames();
}

Parser Parser::withSettings(std::u16string_view text, OrgSettings given) {
    return withSettings(text, std::make_shared<const OrgSettings>(std::move(given)));
}

Parser Parser::withSettings(std::u16string_view text, std::shared_ptr<const OrgSettings> given) {
    Parser p(std::move(given));
    p.buildLineTable(text, p.settings.listAllowAlphabetical);
    p.takeTodoNames();
    return p;
}

BlockEnds Parser::matchEnds(const std::vector<ClassifiedLine>& info, const std::vector<RawLine>& lines) {
    return matchEnds(info, lines, markedLines(info, lines));
}

BlockEnds Parser::matchEnds(const std::vector<ClassifiedLine>& info, const std::vector<RawLine>& lines,
                            const std::vector<MarkedLine>& marked) {
    const auto n = static_cast<std::int64_t>(std::min(info.size(), lines.size()));
    BlockEnds ends(static_cast<std::size_t>(n));

    // Every begin line pairs with the first end line of its kind after it
    // (of its name, for a block), when that comes before the next heading.
    // One walk over the marked lines from the last up knows at every line
    // the nearest heading and end line of each kind below it, so most
    // marked lines (the headings and the ends) only update a cursor, and
    // each begin line finds its end at once. Lists of the headings and of
    // the end lines, searched for each begin line, cost a push and a search
    // for every one.
    struct Begin {
        MarkedLine marked;
        // The end found, or -1; for a LaTeX environment, whose end is found
        // after the walk, until then the next heading, which bounds it.
        std::int64_t end = -1;
        std::int64_t line() const { return marked.line(); }
        Kind kind() const { return marked.kind(); }
    };
    // The begin lines, from the last up. Most marked lines are headings or
    // begin lines: grown from nothing, the list was copied about as many
    // times as it doubled.
    std::vector<Begin> begins;
    begins.reserve(marked.size() / 2);
    // The lines that may close a LaTeX environment, which the class tells
    // without a look at the line's text (for a large text, a read from
    // memory for each of the many marked lines); from the last up.
    std::vector<std::int64_t> braced;
    std::int64_t nextHeading = n, nextDrawerEnd = -1, nextDynamicEnd = -1;
    NearestEndByName nextBlockEnd;
    bool anyLatex = false;
    auto bounded = [&](std::int64_t j) { return j >= 0 && j < nextHeading ? j : -1; };
    for (std::size_t at = marked.size(); at > 0;) {
        --at;
        const MarkedLine& m = marked[at];
        const std::int64_t k = m.line();
        if (at >= namedAhead) prefetchNamed(info, n, marked[at - namedAhead]);
        if (k < 0 || k >= n) continue;
        if (m.endsInBrace()) braced.push_back(k);
        switch (m.kind()) {
        case Kind::heading: nextHeading = k; break;
        case Kind::blockEnd: nextBlockEnd.note(info[static_cast<std::size_t>(k)].cls.name, k); break;
        case Kind::dynamicEnd: nextDynamicEnd = k; break;
        case Kind::drawerEnd: nextDrawerEnd = k; break;
        case Kind::blockBegin: {
            const auto j = nextBlockEnd.nearest(info[static_cast<std::size_t>(k)].cls.name);
            begins.push_back({m, bounded(j.value_or(-1))});
            break;
        }
        case Kind::dynamicBegin: begins.push_back({m, bounded(nextDynamicEnd)}); break;
        case Kind::drawerBegin: begins.push_back({m, bounded(nextDrawerEnd)}); break;
        case Kind::latexBegin:
            anyLatex = true;
            begins.push_back({m, nextHeading});
            break;
        default: break;
        }
    }

    if (anyLatex) {
        // Any line, whatever its class, may close a LaTeX environment by
        // ending with "\end{name}"; those before the first begin line close
        // none.
        const std::int64_t firstLatexBegin =
            std::find_if(begins.rbegin(), begins.rend(), [](const Begin& b) { return b.kind() == Kind::latexBegin; })
                ->line();
        std::vector<NamedLine> latexEndLines;
        for (auto it = braced.rbegin(); it != braced.rend(); ++it) {
            const std::int64_t k = *it;
            if (k < firstLatexBegin) continue;
            const SV t = trimmingTrailingWhitespace(lines[static_cast<std::size_t>(k)].content());
            if (t.empty() || t.back() != u'}') continue;
            const std::size_t at = t.rfind(u"\\end{");
            if (at == npos || at + 5 >= t.size() - 1) continue;
            latexEndLines.push_back({t.substr(at + 5, t.size() - 1 - (at + 5)), k});
        }
        sortByName(latexEndLines);
        for (Begin& b : begins) {
            if (b.kind() != Kind::latexBegin) continue;
            const std::int64_t d = b.line();
            const std::int64_t bound = std::exchange(b.end, -1);
            const auto& c = info[static_cast<std::size_t>(d)].cls;
            auto j = firstNamedAfter(latexEndLines, c.name, d, true);
            if (j && *j == d) {
                // The begin line closes itself only when it has room for both
                // the begin command with its name and the end marker.
                const SV t = trimmingTrailingWhitespace(lines[static_cast<std::size_t>(d)].content());
                const auto nameLength = static_cast<std::int64_t>(characterCount(c.name));
                if (static_cast<std::int64_t>(characterCount(t)) <= 13 + 2 * nameLength)
                    j = firstNamedAfter(latexEndLines, c.name, d, false);
            }
            if (j && (*j == d || *j < bound)) b.end = *j;
        }
    }

    // The begin lines in order: those inside a block or dynamic block just
    // closed are passed over.
    std::int64_t next = 0;
    for (auto b = begins.rbegin(); b != begins.rend(); ++b) {
        if (b->line() < next || b->end < 0) continue;
        ends.set(b->line(), b->end);
        if (b->kind() == Kind::blockBegin || b->kind() == Kind::dynamicBegin) next = b->end + 1;
    }
    return ends;
}

// --- driver ---

OrgTree Parser::run(unsigned workers) {
    GreenNodePtr root = build(workers);
    return OrgTree(std::move(root), shared_);
}

GreenNodePtr Parser::build(unsigned workers) {
    builder.start(SyntaxKind::document);
    if (count() > 0 && !cls(0).is(Kind::heading)) {
        builder.start(SyntaxKind::zerothSection);
        while (i < count()) {
            if (cls(i).is(Kind::blank)) {
                line(i);
                ++i;
            } else if (cls(i).is(Kind::comment)) {
                consecutive(SyntaxKind::comment, count(), std::nullopt, Kind::comment);
            } else {
                break;
            }
        }
        if (i < count() && isPropertiesBegin(i)) propertyDrawer(*blockEnds.find(i));
        while (i < count() && !cls(i).is(Kind::heading)) element(count(), std::nullopt);
        builder.finish();
    }
    sections(workers);
    // Defensive: a heading is the only thing that ends the loop above, so
    // nothing is left; should that ever change, the rest still lands as text.
    while (i < count()) {
        line(i);
        ++i;
    }
    builder.finish();
    return builder.takeRoot();
}

Parser Parser::slice(std::int64_t from, std::int64_t to) const {
    Parser part(shared_);
    part.lineViews_ = lineViews_ + from;
    part.lineClasses_ = lineClasses_ + from;
    part.lineCount_ = to - from;
    part.blockEnds = BlockEnds::within(blockEnds, from, to);
    part.todoNames_ = todoNames_;
    part.manyTodoNames_ = manyTodoNames_;
    part.todoFirstUnits_ = todoFirstUnits_;
    part.wideTodoFirst_ = wideTodoFirst_;
    part.todoLengths_ = todoLengths_;
    part.reusableRows = reusableRows;
    if (builder.source()) part.builder.shareSource(builder.source());
    return part;
}

void Parser::sections(unsigned workers) {
    // Each top-level section runs to the next heading of its level or above,
    // which starts the next one.
    // The headings are among the marked lines of the parser's own table,
    // which is the one this runs on.
    std::vector<std::int64_t> starts;
    std::int64_t level = std::numeric_limits<std::int64_t>::max();
    auto look = [&](std::int64_t k) {
        if (cls(k).level <= level) {
            starts.push_back(k);
            level = cls(k).level;
        }
    };
    if (lineViews_ == lines.data() && lineClasses_ == info.data()) {
        for (const auto& m : marked_)
            if (const auto k = m.line(); k >= i && k < count() && m.kind() == Kind::heading) look(k);
    } else {
        for (std::int64_t k = i; k < count(); ++k)
            if (cls(k).is(Kind::heading)) look(k);
    }
    const auto offset = [&](std::int64_t l) {
        return l < count() ? static_cast<std::size_t>(raw(l).content().data() - raw(0).content().data())
                           : static_cast<std::size_t>(raw(count() - 1).whole().data() + raw(count() - 1).whole().size() -
                                                      raw(0).content().data());
    };
    if (starts.empty() || starts.front() != i) return;
    const std::size_t first = offset(i), units = offset(count()) - first;
    if (workers == 0) workers = workersFor(units);
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, starts.size()));
    if (workers <= 1) {
        while (i < count() && cls(i).is(Kind::heading)) parseSection(cls(i).level);
        return;
    }
    // Runs of whole sections of about equal size, one per thread.
    std::vector<std::int64_t> cuts{i};
    for (std::int64_t s : starts)
        if (offset(s) - first >= units / workers * cuts.size() && s > cuts.back()) cuts.push_back(s);
    cuts.push_back(count());
    std::vector<GreenNodePtr> parts(cuts.size() - 1);
    std::vector<std::exception_ptr> failures(parts.size());
    // The slices are made here, so that what they hold beside the tree is
    // freed by the thread that allocated it.
    std::vector<Parser> slices;
    slices.reserve(parts.size());
    for (std::size_t g = 0; g < parts.size(); ++g) slices.push_back(slice(cuts[g], cuts[g + 1]));
    auto parsePart = [&](std::size_t g) {
        try {
            Parser& part = slices[g];
            part.builder.start(SyntaxKind::document);
            while (part.i < part.count() && part.cls(part.i).is(Kind::heading)) part.parseSection(part.cls(part.i).level);
            while (part.i < part.count()) {
                part.line(part.i);
                ++part.i;
            }
            part.builder.finish();
            parts[g] = part.builder.takeRoot();
        } catch (...) {
            failures[g] = std::current_exception();
        }
    };
    // The process's workers take the parts this thread does not get to
    // first, so that where they are busy the parse only takes as long as on
    // one thread, and none is started for it.
    forEachOnThreads(parts.size(), workers, parsePart);
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    for (const auto& part : parts)
        for (const auto child : part->children()) {
            if (child.isNode())
                builder.node(GreenNodePtr(child.node));
            else
                builder.token(child.kind, child.text);
        }
    i = count();
}

bool Parser::isPropertiesBegin(std::int64_t l) const {
    const auto& c = cls(l);
    // Only a ten-unit name can upper-case to "PROPERTIES" (no letter of it
    // comes from a longer or shorter lower-case form).
    if (!c.is(Kind::drawerBegin) || c.name.size() != 10 || !blockEnds.contains(l)) return false;
    // An ASCII name is compared four units at a time, without a copy in
    // upper case: the bit that makes a letter lower case, set in every unit,
    // leaves only the two cases of each letter equal to it. Every second
    // heading of a large file has such a drawer.
    constexpr std::u16string_view properties = u"PROPERTIES";
    const char16_t* name = c.name.data();
    auto four = [name](std::size_t at) {
        std::uint64_t units;
        std::memcpy(&units, name + at, sizeof units);
        return units | 0x0020002000200020u;
    };
    std::uint32_t lastTwo;
    std::memcpy(&lastTwo, name + 8, sizeof lastTwo);
    constexpr std::uint64_t prop = 0x0070006F00720070u, erti = 0x0069007400720065u;
    constexpr std::uint32_t es = 0x00730065u;
    if (four(0) == prop && four(4) == erti && (lastTwo | 0x00200020u) == es) return true;
    // A name beyond ASCII may still upper-case to it.
    for (std::size_t k = 0; k < 10; ++k)
        if (name[k] >= 0x80) return toUpperFull(c.name) == properties;
    return false;
}

void Parser::parseSection(std::int64_t level) {
    builder.start(SyntaxKind::section);
    headingLine(raw(i));
    ++i;
    if (i < count() && cls(i).is(Kind::planning)) single(SyntaxKind::planning);
    if (i < count() && isPropertiesBegin(i)) propertyDrawer(*blockEnds.find(i));
    while (i < count() && !cls(i).is(Kind::heading)) element(count(), std::nullopt);
    // Heading levels are below 15, so this recursion is at most 14 deep.
    while (i < count() && cls(i).is(Kind::heading) && cls(i).level > level) parseSection(cls(i).level);
    builder.finish();
}

void Parser::takeTodoNames() {
    constexpr std::size_t fewNames = 16;
    // Most texts name a few keywords in ASCII, which are their own composed
    // forms: they are gathered as they are, without the set of both forms.
    auto wide = [](const std::u16string& name) {
        return std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x80; });
    };
    todoNames_.clear();
    manyTodoNames_.clear();
    bool few = true;
    for (const auto& seq : settings.todoSequences)
        for (const auto* list : {&seq.active, &seq.done})
            for (const auto& k : *list) {
                if (!few) break;
                if (std::find(todoNames_.begin(), todoNames_.end(), k.name) != todoNames_.end()) continue;
                if (wide(k.name) || todoNames_.size() == fewNames) few = false;
                else todoNames_.push_back(k.name);
            }
    if (!few) {
        todoNames_.clear();
        TextSet names = settings.todoKeywordNames();
        if (names.size() <= fewNames) {
            todoNames_.assign(names.begin(), names.end());
            manyTodoNames_.clear();
        } else {
            todoNames_.clear();
            manyTodoNames_ = std::move(names);
        }
    }
    todoFirstUnits_.fill(false);
    wideTodoFirst_ = false;
    todoLengths_ = 0;
    auto mark = [this](const std::u16string& name) {
        if (name.empty()) return;
        if (name[0] < 128) todoFirstUnits_[name[0]] = true;
        else wideTodoFirst_ = true;
        todoLengths_ |= std::uint64_t{1} << std::min<std::size_t>(name.size(), 63);
    };
    for (const auto& name : todoNames_) mark(name);
    for (const auto& name : manyTodoNames_) mark(name);
}

bool Parser::isTodoName(std::u16string_view w) const {
    // A name equal to the word begins with its first unit: most first
    // words of headings begin with none of the names' first units.
    if (w[0] < 128 ? !todoFirstUnits_[w[0]] : !wideTodoFirst_) return false;
    if (!manyTodoNames_.empty()) return manyTodoNames_.count(std::u16string(w)) != 0;
    // The few names are told apart by their lengths and first units before
    // their other units are compared.
    for (const auto& name : todoNames_)
        if (name.size() == w.size() && name[0] == w[0] && std::equal(w.begin(), w.end(), name.begin()))
            return true;
    return false;
}

// Keywords compare under canonical equivalence: the names are also held
// composed, and a word written with other than ASCII is looked up composed.
bool Parser::isTodoKeyword(std::u16string_view word) const {
    if (word.empty()) return false;
    // The test of the first unit is made here as well, without a call, for
    // the many words that begin with an ASCII unit no name begins with.
    if ((word[0] >= 128 || todoFirstUnits_[word[0]]) && isTodoName(word)) return true;
    for (char16_t c : word)
        if (c >= 0x80) return isTodoName(toNFC(word));
    return false;
}

bool Parser::isAsciiTodoKeyword(std::u16string_view word) const {
    // An ASCII word is its own composed form: it is a name only if it is
    // one as it stands, of a name's length.
    if (word.empty() || !todoFirstUnits_[word[0]]) return false;
    if (((todoLengths_ >> std::min<std::size_t>(word.size(), 63)) & 1) == 0) return false;
    return isTodoName(word);
}

Parser::HeadingSplit Parser::splitHeading(std::u16string_view content) const {
    // The parts are kept apart until the split is made from them at the
    // end: a split made first and filled in was cleared, all fourteen
    // views, for every heading.
    SV rest = content;
    // Each star but the last is followed by a star, which extends nothing,
    // so only the last can be part of a larger character, and only when a
    // unit from the joiners up follows it.
    std::size_t n = leadingRun(rest, u'*');
    if (n > 0 && n < rest.size() && rest[n] >= characters_detail::firstJoiner && !isCharAt(rest, n - 1, u'*')) --n;
    const SV stars = rest.substr(0, n);
    rest.remove_prefix(n);
    const SV starsGap = leadingBlanks(rest);
    rest.remove_prefix(starsGap.size());

    // The first word ends at the first blank that is a character of its
    // own. Units below the joiners other than CR are characters of their own
    // when a unit below the joiners follows, so a run of them is passed by
    // units; the walk by characters takes over at the first other unit,
    // from the unit before it, which a joiner may extend.
    std::size_t w = 0;
    char16_t units = 0; // the word's units or'd, which tell whether it is ASCII
    while (w < rest.size() && rest[w] < characters_detail::firstJoiner && rest[w] != u'\r' && rest[w] != u' ' &&
           rest[w] != u'\t')
        units |= rest[w++];
    if (w < rest.size() && !isSpaceOrTab(rest, w)) {
        if (w > 0) --w;
        while (w < rest.size() && !isSpaceOrTab(rest, w)) w = clusterEnd(rest, w);
        units = 0x80;
    }
    const SV word = rest.substr(0, w);
    const bool spaced = w == rest.size() || isCharAt(rest, w, u' ');
    SV todo, todoGap;
    if (spaced && (units < 0x80 ? isAsciiTodoKeyword(word) : isTodoKeyword(word))) {
        todo = word;
        rest.remove_prefix(w);
        todoGap = leadingBlanks(rest);
        rest.remove_prefix(todoGap.size());
    }

    SV priority, priorityGap;
    if (auto cookie = priorityCookie(rest)) {
        priority = *cookie;
        rest.remove_prefix(cookie->size());
        priorityGap = leadingBlanks(rest);
        rest.remove_prefix(priorityGap.size());
    }
    return {stars, starsGap, todo, todoGap, priority, priorityGap, splitTags(rest)};
}

void Parser::headingLine(const RawLine& l) {
    const HeadingSplit h = splitHeading(l.content());
    builder.start(SyntaxKind::heading);
    // Empty parts make no token.
    builder.token(SyntaxKind::stars, h.stars);
    builder.token(SyntaxKind::whitespace, h.starsGap);
    builder.token(SyntaxKind::todoKeyword, h.todo);
    builder.token(SyntaxKind::whitespace, h.todoGap);
    builder.token(SyntaxKind::priority, h.priority);
    builder.token(SyntaxKind::whitespace, h.priorityGap);
    if (!h.rest.title.empty()) inlineInLineNode(SyntaxKind::title, h.rest.title);
    builder.token(SyntaxKind::whitespace, h.rest.gap);
    builder.token(SyntaxKind::tags, h.rest.tags);
    builder.token(SyntaxKind::whitespace, h.rest.trailing);
    builder.token(SyntaxKind::newline, l.ending());
    builder.finish();
}

std::optional<std::u16string_view> Parser::priorityCookie(std::u16string_view s) {
    // Most titles have none: their first unit tells without a look at
    // characters. Both units are below the joiners: the "#" is whole unless
    // a mark follows it.
    if (s.size() < 2 || s[0] != u'[' || s[1] != u'#' || !isCharAt(s, 1, u'#')) return std::nullopt;
    const std::size_t close = findChar(s, u']', 2);
    if (close == npos) return std::nullopt;
    const SV inner = s.substr(2, close - 2);
    bool ok = false;
    if (!inner.empty() && clusterEnd(inner, 0) == inner.size()) ok = isLetterCharAt(inner, 0) && isUppercaseCharAt(inner, 0);
    if (!ok && !inner.empty()) {
        ok = true;
        for (char16_t c : inner)
            if (c < u'0' || c > u'9') ok = false;
    }
    if (!ok) return std::nullopt;
    if (close + 1 < s.size() && !isSpaceOrTab(s, close + 1)) return std::nullopt;
    return s.substr(0, close + 1);
}

namespace {

// Units from space to tilde are each a character of their own, whatever
// follows them, so long as no unit of another kind follows.
bool printableAscii(SV text) {
    for (const char16_t c : text)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// The ASCII units a tag may hold besides its colons.
constexpr AsciiSet asciiTagUnits =
    asciiSet(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@#%");

// isTagString for a text of printable ASCII alone, unit by unit.
bool isAsciiTagString(SV s) {
    if (s.size() < 2) return false;
    std::size_t partLength = 0;
    for (std::size_t p = 1; p + 1 < s.size(); ++p) {
        const char16_t c = s[p];
        if (c == u':') {
            if (partLength == 0) return false;
            partLength = 0;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                   c == u'@' || c == u'#' || c == u'%') {
            ++partLength;
        } else {
            return false;
        }
    }
    return partLength != 0;
}

} // namespace

Parser::TagSplit Parser::splitTags(std::u16string_view s) {
    // Most titles end in neither a blank nor a colon, and are told at once.
    const SV t = s.empty() || (s.back() != u' ' && s.back() != u'\t') ? s : trimmingTrailingBlanks(s);
    const SV trailing = s.substr(t.size());
    // A colon, below the joiners, is a character of its own at the end.
    if (t.empty() || t.back() != u':') return {t, {}, {}, trailing};
    // Tags of printable ASCII, as most are, are read in one walk back from
    // their last colon to the blank before them, each unit a character.
    std::size_t p = t.size() - 1;
    std::size_t part = 0; // tag units since the colon after them
    bool wellFormed = true, printable = true;
    while (p > 0) {
        const char16_t c = t[p - 1];
        if (c < 0x20 || c >= 0x7F) {
            printable = false;
            break;
        }
        // Followed by printable ASCII or the end, a space is a character.
        if (c == u' ') break;
        if (c == u':') {
            if (part == 0) wellFormed = false;
            part = 0;
        } else if (asciiTagUnits[c]) {
            ++part;
        } else {
            wellFormed = false;
        }
        --p;
    }
    std::size_t candidateStart = p;
    bool tags;
    if (printable) {
        // The tags begin with a colon (`part` is 0 after one) and hold more
        // than the last.
        tags = wellFormed && part == 0 && p + 1 < t.size() - 1;
    } else {
        candidateStart = 0;
        for (std::size_t q = t.size(); q > 0; --q) {
            if ((t[q - 1] == u' ' || t[q - 1] == u'\t') && isSpaceOrTab(t, q - 1)) {
                candidateStart = q;
                break;
            }
        }
        const SV candidate = t.substr(candidateStart);
        tags = printableAscii(candidate)
                   ? candidate.size() >= 3 && candidate[0] == u':' && isAsciiTagString(candidate)
                   : characterCount(candidate) >= 3 && isCharAt(candidate, 0, u':') && isTagString(candidate);
    }
    if (!tags) return {t, {}, {}, trailing};
    const SV candidate = t.substr(candidateStart);
    const SV before = t.substr(0, candidateStart);
    const SV title = trimmingTrailingBlanks(before);
    return {title, before.substr(title.size()), candidate, trailing};
}

bool Parser::isTagString(std::u16string_view s) {
    if (s.empty()) return false;
    const std::size_t firstEnd = clusterEnd(s, 0);
    const std::size_t lastStart = clusterStart(s, s.size());
    if (lastStart < firstEnd) return false; // fewer than two characters
    const SV inner = s.substr(firstEnd, lastStart - firstEnd);
    std::size_t partLength = 0;
    for (std::size_t p = 0; p < inner.size();) {
        const std::size_t e = clusterEnd(inner, p);
        if (isCharAt(inner, p, u':')) {
            if (partLength == 0) return false;
            partLength = 0;
        } else if (isLetterCharAt(inner, p) || isNumberCharAt(inner, p) || isCharAt(inner, p, u'_') ||
                   isCharAt(inner, p, u'@') || isCharAt(inner, p, u'#') || isCharAt(inner, p, u'%')) {
            ++partLength;
        } else {
            return false;
        }
        p = e;
    }
    return partLength != 0;
}

void Parser::propertyDrawer(std::int64_t end) {
    builder.start(SyntaxKind::propertyDrawer);
    line(i);
    ++i;
    while (i < end) {
        if (cls(i).is(Kind::blank)) {
            line(i);
        } else {
            builder.start(SyntaxKind::nodeProperty);
            line(i);
            builder.finish();
        }
        ++i;
    }
    if (i < count()) {
        line(i);
        ++i;
    }
    builder.finish();
}

void Parser::inlineTask(std::int64_t limit) {
    builder.start(SyntaxKind::inlineTask);
    headingLine(raw(i));
    ++i;
    std::optional<std::int64_t> endLine;
    for (std::int64_t j = i; j < limit; ++j) {
        const auto k = cls(j).kind;
        if (k == Kind::heading || k == Kind::inlineTask) break;
        if (k == Kind::inlineTaskEnd) {
            endLine = j;
            break;
        }
    }
    if (endLine) {
        const std::int64_t j = *endLine;
        if (j > i && cls(i).is(Kind::planning)) single(SyntaxKind::planning);
        if (i < j && isPropertiesBegin(i) && *blockEnds.find(i) < j) propertyDrawer(*blockEnds.find(i));
        while (i < j && !cls(i).is(Kind::heading)) element(j, std::nullopt);
        // Elements never pass their limit, so `i` is on the END line here.
        while (i < j) {
            line(i);
            ++i;
        }
        headingLine(raw(j));
        i = j + 1;
    }
    builder.finish();
}

// --- token helpers ---

namespace {

// The run of blanks at the start of s (one at the least) as a token; the
// rest of s.
[[gnu::noinline]] std::u16string_view blanks(GreenBuilder& builder, std::u16string_view s) {
    const SV run = Parser::leadingBlanks(s);
    builder.token(SyntaxKind::whitespace, run);
    return s.substr(run.size());
}

} // namespace

std::u16string_view Parser::whitespace(std::u16string_view s) {
    // Most calls find no blank at all (a line without indentation, a word
    // after a single space): they return before a register is saved.
    if (s.empty() || (s[0] != u' ' && s[0] != u'\t')) return s;
    return blanks(builder, s);
}

namespace {

// A line's content, less the leading blanks (a whitespace token of their
// own), and its ending as tokens.
[[gnu::always_inline]] inline void plainLine(GreenBuilder& builder, const RawLine& l) {
    SV content = l.content();
    if (!content.empty() && (content[0] == u' ' || content[0] == u'\t')) content = blanks(builder, content);
    builder.token(SyntaxKind::text, content);
    builder.token(SyntaxKind::newline, l.ending());
}

} // namespace

void Parser::line(std::int64_t index) { plainLine(builder, raw(index)); }

void Parser::lineRun(std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from; k < to; ++k) plainLine(builder, raw(k));
}

void Parser::single(SyntaxKind kind) {
    builder.start(kind);
    if (kind == SyntaxKind::planning || kind == SyntaxKind::clock) {
        const RawLine& l = raw(i);
        scanInlineInLine(whitespace(l.content()));
        builder.token(SyntaxKind::newline, l.ending());
    } else {
        line(i);
    }
    ++i;
    builder.finish();
}

namespace {

// The scalars at which an inline object can begin. A stretch without any of
// them (and a document without radio targets) holds plain text only, which
// spares building a scanner for most table cells and many short titles.
constexpr std::array<bool, 128> inlineTriggers = [] {
    std::array<bool, 128> t{};
    for (char c : std::string_view("$*+/<=@[\\^_cfhms{~")) t[static_cast<std::size_t>(c)] = true;
    return t;
}();

// Whether the candidate at k is a letter that starts no object below `to`:
// a letter starts one only as the first of "call_", "src_", "http",
// "mailto:" or "file:", and the candidate search has looked at the second
// letter only. The scanner passes such a letter over without asking
// anything, so a stretch whose candidates are all such word starts ("can",
// "make", "first", "call") is plain text, and needs no scanner.
constexpr std::u16string_view letterStarts[] = {u"call", u"src_", u"http", u"mail", u"file"};
bool wordStartOnly(const char16_t* text, std::size_t k, std::size_t to) {
    for (const auto start : letterStarts)
        if (text[k] == start[0])
            return k + 3 >= to || text[k + 1] != start[1] || text[k + 2] != start[2] || text[k + 3] != start[3] ||
                   (start[0] == u'c' && (k + 5 >= to || text[k + 4] != u'_'));
    return false;
}

// Whether an object may begin at the first unit of a stretch, which has
// nothing before it that could rule it out.
bool mayStartAtFirst(std::u16string_view text) {
    return text[0] < 128 && inlineTriggers[text[0]] && !wordStartOnly(text.data(), 0, text.size());
}

// Where the first object of a stretch may begin (its size when nowhere).
std::size_t firstObjectCandidate(std::u16string_view text) {
    if (text.empty()) return 0;
    if (mayStartAtFirst(text)) return 0;
    return nextObjectCandidatePastWords(text.data(), 1, text.size());
}

} // namespace

void Parser::plainText(std::u16string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = findUnit(text, u'\n', start);
        if (lf == npos) break;
        const std::size_t endingStart = (lf > start && text[lf - 1] == u'\r') ? lf - 1 : lf;
        TextPieces::emit(builder, text.substr(start, endingStart - start));
        builder.token(SyntaxKind::newline, text.substr(endingStart, lf + 1 - endingStart));
        start = lf + 1;
    }
    TextPieces::emit(builder, text.substr(start));
}

void Parser::plainLines(const char16_t* from, std::int64_t first, std::int64_t last) {
    for (std::int64_t l = first; l <= last; ++l) {
        const RawLine& line = raw(l);
        const char16_t* start = l == first ? from : line.content().data();
        const char16_t* end = line.content().data() + line.content().size();
        TextPieces::emit(builder, SV(start, static_cast<std::size_t>(end - start)));
        builder.token(SyntaxKind::newline, line.ending());
    }
}

void Parser::scanInlineLines(const char16_t* from, std::int64_t first, std::int64_t last) {
    const SV text = spanThrough(from, raw(last));
    if (text.empty()) return;
    if (!settings.radioTargets.empty()) return runScanner(text, 0);
    const std::size_t at = firstObjectCandidate(text);
    // The table has the lines' ends already: a search for them in a line of
    // megabytes was a pass over it of its own.
    if (at == text.size()) return plainLines(from, first, last);
    runScanner(text, at);
}

void Parser::scanInlineInLine(std::u16string_view text) {
    if (text.empty()) return;
    if (!settings.radioTargets.empty()) return runScanner(text, 0);
    const std::size_t at = firstObjectCandidate(text);
    if (at == text.size()) return TextPieces::emit(builder, text);
    runScanner(text, at);
}

void Parser::inlineInLineNode(SyntaxKind kind, std::u16string_view text) {
    // Plain text is one token, whose node needs no frame of its own.
    const std::size_t at = settings.radioTargets.empty() ? firstObjectCandidate(text) : 0;
    if (at == text.size() && text.size() < TextPieces::cutFrom) return builder.leaf(kind, SyntaxKind::text, text);
    builder.start(kind);
    if (at == text.size()) {
        TextPieces::emit(builder, text);
        builder.finish();
        return;
    }
    runScanner(text, at);
    builder.finish();
}

namespace {

// The "|" units of a row, as a bit for each unit from `from` (at most 64).
// A row is a few dozen units, read sixteen at a time, once for all its
// cells: a search for each bar paid its setup for the handful of units of a
// cell, and a walk unit by unit branched at every one. The text goes on to
// `readable`: a short row is read with the units after it.
std::uint64_t barsFrom(SV row, std::size_t from, [[maybe_unused]] const char16_t* readable) {
    const std::size_t end = std::min(row.size(), from + 64);
    std::uint64_t bars = 0;
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi16(static_cast<short>(u'|'));
    auto sixteen = [&](std::size_t at) {
        const auto* units = reinterpret_cast<const __m128i*>(row.data() + at);
        const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(units), bar);
        const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(units + 1), bar);
        const int mask = _mm_movemask_epi8(_mm_packs_epi16(low, high));
        return static_cast<std::uint64_t>(static_cast<unsigned>(mask));
    };
    if (end - from < 16 && readable - (row.data() + from) >= 16)
        return sixteen(from) & ((std::uint64_t{1} << (end - from)) - 1);
    for (; p + 16 <= end; p += 16) bars |= sixteen(p) << (p - from);
    // The last few units are read with the sixteen before them, again for some.
    if (p < end && end - from >= 16) {
        bars |= sixteen(end - 16) << (end - 16 - from);
        p = end;
    }
#endif
    for (; p < end; ++p)
        if (row[p] == u'|') bars |= std::uint64_t{1} << (p - from);
    return bars;
}

// Calls f(p) for each "|" of the row in order while f returns true; false
// when f stopped it. The row lies in the text of the line table, whose last
// line ends it, and the units to `readable` may be read with it.
template <typename F>
bool eachBar(SV row, const char16_t* readable, F&& f) {
    for (std::size_t window = 0; window < row.size(); window += 64)
        for (std::uint64_t bars = barsFrom(row, window, readable); bars != 0; bars &= bars - 1)
            if (!f(window + static_cast<std::size_t>(__builtin_ctzll(bars)))) return false;
    return true;
}

// The first of the row's object candidates in the cell [from, to) past the
// first unit, or one at `to` or after when it has none, with `candidate`
// the one the search for the cells before it found (0 at the row's start).
// A start letter in the cell's last unit finds the "|" or the row's end
// after it, which is no letter: the row's candidates within the cell are
// the cell's own. The search passes word starts over by the row's end; the
// few that only the cell's end rules out ("ca" before a "|") are passed
// over here, and lie in this cell only.
std::size_t cellCandidate(SV row, std::size_t from, std::size_t to, std::size_t& candidate) {
    if (candidate <= from) candidate = nextObjectCandidatePastWords(row.data(), from + 1, row.size());
    while (candidate < to && wordStartOnly(row.data(), candidate, to))
        candidate = nextObjectCandidatePastWords(row.data(), candidate + 1, row.size());
    return candidate;
}

} // namespace

const char16_t* Parser::readableAfter(std::u16string_view row) const {
    const SV last = count() > 0 ? raw(count() - 1).whole() : row;
    return std::max(last.data() + last.size(), row.data() + row.size());
}

bool Parser::plainRow(std::u16string_view row, std::u16string_view ending) {
    if (!settings.radioTargets.empty() || ending.data() != row.data() + row.size() ||
        row.size() + ending.size() >= std::size_t{1} << 12)
        return false;
    GreenBuilder::PlacedPiece pieces[GreenBuilder::placedRunMost];
    std::size_t count = 0, candidate = 0, cellStart = 0;
    auto add = [&](std::size_t end, SyntaxKind kind, bool leaf) {
        if (count == std::size(pieces)) return false;
        pieces[count++] = {static_cast<std::uint16_t>(end), kind, leaf};
        return true;
    };
    // A cell of no units, or one that may hold an object, takes the general way.
    auto plainCell = [&](std::size_t from, std::size_t to) {
        const SV text = row.substr(from, to - from);
        return !text.empty() && !mayStartAtFirst(text) && cellCandidate(row, from, to, candidate) >= to &&
               add(to, SyntaxKind::text, true);
    };
    // So does a bar that a mark after it makes part of another character.
    const bool bars = eachBar(row, readableAfter(row), [&](std::size_t p) {
        if (clusterEnd(row, p) != p + 1 || (p != 0 && !plainCell(cellStart, p))) return false;
        cellStart = p + 1;
        return add(p + 1, SyntaxKind::marker, false);
    });
    if (!bars || (cellStart < row.size() && !plainCell(cellStart, row.size()))) return false;
    if (!ending.empty() && !add(row.size() + ending.size(), SyntaxKind::newline, false)) return false;
    return builder.placedRun(SyntaxKind::tableRow, SyntaxKind::tableCell, row.data(), pieces, count);
}

void Parser::tableCells(std::u16string_view row) {
    const bool radio = !settings.radioTargets.empty();
    // The row's object candidates are searched once for all its cells: the
    // first after `from` that the search for the cells before it found, 0
    // at the row's start.
    std::size_t candidate = 0;
    auto cell = [&](std::size_t from, std::size_t to) {
        const SV text = row.substr(from, to - from);
        if (text.empty()) {
            builder.start(SyntaxKind::tableCell);
        } else if (radio) {
            builder.start(SyntaxKind::tableCell);
            runScanner(text, 0);
        } else if (mayStartAtFirst(text)) {
            // The cell's first unit is judged with nothing before it, as in
            // a stretch of its own; the others have the same neighbours in
            // the row.
            builder.start(SyntaxKind::tableCell);
            runScanner(text, 0);
        } else {
            cellCandidate(row, from, to, candidate);
            // A plain cell is one token, whose node needs no frame of its own.
            if (candidate >= to) return builder.leaf(SyntaxKind::tableCell, SyntaxKind::text, text);
            builder.start(SyntaxKind::tableCell);
            runScanner(text, candidate - from);
        }
        builder.finish();
    };
    std::size_t cellStart = 0;
    eachBar(row, readableAfter(row), [&](std::size_t p) {
        // A bar that a mark after it makes part of another character
        // divides no cells.
        if (clusterEnd(row, p) != p + 1) return true;
        if (p != 0) cell(cellStart, p);
        builder.token(SyntaxKind::marker, row.substr(p, 1));
        cellStart = p + 1;
        return true;
    });
    if (cellStart < row.size()) cell(cellStart, row.size());
}

void Parser::scanInline(std::u16string_view text) {
    if (text.empty()) return;
    if (!settings.radioTargets.empty()) return runScanner(text, 0);
    const std::size_t at = firstObjectCandidate(text);
    if (at == text.size()) return plainText(text);
    runScanner(text, at);
}

namespace {
// A stretch this long leaves no scanner behind (see runScanner).
constexpr std::size_t releasedScannerUnits = std::size_t(1) << 20;
} // namespace

void Parser::runScanner(std::u16string_view text, std::size_t first) {
    // One scanner serves every stretch of a parse: its buffers are reused.
    if (!scanner_) {
        scanner_ = std::make_unique<InlineScanner>(text, settings.radioTargets);
    } else {
        scanner_->load(text);
    }
    // The text before the first candidate is not searched again.
    scanner_->scan({0, scanner_->count()}, builder, false, static_cast<std::int64_t>(first));
    // The scanner holds four bytes a scalar of the stretch: for a paragraph
    // of one line of hundreds of megabytes that is more than the text and
    // its tree, and kept for the next stretch it would still be held while
    // the paragraph's node is finished and the rest of the open runs. The
    // next stretch makes a scanner of its own size.
    if (text.size() >= releasedScannerUnits) scanner_.reset();
}

} // namespace quivane
