// The gathering of an agenda's sources: every agenda file's parsed source,
// taken from the cache while the file or the open document is unchanged and
// read again otherwise, on every core; and the cache's own upkeep.

#include "OrgApp/Agenda/AgendaModel.h"

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WatchedChanges.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Syntax/TokenWalk.h"

namespace quivane {

namespace {

// The blocked flags of an open TODO heading, by the command layer's rules.
// One scan asks for every open heading of one text, so the text is copied
// into a shared buffer once, unless it is already the shared `text`.
AgendaSource::BlockingCheck blockingCheck(std::shared_ptr<const std::u16string> text = {}) {
    auto shared = std::make_shared<std::pair<const char16_t*, std::shared_ptr<const std::u16string>>>(
        text ? text->data() : nullptr, text);
    return [shared](std::u16string_view text, const OrgSettings& settings, std::int64_t start) {
        if (!shared->second || shared->first != text.data() || shared->second->size() != text.size()) {
            shared->first = text.data();
            shared->second = std::make_shared<const std::u16string>(text);
        }
        EmacsBuffer buffer(shared->second, start, settings);
        return std::pair{hasOpenCheckbox(buffer), hierarchyBlocker(buffer).has_value()};
    };
}

// A gathering looks at every agenda file: the path is spelled in one buffer
// per thread rather than in a new string each time.
const std::string& spelledUtf8(const std::u16string& path) {
    thread_local std::string spelled;
    spelled.clear();
    appendUtf8(spelled, path);
    return spelled;
}

AgendaSourceCache::FileFacts facts(const std::u16string& path) {
    struct stat st {};
    if (::stat(spelledUtf8(path).c_str(), &st) != 0) return {};
    return {std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, st.st_size};
}

// The same, with the device of a file whose every change a watch of its
// folder sees: a regular file of one name. A link's target, or a file also
// named elsewhere, may be written where no watch looks.
AgendaSourceCache::FileFacts facts(const std::u16string& path, std::optional<std::uint64_t>& device) {
    device.reset();
    struct stat st {};
    const std::string& spelled = spelledUtf8(path);
    if (::lstat(spelled.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
        if (::stat(spelled.c_str(), &st) != 0) return {};
    } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        device = static_cast<std::uint64_t>(st.st_dev);
    }
    return {std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, st.st_size};
}

// The file's bytes by the core's source rules, after any byte order mark,
// or nothing when it cannot be read. Any program may put a named pipe or a
// device under an agenda folder's Org name: only a regular file is read, and
// never waited on. The scan decodes them as SourceText decodes them (a
// malformed byte as U+FFFD), without checking them first, and keeps them
// instead of the text, which is twice their size.
std::shared_ptr<const std::string> readSource(const std::u16string& path) {
    try {
        std::string bytes = readBoundedFile(utf16ToUtf8(path), Bounds::agendaFile);
        if (bytes.size() >= 3 && static_cast<std::uint8_t>(bytes[0]) == SourceText::bom[0] &&
            static_cast<std::uint8_t>(bytes[1]) == SourceText::bom[1] &&
            static_cast<std::uint8_t>(bytes[2]) == SourceText::bom[2])
            bytes.erase(0, 3);
        return std::make_shared<const std::string>(std::move(bytes));
    } catch (const FileReadError&) {
        return nullptr;
    }
}

AgendaSource parse(const std::u16string& path, std::u16string text, const OrgSettings& defaults,
                   bool blocking) {
    const AgendaSource::BlockingCheck check = blocking ? blockingCheck() : AgendaSource::BlockingCheck{};
    // A text that names no setup file takes the defaults as they are, with
    // no setup keywords: most files, which then need no copy of the
    // settings and no look at their folder. The scan itself tells whether
    // the text names one, so the text is read for it once: the few that do
    // are scanned again under the settings their setup files make.
    if (defaults.setupKeywords.empty()) {
        AgendaSource source(path, std::move(text), defaults, check);
        if (!source.readsSetupFiles) return source;
        const std::shared_ptr<const std::u16string> held = source.text();
        text = *held;
    }
    const OrgSettings settings = SetupFile::resolvingSetupFiles(defaults, text, path, SetupFile::readFile);
    return AgendaSource(path, std::move(text), settings, check);
}

// The same for a file's bytes: the scan keeps them instead of the text.
// The setup files it looks for go to `setupFiles` with their facts, taken
// before each is read, so that a change while it is read is seen next time.
AgendaSource parse(const std::u16string& path, std::shared_ptr<const std::string> bytes,
                   const OrgSettings& defaults, bool blocking, AgendaSourceCache::SetupFacts& setupFiles) {
    const AgendaSource::BlockingCheck check = blocking ? blockingCheck() : AgendaSource::BlockingCheck{};
    if (defaults.setupKeywords.empty()) {
        AgendaSource source(path, bytes, defaults, check);
        if (!source.readsSetupFiles) return source;
    }
    std::u16string text = utf8ToUtf16(*bytes);
    const auto read = [&setupFiles](const std::u16string& setup) {
        setupFiles.emplace_back(setup, facts(setup));
        return SetupFile::readFile(setup);
    };
    const OrgSettings settings = SetupFile::resolvingSetupFiles(defaults, text, path, read);
    return AgendaSource(path, std::move(text), settings, check);
}

// An open document's source from its own tree and model, when a scan of its
// text would parse it alike: the same default settings and no setup file,
// which the scan reads again from disk. Otherwise the text is scanned.
// Without a blocking check, which reads the whole text, the tree's text is
// read a stretch at a time and never written whole; and the source of an
// older version of the document, when nothing else holds it, is brought up
// to this one, reading again only the sections the edits changed. With
// `inParts`, the source is read in parts instead, its lines of the wanted
// days going to `lines`, and the source returned has no records.
struct InParts {
    const std::vector<Agenda::DaysWanted>& wanted;
    std::size_t partUnits;
    std::vector<std::vector<std::vector<AgendaItem>>>& lines;
    const std::atomic<bool>* stop;
    bool& stopped; // the reading ended at `stop`, its lines incomplete
};
// `setupless` is an earlier version of the tree that names no setup file, or
// null; it becomes this one when this one names none either.
AgendaSource fromTree(const std::u16string& path, const OrgTree& tree, const DocumentModel& model,
                      const OrgSettings& parsedWith, const OrgSettings& defaults, bool blocking, bool& parsed,
                      bool& followed, AgendaSourceCache::Source previous, GreenNodePtr& setupless,
                      const std::optional<InParts>& inParts = std::nullopt) {
    const GreenNodePtr& green = tree.green();
    const bool names = green && AgendaSource::namesSetupFile(*green, setupless.get());
    setupless = names ? GreenNodePtr() : green;
    parsed = !(parsedWith == defaults) || names;
    if (!parsed && !blocking && inParts) {
        // The older source goes first, so the two are never held together.
        previous.reset();
        // A file of tens of megabytes on every core: the reminders and
        // widgets wait for this reading once the typing pauses, seconds on
        // one core. A smaller one is read on one, in a tenth of a second,
        // which leaves no memory in the other threads' heaps.
        constexpr std::size_t everyCoreFrom = std::size_t{32} << 20;
        const std::size_t threads = std::size_t(tree.green() ? tree.green()->length() : 0) >= everyCoreFrom
                                        ? coreCount()
                                        : 1;
        Agenda::PartLines read = Agenda::linesInParts(path, tree, model, inParts->wanted, inParts->partUnits,
                                                      inParts->stop, threads);
        inParts->lines = std::move(read.lines);
        inParts->stopped = read.stopped;
        return std::move(read.source);
    }
    if (!parsed && !blocking) {
        if (previous && previous.use_count() == 1) {
            // The last hold: the sources are made as values (see `shared`),
            // so the older one may be taken over instead of copied.
            AgendaSource older = std::move(const_cast<AgendaSource&>(*previous));
            previous.reset();
            followed = true;
            return AgendaSource::following(std::move(older), tree, model);
        }
        previous.reset();
        return AgendaSource(path, tree, model);
    }
    previous.reset();
    auto text = std::make_shared<std::u16string>();
    if (green) {
        text->reserve(std::size_t(green->length()));
        green->write(*text);
    }
    if (parsed) return parse(path, *text, defaults, blocking);
    return AgendaSource(path, *text, tree, model, blockingCheck(text));
}

// Whether a tree's text is `text`, read from its tokens without writing it.
bool treeTextIs(const GreenNodePtr& green, std::u16string_view text) {
    return green ? tokensSpell(*green, text) : text.empty();
}

// A source that is freed on a thread of its own wherever its last hold is
// dropped: a big file's source is millions of blocks, more than the main
// thread can free between two keys, and its holders (the caches, the
// published sources, the snapshots the window's duties write) let go of it
// in no fixed order.
AgendaSourceCache::Source shared(AgendaSource source) {
    // A small file's source frees in less time than a thread takes to start,
    // and a change of settings drops every file's source at once.
    constexpr std::size_t bigText = std::size_t{1} << 20;
    // Not made const, so that the last holder may take an older one over.
    if (source.textSize() < bigText) return std::make_shared<AgendaSource>(std::move(source));
    auto owned = std::make_unique<AgendaSource>(std::move(source));
    return AgendaSourceCache::Source(owned.release(), [](const AgendaSource* s) {
        AgendaModel::freeElsewhere(std::shared_ptr<const AgendaSource>(s));
    });
}

// The engine takes sources by value; the copies are made where the work runs.
std::vector<AgendaSource> values(const std::vector<AgendaSourceCache::Source>& shared) {
    std::vector<AgendaSource> out;
    out.reserve(shared.size());
    for (const auto& s : shared)
        out.push_back(*s);
    return out;
}

// A closed file's row, of which a gathering makes tens of thousands: kept
// small and apart from an open document's, since the worker makes and the
// main thread frees a whole list of them per gathering, and one of the open
// documents' size per file came to megabytes of pages each time.
struct FileRow {
    // In the gathering's list of paths, which outlives the rows.
    const std::u16string* path = nullptr;
    bool open = false; // the path is read as an open document's instead
    // The source of the file's cache entry, when it may serve, what the
    // entry was made from, and whether it holds exactly this gathering's
    // settings.
    AgendaSourceCache::Source cached;
    AgendaSourceCache::FileFacts cachedFacts;
    std::uint64_t cachedLookedAt = 0;
    std::optional<std::uint64_t> cachedDevice;
    bool cachedExactly = false;
    // The file's facts, found by the worker; the setup files the entry's
    // scan read, then those the file's source read.
    AgendaSourceCache::FileFacts facts;
    AgendaSourceCache::SetupFacts setupFiles;
    AgendaSourceCache::Source source;
    bool parsed = false;
    bool unchanged = false; // the cache entry stands as it is
    // When the facts were taken (a watch turn) and the file's device, as
    // the entry keeps them; `lookedAgain`: the facts were taken afresh,
    // found as the entry has them, with the watcher's reports at hand.
    std::uint64_t lookedAt = 0;
    std::optional<std::uint64_t> device;
    bool lookedAgain = false;
    bool unlooked = false; // the facts taken from the entry, the file not looked at
};

// An open document's row.
struct GatherRow {
    std::u16string path;
    // The source of the file's cache entry, when it may serve.
    AgendaSourceCache::Source cached;
    // An open document's text, and the sources made before that the
    // worker compares it with: comparing ten megabytes is the worker's job.
    std::shared_ptr<const std::u16string> text;
    // Or its parse, which the worker reads instead of parsing its text.
    std::optional<OrgTree> tree;
    std::shared_ptr<const DocumentModel> model;
    std::shared_ptr<const OrgSettings> parsedWith;
    AgendaSourceCache::Source openCached;
    // The source of an older version of the open document, which the
    // worker brings up to this one when it holds it alone.
    AgendaSourceCache::Source previous;
    // Its last version found to name no setup file, then this one's, if so
    // (`setupRead`: the worker looked).
    GreenNodePtr setupless;
    bool setupRead = false;
    // For an open document: the facts of the file's own cache entry, which
    // the worker checks against the file.
    std::optional<AgendaSourceCache::FileFacts> diskFacts;
    // Filled in by the worker.
    AgendaSourceCache::Source source;
    bool parsed = false;
    bool fromTree = false;
    bool followed = false;
    // Read in parts: its lines of the wanted views' days.
    std::optional<std::vector<std::vector<std::vector<AgendaItem>>>> lines;
    // Read in parts by the gathering before for this one's views too; and
    // what this one reads for the next one's (AgendaSourceCache::Ahead).
    std::shared_ptr<AgendaSourceCache::Ahead> given;
    std::shared_ptr<AgendaSourceCache::Ahead> made;
    bool tookAhead = false;
    // The open document's file changed since its entry was made (it was
    // saved): that entry will never be used again.
    bool staleDisk = false;
};

// Whether a cache entry made under `d` and `b` serves a gathering under
// `settings` and `blocking`. A source that read setup files serves only
// when the setup files it looked for are known (`setupKnown`: a file's
// entry, whose scan noted them), for the worker to check.
bool usable(const AgendaSourceCache::Settings& settings, bool blocking, const AgendaSourceCache::Settings& d, bool b,
            const AgendaSourceCache::Source& s, bool setupKnown = false) {
    return s && d && (d == settings || *d == *settings) && b == blocking && (!s->readsSetupFiles || setupKnown);
}

// Whether a cache entry's setup files all stand as its scan found them.
bool setupFilesStand(const AgendaSourceCache::SetupFacts& setupFiles) {
    return std::all_of(setupFiles.begin(), setupFiles.end(),
                       [](const auto& file) { return facts(file.first) == file.second; });
}

// Whether two gatherings want the same days of a document read in parts.
bool sameDays(const std::vector<Agenda::DaysWanted>& a, const std::vector<Agenda::DaysWanted>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.start == y.start && x.days == y.days && x.today == y.today && x.options == y.options &&
               x.remindable == y.remindable;
    });
}

