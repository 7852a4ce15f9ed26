#include "Quivane/KeyLayer/ModeLineModel.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "OrgApp/Support/BackgroundJobs.h"
#include "OrgApp/Workspace/GitBranch.h"
#include "OrgCore/Commands/Time/Timer.h"
#include "OrgCore/Semantic/WordSyntax.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// The mode lines' background jobs: low priority, never the GUI thread. Three
// threads, so that a slow count of the file and one of a selection never hold
// up a branch lookup.
QThreadPool& workers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(3);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

std::u16string digits(std::int64_t value) { return utf8ToUtf16(std::to_string(value)); }

std::u16string twoDigits(std::int64_t value) {
    return value < 10 ? u"0" + digits(value) : digits(value);
}

// The number formatter of a locale, made at its first use: making one reads
// the locale's data, which costs more than a key's whole repaint. A
// formatter formats from any number of threads at once.
std::shared_ptr<const icu::number::LocalizedNumberFormatter> numberFormatter(const std::string& locale) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const icu::number::LocalizedNumberFormatter>> made;
    const std::lock_guard guard(lock);
    std::shared_ptr<const icu::number::LocalizedNumberFormatter>& formatter = made[locale];
    if (!formatter)
        formatter = std::make_shared<const icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str())));
    return formatter;
}

// A sub-section this long keeps its own figures; shorter ones are read
// again with the section around them.
constexpr std::int64_t keptSectionUnits = 4096;

// Frees kept section figures on a worker: they may hold the last references
// to a closed file's tree, whose freeing would hold up the main thread.
template <typename Kept>
void releaseOnWorker(std::shared_ptr<Kept> kept) {
    workers().start([kept = std::move(kept), hold = BackgroundJobs::program()->hold()]() mutable {
        kept.reset();
        hold.reset();
    });
}

// A long selection is read this many units at a time, so that the worker
// holds no copy of it and a stale count ends soon after it is asked to.
constexpr std::size_t selectionPieceUnits = 64 * 1024;

// Whether the figures of a text cut right after this unit add up to those of
// the whole: it ends a scalar, and no word runs across it.
bool cutsAfter(char16_t unit) { return unit < 0x80 && TextStats::isNonWordScalar(unit); }

// TextStats::region of the units [from, to) of `text` (from < to <= size),
// read a piece at a time; none once `stop` is set or the program quits.
std::optional<TextStats::Region> countRange(const ChunkedText& text, std::size_t from, std::size_t to,
                                            const std::atomic<bool>& stop) {
    TextStats::Region total;
    std::int64_t lineFeeds = 0;
    char16_t last = 0;
    std::u16string piece;
    for (std::size_t at = from; at < to;) {
        if (stop.load(std::memory_order_relaxed) || BackgroundJobs::program()->isFinishing()) return std::nullopt;
        const std::size_t before = piece.size();
        const std::size_t next = std::min(to, at + selectionPieceUnits);
        text.read(at, next, piece);
        at = next;
        std::size_t cut = piece.size();
        if (at < to) {
            // Counted up to its last cut; what follows goes with the next
            // piece. The units kept from before hold no cut.
            while (cut > before && !cutsAfter(piece[cut - 1]))
                --cut;
            if (cut == before) continue;
        }
        const std::u16string_view counted = std::u16string_view(piece).substr(0, cut);
        const TextStats::Region r = TextStats::region(counted);
        total.words += r.words;
        total.characters += r.characters;
        last = counted.back();
        // A piece's lines are its line feeds, and one more when it does not
        // end with one: only the last piece's may count that one.
        lineFeeds += r.lines - (last == u'\n' ? 0 : 1);
        piece.erase(0, cut);
    }
    total.lines = lineFeeds + (last == u'\n' ? 0 : 1);
    return total;
}

} // namespace

