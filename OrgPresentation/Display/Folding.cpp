#include "OrgPresentation/Display/Folding.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>

#include "OrgCore/Semantic/HeadingInfo.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgPresentation/Display/OutlineWalk.h"

namespace quivane::Presentation {

namespace {

using Starts = std::set<std::int64_t>;

// What the fold operations need of an outline entry; titles are left out
// because only the outline list shows them.
struct Entry {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::optional<std::int64_t> parent;
};

// The heading at `start` with its descendants, after the headings that
// enclose it: all that a command on one heading reads or changes. A walk of
// the whole outline was most of a Tab in a file of millions of headings.
std::vector<Entry> subtreeOutline(const OrgTree& tree, std::int64_t start) {
    std::vector<Entry> result;
    const std::optional<TextRange> subtree = subtreeRange(start, tree);
    if (!subtree) return result;
    walkOutline(
        tree, [&](const OutlineSection& s) { result.push_back({s.headingStart, s.end, s.parent}); }, *subtree);
    return result;
}

// The entry at `index` and the range of indices of its descendants: they
// follow it directly in the list, while their starts stay below its end.
std::size_t descendantsEnd(const std::vector<Entry>& entries, std::size_t index) {
    std::size_t k = index + 1;
    while (k < entries.size() && entries[k].start < entries[index].end)
        ++k;
    return k;
}

std::optional<std::size_t> entryAt(const std::vector<Entry>& entries, std::int64_t start) {
    // Starts strictly increase in document order.
    auto it = std::lower_bound(entries.begin(), entries.end(), start,
                               [](const Entry& e, std::int64_t s) { return e.start < s; });
    if (it == entries.end() || it->start != start) return std::nullopt;
    return static_cast<std::size_t>(it - entries.begin());
}

void unfoldSubtree(const std::vector<Entry>& entries, std::size_t index, FoldState& state) {
    const auto last = descendantsEnd(entries, index);
    for (std::size_t k = index; k < last; ++k) {
        state.folds.erase(entries[k].start);
        state.bodyFolds.erase(entries[k].start);
    }
}

void foldChildren(const std::vector<Entry>& entries, std::size_t index, FoldState& state) {
    const auto last = descendantsEnd(entries, index);
    for (std::size_t k = index + 1; k < last; ++k)
        if (entries[k].parent == static_cast<std::int64_t>(index)) state.folds.insert(entries[k].start);
}

bool isFolded(const FoldState& state, std::int64_t start) {
    return state.folds.count(start) != 0 || state.bodyFolds.count(start) != 0;
}

FoldState showChildren(std::int64_t start, const std::vector<Entry>& entries, FoldState state) {
    const auto index = entryAt(entries, start);
    if (!index) return state;
    unfoldSubtree(entries, *index, state);
    foldChildren(entries, *index, state);
    return state;
}

std::vector<std::u16string> loweredStartupWords(const OrgTree& tree) {
    std::vector<std::u16string> words;
    for (const auto& w : tree.settings().startup)
        words.push_back(toLowerFull(w));
    return words;
}

// "show<N>levels" with N a positive decimal integer, sign allowed.
std::optional<std::int64_t> showLevels(std::u16string_view word) {
    constexpr std::u16string_view head = u"show", tail = u"levels";
    if (word.size() <= head.size() + tail.size()) return std::nullopt;
    if (word.substr(0, head.size()) != head || word.substr(word.size() - tail.size()) != tail)
        return std::nullopt;
    const auto n = parseInt64(word.substr(head.size(), word.size() - head.size() - tail.size()));
    if (!n || *n <= 0) return std::nullopt;
    return n;
}

// Most property lines are plain ASCII with other keys; only a line holding
// "visibility" in some letter case, or a character outside ASCII (whose full
// upper case might still spell it), needs to be read.
bool mayNameVisibility(std::u16string_view line) {
    constexpr std::u16string_view word = u"visibility";
    if (std::any_of(line.begin(), line.end(), [](char16_t c) { return c > 0x7F; })) return true;
    for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && (line[i + k] | 0x20) == word[k])
            ++k;
        if (k == word.size()) return true;
    }
    return false;
}