// Whether a gathering reads the path as an open document, from its text or parse.
bool readsOpen(const AgendaModel::Open& open, const std::u16string& path) {
    const auto it = open.find(path);
    return it != open.end() && (it->second.text || (it->second.tree && it->second.model));
}

// A closed file's path, as the main thread passes it: what the cache kept of
// it as an open document goes, since its file's own entry serves now. A
// source made from a document's tree holds its nodes.
void forgetOpenDocument(const std::u16string& path, AgendaSourceCache& cache) {
    if (auto a = cache.ahead.find(path); a != cache.ahead.end()) {
        AgendaModel::freeElsewhere(std::move(a->second));
        cache.ahead.erase(a);
    }
    if (auto o = cache.open.find(path); o != cache.open.end()) cache.open.erase(o);
    cache.forget(path);
}

// An open document's row as the main thread makes it: its text or parse,
// and the sources the cache holds that may serve it.
GatherRow gatherRow(const std::u16string& path, const AgendaModel::Open& open, AgendaSourceCache& cache,
                    const AgendaSourceCache::Settings& settings, bool blocking,
                    const std::vector<Agenda::DaysWanted>* wanted) {
    GatherRow row;
    row.path = path;
    const auto it = open.find(path);
    // Lines read ahead serve one gathering, the next: any other version,
    // settings or views read the document themselves.
    if (auto a = cache.ahead.find(path); a != cache.ahead.end()) {
        std::shared_ptr<AgendaSourceCache::Ahead> ahead = std::move(a->second);
        cache.ahead.erase(a);
        const AgendaModel::OpenText& text = it->second;
        if (text.tree && text.model && wanted && ahead->green && ahead->green.sameNode(text.tree->green()) &&
            ahead->blocking == blocking && (ahead->defaults == settings || *ahead->defaults == *settings) &&
            sameDays(ahead->wanted, *wanted) && *ahead->parsedWith == (text.parsedWith ? *text.parsedWith : *settings))
            row.given = std::move(ahead);
        else
            AgendaModel::freeElsewhere(std::move(ahead));
    }
    if (it->second.tree && it->second.model) {
        row.tree = it->second.tree;
        row.model = it->second.model;
        row.parsedWith = it->second.parsedWith ? it->second.parsedWith : settings;
        if (auto k = cache.setupless.find(path); k != cache.setupless.end()) row.setupless = k->second;
    } else {
        row.text = it->second.text;
    }
    if (auto e = cache.entries.find(path); e != cache.entries.end()) row.diskFacts = e->second.facts;
    if (auto o = cache.open.find(path);
        o != cache.open.end() && usable(settings, blocking, o->second.defaults, o->second.blocking, o->second.source))
        row.openCached = o->second.source;
    // A source read from an older tree serves no one once the
    // document has a newer one: the cache lets go of it before the
    // new one is made, which takes it over, so the two are not
    // held together.
    if (row.tree && row.openCached && row.openCached->green() &&
        !row.openCached->green().sameNode(row.tree->green())) {
        row.previous = std::move(row.openCached);
        cache.open.erase(path);
    }
    if (auto e = cache.entries.find(path);
        e != cache.entries.end() &&
        usable(settings, blocking, e->second.defaults, e->second.blocking, e->second.source))
        row.cached = e->second.source;
    return row;
}