ModeLineModel::ModeLineModel(Inputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {
    if (!inputs_.branchOf) inputs_.branchOf = GitBranch::current;
    if (!inputs_.count) inputs_.count = [](std::u16string_view text) { return TextStats::region(text); };
    if (inputs_.locale.empty()) inputs_.locale = userLocale();
    if (!inputs_.now)
        inputs_.now = [] {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        };
    poll_ = new QTimer(this);
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(static_cast<int>(inputs_.branchPollMs));
    connect(poll_, &QTimer::timeout, this, &ModeLineModel::lookUpBranch);
}

ModeLineModel::~ModeLineModel() {
    *alive_ = false;
    // A running count's figures are for nobody now: quitting need not wait
    // for its end.
    if (selectionCount_ && selectionCount_->stop) selectionCount_->stop->store(true);
}

std::string ModeLineModel::userLocale() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string text(value);
        text = text.substr(0, text.find_first_of(".@"));
        if (text == "C" || text == "POSIX") return "en_US";
        return text;
    }
    return "en_US";
}

// --- Rendering ---

std::optional<std::u16string> ModeLineModel::editorState() const {
    return inputs_.editorState ? inputs_.editorState() : std::nullopt;
}

bool ModeLineModel::isDirty() const { return inputs_.isDirty && inputs_.isDirty(); }

std::vector<std::u16string> ModeLineModel::outlinePath(std::int64_t offset) const {
    static const std::vector<OutlineEntry> none;
    const std::vector<OutlineEntry>* held = inputs_.outline ? inputs_.outline() : nullptr;
    const std::vector<OutlineEntry>& outline = held ? *held : none;
    // The entries are in document order: the last one starting at or
    // before the offset is found by halving, not by a walk per key.
    std::optional<std::size_t> at;
    const auto after = std::upper_bound(outline.begin(), outline.end(), offset,
                                        [](std::int64_t o, const OutlineEntry& e) { return o < e.start; });
    if (after != outline.begin()) at = static_cast<std::size_t>(std::prev(after) - outline.begin());
    std::vector<std::u16string> path;
    // Parents always come earlier in the list, so the walk ends.
    while (at && *at < outline.size()) {
        const OutlineEntry& e = outline[*at];
        path.insert(path.begin(), e.title.empty() ? u"(untitled)" : e.title.text());
        if (e.parent == OutlineEntry::none || static_cast<std::size_t>(e.parent) >= *at) break;
        at = static_cast<std::size_t>(e.parent);
    }
    return path;
}

std::optional<std::u16string> ModeLineModel::breadcrumb() const {
    const TextRange selection = inputs_.selection ? inputs_.selection() : TextRange{};
    const std::vector<std::u16string> path = outlinePath(selection.start);
    if (path.empty()) return std::nullopt;
    std::u16string joined;
    for (const std::u16string& title : path) {
        if (!joined.empty()) joined += u" \u203A ";
        joined += title;
    }
    return joined;
}

TextStats::Position ModeLineModel::positionIn(std::u16string_view text, std::int64_t offset) {
    const std::size_t end =
        static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    LineStart line;
    line.line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), u'\n');
    if (end > 0) {
        const std::size_t newline = text.rfind(u'\n', end - 1);
        if (newline != std::u16string_view::npos) line.start = static_cast<std::int64_t>(newline) + 1;
    }
    return positionOnLine(text, static_cast<std::int64_t>(end), line);
}

TextStats::Position ModeLineModel::positionOnLine(std::u16string_view text, std::int64_t offset,
                                                  LineStart line) {
    const std::size_t end =
        static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    const std::size_t lineStart =
        static_cast<std::size_t>(std::clamp<std::int64_t>(line.start, 0, std::int64_t(end)));
    const std::u16string_view caretLine = text.substr(lineStart, end - lineStart);
    TextStats::Position p;
    p.line = line.line;
    p.column = TextStats::position(caretLine, static_cast<std::int64_t>(caretLine.size())).column;
    return p;
}

TextStats::Position ModeLineModel::position() const {
    if (inputs_.editorContent && inputs_.lineAt) {
        if (const std::optional<TextStats::Position> p = positionFromContent()) return *p;
    }
    if (inputs_.editorUnits) return positionFromUnits();
    const std::shared_ptr<const std::u16string> text = inputs_.editorText ? inputs_.editorText() : nullptr;
    if (!text) return {};
    const TextRange selection = inputs_.selection ? inputs_.selection() : TextRange{};
    const std::u16string_view all = *text;
    const std::int64_t end =
        std::clamp<std::int64_t>(selection.end, 0, static_cast<std::int64_t>(all.size()));
    if (const std::optional<LineStart> line = inputs_.lineAt ? inputs_.lineAt(end) : std::nullopt) {
        // An index that does not fit this text (one not yet brought up to
        // an edit) is passed over for the count: the start must follow a
        // line feed and no line feed may lie between it and the caret.
        const auto start = static_cast<std::size_t>(line->start);
        const bool fits =
            line->line >= 1 && line->start >= 0 && line->start <= end &&
            (start == 0 ? line->line == 1 : all[start - 1] == u'\n') &&
            all.substr(start, static_cast<std::size_t>(end) - start).find(u'\n') == std::u16string_view::npos;
        if (fits) return positionOnLine(all, end, *line);
    }
    return positionIn(all, end);
}