// The value of the last "VISIBILITY" entry (any letter case, additive or
// not) of the section's own property drawer.
std::optional<std::u16string> lastVisibility(const GreenNode& section, std::u16string& scratch) {
    std::optional<std::u16string> value;
    for (const auto child : section.children()) {
        // The property drawer follows the heading and planning lines.
        if (child.kind == SyntaxKind::heading || child.kind == SyntaxKind::planning || !child.isNode())
            continue;
        if (child.kind != SyntaxKind::propertyDrawer) break;
        for (const auto p : child.node->children()) {
            if (!p.isNode() || p.kind != SyntaxKind::nodeProperty) continue;
            scratch.clear();
            p.node->write(scratch);
            if (!mayNameVisibility(scratch)) continue;
            if (auto property = Property::fromLine(scratch);
                property && toUpperFull(property->key) == u"VISIBILITY")
                value = std::move(property->value);
        }
        break; // a section has one property drawer
    }
    return value;
}

// The heading's own tags hold "ARCHIVE", compared exactly.
bool isArchived(const GreenNode& heading) {
    // The tags token follows the title, so reading from the end finds it
    // without touching the title node.
    bool archived = false;
    heading.forEachChildFromEnd([&](const GreenNode::Child& c) {
        if (c.isNode()) return false;
        if (c.kind != SyntaxKind::tags) return true;
        std::u16string_view tags = c.text;
        while (!tags.empty() && !archived) {
            const auto colon = tags.find(u':');
            archived = tags.substr(0, colon) == u"ARCHIVE";
            if (colon == std::u16string_view::npos) break;
            tags.remove_prefix(colon + 1);
        }
        return false;
    });
    return archived;
}

// One walk's worth of what the fold states read: the light entries, with
// levels, and with the headings' own VISIBILITY values and ARCHIVE tags
// when asked.
struct OutlineFacts {
    std::vector<Entry> list;
    std::vector<std::int64_t> level;
    std::vector<bool> isTopLevel;
    std::vector<std::optional<std::u16string>> visibility;
    std::vector<bool> archived;
};

// Calls `take(section)` for each section with a heading below `stack`
// (top-level sections, last first), in document order, their parents counted
// from the first.
template <typename Take> void eachOutlineSection(std::vector<detail::SectionFrame> stack, Take&& take) {
    std::int64_t visited = 0;
    while (!stack.empty()) {
        const auto frame = stack.back();
        stack.pop_back();
        const auto s = detail::describe(frame, visited, std::nullopt, stack);
        if (!s) continue;
        ++visited;
        take(*s);
    }
}

// The facts of the sections below the frames (last first), their parents
// counted from the first of them.
OutlineFacts outlineFactsOf(std::vector<detail::SectionFrame> stack, bool withProperties) {
    OutlineFacts f;
    std::u16string scratch;
    eachOutlineSection(std::move(stack), [&](const OutlineSection& s) {
        f.list.push_back({s.headingStart, s.end, s.parent});
        f.level.push_back(s.level);
        f.isTopLevel.push_back(s.isTopLevel);
        if (withProperties) {
            f.visibility.push_back(lastVisibility(*s.section, scratch));
            f.archived.push_back(isArchived(*s.heading));
        }
    });
    return f;
}

// The units of text from which the sections are walked side by side, and
// those a thread is given at the least: a file of hundreds of megabytes
// waited a fifth of a second for one thread to walk all its sections for the
// outline, and a quarter for its start-up folds; a text of a few megabytes is
// walked on the caller's thread.
constexpr std::size_t sectionsOnThreadsFrom = std::size_t{16} << 20;
constexpr std::size_t unitsPerSectionsThread = std::size_t{4} << 20;