// A closed file's row takes its cache entry, when that may serve, on the
// worker that looks at the file: one lookup after another, each a few
// misses of the processor's cache, those of tens of thousands of files took
// the main thread longer than the worker's look at the files themselves,
// and came before it. Under the cache's entries lock, shared.
void takeDiskEntry(FileRow& row, const AgendaSourceCache& cache, const AgendaSourceCache::Settings& settings,
                   bool blocking) {
    const auto e = cache.entries.find(*row.path);
    if (e == cache.entries.end() ||
        !usable(settings, blocking, e->second.defaults, e->second.blocking, e->second.source, true))
        return;
    row.cached = e->second.source;
    row.cachedFacts = e->second.facts;
    row.cachedLookedAt = e->second.lookedAt;
    row.cachedDevice = e->second.device;
    row.setupFiles = e->second.setupFiles;
    row.cachedExactly = e->second.defaults == settings;
}

// What a gathering read of a file, kept in the cache for the next by its facts.
void keepInCache(AgendaSourceCache& cache, FileRow& row, const AgendaSourceCache::Settings& settings,
                 bool blocking) {
    if (row.parsed) ++cache.parses;
    if (row.unlooked) ++cache.unlooked;
    // A source reused from its entry, with the same facts and settings,
    // leaves the entry as it is, but for when its facts were taken: a file
    // the watcher reported and found unchanged is not looked at again for
    // that report.
    if (row.unchanged) {
        if (row.lookedAgain) {
            auto& entry = cache.entries[*row.path];
            entry.lookedAt = row.lookedAt;
            entry.device = row.device;
        }
        return;
    }
    auto& entry = cache.entries[*row.path];
    if (!(entry.source == row.source && entry.facts == row.facts && entry.defaults == settings &&
          entry.blocking == blocking && entry.lookedAt == row.lookedAt && entry.device == row.device))
        entry = {row.facts, settings, blocking, row.source, std::move(row.setupFiles), row.lookedAt, row.device};
}