// The same read a line at a time: the units from the line feed before the
// line start the index gives to the caret, and the text up to the caret only
// when the index does not fit.
TextStats::Position ModeLineModel::positionFromUnits() const {
    const auto probe = inputs_.editorUnits(0, 0);
    if (!probe) return {};
    const TextRange selection = inputs_.selection ? inputs_.selection() : TextRange{};
    const std::int64_t end = std::clamp<std::int64_t>(selection.end, 0, probe->first);
    if (const std::optional<LineStart> line = inputs_.lineAt ? inputs_.lineAt(end) : std::nullopt;
        line && line->line >= 1 && line->start >= 0 && line->start <= end) {
        const std::int64_t base = line->start > 0 ? line->start - 1 : 0;
        if (const auto units = inputs_.editorUnits(base, end)) {
            const std::u16string_view got = units->second;
            const auto start = static_cast<std::size_t>(line->start - base);
            const bool fits = static_cast<std::int64_t>(got.size()) == end - base &&
                              (line->start == 0 ? line->line == 1 : got[0] == u'\n') &&
                              got.substr(start).find(u'\n') == std::u16string_view::npos;
            if (fits) return positionOnLine(got, end - base, LineStart{line->line, line->start - base});
        }
    }
    const auto all = inputs_.editorUnits(0, end);
    return all ? positionIn(all->second, end) : TextStats::Position{};
}

std::optional<TextStats::Position> ModeLineModel::positionFromContent() const {
    const std::optional<ChunkedText> content = inputs_.editorContent();
    if (!content) return std::nullopt;
    const ChunkedText& text = *content;
    const auto size = static_cast<std::int64_t>(text.size());
    const TextRange selection = inputs_.selection ? inputs_.selection() : TextRange{};
    const std::int64_t end = std::clamp<std::int64_t>(selection.end, 0, size);
    const std::optional<LineStart> line = inputs_.lineAt(end);
    // An index not yet brought up to an edit is left to the other paths.
    if (!line || line->line < 1 || line->start < 0 || line->start > end) return std::nullopt;
    const auto start = static_cast<std::size_t>(line->start);
    if (start == 0 ? line->line != 1 : text.at(start - 1) != u'\n') return std::nullopt;
    if (text.find(u'\n', start, static_cast<std::size_t>(end)) != ChunkedText::npos) return std::nullopt;

    // A mark needs its line's units and the unit after it unchanged; the
    // line feed before the line keeps the line's start where it was.
    const auto bringUp = [&text](ColumnMarks& m) {
        if (text.sameVersion(m.text)) return;
        m.lastOffset = -1;
        if (!m.marks.empty()) {
            const std::int64_t farthest = m.marks.back().first + 1;
            const auto alike = static_cast<std::int64_t>(text.commonPrefix(m.text, static_cast<std::size_t>(farthest)));
            if (alike < m.lineStart) m.marks.clear();
            while (!m.marks.empty() && m.marks.back().first >= alike)
                m.marks.pop_back();
        }
        // No older version is held: it would keep its chunks alive.
        m.text = text;
    };
    // The caret's line before this one keeps its marks too: going from a
    // line of megabytes to the line next to it and back measures neither
    // again.
    if (columns_.lineStart != line->start) std::swap(columns_, otherColumns_);
    bringUp(otherColumns_);
    ColumnMarks& c = columns_;
    if (c.lineStart != line->start) {
        c.marks.clear();
        c.lastOffset = -1;
        c.text = text;
    } else {
        bringUp(c);
    }
    c.lineStart = line->start;
    if (c.lastOffset == end) return c.last;

    const auto after = std::upper_bound(c.marks.begin(), c.marks.end(), end,
                                        [](std::int64_t o, const auto& m) { return o < m.first; });
    std::int64_t from = line->start, column = 0;
    if (after != c.marks.begin()) std::tie(from, column) = *std::prev(after);
    // Read a stretch at a time, each ending where the line may be measured
    // on afresh, and remember the column there for the keys that follow. A
    // stretch with no such place (a line of CJK, say) runs on into the next.
    std::u16string units;
    while (from < end) {
        std::int64_t to = std::min(end, from + columnMarkSpacing);
        units.clear();
        // One unit past the stretch tells whether it may end there.
        text.read(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min(size, to + 1)), units);
        std::size_t searched = 0;
        std::size_t cut = 0;
        for (;;) {
            const auto read = static_cast<std::size_t>(to - from);
            if (to == end) {
                cut = read;
                break;
            }
            std::size_t at = read;
            while (at > searched && !TextStats::restartsAt(units, at))
                --at;
            if (at > searched) {
                cut = at;
                break;
            }
            searched = read;
            const std::int64_t further = std::min(end, to + columnMarkSpacing);
            units.resize(read);
            text.read(static_cast<std::size_t>(to), static_cast<std::size_t>(std::min(size, further + 1)),
                      units);
            to = further;
        }
        column = TextStats::columnAfter(std::u16string_view(units).substr(0, cut), column);
        from += static_cast<std::int64_t>(cut);
        if (TextStats::restartsAt(units, cut) && (c.marks.empty() || c.marks.back().first < from))
            c.marks.emplace_back(from, column);
    }
    c.lastOffset = end;
    c.last = TextStats::Position{line->line, column};
    return c.last;
}

