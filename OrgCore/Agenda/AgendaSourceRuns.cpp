#include "OrgCore/Agenda/AgendaSource.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "OrgCore/Agenda/AgendaScan.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Parallel.h"

namespace quivane {

namespace {

// The index of the first heading at or after `offset`.
std::size_t firstHeadingAt(const DocumentModel& model, std::int64_t offset) {
    const auto& infos = model.headings;
    return std::size_t(std::lower_bound(infos.begin(), infos.end(), offset,
                                        [](const HeadingInfo& info, std::int64_t o) {
                                            return info.headingRange.start < o;
                                        }) -
                       infos.begin());
}

} // namespace

std::vector<std::int64_t> AgendaSource::runCuts(const GreenNode& root, const DocumentModel& model,
                                                std::size_t runs, std::size_t least) {
    const std::int64_t size = root.length();
    std::vector<std::int64_t> cuts{0};
    if (runs > 1 && size > 0) {
        const auto share = std::max<std::int64_t>({size / std::int64_t(runs), std::int64_t(least), 1});
        std::int64_t offset = 0;
        for (const GreenNode::Child c : root.children()) {
            const std::int64_t at = offset;
            offset += c.length;
            if (c.kind != SyntaxKind::section || at - cuts.back() < share || size - at < share) continue;
            // A part's first heading is read with those it is under, which
            // another run would have read: a run starts at a heading under none.
            const std::size_t h = firstHeadingAt(model, at);
            if (h < model.headings.size() && model.headings[h].headingRange.start == at &&
                !model.headings[h].parent)
                cuts.push_back(at);
        }
    }
    cuts.push_back(size);
    return cuts;
}

AgendaSource AgendaSource::inRuns(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                                  const std::vector<std::int64_t>& cuts, const RunVisit& visit,
                                  const std::function<void(std::size_t run)>& ended, std::size_t threads,
                                  std::size_t stretch) {
    const std::size_t runs = cuts.size() < 2 ? 1 : cuts.size() - 1;
    if (!tree.green() || runs == 1 || threads <= 1) {
        AgendaSource whole = inParts(
            std::move(path), tree, model, [&](const AgendaSource& part) { return visit(part, 0); }, stretch);
        if (ended) ended(0);
        return whole;
    }
    const GreenNode& root = *tree.green();
    // Every run's lines read the file's category and archive keyword, which
    // any run may hold: the runs are walked for them first, side by side,
    // and give them as one walk of the whole file would, the last CATEGORY
    // and the first ARCHIVE keyword. A run's walk is not kept for its
    // reading, which walks it again: the walks of all runs at once would be
    // held beside the parts being read. This one looks for keywords alone,
    // past the inline objects that are most of the nodes.
    std::vector<AgendaWalked> found(runs);
    forEachOnThreads(runs, threads, [&](std::size_t r) {
        AgendaWalked w = agenda_scan::walkKeywords(root, cuts[r], cuts[r + 1]);
        found[r].category = std::move(w.category);
        found[r].archive = std::move(w.archive);
    });
    AgendaWalked keywords;
    for (const AgendaWalked& w : found) {
        if (w.category) keywords.category = w.category;
        if (!keywords.archive) keywords.archive = w.archive;
    }
    const agenda_scan::FileSetup setup =
        agenda_scan::readFileSetup(tree.settings(), keywords, model, nullptr, path);
    const SharedText category(setup.category);

    // Each run is read as a part of the file, its parts handed out as they
    // are read.
    std::vector<AgendaSource> read(runs);
    const auto written = std::make_shared<Written>();
    forEachOnThreads(runs, threads, [&](std::size_t r) {
        AgendaSource& run = read[r];
        run.path = path;
        run.green_ = tree.green();
        run.written_ = written;
        const AgendaScanPart part{firstHeadingAt(model, cuts[r]), cuts[r], cuts[r + 1], category,
                                  setup.archive};
        AgendaScanText text(root, model, stretch, cuts[r], cuts[r + 1]);
        const PartVisit each = [&visit, r](const AgendaSource& piece) { return visit(piece, r); };
        run.scan(text, tree, model, {}, &part, &each);
        if (ended) ended(r);
    });

    // The runs' file-wide facts are the file's; what they found of its
    // sections is joined in their order. Each run's archive properties
    // begin with the file's own.
    AgendaSource whole = std::move(read.front());
    const std::size_t fileArchives = fileArchiveProperty(model).size();
    for (std::size_t r = 1; r < runs; ++r) {
        AgendaSource& run = read[r];
        whole.readsSetupFiles = whole.readsSetupFiles || run.readsSetupFiles;
        const auto own = run.archiveProperties.begin() +
                         std::ptrdiff_t(std::min(fileArchives, run.archiveProperties.size()));
        whole.archiveProperties.insert(whole.archiveProperties.end(), std::make_move_iterator(own),
                                       std::make_move_iterator(run.archiveProperties.end()));
        whole.partHabits_.insert(whole.partHabits_.end(), std::make_move_iterator(run.partHabits_.begin()),
                                 std::make_move_iterator(run.partHabits_.end()));
    }
    return whole;
}

} // namespace quivane