// The top-level sections in runs by their place in the text, a few a thread
// so that one long section holds up no other; none when one thread walks
// them. A run is a stretch of the text, and the thread that takes it
// collects its own sections (`runFrames`): at 200 MB there are millions of
// them, and a list of them all, made again with the outline after an edit,
// was held with the runs and the new outline beside the one shown.
struct SectionRuns {
    unsigned threads = 1;
    std::size_t count = 0;
    std::size_t length = 0; // the document's

    // The run of a top-level section starting there.
    std::size_t of(std::int64_t start) const {
        return std::min(count - 1, static_cast<std::size_t>(start) * count / length);
    }
};

bool isTopSection(const GreenNode::Child& child) {
    return child.isNode() && child.kind == SyntaxKind::section;
}

std::optional<SectionRuns> sectionRuns(const OrgTree& tree) {
    const GreenNode& root = *tree.green();
    const auto length = static_cast<std::size_t>(root.length());
    const unsigned threads =
        length >= sectionsOnThreadsFrom ? threadsForShares(length, unitsPerSectionsThread, 8) : 1;
    if (threads <= 1) return std::nullopt;
    const std::size_t most = std::size_t{threads} * 4;
    std::size_t sections = 0;
    for (const auto child : root.children())
        if (isTopSection(child) && ++sections == most) break;
    if (sections < 2) return std::nullopt;
    return SectionRuns{threads, sections, length};
}

// The top-level sections of run `r`, last first as `eachOutlineSection`
// takes them. The first is found by passing whole groups of the root's
// sections, so each thread walks only its own stretch.
std::vector<detail::SectionFrame> runFrames(const OrgTree& tree, const SectionRuns& runs, std::size_t r) {
    std::vector<detail::SectionFrame> frames;
    const GreenNode& root = *tree.green();
    const auto first = root.childEndingAfter(static_cast<std::int64_t>(r * runs.length / runs.count));
    if (!first) return frames;
    std::int64_t at = first->offset;
    const auto end = root.children().end();
    for (auto it = first->at; it != end; ++it) {
        const auto child = *it;
        const std::int64_t start = at;
        at += child.length;
        if (!isTopSection(child) || runs.of(start) < r) continue;
        if (runs.of(start) > r) break;
        frames.push_back({child.node, start, std::nullopt, true});
    }
    std::reverse(frames.begin(), frames.end());
    return frames;
}

OutlineFacts outlineFacts(const OrgTree& tree, bool withProperties) {
    std::optional<SectionRuns> runs = sectionRuns(tree);
    if (!runs) return outlineFactsOf(detail::topSections(tree, std::nullopt), withProperties);
    // Joined in order: a parent is always in its child's run, so its index
    // only moves past the runs before.
    std::vector<OutlineFacts> parts(runs->count);
    forEachOnThreads(parts.size(), runs->threads, [&](std::size_t r) {
        parts[r] = outlineFactsOf(runFrames(tree, *runs, r), withProperties);
    });
    OutlineFacts f;
    std::size_t total = 0;
    for (const auto& part : parts)
        total += part.list.size();
    f.list.reserve(total);
    f.level.reserve(total);
    f.isTopLevel.reserve(total);
    if (withProperties) {
        f.visibility.reserve(total);
        f.archived.reserve(total);
    }
    for (auto& part : parts) {
        const auto first = static_cast<std::int64_t>(f.list.size());
        for (auto& e : part.list) {
            if (e.parent) *e.parent += first;
            f.list.push_back(e);
        }
        f.level.insert(f.level.end(), part.level.begin(), part.level.end());
        f.isTopLevel.insert(f.isTopLevel.end(), part.isTopLevel.begin(), part.isTopLevel.end());
        std::move(part.visibility.begin(), part.visibility.end(), std::back_inserter(f.visibility));
        f.archived.insert(f.archived.end(), part.archived.begin(), part.archived.end());
        part = {};
    }
    return f;
}