std::u16string ModeLineModel::positionText() const {
    const TextStats::Position p = position();
    return digits(p.line) + u":" + digits(p.column);
}

std::u16string ModeLineModel::positionTooltip() const {
    const TextStats::Position p = position();
    return u"Line " + digits(p.line) + u", column " + digits(p.column);
}

std::optional<TextStats::Region> ModeLineModel::selectionRegion() const {
    if (inputs_.editorContent) {
        if (!inputs_.selection) return std::nullopt;
        const TextRange s = inputs_.selection();
        if (s.start < 0 || s.length() < 1) return std::nullopt;
        const std::optional<ChunkedText> text = inputs_.editorContent();
        if (!text || s.end > static_cast<std::int64_t>(text->size())) return std::nullopt;
        if (s.length() >= selectionCountedApart) return longSelectionRegion(*text, s);
        return TextStats::region(text->substr(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.length())));
    }
    if (inputs_.editorUnits) {
        if (!inputs_.selection) return std::nullopt;
        const TextRange s = inputs_.selection();
        if (s.start < 0 || s.length() < 1) return std::nullopt;
        const auto units = inputs_.editorUnits(s.start, s.end);
        if (!units || s.end > units->first) return std::nullopt;
        return TextStats::region(units->second);
    }
    const std::shared_ptr<const std::u16string> text = inputs_.editorText ? inputs_.editorText() : nullptr;
    if (!text || !inputs_.selection) return std::nullopt;
    const TextRange s = inputs_.selection();
    if (s.start < 0 || s.length() < 1 || s.end > static_cast<std::int64_t>(text->size())) return std::nullopt;
    // Cut in UTF-16 units: a half of a surrogate pair at either edge counts
    // as one character of its own.
    return TextStats::region(std::u16string_view(*text).substr(static_cast<std::size_t>(s.start),
                                                               static_cast<std::size_t>(s.length())));
}

std::optional<std::u16string> ModeLineModel::selectionText() const {
    const std::optional<TextStats::Region> r = selectionRegion();
    if (!r) return std::nullopt;
    return digits(r->lines) + u" lines, " + digits(r->words) + u" words, " + digits(r->characters) + u" chars";
}

std::vector<std::u16string> ModeLineModel::notes() const {
    const std::optional<Document> document = inputs_.document ? inputs_.document() : std::nullopt;
    if (!document) return {};
    std::vector<std::u16string> out;
    if (inputs_.isMissing && inputs_.isMissing()) out.push_back(u"Deleted on disk");
    if (inputs_.isReadOnly && inputs_.isReadOnly()) out.push_back(u"Read-only");
    if (document->hasBOM) out.push_back(u"BOM");
    if (crlf_) out.push_back(u"CRLF");
    return out;
}

