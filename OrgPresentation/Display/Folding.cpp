#include "OrgPresentation/Display/Folding.h"

#include <algorithm>

#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgPresentation/Display/OutlineWalk.h"

namespace quivane::Presentation {

namespace {

using Starts = std::set<std::int64_t>;

// The entry at `index` and the range of indices of its descendants: they
// follow it directly in the list, while their starts stay below its end.
std::size_t descendantsEnd(const std::vector<OutlineEntry>& entries, std::size_t index) {
    std::size_t k = index + 1;
    while (k < entries.size() && entries[k].start < entries[index].end)
        ++k;
    return k;
}

std::optional<std::size_t> entryAt(const std::vector<OutlineEntry>& entries, std::int64_t start) {
    // Starts strictly increase in document order.
    auto it = std::lower_bound(entries.begin(), entries.end(), start,
                               [](const OutlineEntry& e, std::int64_t s) { return e.start < s; });
    if (it == entries.end() || it->start != start) return std::nullopt;
    return static_cast<std::size_t>(it - entries.begin());
}

void unfoldSubtree(const std::vector<OutlineEntry>& entries, std::size_t index, FoldState& state) {
    const auto last = descendantsEnd(entries, index);
    for (std::size_t k = index; k < last; ++k) {
        state.folds.erase(entries[k].start);
        state.bodyFolds.erase(entries[k].start);
    }
}

void foldChildren(const std::vector<OutlineEntry>& entries, std::size_t index, FoldState& state) {
    const auto last = descendantsEnd(entries, index);
    for (std::size_t k = index + 1; k < last; ++k)
        if (entries[k].parent == static_cast<std::int64_t>(index)) state.folds.insert(entries[k].start);
}

bool isFolded(const FoldState& state, std::int64_t start) {
    return state.folds.count(start) != 0 || state.bodyFolds.count(start) != 0;
}

FoldState showChildren(std::int64_t start, const std::vector<OutlineEntry>& entries, FoldState state) {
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

} // namespace

std::vector<OutlineEntry> outline(const OrgTree& tree) {
    std::vector<OutlineEntry> entries;
    walkOutline(tree, [&](const OutlineSection& s) {
        OutlineEntry e;
        e.start = s.headingStart;
        e.level = s.level;
        if (s.title) e.title = s.title->text();
        e.end = s.end;
        e.parent = s.parent;
        e.isTopLevel = s.isTopLevel;
        entries.push_back(std::move(e));
    });
    return entries;
}

FoldState foldState(GlobalVisibility visibility, const OrgTree& tree) {
    FoldState state;
    if (visibility == GlobalVisibility::showAll) return state;
    walkOutline(tree, [&](const OutlineSection& s) {
        if (visibility == GlobalVisibility::contents)
            state.bodyFolds.insert(state.bodyFolds.end(), s.headingStart);
        else if (s.isTopLevel)
            state.folds.insert(state.folds.end(), s.headingStart);
    });
    return state;
}

FoldState foldStateShowingLevels(std::int64_t levels, const OrgTree& tree) {
    FoldState state;
    walkOutline(tree, [&](const OutlineSection& s) {
        if (s.level == levels)
            state.folds.insert(state.folds.end(), s.headingStart);
        else if (s.level < levels)
            state.bodyFolds.insert(state.bodyFolds.end(), s.headingStart);
    });
    return state;
}

std::vector<std::u16string> startupOptions(const OrgTree& tree) {
    return tree.settings().startup;
}

std::optional<FoldState> startupFoldState(const OrgTree& tree) {
    // Only the last fold word counts, so find it before computing anything.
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
    switch (*chosen) {
    case Fold::overview:
        return foldState(GlobalVisibility::overview, tree);
    case Fold::contents:
        return foldState(GlobalVisibility::contents, tree);
    case Fold::everything:
        return FoldState{};
    case Fold::levels:
        return foldStateShowingLevels(levels, tree);
    }
    return std::nullopt;
}

FoldState applyVisibilityProperties(FoldState state, const OrgTree& tree) {
    const auto entries = outline(tree);
    const DocumentModel model(tree);
    const auto count = std::min(entries.size(), model.headings.size());
    const auto removeRange = [&](std::size_t from, std::size_t to, Starts& set) {
        for (std::size_t k = from; k < to; ++k)
            set.erase(entries[k].start);
    };
    // Document order lets a descendant's own value override its ancestor's.
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::u16string> value;
        for (const auto& p : model.headings[i].properties)
            if (toUpperFull(p.key) == u"VISIBILITY") value = p.value;
        if (!value) continue;
        const auto v = toLowerFull(*value);
        const auto start = entries[i].start;
        const auto last = descendantsEnd(entries, i);
        if (v == u"folded") {
            state.folds.insert(start);
        } else if (v == u"children") {
            state.folds.erase(start);
            state.bodyFolds.erase(start);
            foldChildren(entries, i, state);
        } else if (v == u"content") {
            removeRange(i, last, state.folds);
            for (std::size_t k = i; k < last; ++k)
                state.bodyFolds.insert(entries[k].start);
        } else if (v == u"all" || v == u"showall") {
            removeRange(i, last, state.folds);
            removeRange(i, last, state.bodyFolds);
        }
    }
    // An archived subtree stays folded whatever its visibility says.
    for (std::size_t i = 0; i < count; ++i) {
        const auto& tags = model.headings[i].localTags;
        if (std::find(tags.begin(), tags.end(), u"ARCHIVE") != tags.end())
            state.folds.insert(entries[i].start);
    }
    return state;
}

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
    std::vector<Wrapper> result;
    for (auto& w : Wrappers::all(tree)) {
        const bool hide = w.kind == Wrapper::Kind::drawer ? hideDrawers : hideBlocks;
        if (hide) result.push_back(std::move(w));
    }
    return result;
}