FoldState foldStateOf(GlobalVisibility visibility, const OutlineFacts& f) {
    FoldState state;
    for (std::size_t i = 0; i < f.list.size(); ++i) {
        if (visibility == GlobalVisibility::contents)
            state.bodyFolds.insert(state.bodyFolds.end(), f.list[i].start);
        else if (visibility == GlobalVisibility::overview && f.isTopLevel[i])
            state.folds.insert(state.folds.end(), f.list[i].start);
    }
    return state;
}

FoldState foldStateShowingLevels(std::int64_t levels, const OutlineFacts& f) {
    FoldState state;
    for (std::size_t i = 0; i < f.list.size(); ++i) {
        if (f.level[i] == levels)
            state.folds.insert(state.folds.end(), f.list[i].start);
        else if (f.level[i] < levels)
            state.bodyFolds.insert(state.bodyFolds.end(), f.list[i].start);
    }
    return state;
}

FoldState applyVisibility(FoldState state, const OutlineFacts& f) {
    const auto& list = f.list;
    const auto removeRange = [&](std::size_t from, std::size_t to, Starts& set) {
        for (std::size_t k = from; k < to; ++k)
            set.erase(list[k].start);
    };
    // Document order lets a descendant's own value override its ancestor's.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!f.visibility[i]) continue;
        const auto v = toLowerFull(*f.visibility[i]);
        const auto start = list[i].start;
        const auto last = descendantsEnd(list, i);
        if (v == u"folded") {
            state.folds.insert(start);
        } else if (v == u"children") {
            state.folds.erase(start);
            state.bodyFolds.erase(start);
            foldChildren(list, i, state);
        } else if (v == u"content") {
            removeRange(i, last, state.folds);
            for (std::size_t k = i; k < last; ++k)
                state.bodyFolds.insert(list[k].start);
        } else if (v == u"all" || v == u"showall") {
            removeRange(i, last, state.folds);
            removeRange(i, last, state.bodyFolds);
        }
    }
    // An archived subtree stays folded whatever its visibility says.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (f.archived[i]) state.folds.insert(list[i].start);
    return state;
}

} // namespace

namespace {

// The entry of a section whose parent is counted `base` entries further on.
void fillEntry(OutlineEntry& e, const OutlineSection& s, std::int64_t base) {
    e = OutlineEntry(s.headingStart, s.level, OutlineTitle::of(titleOf(*s.heading)), s.end,
                     s.parent ? std::optional<std::int64_t>(*s.parent + base) : std::nullopt, s.isTopLevel);
}

// How many entries the sections below `stack` give, counted as
// eachOutlineSection finds them: a section with a heading gives one, and its
// sub-sections close it. Only the sections' own nodes are read.
std::size_t outlineCount(const std::vector<detail::SectionFrame>& frames) {
    std::vector<const GreenNode*> stack;
    stack.reserve(frames.size());
    for (const auto& frame : frames) stack.push_back(frame.section);
    std::size_t count = 0;
    while (!stack.empty()) {
        const GreenNode* section = stack.back();
        stack.pop_back();
        bool headed = false;
        for (const auto child : section->children()) {
            if (child.isNode() && child.kind == SyntaxKind::heading) {
                headed = true;
                break;
            }
        }
        if (!headed) continue;
        ++count;
        section->forEachChildFromEnd([&](const GreenNode::Child& child) {
            if (!child.isNode() || child.kind != SyntaxKind::section) return false;
            stack.push_back(child.node);
            return true;
        });
    }
    return count;
}

// Each run's sections counted first, by the outline walk's rule, and then
// walked again, `fill(slot, section, first)` writing each straight into its
// place in `out`, made of the final size (`first` is the index of the run's
// first section). Lists grown a run at a time by doubling and then joined
// held a large file's millions of entries two to three times over at once.
// False when a count and its walk parted, which the rule never lets happen
// over an immutable tree: `out` is then to be made some other way.
template <typename T, typename Fill>
bool fillByRuns(const OrgTree& tree, const SectionRuns& runs, std::vector<T>& out, Fill fill) {
    std::vector<std::size_t> counts(runs.count);
    forEachOnThreads(runs.count, runs.threads,
                     [&](std::size_t r) { counts[r] = outlineCount(runFrames(tree, runs, r)); });
    std::vector<std::size_t> firsts(runs.count);
    std::size_t total = 0;
    for (std::size_t r = 0; r < runs.count; ++r) {
        firsts[r] = total;
        total += counts[r];
    }
    LargeBuffers::reserve(out, total);
    out.resize(total);
    std::atomic<bool> miscounted = false;
    forEachOnThreads(runs.count, runs.threads, [&](std::size_t r) {
        T* const first = out.data() + firsts[r];
        std::size_t n = 0;
        eachOutlineSection(runFrames(tree, runs, r), [&](const OutlineSection& s) {
            if (n < counts[r]) fill(first[n], s, firsts[r]);
            ++n;
        });
        if (n != counts[r]) miscounted = true;
    });
    return !miscounted;
}

std::vector<OutlineEntry> outlineOf(std::vector<detail::SectionFrame> stack) {
    std::vector<OutlineEntry> result;
    eachOutlineSection(std::move(stack), [&](const OutlineSection& s) {
        OutlineEntry e;
        fillEntry(e, s, 0);
        result.push_back(std::move(e));
    });
    return result;
}

} // namespace

