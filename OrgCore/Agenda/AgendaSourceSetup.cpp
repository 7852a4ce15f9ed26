// Whether a source's text names a setup file, whose keywords then count
// for the agenda as the file's own: in a whole text, in a tree read on
// every core, and in what a later version of a tree changed.
#include "OrgCore/Agenda/AgendaSource.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "OrgCore/Agenda/AgendaLines.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Syntax/TokenWalk.h"

namespace quivane {

using agenda_lines::containsAsciiCaseless;

bool AgendaSource::namesSetupFile(std::u16string_view text) {
    return containsAsciiCaseless(text, u"#+setupfile:");
}

namespace {

constexpr std::u16string_view setupFileMarker = u"#+setupfile:";

// Whether the top-level children [from, to) of `root`, from the iterator
// `at` at `from`, name a setup file. A stretch of them worth the threads is
// read on every core, each part of about `stretch` units on its own and on
// into the next part for a name's length, so that a name across two parts
// is found as well: the first pass over a file of hundreds of megabytes
// reads all of it, which on one core took a third of a second of the two
// seconds the reminders and widgets may take after the last key.
bool childrenNameSetupFile(GreenNode::Iterator at, std::size_t from, std::size_t to, std::size_t stretch) {
    struct Part {
        GreenNode::Iterator at;
        std::size_t from;
    };
    std::vector<Part> parts{{at, from}};
    std::int64_t filled = 0;
    {
        GreenNode::Iterator it = at;
        for (std::size_t k = from; k < to; ++k, ++it) {
            if (filled >= std::int64_t(stretch)) {
                parts.push_back({it, k});
                filled = 0;
            }
            filled += (*it).length;
        }
    }
    std::atomic<bool> found = false;
    const auto readPart = [&](std::size_t p) {
        MarkerScan setup(setupFileMarker);
        const std::size_t end = p + 1 < parts.size() ? parts[p + 1].from : to;
        const auto feed = [&](std::u16string_view text) {
            return !found.load(std::memory_order_relaxed) && !setup.feed(text);
        };
        GreenNode::Iterator it = parts[p].at;
        std::size_t k = parts[p].from;
        for (; k < end; ++k, ++it) {
            const GreenNode::Child child = *it;
            if (child.isNode() ? !forEachTokenText(*child.node, feed) : !feed(child.text)) break;
        }
        const bool readToEnd = k == end;
        // On into the next part, as far as a name begun here may reach.
        std::size_t reach = setupFileMarker.size() - 1;
        const auto feedOn = [&](std::u16string_view text) {
            text = text.substr(0, reach);
            reach -= text.size();
            return !setup.feed(text) && reach > 0;
        };
        for (; readToEnd && !setup.found() && k < to && reach > 0; ++k, ++it) {
            const GreenNode::Child child = *it;
            if (child.isNode() ? !forEachTokenText(*child.node, feedOn) : !feedOn(child.text)) break;
        }
        if (setup.found()) found = true;
    };
    forEachOnThreads(parts.size(), parts.size() > 1 ? std::min(parts.size(), coreCount()) : 1, readPart);
    return found;
}

} // namespace

bool AgendaSource::namesSetupFile(const GreenNode& root, std::size_t stretch) {
    if (root.childCount() == 0) return false;
    return childrenNameSetupFile(root.children().begin(), 0, root.childCount(), stretch);
}

bool AgendaSource::namesSetupFile(const GreenNode& root, const GreenNode* before, std::size_t stretch) {
    if (!before) return namesSetupFile(root, stretch);
    if (before == &root) return false;
    static constexpr std::u16string_view marker = setupFileMarker;
    // The children both share at the start and at the end spell the same
    // text as in the earlier version, which holds no name: a name in this one
    // reaches into the children between, so it lies within a name's length
    // of them.
    const GreenNode::SharedEnds shared = GreenNode::sharedEnds(*before, root);
    const std::size_t count = root.childCount();
    const auto reach = std::int64_t(marker.size()) - 1;
    std::size_t from = std::min(shared.frontCount, count);
    std::size_t to = std::max(from, count - std::min(shared.backCount, count - from));
    for (std::int64_t covered = 0; from > 0 && covered < reach;)
        covered += root.childAt(--from).length;
    for (std::int64_t covered = 0; to < count && covered < reach;)
        covered += root.childAt(to++).length;
    if (from == to) return false;
    return childrenNameSetupFile(root.locate(from)->at, from, to, stretch);
}

} // namespace quivane