// What a gathering read of an open document, kept in the cache for the next
// apart from the files'. The source of a document read in parts (its lines
// taken for the gathering's views) is kept nowhere.
void keepInCache(AgendaSourceCache& cache, const GatherRow& row, const AgendaSourceCache::Settings& settings,
                 bool blocking) {
    if (row.setupRead) {
        if (row.setupless) {
            // The older version, held alone after a reload, is a whole tree.
            GreenNodePtr& kept = cache.setupless[row.path];
            if (kept && !kept.sameNode(row.setupless))
                AgendaModel::freeElsewhere(std::make_shared<const GreenNodePtr>(std::exchange(kept, row.setupless)));
            kept = row.setupless;
        } else
            cache.forget(row.path);
    }
    if (row.parsed) ++cache.parses;
    if (row.fromTree) ++cache.fromTrees;
    if (row.followed) ++cache.followed;
    if (row.made) {
        row.made->defaults = settings;
        row.made->blocking = blocking;
        row.made->parsedWith = row.parsedWith ? row.parsedWith : settings;
        cache.ahead[row.path] = row.made;
    }
    if (row.lines) {
        if (row.tookAhead)
            ++cache.takenAhead;
        else
            ++cache.readInParts;
        if (auto e = cache.entries.find(row.path);
            row.staleDisk && e != cache.entries.end() && e->second.facts == *row.diskFacts)
            cache.entries.erase(e);
    } else {
        auto& entry = cache.open[row.path];
        // The replaced source frees itself elsewhere when it is big.
        entry = {settings, blocking, row.source};
        // A whole source of a big file held for nothing, while
        // the document stays open, once it has been saved.
        if (auto e = cache.entries.find(row.path);
            row.staleDisk && e != cache.entries.end() && e->second.facts == *row.diskFacts)
            cache.entries.erase(e);
    }
}