std::vector<OutlineEntry> outline(const OrgTree& tree) {
    std::optional<SectionRuns> sections = sectionRuns(tree);
    if (!sections) return outlineOf(detail::topSections(tree, std::nullopt));
    // Each run counts its parents from its own first entry, moved past the
    // entries of the runs before it.
    std::vector<OutlineEntry> result;
    if (!fillByRuns(tree, *sections, result, [](OutlineEntry& e, const OutlineSection& s, std::size_t first) {
            fillEntry(e, s, static_cast<std::int64_t>(first));
        })) {
        result = {};
        return outlineOf(detail::topSections(tree, std::nullopt));
    }
    return result;
}

std::vector<OutlineEntry> outline(const OrgTree& tree, const GreenNode& previousRoot,
                                  const std::vector<OutlineEntry>& previous) {
    const GreenNode& root = *tree.green();
    const auto shared = GreenNode::sharedEnds(previousRoot, root);
    const std::int64_t oldLength = previousRoot.length();
    const std::int64_t newLength = root.length();
    const std::int64_t changedEnd = newLength - shared.back;
    // A change over most of the text gains nothing from the old list, and
    // the whole walk runs on several threads.
    if (2 * (changedEnd - shared.front) > newLength) return outline(tree);
    // The entries are in document order: those of the shared first sections
    // start before the change, those of the shared last ones at or after its
    // old end, each section's entries with it.
    const auto byStart = [](const OutlineEntry& e, std::int64_t at) { return e.start < at; };
    const auto keptFront = static_cast<std::size_t>(
        std::lower_bound(previous.begin(), previous.end(), shared.front, byStart) - previous.begin());
    const auto keptBack = static_cast<std::size_t>(
        std::lower_bound(previous.begin() + static_cast<std::ptrdiff_t>(keptFront), previous.end(),
                         oldLength - shared.back, byStart) -
        previous.begin());
    std::vector<OutlineEntry> middle;
    eachOutlineSection(detail::topSections(tree, TextRange{shared.front, changedEnd}),
                       [&](const OutlineSection& s) {
                           OutlineEntry e;
                           fillEntry(e, s, static_cast<std::int64_t>(keptFront));
                           middle.push_back(std::move(e));
                       });
    std::vector<OutlineEntry> result;
    result.reserve(keptFront + middle.size() + (previous.size() - keptBack));
    result.insert(result.end(), previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(keptFront));
    std::move(middle.begin(), middle.end(), std::back_inserter(result));
    // A parent lies in its child's top-level section, so the parents of the
    // entries kept after the change are kept entries too, moved with them.
    const auto shift = static_cast<std::int32_t>(newLength - oldLength);
    const auto moved = static_cast<std::int32_t>(result.size()) - static_cast<std::int32_t>(keptBack);
    for (auto it = previous.begin() + static_cast<std::ptrdiff_t>(keptBack); it != previous.end(); ++it) {
        OutlineEntry& e = result.emplace_back(*it);
        e.start += shift;
        e.end += shift;
        if (e.parent != OutlineEntry::none) e.parent += moved;
    }
    return result;
}