std::optional<std::u16string> ModeLineModel::clockLabel() const {
    const std::optional<RunningClock> clock = inputs_.clock ? inputs_.clock() : std::nullopt;
    if (!clock) return std::nullopt;
    const std::int64_t ms = (inputs_.now() - clock->startedAt).count();
    const std::int64_t minutes = ms > 0 ? ms / 60000 : 0;
    return u"\u23F1 " + digits(minutes / 60) + u":" + twoDigits(minutes % 60) + u" " + clock->heading;
}

std::optional<std::u16string> ModeLineModel::clockTooltip() const {
    const std::optional<RunningClock> clock = inputs_.clock ? inputs_.clock() : std::nullopt;
    if (!clock) return std::nullopt;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale(inputs_.locale.c_str())));
    icu::UnicodeString time;
    if (format) format->format(static_cast<UDate>(clock->startedAt.time_since_epoch().count()), time);
    return u"Clocked in since " + std::u16string(time.getBuffer(), static_cast<std::size_t>(time.length()));
}

std::vector<ModeLineModel::MenuItem> ModeLineModel::clockMenu() {
    return {{u"Clock Out", u"app.clock.out"},
            {u"Cancel Clock", u"app.clock.cancel"},
            {u"Go to Clocked Entry", u"app.clock.goto"}};
}

std::optional<std::u16string> ModeLineModel::timerLabel() const {
    const std::optional<OrgTimer> timer = inputs_.timer ? inputs_.timer() : std::nullopt;
    if (!timer) return std::nullopt;
    return Timer::modeLine(*timer, inputs_.now(), u"%s ");
}

std::optional<std::u16string> ModeLineModel::timerTooltip() const {
    const std::optional<OrgTimer> timer = inputs_.timer ? inputs_.timer() : std::nullopt;
    if (!timer) return std::nullopt;
    return timer->isCountdown ? u"Countdown timer" : u"Relative timer";
}

std::vector<ModeLineModel::MenuItem> ModeLineModel::timerMenu() const {
    const std::optional<OrgTimer> timer = inputs_.timer ? inputs_.timer() : std::nullopt;
    if (!timer) return {};
    return {{timer->paused ? u"Continue Timer" : u"Pause Timer", u"org.timer.pause"},
            {u"Stop Timer", u"org.timer.stop"}};
}