// An open document's row read from its parse: the source made before of
// this very version or text when there is one, else one read from its tree.
void readOpenTree(GatherRow& row, const OrgSettings& defaults, bool blocking,
                  const std::shared_ptr<const std::vector<Agenda::DaysWanted>>& wanted,
                  const std::shared_ptr<const std::vector<Agenda::DaysWanted>>& ahead,
                  std::optional<std::size_t> partsFrom, std::size_t partUnits, const std::atomic<bool>* stop) {
    if (row.diskFacts) row.staleDisk = !(facts(row.path) == *row.diskFacts);
    // The same version of the document: its nodes are the ones the source was read from.
    if (row.openCached && row.openCached->green() && row.openCached->green().sameNode(row.tree->green())) {
        row.source = std::move(row.openCached);
    } else {
        // Sources made before of this very text, compared with the
        // tree's tokens: its text is not written. A source of another
        // length is not that text, and its text, which a source read from a
        // file's bytes decodes again, is not asked for.
        const GreenNodePtr& green = row.tree->green();
        const std::size_t length = green ? std::size_t(green->length()) : 0;
        const auto spells = [&](const AgendaSourceCache::Source& s) {
            return s->textSize() == length && treeTextIs(green, *s->text());
        };
        if (row.openCached && !row.openCached->green() && spells(row.openCached))
            row.source = std::move(row.openCached);
        else if (row.cached && spells(row.cached))
            row.source = std::move(row.cached);
        else if (row.given && partsFrom && green && std::size_t(green->length()) >= *partsFrom) {
            // Read by the gathering before, this very version for these views.
            row.source = std::move(row.given->source);
            row.lines = std::move(row.given->lines);
            row.tookAhead = true;
        } else {
            std::optional<InParts> inParts;
            // The views read ahead for the next gathering come after this one's.
            std::vector<Agenda::DaysWanted> both;
            bool stopped = false;
            if (partsFrom && green && std::size_t(green->length()) >= *partsFrom) {
                if (ahead && !ahead->empty()) {
                    both = *wanted;
                    both.insert(both.end(), ahead->begin(), ahead->end());
                }
                inParts.emplace(InParts{both.empty() ? *wanted : both, partUnits, row.lines.emplace(), stop, stopped});
            }
            row.source = shared(fromTree(row.path, *row.tree, *row.model, *row.parsedWith, defaults, blocking,
                                         row.parsed, row.followed, std::move(row.previous), row.setupless,
                                         inParts));
            row.fromTree = !row.parsed;
            row.setupRead = true;
            if (!row.source->readInParts()) {
                row.lines.reset();
            } else if (!both.empty() && row.lines->size() == both.size()) {
                auto made = std::make_shared<AgendaSourceCache::Ahead>();
                made->lines.assign(std::make_move_iterator(row.lines->begin() + std::ptrdiff_t(wanted->size())),
                                   std::make_move_iterator(row.lines->end()));
                row.lines->resize(wanted->size());
                if (!stopped) {
                    made->green = green;
                    made->wanted = *ahead;
                    made->source = row.source;
                    row.made = std::move(made);
                }
            }
        }
    }
    // Let go of the document's parse at once: a model still held makes
    // the document's next update a copy. Lines read ahead and not taken
    // (a source of this version was at hand) are a big file's week.
    row.given.reset();
    row.openCached.reset();
    row.previous.reset();
    row.cached.reset();
    row.tree.reset();
    row.model.reset();
}