FoldState foldState(GlobalVisibility visibility, const OrgTree& tree) {
    const HeadingFolds lists = headingFolds(visibility, tree);
    return {{lists.folds.begin(), lists.folds.end()}, {lists.bodyFolds.begin(), lists.bodyFolds.end()}, {}};
}

HeadingFolds headingFolds(GlobalVisibility visibility, const OrgTree& tree) {
    HeadingFolds out;
    if (visibility == GlobalVisibility::showAll) return out;
    if (visibility == GlobalVisibility::overview) {
        // Each top-level section's heading, found as the outline walk finds
        // it, without describing the sections or going below them. The list
        // is kept as the folds: grown heading by heading, it held up to
        // twice the room of a large file's millions.
        out.folds.reserve(tree.green()->childCount());
        std::int64_t at = 0;
        for (const auto child : tree.green()->children()) {
            const std::int64_t start = at;
            at += child.length;
            if (!isTopSection(child)) continue;
            std::int64_t heading = start;
            for (const auto part : child.node->children()) {
                if (part.isNode() && part.kind == SyntaxKind::heading) {
                    out.folds.push_back(heading);
                    break;
                }
                heading += part.length;
            }
        }
        return out;
    }
    // Every heading's start, walked as the outline is but gathering nothing
    // else: the outline's facts of millions of headings were most of what
    // the step allocated.
    const auto startsBelow = [](std::vector<detail::SectionFrame> frames) {
        std::vector<std::int64_t> starts;
        eachOutlineSection(std::move(frames), [&](const OutlineSection& s) { starts.push_back(s.headingStart); });
        return starts;
    };
    const std::optional<SectionRuns> runs = sectionRuns(tree);
    if (!runs) {
        out.bodyFolds = startsBelow(detail::topSections(tree, std::nullopt));
        return out;
    }
    if (!fillByRuns(tree, *runs, out.bodyFolds,
                    [](std::int64_t& start, const OutlineSection& s, std::size_t) { start = s.headingStart; }))
        out.bodyFolds = startsBelow(detail::topSections(tree, std::nullopt));
    return out;
}

FoldState foldStateShowingLevels(std::int64_t levels, const OrgTree& tree) {
    return foldStateShowingLevels(levels, outlineFacts(tree, false));
}

std::vector<std::u16string> startupOptions(const OrgTree& tree) {
    return tree.settings().startup;
}

std::optional<FoldState> startupFoldState(const OrgTree& tree) {
    return detail::startupFolds(tree, false);
}

FoldState applyVisibilityProperties(FoldState state, const OrgTree& tree) {
    return applyVisibility(std::move(state), outlineFacts(tree, true));
}

namespace detail {

std::optional<FoldState> startupFolds(const OrgTree& tree, bool withProperties) {
    // Only the last fold word counts, so find it before walking the outline.
    enum class Fold { overview, contents, everything, levels };
    std::optional<Fold> chosen;
    std::int64_t levels = 0;
    for (const auto& w : loweredStartupWords(tree)) {
        if (w == u"overview" || w == u"fold")
            chosen = Fold::overview;
        else if (w == u"content")
            chosen = Fold::contents;
        else if (w == u"showall" || w == u"nofold" || w == u"showeverything")
            chosen = Fold::everything;
        else if (auto n = showLevels(w)) {
            chosen = Fold::levels;
            levels = *n;
        }
    }
    if (!chosen) return std::nullopt;
    const auto facts = outlineFacts(tree, withProperties);
    FoldState state;
    switch (*chosen) {
    case Fold::overview:
        state = foldStateOf(GlobalVisibility::overview, facts);
        break;
    case Fold::contents:
        state = foldStateOf(GlobalVisibility::contents, facts);
        break;
    case Fold::everything:
        break;
    case Fold::levels:
        state = foldStateShowingLevels(levels, facts);
        break;
    }
    if (withProperties) state = applyVisibility(std::move(state), facts);
    return state;
}

} // namespace detail

