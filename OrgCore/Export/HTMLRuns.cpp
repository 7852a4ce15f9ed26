#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Parallel.h"

namespace quivane {

using namespace ExportText;

namespace {

// A placeholder: this noncharacter, then the piece's index within its run in
// two private-use units of twelve bits each. A text holding the noncharacter
// is walked on one thread, and a run whose placeholders do not read 0, 1, 2
// and so on, one for each piece it kept, is walked again.
constexpr char16_t placeholderMark = u'\uFDD0';
constexpr std::size_t placeholderUnits = 3;
constexpr char16_t digitBase = u'\uE000';
constexpr std::size_t digitSpan = 0x1000;
constexpr std::size_t maxPieces = digitSpan * digitSpan;

// Units of text a thread is given at the least, and the most threads: below
// a quarter megabyte a share costs more to hand out and join than it saves.
// A page is made once and let go, so unlike the editor's parse it may take
// more threads than four: a megabyte's page was made in a fifth less time
// on eight, its parse included, once the joins no longer held the threads
// up.
constexpr std::size_t unitsPerWorker = std::size_t{1} << 17;
constexpr unsigned maxWorkers = 8;
// Runs per thread at the most, and the least text of a run. A thread takes
// the next run when it is done with one; the runs rendered and not yet
// joined are what the walk holds besides the page, so a large text is cut
// finer, while each run costs a renderer of its own.
constexpr unsigned runsPerWorker = 16;
constexpr std::size_t unitsPerRun = std::size_t{1} << 16;

unsigned workersFor(std::size_t units) {
    if (units < 2 * unitsPerWorker) return 1;
    // The number of cores is asked once (the C library reads it from a file).
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Shares are counted to the nearest: a megabyte of text is just short
    // of eight, and is given the eighth thread.
    const std::size_t shares = (units + unitsPerWorker / 2) / unitsPerWorker;
    return static_cast<unsigned>(std::min<std::size_t>({shares, cores, maxWorkers}));
}

// The index a placeholder at `at` names, or none when what follows the mark
// is not a placeholder's.
std::optional<std::size_t> placeholderAt(std::u16string_view s, std::size_t at) {
    if (at + placeholderUnits > s.size()) return std::nullopt;
    const auto digit = [](char16_t c) -> std::optional<std::size_t> {
        if (c < digitBase || static_cast<std::size_t>(c - digitBase) >= digitSpan) return std::nullopt;
        return static_cast<std::size_t>(c - digitBase);
    };
    const auto high = digit(s[at + 1]), low = digit(s[at + 2]);
    if (!high || !low) return std::nullopt;
    return *high * digitSpan + *low;
}

} // namespace

// One run of top-level elements, the children of the document's root at
// positions [first, last), and what its renderer left.
struct HTMLRenderer::Run {
    std::size_t first = 0, last = 0;
    std::size_t units = 0; // of text
    bool setsHeaderArguments = false;
    std::shared_ptr<const DocumentModel> model;
    std::function<std::optional<ExportPolicy::LinkedHeading>(std::u16string_view id)> headingWithID;
    std::unique_ptr<HTMLRenderer> renderer;
    std::u16string out;
    // Where each kept piece's placeholder stands in `out`, in order.
    std::vector<std::size_t> places;
    // Every piece's placeholder found once and in order, and no other.
    bool placed = false;
    // A results macro's decision left for an element after the run.
    bool resultsPending = false;
    std::exception_ptr failure;
    // Its pieces once resolved, one after another, and where each ends.
    std::u16string made;
    std::vector<std::size_t> ends;
};

// The runs resolved so far, and what resolving the next one checks.
struct HTMLRenderer::Joining {
    std::size_t joined = 0;
    // Set when a run cannot be resolved: the walk is left to one thread, or
    // a run's failure is thrown.
    bool abandoned = false;
    std::exception_ptr failure;
    // The listings whose first line number a run took.
    std::set<std::u16string> taken;
    // What the previous run left pending.
    std::map<std::u16string, std::u16string> affiliated;
    std::u16string lastExports;
    bool resultsPending = false;
    // Where a contents entry is made before it is copied back.
    std::u16string scratch;
};

void HTMLRenderer::defer(Deferred piece, std::u16string& out) {
    const auto index = deferred_->size();
    deferred_->push_back(std::move(piece));
    // Past the last index two units can name, the placeholders read out of
    // order and the run is walked again on one thread.
    out += placeholderMark;
    out += static_cast<char16_t>(digitBase + (index / digitSpan) % digitSpan);
    out += static_cast<char16_t>(digitBase + index % digitSpan);
}

void HTMLRenderer::renderRun(Run& run, const OrgTree& tree, std::u16string_view text) const {
    try {
        auto w = std::make_unique<HTMLRenderer>(settings, options);
        w->selected = selected;
        w->language = language;
        w->codeStyle = codeStyle;
        w->documentTree = documentTree;
        w->blockLocs = blockLocs;
        w->lastExports = lastExports;
        w->confined = confined;
        w->headingWithID = run.headingWithID;
        w->directory = directory;
        w->listings_ = listings_;
        w->idAnchors_ = idAnchors_;
        w->deferred_.emplace();
        run.out.reserve(run.units + run.units / 2);
        {
            auto source = std::make_shared<ExportSource>(tree, ExportSource::Borrowed{text}, true);
            // What the text as a whole holds is known before the runs: each
            // run's source would otherwise search the whole text again.
            source->adoptHeaderArguments(run.setsHeaderArguments);
            if (run.model) source->adoptModel(run.model);
            SourceScope scope(*w, source);
            w->elementsOf(tree.root(), run.out, run.first, run.last);
            run.resultsPending = source->inlineResults.has_value();
        }
        const auto count = w->deferred_->size();
        bool inOrder = count < maxPieces;
        run.places.reserve(count);
        for (auto at = findUnit(run.out, placeholderMark); inOrder && at != std::u16string::npos;
             at = findUnit(run.out, placeholderMark, at + 1)) {
            inOrder = placeholderAt(run.out, at) == run.places.size();
            run.places.push_back(at);
        }
        run.placed = inOrder && run.places.size() == count;
        run.renderer = std::move(w);
    } catch (...) {
        run.failure = std::current_exception();
    }
}

namespace {

// The runs of whole top-level elements, about equal in size, `wanted` at the
// most: cut before a child node once the text before it reaches the next
// share.
template <typename Run> std::vector<Run> runsOf(const GreenNode& root, std::size_t wanted) {
    std::vector<std::pair<std::size_t, std::size_t>> starts; // position and offset of each child node
    std::size_t position = 0, units = 0;
    for (const auto c : root.children()) {
        if (c.isNode()) starts.emplace_back(position, units);
        ++position;
        units += static_cast<std::size_t>(c.length);
    }
    std::vector<Run> runs;
    wanted = std::min(wanted, starts.size());
    if (wanted < 2) return runs;
    runs.emplace_back();
    std::size_t runStart = 0;
    for (const auto& start : starts) {
        if (start.first == 0 || start.second < units / wanted * runs.size()) continue;
        runs.back().last = start.first;
        runs.back().units = start.second - runStart;
        runStart = start.second;
        runs.emplace_back();
        runs.back().first = start.first;
    }
    runs.back().last = position;
    runs.back().units = units - runStart;
    return runs;
}

// `s` with each placeholder of a run's piece replaced by what `made` holds
// for it: piece k's text ends at ends[k] and starts where piece k-1's ends.
// The result is made in `scratch` and copied back into `s`'s own buffer,
// which it usually fits: that buffer was made by the run's thread, and
// freeing it on the joining one waited on the lock of the pool it came
// from, which its thread was busy allocating from, up to milliseconds a run.
void substitute(std::u16string& s, std::u16string_view made, const std::vector<std::size_t>& ends,
                std::u16string& scratch) {
    auto at = findUnit(s, placeholderMark);
    if (at == std::u16string::npos) return;
    scratch.clear();
    std::size_t from = 0;
    for (; at != std::u16string::npos; at = findUnit(s, placeholderMark, at + 1)) {
        const auto index = placeholderAt(s, at);
        if (!index || *index >= ends.size()) continue;
        scratch.append(s, from, at - from);
        const auto start = *index ? ends[*index - 1] : 0;
        scratch += made.substr(start, ends[*index] - start);
        from = at + placeholderUnits;
        at = from - 1;
    }
    scratch.append(s, from);
    s.assign(scratch);
}

} // namespace

bool HTMLRenderer::resolveRun(Run& run, Joining& joining) {
    // In document order: a failure is the one the one-thread walk meets
    // first, since the runs before it inherited nothing.
    if (run.failure) {
        joining.failure = run.failure;
        return false;
    }
    auto& w = *run.renderer;
    if (!run.placed) return false;
    if (joining.joined > 0 &&
        (!joining.affiliated.empty() || joining.lastExports != lastExports || joining.resultsPending))
        return false;
    for (const auto& entry : blockLocs)
        if (!w.blockLocs.count(entry.first) && !joining.taken.insert(entry.first).second) return false;

    // The pieces as the one-thread walk makes them at this point, written
    // one after another into one buffer of the run's, not a string apiece:
    // a run holds hundreds of headings.
    auto& pieces = *w.deferred_;
    run.ends.reserve(pieces.size());
    for (auto& piece : pieces) {
        resolve(std::move(piece), run.made);
        run.ends.push_back(run.made.size());
    }
    for (auto& entry : w.tocEntries) {
        substitute(entry.id, run.made, run.ends, joining.scratch);
        substitute(entry.html, run.made, run.ends, joining.scratch);
        tocEntries.push_back(std::move(entry));
    }
    hasMath = hasMath || w.hasMath;
    joining.affiliated = std::move(w.affiliated);
    joining.lastExports = std::move(w.lastExports);
    joining.resultsPending = run.resultsPending;
    return true;
}

void HTMLRenderer::copyRun(Run& run, std::u16string& out) {
    // A heading's id goes into the page escaped, as it goes into the
    // contents as it is.
    const auto& pieces = *run.renderer->deferred_;
    std::size_t from = 0, start = 0;
    for (std::size_t k = 0; k < run.places.size(); ++k) {
        out.append(run.out, from, run.places[k] - from);
        const auto kind = pieces[k].kind;
        const auto piece = std::u16string_view(run.made).substr(start, run.ends[k] - start);
        if (kind == Deferred::Kind::headingId || kind == Deferred::Kind::customId) appendEscaped(out, piece);
        else out += piece;
        start = run.ends[k];
        from = run.places[k] + placeholderUnits;
    }
    out.append(run.out, from);
    // The run's renderer goes now, and its buffer is left empty for a later
    // run: the page and the runs not yet copied are all the walk holds.
    run.out.clear();
    run.renderer.reset();
}

unsigned HTMLRenderer::threadsFor(std::size_t units) const { return workers ? workers : workersFor(units); }

HTMLRenderer::TextFacts HTMLRenderer::textFacts(std::u16string_view text, bool inRuns) const {
    TextFacts facts;
    facts.mayCarrySelectTags = mayCarryTag(text, options.selectTags);
    if (!inRuns) return facts;
    // Radio targets take ids a later heading would otherwise take: they are
    // not deferred.
    facts.walkableInRuns =
        !containsCaseless(text, u"<<<") && findUnit(text, placeholderMark) == std::u16string_view::npos;
    facts.namesIds = containsCaseless(text, u"[[id:");
    facts.setsHeaderArguments = ExportSource::setsHeaderArguments(text);
    return facts;
}

bool HTMLRenderer::walkableInRuns(const TextFacts& facts) const {
    // Citations are numbered by a processor of their own, and a listing's
    // first line number goes to the first of its copies to be rendered:
    // neither is deferred.
    if (!facts.walkableInRuns || citations || !affiliated.empty()) return false;
    for (const auto& entry : blockLocs)
        if (entry.second.size() > 1) return false;
    return findUnit(settings.setupKeywords, placeholderMark) == std::u16string_view::npos;
}

std::vector<HTMLRenderer::Run> HTMLRenderer::runsFor(const OrgTree& tree, std::u16string_view text,
                                                    const TextFacts& facts, unsigned threads,
                                                    std::mutex& lookups) {
    auto runs = runsOf<Run>(*tree.green(), std::min<std::size_t>(std::size_t{threads} * runsPerWorker,
                                                                 std::max<std::size_t>(threads, text.size() / unitsPerRun)));
    if (runs.size() < 2) return {};
    // The model the exports of code read is made once for every run, when
    // the text names header arguments at all.
    std::shared_ptr<const DocumentModel> model;
    if (facts.setsHeaderArguments) model = std::make_shared<const DocumentModel>(tree);
    // The anchors of the headings id links name, found once for every run
    // by a scan of the whole tree.
    if (facts.namesIds) idAnchors();
    // The caller's lookup of other files' headings was made for one thread.
    std::function<std::optional<ExportPolicy::LinkedHeading>(std::u16string_view)> lookup;
    if (headingWithID)
        lookup = [&lookups, this](std::u16string_view id) {
            const std::lock_guard lock(lookups);
            return headingWithID(id);
        };
    for (auto& run : runs) {
        run.setsHeaderArguments = facts.setsHeaderArguments;
        run.model = model;
        run.headingWithID = lookup;
    }
    return runs;
}

// What joining runs changes in the renderer, put back when the walk is left
// to one thread.
struct HTMLRenderer::Numbering {
    decltype(HTMLRenderer::ids) ids;
    decltype(HTMLRenderer::nextSuffix_) suffixes;
    decltype(HTMLRenderer::numbers) numbers;
    decltype(HTMLRenderer::footnoteNumbers) footnotes;
    decltype(HTMLRenderer::footnoteOrder) order;
    std::int64_t anonymous = 0, figures = 0;
    std::size_t entries = 0;
    bool math = false;
};

HTMLRenderer::Numbering HTMLRenderer::numbering() const {
    return {ids, nextSuffix_, numbers, footnoteNumbers, footnoteOrder, anonymous, figures, tocEntries.size(), hasMath};
}

void HTMLRenderer::restore(Numbering kept) {
    ids = std::move(kept.ids);
    nextSuffix_ = std::move(kept.suffixes);
    numbers = std::move(kept.numbers);
    footnoteNumbers = std::move(kept.footnotes);
    footnoteOrder = std::move(kept.order);
    anonymous = kept.anonymous;
    figures = kept.figures;
    tocEntries.resize(kept.entries);
    hasMath = kept.math;
}

void HTMLRenderer::renderAndJoin(std::vector<Run>& runs, const OrgTree& tree, std::u16string_view text,
                                 unsigned threads, Joining& joining, std::u16string& out) {
    // A rendered run is joined to the page in two steps, each taken in
    // document order by one thread at a time: its pieces are resolved
    // (heading ids, numbers, footnotes), then it is copied into the page
    // with them. Whichever thread finds the next run ready for a step while
    // no other takes it takes the step; a thread that finds another taking
    // it goes on to its next run instead of waiting. The steps are the
    // walk's serial part, and they overlap: one run is copied while the
    // next is resolved.
    //
    // The buffers are made here, one for each thread and one more: a
    // thread's own allocations stay in the pool of memory that thread
    // draws from, which keeps what was freed in it past the walk.
    std::size_t longest = 0;
    for (const auto& run : runs) longest = std::max(longest, run.units);
    std::vector<std::u16string> spare(std::min<std::size_t>(threads + 1, runs.size()));
    for (auto& buffer : spare) buffer.reserve(longest + longest / 2);
    std::mutex spareLock;
    std::vector<std::atomic<bool>> rendered(runs.size()), resolved(runs.size());
    // Held by the thread taking each step. What `joining` holds is read and
    // changed by the resolving thread alone, the page by the copying one.
    std::atomic<bool> resolving{false}, copying{false};
    std::size_t copied = 0;
    std::atomic<bool> stop{false};
    // Takes a step for every run ready for it while no other thread does:
    // `awaited` names, read while holding the step, the flag that makes the
    // next run ready for it (none when every run has had it). A run made
    // ready while another thread held the step, after that thread looked,
    // is taken here once it has let go, unless a third has taken the step
    // since.
    const auto take = [](std::atomic<bool>& role, const auto& awaited, const auto& step) {
        while (!role.exchange(true)) {
            const std::atomic<bool>* flag = nullptr;
            while ((flag = awaited()) && *flag) step();
            role = false;
            if (!flag || !*flag) return;
        }
    };
    const auto toResolve = [&]() -> const std::atomic<bool>* {
        if (joining.abandoned || joining.joined == runs.size()) return nullptr;
        return &rendered[joining.joined];
    };
    const auto resolveNext = [&] {
        bool joined = false;
        try {
            joined = resolveRun(runs[joining.joined], joining);
        } catch (...) {
            joining.failure = std::current_exception();
        }
        if (!joined) {
            joining.abandoned = true;
            stop = true;
            return;
        }
        resolved[joining.joined++] = true;
    };
    const auto toCopy = [&]() -> const std::atomic<bool>* {
        return copied == runs.size() ? nullptr : &resolved[copied];
    };
    const auto copyNext = [&] {
        auto& run = runs[copied++];
        copyRun(run, out);
        // The run's buffer serves a later run.
        const std::lock_guard lock(spareLock);
        spare.push_back(std::move(run.out));
    };
    // What went wrong outside a run's rendering and resolving: a step that
    // throws keeps its hold, and the walk stops.
    std::exception_ptr stepFailure;
    std::mutex failureLock;
    // On the process's workers, each taking the next run in turn: a thread
    // started for each walk was given its first run a tenth of a
    // millisecond late. Where no worker is free this thread renders them all.
    forEachOnThreads(runs.size(), threads, [&](std::size_t r) {
        if (stop) return;
        try {
            {
                const std::lock_guard lock(spareLock);
                if (!spare.empty()) {
                    runs[r].out = std::move(spare.back());
                    spare.pop_back();
                }
            }
            renderRun(runs[r], tree, text);
            rendered[r] = true;
            take(resolving, toResolve, resolveNext);
            take(copying, toCopy, copyNext);
        } catch (...) {
            const std::lock_guard lock(failureLock);
            if (!stepFailure) stepFailure = std::current_exception();
            stop = true;
        }
    });
    if (stepFailure) std::rethrow_exception(stepFailure);
}

bool HTMLRenderer::walkInRuns(const OrgTree& tree, std::u16string_view text, const TextFacts& facts,
                              std::u16string& out) {
    const unsigned threads = threadsFor(text.size());
    if (threads <= 1 || !walkableInRuns(facts)) return false;
    std::mutex lookups;
    auto runs = runsFor(tree, text, facts, threads, lookups);
    if (runs.empty()) return false;
    auto kept = numbering();
    Joining joining;
    renderAndJoin(runs, tree, text, threads, joining, out);
    if (joining.failure) std::rethrow_exception(joining.failure);
    if (joining.abandoned) {
        restore(std::move(kept));
        out.clear();
        return false;
    }
    for (const auto& key : joining.taken) blockLocs.erase(key);
    lastExports = std::move(joining.lastExports);
    affiliated = std::move(joining.affiliated);
    runsRendered = runs.size();
    return true;
}

} // namespace quivane