// A closed file's row: the source of its cache entry while the file and the
// setup files its scan read stand as they were, else a scan of the file.
// With the watcher's reports, a file they show unchanged since its entry's
// facts were taken keeps those facts without a look at it; `turn` is the
// watch turn before this gathering began.
void readFile(FileRow& row, const OrgSettings& defaults, bool blocking, const WatchedChanges* watched,
              std::uint64_t turn) {
    const std::u16string& path = *row.path;
    if (row.cached && watched && row.cachedDevice &&
        watched->unchangedSince(spelledUtf8(path), row.cachedLookedAt, *row.cachedDevice)) {
        row.facts = row.cachedFacts;
        row.lookedAt = row.cachedLookedAt;
        row.device = row.cachedDevice;
        row.unlooked = true;
    } else {
        row.facts = facts(path, row.device);
        row.lookedAt = turn;
        row.lookedAgain = watched && row.cached;
    }
    if (row.cached && !(row.facts == row.cachedFacts && setupFilesStand(row.setupFiles))) row.cached.reset();
    row.unchanged = row.cached && row.cachedExactly;
    if (row.cached) {
        row.source = std::move(row.cached);
        return;
    }
    row.setupFiles.clear();
    if (std::shared_ptr<const std::string> bytes = readSource(path)) {
        row.source = shared(parse(path, std::move(bytes), defaults, blocking, row.setupFiles));
        row.parsed = true;
    }
}