std::vector<Wrapper> startupWrappers(const OrgTree& tree, bool hideDrawers, bool hideBlocks) {
    for (const auto& w : loweredStartupWords(tree)) {
        if (w == u"showeverything") return {};
        if (w == u"hidedrawers")
            hideDrawers = true;
        else if (w == u"nohidedrawers")
            hideDrawers = false;
        else if (w == u"hideblocks")
            hideBlocks = true;
        else if (w == u"nohideblocks")
            hideBlocks = false;
    }
    if (!hideDrawers && !hideBlocks) return {};
    // Kept in place: a large document's drawers are about one a heading,
    // and a second list of them beside the first raised the high-water mark
    // of its open.
    std::vector<Wrapper> result = Wrappers::all(tree);
    std::erase_if(result, [&](const Wrapper& w) {
        return !(w.kind == Wrapper::Kind::drawer ? hideDrawers : hideBlocks);
    });
    return result;
}

std::set<std::int64_t> startupWrapperFolds(const OrgTree& tree, bool hideDrawers, bool hideBlocks) {
    Starts starts;
    for (const auto& w : startupWrappers(tree, hideDrawers, hideBlocks))
        starts.insert(w.start);
    return starts;
}

std::optional<TextRange> subtreeRange(std::int64_t start, const OrgTree& tree) {
    // Only the sections holding the heading line are visited.
    std::optional<TextRange> found;
    walkOutline(
        tree,
        [&](const OutlineSection& s) {
            if (s.headingStart == start) found = TextRange{s.headingStart, s.end};
        },
        TextRange{start, start + 1});
    return found;
}

FoldState cycle(std::int64_t start, const OrgTree& tree, FoldState state) {
    const auto list = subtreeOutline(tree, start);
    const auto index = entryAt(list, start);
    if (!index) return state;
    const auto last = descendantsEnd(list, *index);
    if (state.folds.count(start)) {
        unfoldSubtree(list, *index, state);
        foldChildren(list, *index, state);
        return state;
    }
    bool anythingFolded = state.bodyFolds.count(start) != 0;
    for (std::size_t k = *index + 1; k < last && !anythingFolded; ++k)
        anythingFolded = isFolded(state, list[k].start);
    unfoldSubtree(list, *index, state);
    if (!anythingFolded) state.folds.insert(start);
    return state;
}

std::optional<FoldState> cycleAt(std::int64_t position, const OrgTree& tree, FoldState state) {
    if (const auto wrapper = Wrappers::toggleable(position, tree)) {
        if (!state.wrapperFolds.erase(wrapper->start)) state.wrapperFolds.insert(wrapper->start);
        return state;
    }
    const auto heading = headingContaining(position, tree);
    if (!heading) return std::nullopt;
    return cycle(*heading, tree, std::move(state));
}

std::vector<Wrapper> globalCycleWrappers(const OrgTree& tree) {
    // Only these are gathered from the walk: the list of every drawer was
    // made first and filtered, and it peaked a global cycle of a file of
    // millions of headings.
    const auto first = firstHeadingStart(tree);
    return Wrappers::all(tree, [&first](const Wrapper& w) {
        return w.kind == Wrapper::Kind::block || !first || w.start < *first;
    });
}

std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   std::set<std::int64_t> wrapperFolds) {
    return cycleGlobal(from, tree, std::move(wrapperFolds), Wrappers::all(tree));
}

GlobalVisibility nextGlobalVisibility(std::optional<GlobalVisibility> from) {
    if (from == GlobalVisibility::overview) return GlobalVisibility::contents;
    if (from == GlobalVisibility::contents) return GlobalVisibility::showAll;
    return GlobalVisibility::overview;
}