std::u16string ModeLineModel::grouped(std::int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = numberFormatter(locale)->formatInt(value, status).toString(status);
    if (U_FAILURE(status)) return digits(value);
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::optional<std::u16string> ModeLineModel::wordsLabel() const {
    if (!words_) return std::nullopt;
    return grouped(*words_, inputs_.locale) + (*words_ == 1 ? u" word" : u" words");
}

std::vector<std::u16string> ModeLineModel::wordsMenu() const {
    if (!words_) return {};
    std::vector<std::u16string> out{TextStats::summary(*words_, characters_, inputs_.locale.c_str())};
    if (const std::optional<TextStats::Region> r = selectionRegion())
        out.push_back(u"Selection: " + TextStats::summary(r->words, r->characters, inputs_.locale.c_str()));
    return out;
}

// --- Lifecycle and background jobs ---

void ModeLineModel::appear() {
    if (shown_) return;
    shown_ = true;
    lookUpBranch();
    poll_->start();
    inputsChanged();
}

void ModeLineModel::disappear() {
    shown_ = false;
    poll_->stop();
    // A result still on its way is for a line that is gone.
    ++branchGeneration_;
    countedKey_.reset();
    dropSections();
    dropSelectionCount();
}

ModeLineModel::WordsKey ModeLineModel::wordsKey() const {
    return WordsKey{inputs_.path ? inputs_.path() : std::nullopt, inputs_.editVersion ? inputs_.editVersion() : 0};
}

void ModeLineModel::inputsChanged() {
    // Counts of an earlier version are let go with it: the version held may
    // be all that keeps an older text's chunks.
    if (selectionCount_) {
        const std::optional<ChunkedText> text = inputs_.editorContent ? inputs_.editorContent() : std::nullopt;
        if (!text || !text->sameVersion(selectionCount_->text)) dropSelectionCount();
    }
    if (shown_) {
        const std::optional<std::u16string> path = inputs_.path ? inputs_.path() : std::nullopt;
        if (path != branchPath_) {
            // Another file: its branch at once, then every poll interval from now.
            lookUpBranch();
            poll_->start();
        }
        // While a count runs, a newer key waits for it to end: at most one
        // more count follows however often the text changes meanwhile.
        if (!counting_ && (!countedKey_ || *countedKey_ != wordsKey())) startCount();
    }
    Q_EMIT changed();
}

GreenNodePtr ModeLineModel::treeToCount() const {
    if (GreenNodePtr tree = inputs_.editorTree ? inputs_.editorTree() : nullptr) return tree;
    if (std::optional<Document> document = inputs_.document ? inputs_.document() : std::nullopt)
        return std::move(document->tree);
    return nullptr;
}

namespace {

// How many units of a tree's text are gathered before they are counted up
// to the last place a piece may end: a table or a drawer of hundreds of
// megabytes was copied whole into one buffer, and held twice over while it
// grew, only to be counted.
constexpr std::size_t gatheredUnits = 256 * 1024;

// Whether a piece counted by itself may end after this unit: a line feed,
// or any other character that belongs to no word, after which the count of
// words starts afresh whatever came before. A CR may begin a CR LF and a
// surrogate half a pair, so neither ends one. Without this a paragraph of
// one line of hundreds of megabytes was gathered whole, twice its size in
// UTF-16 and up to twice that again while the buffer grew.
bool endsPiece(char16_t unit) {
    if (unit == u'\n' || unit == u' ') return true;
    if (unit == u'\r' || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
    return TextStats::isNonWordScalar(unit);
}

// Adds up the figures of pieces of one tree's text. Pieces begin where a
// section begins or after a unit that ends one (endsPiece), so no word,
// surrogate pair or CR LF is ever split between two of them.
class TreeCounter {
  public:
    using Tally = ModeLineModel::Tally;
    using SectionTallies = ModeLineModel::SectionTallies;

    TreeCounter(SectionTallies& old, const std::function<TextStats::Region(std::u16string_view)>& count)
        : old_(old), count_(count) {}

    // The root's children are the sections before and after the first
    // heading: each is kept, whatever its length. A root of hundreds of
    // them holds them in groups, and then each group is kept instead: an
    // edit makes one group again, and a kept entry for each of millions of
    // sections would cost a table of hundreds of megabytes made again at
    // every count.
    Tally root(const GreenNode& root) {
        Tally total;
        const bool grouped = root.forEachGroup([&](const GreenNode& group) { add(total, section(group)); });
        if (!grouped) own(root, total, true);
        return total;
    }
    SectionTallies take() { return std::move(kept_); }

  private:
    static void add(Tally& to, const Tally& more) {
        to.words += more.words;
        to.characters += more.characters;
        to.crlf = to.crlf || more.crlf;
    }

    void flush(Tally& to) {
        if (buffer_.empty()) return;
        const TextStats::Region region = count_(buffer_);
        add(to, Tally{region.words, region.characters, buffer_.find(u"\r\n") != std::u16string::npos});
        buffer_.clear();
        searched_ = 0;
    }

    // Counts what is gathered up to the last place a piece may end once it
    // is large. Only the units added since the last look are searched, so
    // that a line of hundreds of megabytes made of many small nodes is read
    // once.
    void settle(Tally& to) {
        if (buffer_.size() < gatheredUnits) return;
        std::size_t end = buffer_.size();
        while (end > searched_ && !endsPiece(buffer_[end - 1]))
            --end;
        if (end == searched_) {
            searched_ = buffer_.size();
            return;
        }
        const std::u16string_view counted = std::u16string_view(buffer_).substr(0, end);
        const TextStats::Region region = count_(counted);
        add(to, Tally{region.words, region.characters, counted.find(u"\r\n") != std::u16string_view::npos});
        buffer_.erase(0, end);
        searched_ = buffer_.size();
    }

    // Gathers a node's text: a node longer than the gathering is opened
    // (with a stack of its own, whatever the depth) instead of written whole.
    void gather(const GreenNode& node, Tally& total) {
        if (static_cast<std::size_t>(node.length()) <= gatheredUnits) {
            node.write(buffer_);
            settle(total);
            return;
        }
        struct Open {
            GreenNode::Iterator at, end;
        };
        std::vector<Open> open{{node.children().begin(), node.children().end()}};
        while (!open.empty()) {
            Open& o = open.back();
            if (o.at == o.end) {
                open.pop_back();
                continue;
            }
            const GreenNode::Child child = *o.at;
            ++o.at;
            if (!child.isNode()) {
                buffer_.append(child.text);
            } else if (static_cast<std::size_t>(child.length) <= gatheredUnits) {
                child.node->write(buffer_);
            } else {
                open.push_back({child.node->children().begin(), child.node->children().end()});
                continue;
            }
            settle(total);
        }
    }

    // The node's text piece by piece: the sections to keep apart are counted
    // (or found) on their own, all else is gathered and counted together.
    void own(const GreenNode& node, Tally& total, bool top) {
        for (const GreenNode::Child child : node.children()) {
            const bool apart = child.isNode() && (top || (child.kind == SyntaxKind::section &&
                                                          child.length >= keptSectionUnits));
            if (!apart) {
                if (child.isNode() && !(child.kind == SyntaxKind::table && rowGroups(*child.node, total)))
                    gather(*child.node, total);
                else if (!child.isNode())
                    buffer_.append(child.text);
                continue;
            }
            flush(total);
            add(total, section(*child.node));
        }
        flush(total);
    }

    // A table's rows are whole lines, so a table holding them in groups is
    // counted a group at a time, each kept as a section is: an edit in a
    // row of a table of a million rows reads its group again, not the
    // table. False (nothing counted) for a table without groups.
    bool rowGroups(const GreenNode& table, Tally& total) {
        bool first = true;
        return table.forEachGroup([&](const GreenNode& group) {
            if (first) flush(total);
            first = false;
            add(total, section(group));
        });
    }

    Tally section(const GreenNode& node) {
        if (const auto found = old_.find(&node); found != old_.end()) {
            const Tally tally = found->second.tally;
            kept_.emplace(&node, std::move(found->second));
            old_.erase(found);
            return tally;
        }
        // A node met twice in one tree is counted once and added twice.
        if (const auto again = kept_.find(&node); again != kept_.end()) return again->second.tally;
        // The pieces gathered before the section were counted already.
        Tally tally;
        own(node, tally, false);
        kept_.emplace(&node, ModeLineModel::SectionTally{GreenNodePtr(&node), tally});
        return tally;
    }

    SectionTallies& old_;
    const std::function<TextStats::Region(std::u16string_view)>& count_;
    SectionTallies kept_;
    std::u16string buffer_;
    std::size_t searched_ = 0; // the units of buffer_ before this hold no end of a piece
};

} // namespace

ModeLineModel::Tally ModeLineModel::countTree(const GreenNode& root, SectionTallies& kept,
                                              const std::function<TextStats::Region(std::u16string_view)>& count) {
    TreeCounter counter(kept, count);
    const Tally total = counter.root(root);
    kept = counter.take();
    return total;
}

void ModeLineModel::startCount() {
    const WordsKey key = wordsKey();
    countedKey_ = key;
    GreenNodePtr tree = treeToCount();
    if (!tree) {
        dropSections();
        if (words_ || crlf_) {
            words_.reset();
            characters_ = 0;
            crlf_ = false;
            Q_EMIT changed();
        }
        return;
    }
    counting_ = true;
    ++countsStarted_;
    const std::weak_ptr<bool> alive = alive_;
    auto count = inputs_.count;
    std::shared_ptr<SectionTallies> sections = sections_ ? std::move(sections_) : std::make_shared<SectionTallies>();
    sections_.reset();
    // Counted among the program's jobs, so that quitting waits for the count.
    workers().start([this, alive, key, tree = std::move(tree), sections = std::move(sections), count,
                     hold = BackgroundJobs::program()->hold()]() mutable {
        // The tree is immutable and shares its unchanged sections with the
        // trees after it: holding it costs the editor nothing, where holding
        // its text would make the next key copy the whole text. The sections
        // of an earlier tree or another file drop out here, off the main
        // thread.
        const Tally tally = countTree(*tree, *sections, count);
        tree = nullptr;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, key, tally, sections = std::move(sections)]() mutable {
                const std::shared_ptr<bool> a = alive.lock();
                if (a && *a) countDone(key, tally, std::move(sections));
                else releaseOnWorker(std::move(sections));
            },
            Qt::QueuedConnection);
        hold.reset();
    });
}