// An open document's row given as a text: the source made before of the
// same text when there is one, else a scan of it.
void readOpenText(GatherRow& row, const OrgSettings& defaults, bool blocking) {
    if (row.diskFacts) row.staleDisk = !(facts(row.path) == *row.diskFacts);
    // The source of the open text, else of the file, when made from this very text.
    // (A source of another length is not of this text: its text is not asked for.)
    const auto spells = [&](const AgendaSourceCache::Source& s) {
        return s->textSize() == row.text->size() && *s->text() == *row.text;
    };
    if (row.openCached && spells(row.openCached))
        row.cached = std::move(row.openCached);
    else if (row.cached && !spells(row.cached))
        row.cached.reset();
    row.openCached.reset();
    if (row.cached) {
        row.source = std::move(row.cached);
    } else {
        // The parse reads a copy of its own, so that the document's
        // text is let go before the parse begins.
        std::u16string own(*row.text);
        row.text.reset();
        row.source = shared(parse(row.path, std::move(own), defaults, blocking));
        row.parsed = true;
    }
    // Let go of the document's text at once: while a reader holds it,
    // every edit of the document copies it.
    row.text.reset();
}

} // namespace

std::shared_ptr<Agenda::Memo> AgendaSourceCache::memoFor(const AgendaOptions& options) {
    constexpr std::size_t kept = 3;
    auto it = std::find_if(memos.begin(), memos.end(), [&](const auto& m) { return m.first == options; });
    if (it == memos.end()) {
        if (memos.size() >= kept) memos.pop_back();
        memos.emplace(memos.begin(), options, std::make_shared<Agenda::Memo>());
    } else {
        std::rotate(memos.begin(), it, it + 1);
    }
    return memos.front().second;
}

void AgendaSourceCache::releaseOpen() {
    if (!ahead.empty())
        AgendaModel::freeElsewhere(
            std::make_shared<const std::map<std::u16string, std::shared_ptr<Ahead>>>(std::exchange(ahead, {})));
    if (open.empty()) return;
    AgendaModel::freeElsewhere(std::make_shared<const std::map<std::u16string, OpenEntry>>(std::exchange(open, {})));
}

void AgendaSourceCache::forgetClosed(const std::set<std::u16string>& openPaths) {
    std::vector<std::u16string> closed;
    for (const auto& [path, root] : setupless)
        if (!openPaths.contains(path)) closed.push_back(path);
    for (const std::u16string& path : closed)
        forget(path);
    for (auto a = ahead.begin(); a != ahead.end();)
        if (openPaths.contains(a->first)) {
            ++a;
        } else {
            AgendaModel::freeElsewhere(std::move(a->second));
            a = ahead.erase(a);
        }
}

// A closed document's tree may be held here alone: hundreds of megabytes
// of nodes, freed off the main thread.
void AgendaSourceCache::forget(const std::u16string& path) {
    const auto it = setupless.find(path);
    if (it == setupless.end()) return;
    AgendaModel::freeElsewhere(std::make_shared<const GreenNodePtr>(std::move(it->second)));
    setupless.erase(it);
}

void AgendaModel::sources(const Open& open, std::function<void(std::vector<AgendaSource>)> done) {
    gather(fileList(), open, [done = std::move(done)](Sources shared) { done(values(shared)); });
}

void AgendaModel::gather(FilePaths paths, const Open& open, std::function<void(Sources)> done) {
    gather(std::move(paths), open, {},
           [done = std::move(done)](Sources sources, std::vector<PartsRead>) { done(std::move(sources)); });
}