GlobalWrapperChange globalWrapperChange(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                        const std::vector<Wrapper>& wrappers) {
    GlobalWrapperChange change;
    if (from == GlobalVisibility::contents) {
        // Showing everything opens the blocks; drawers keep their state.
        for (const auto& w : wrappers)
            if (w.kind == Wrapper::Kind::block) change.opened.push_back(w.start);
        if (!std::is_sorted(change.opened.begin(), change.opened.end()))
            std::sort(change.opened.begin(), change.opened.end());
        change.opened.erase(std::unique(change.opened.begin(), change.opened.end()), change.opened.end());
        return change;
    }
    const auto first = firstHeadingStart(tree);
    for (const auto& w : wrappers)
        if (w.kind == Wrapper::Kind::drawer && (!first || w.start < *first)) change.folded.push_back(w);
    return change;
}

std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   std::set<std::int64_t> wrapperFolds,
                                                   const std::vector<Wrapper>& wrappers) {
    const GlobalVisibility next = nextGlobalVisibility(from);
    FoldState state = foldState(next, tree);
    state.wrapperFolds = std::move(wrapperFolds);
    const GlobalWrapperChange change = globalWrapperChange(from, tree, wrappers);
    for (const std::int64_t start : change.opened) state.wrapperFolds.erase(start);
    for (const auto& w : change.folded) state.wrapperFolds.insert(w.start);
    return {next, std::move(state)};
}

FoldState toggleFold(std::int64_t start, const OrgTree& tree, FoldState state) {
    if (isFolded(state, start)) return showChildren(start, subtreeOutline(tree, start), std::move(state));
    state.folds.insert(start);
    return state;
}

FoldState openFold(std::int64_t start, const OrgTree& tree, FoldState state) {
    if (!isFolded(state, start)) return state;
    return showChildren(start, subtreeOutline(tree, start), std::move(state));
}

FoldState hideSubtree(std::int64_t start, FoldState state) {
    state.folds.insert(start);
    return state;
}

} // namespace quivane::Presentation

namespace quivane {

OutlineTitle::OutlineTitle(std::u16string_view text) {
    if (!text.empty()) node_ = GreenNode::make(SyntaxKind::title, {GreenToken(SyntaxKind::text, text)});
}

OutlineTitle OutlineTitle::of(const GreenNode* title) {
    OutlineTitle t;
    if (title) t.node_ = GreenNodePtr(title);
    return t;
}

std::u16string OutlineTitle::text() const {
    return node_ ? node_->text() : std::u16string();
}

bool OutlineTitle::operator==(const OutlineTitle& other) const {
    if (node_.sameNode(other.node_)) return true;
    if (length() != other.length()) return false;
    if (!node_ || !other.node_) return true; // both empty
    // Equal nodes have equal texts; a title made from text is one token,
    // so it is told from a parsed one with markup only by the text.
    return *node_ == *other.node_ || text() == other.text();
}

bool OutlineTitle::operator==(std::u16string_view text) const {
    if (length() != static_cast<std::int64_t>(text.size())) return false;
    return !node_ || this->text() == text;
}

OutlineEntry::OutlineEntry(std::int64_t start, std::int64_t level, OutlineTitle title, std::int64_t end,
                           std::optional<std::int64_t> parent, bool isTopLevel)
    : title(std::move(title)), start(static_cast<std::int32_t>(start)), end(static_cast<std::int32_t>(end)),
      parent(parent ? static_cast<std::int32_t>(*parent) : none), isTopLevel(isTopLevel),
      level(static_cast<std::uint32_t>(level)) {
    // A level is a star count and a parent an index among fewer entries
    // than the text has units: all are below the text's length.
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    const std::int64_t index = parent.value_or(0);
    if (std::min({start, end, level, index}) < 0 || std::max({start, end, level, index}) > most) [[unlikely]]
        throw TextTooLong();
}

} // namespace quivane