void ModeLineModel::dropSections() {
    if (sections_) releaseOnWorker(std::move(sections_));
    sections_.reset();
}

void ModeLineModel::countDone(const WordsKey& key, Tally tally, std::shared_ptr<SectionTallies> sections) {
    counting_ = false;
    sections_ = std::move(sections);
    if (!shown_) {
        dropSections();
        return;
    }
    if (key == wordsKey()) {
        words_ = tally.words;
        characters_ = tally.characters;
        crlf_ = tally.crlf;
        Q_EMIT changed();
    } else {
        // The text moved on while this count ran: its figures are stale.
        startCount();
    }
}

// --- A long selection's counts ---

std::optional<TextStats::Region> ModeLineModel::longSelectionRegion(const ChunkedText& text, TextRange range) const {
    if (selectionCount_ && selectionCount_->range == range && selectionCount_->text.sameVersion(text))
        return selectionCount_->region;
    // Another selection or another version of the text: the count under way
    // is stale, and this one follows it.
    if (selectionCount_ && selectionCount_->stop) selectionCount_->stop->store(true);
    selectionCount_ = SelectionCount{text, range, std::nullopt, nullptr};
    if (!selectionCounting_) startSelectionCount();
    return std::nullopt;
}

void ModeLineModel::startSelectionCount() const {
    SelectionCount& wanted = *selectionCount_;
    wanted.stop = std::make_shared<std::atomic<bool>>(false);
    selectionCounting_ = true;
    ++selectionCountsStarted_;
    // Asked for while the line is drawn; the result comes back to the model
    // itself, on the main thread, while it is alive.
    auto* self = const_cast<ModeLineModel*>(this);
    const std::weak_ptr<bool> alive = alive_;
    workers().start([self, alive, text = wanted.text, range = wanted.range, stop = wanted.stop,
                     hold = BackgroundJobs::program()->hold()]() mutable {
        std::optional<TextStats::Region> region = countRange(text, static_cast<std::size_t>(range.start),
                                                             static_cast<std::size_t>(range.end), *stop);
        // The version may be the last holder of an older text's chunks.
        text = ChunkedText();
        if (*stop) region.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, region] {
                const std::shared_ptr<bool> a = alive.lock();
                if (a && *a) self->selectionCountDone(region);
            },
            Qt::QueuedConnection);
        hold.reset();
    });
}