void AgendaModel::gather(FilePaths paths, const Open& open, Wanted wanted,
                         std::function<void(Sources, std::vector<PartsRead>)> done, Wanted ahead) {
    const Perf::Interval interval = Perf::begin("agenda.sources");
    if (!cache_->lastDefaults || !(*cache_->lastDefaults == workspace_.settings().org))
        cache_->lastDefaults = std::make_shared<const OrgSettings>(workspace_.settings().org);
    const AgendaSourceCache::Settings settings = cache_->lastDefaults;
    const bool blocking = this->blocking();

    // Only the open documents' rows are made here; the closed files' rows,
    // tens of thousands of them, are made by the worker, in the paths'
    // order, once it begins: made here, they held up the window's first paint.
    std::vector<std::pair<std::size_t, GatherRow>> openRows;
    for (std::size_t i = 0; i < paths->size(); ++i) {
        const std::u16string& path = (*paths)[i];
        if (readsOpen(open, path))
            openRows.emplace_back(i, gatherRow(path, open, *cache_, settings, blocking,
                                               partsFrom_ ? wanted.get() : nullptr));
        else
            forgetOpenDocument(path, *cache_);
    }
    // The files' rows in the paths' order, those read as open documents
    // marked; the open documents' rows apart, in the same order. The rows
    // point into the paths they hold.
    struct Rows {
        FilePaths paths;
        std::vector<FileRow> files;
        std::vector<std::pair<std::size_t, GatherRow>> open;
    };
    auto rows = std::make_shared<Rows>();
    rows->paths = std::move(paths);
    rows->open = std::move(openRows);

    std::weak_ptr<int> alive = alive_;
    // The documents big enough to be read in parts, for a gathering that wants their lines.
    const std::optional<std::size_t> partsFrom = wanted ? partsFrom_ : std::nullopt;
    const std::size_t partUnits = partUnits_;
    const std::shared_ptr<std::atomic<bool>> stop = stop_;
    if (!partsFrom) ahead.reset();
    // The watch turn is noted before any file is looked at.
    const std::uint64_t turn = workspace_.watchTurn();
    std::shared_ptr<const WatchedChanges> watched = workspace_.watchedChanges();
    executor_->run(
        [rows, cache = cache_, settings, blocking, wanted, ahead, partsFrom, partUnits, stop, turn,
         watched]() mutable {
            const OrgSettings& defaults = *settings;
            const std::vector<std::u16string>& paths = *rows->paths;
            std::vector<FileRow>& files = rows->files;
            files.resize(paths.size());
            for (const auto& [i, row] : rows->open)
                files[i].open = true;
            for (std::size_t i = 0; i < paths.size(); ++i)
                files[i].path = &paths[i];
            // The lock is held for the lookups alone: the main thread
            // waits for it to keep what another gathering read.
            {
                const std::shared_lock entries(cache->entriesLock);
                forEachOnThreads(files.size(), threadsForShares(files.size(), 1024, unsigned(coreCount())),
                                 [&](std::size_t i) {
                                     if (!files[i].open) takeDiskEntry(files[i], *cache, settings, blocking);
                                 });
            }
            // Files are parsed side by side on every core, as the core's own
            // agenda reads many sources; each row is written by one thread
            // only. The open documents, the biggest as a rule, come first.
            const std::size_t openCount = rows->open.size();
            forEachOnThreads(openCount + files.size(), coreCount(), [&](std::size_t i) {
                if (i >= openCount) {
                    if (FileRow& row = files[i - openCount]; !row.open)
                        readFile(row, defaults, blocking, watched.get(), turn);
                    return;
                }
                GatherRow& row = rows->open[i].second;
                if (row.tree)
                    readOpenTree(row, defaults, blocking, wanted, ahead, partsFrom, partUnits, stop.get());
                else
                    readOpenText(row, defaults, blocking);
            });
        },
        [this, alive, rows, settings, blocking, interval, done = std::move(done)] {
            if (alive.expired()) return;
            Sources sources;
            std::vector<PartsRead> parts;
            sources.reserve(rows->files.size());
            std::unique_lock entries(cache_->entriesLock);
            auto open = rows->open.begin();
            for (FileRow& file : rows->files) {
                if (!file.open) {
                    if (!file.source) continue;
                    keepInCache(*cache_, file, settings, blocking);
                    sources.push_back(std::move(file.source));
                    continue;
                }
                GatherRow& row = (open++)->second;
                if (!row.source) continue;
                // Read for this gathering's views alone: no other may
                // take a source without records, and its lines go to them.
                if (row.lines) parts.push_back({row.source.get(), std::move(*row.lines)});
                keepInCache(*cache_, row, settings, blocking);
                sources.push_back(std::move(row.source));
            }
            entries.unlock();
            if (excludeArchives_) {
                const std::u16string location =
                    OrgPreferences::options(*store_).archiveLocation.value_or(u"%s_archive::");
                std::set<std::u16string> archives;
                for (const auto& s : sources)
                    for (std::u16string& a : s->archiveFiles(location))
                        archives.insert(std::move(a));
                std::erase_if(sources, [&](const auto& s) { return archives.contains(s->path); });
                std::erase_if(parts, [&](const PartsRead& p) {
                    return std::none_of(sources.begin(), sources.end(),
                                        [&](const auto& s) { return s.get() == p.source; });
                });
            }
            interval.end([&] { return std::to_string(rows->files.size()) + " files"; });
            done(std::move(sources), std::move(parts));
        });
}

} // namespace quivane