std::set<std::int64_t> startupWrapperFolds(const OrgTree& tree, bool hideDrawers, bool hideBlocks) {
    Starts starts;
    for (const auto& w : startupWrappers(tree, hideDrawers, hideBlocks))
        starts.insert(w.start);
    return starts;
}

FoldState cycle(std::int64_t start, const OrgTree& tree, FoldState state) {
    const auto entries = outline(tree);
    const auto index = entryAt(entries, start);
    if (!index) return state;
    const auto last = descendantsEnd(entries, *index);
    if (state.folds.count(start)) {
        unfoldSubtree(entries, *index, state);
        foldChildren(entries, *index, state);
        return state;
    }
    bool anythingFolded = state.bodyFolds.count(start) != 0;
    for (std::size_t k = *index + 1; k < last && !anythingFolded; ++k)
        anythingFolded = isFolded(state, entries[k].start);
    unfoldSubtree(entries, *index, state);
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

std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   const std::set<std::int64_t>& wrapperFolds) {
    GlobalVisibility next = GlobalVisibility::overview;
    if (from == GlobalVisibility::overview)
        next = GlobalVisibility::contents;
    else if (from == GlobalVisibility::contents)
        next = GlobalVisibility::showAll;
    FoldState state = foldState(next, tree);
    state.wrapperFolds = wrapperFolds;
    const auto wrappers = Wrappers::all(tree);
    if (from == GlobalVisibility::contents) {
        // Showing everything opens the blocks; drawers keep their state.
        for (const auto& w : wrappers)
            if (w.kind == Wrapper::Kind::block) state.wrapperFolds.erase(w.start);
    } else {
        // Drawers above the first heading (a file's property drawer) fold
        // with the outline.
        const auto first = firstHeadingStart(tree);
        for (const auto& w : wrappers)
            if (w.kind == Wrapper::Kind::drawer && (!first || w.start < *first))
                state.wrapperFolds.insert(w.start);
    }
    return {next, std::move(state)};
}

FoldState toggleFold(std::int64_t start, const OrgTree& tree, FoldState state) {
    if (isFolded(state, start)) return showChildren(start, outline(tree), std::move(state));
    state.folds.insert(start);
    return state;
}

FoldState openFold(std::int64_t start, const OrgTree& tree, FoldState state) {
    if (!isFolded(state, start)) return state;
    return showChildren(start, outline(tree), std::move(state));
}

FoldState hideSubtree(std::int64_t start, FoldState state) {
    state.folds.insert(start);
    return state;
}

} // namespace quivane::Presentation