void ModeLineModel::selectionCountDone(std::optional<TextStats::Region> region) {
    selectionCounting_ = false;
    if (!selectionCount_) return;
    if (!selectionCount_->stop) {
        // A newer selection waited for this count to end.
        startSelectionCount();
        return;
    }
    if (!region || selectionCount_->stop->load()) return;
    selectionCount_->region = region;
    Q_EMIT changed();
}

void ModeLineModel::dropSelectionCount() {
    if (selectionCount_ && selectionCount_->stop) selectionCount_->stop->store(true);
    selectionCount_.reset();
}

void ModeLineModel::lookUpBranch() {
    if (!shown_) return;
    branchPath_ = inputs_.path ? inputs_.path() : std::nullopt;
    const std::int64_t generation = ++branchGeneration_;
    if (!branchPath_) {
        ++branchLookups_;
        if (branch_) {
            branch_.reset();
            Q_EMIT changed();
        }
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    const std::string path = utf16ToUtf8(*branchPath_);
    auto branchOf = inputs_.branchOf;
    workers().start([this, alive, generation, path, branchOf, hold = BackgroundJobs::program()->hold()]() mutable {
        std::optional<std::string> branch = branchOf(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, generation, branch = std::move(branch)] {
                const std::shared_ptr<bool> a = alive.lock();
                if (!a || !*a || generation != branchGeneration_) return;
                ++branchLookups_;
                if (branch != branch_) {
                    branch_ = branch;
                    Q_EMIT changed();
                }
            },
            Qt::QueuedConnection);
        hold.reset();
    });
}

} // namespace quivane
