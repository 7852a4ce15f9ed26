#include "Quivane/KeyLayer/ModeLineModel.h"

#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "OrgApp/Session/BackgroundJobs.h"
#include "OrgApp/Workspace/GitBranch.h"
#include "OrgCore/Commands/Time/Timer.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// The mode lines' background jobs: low priority, never the GUI thread. Two
// threads, so that a slow count never holds up a branch lookup.
QThreadPool& workers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

std::u16string digits(std::int64_t value) { return utf8ToUtf16(std::to_string(value)); }

std::u16string twoDigits(std::int64_t value) {
    return value < 10 ? u"0" + digits(value) : digits(value);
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

ModeLineModel::~ModeLineModel() { *alive_ = false; }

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
        path.insert(path.begin(), e.title.empty() ? u"(untitled)" : e.title);
        if (!e.parent || *e.parent < 0 || static_cast<std::size_t>(*e.parent) >= *at) break;
        at = static_cast<std::size_t>(*e.parent);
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
    TextStats::Position p;
    p.line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), u'\n');
    std::size_t lineStart = 0;
    if (end > 0) {
        const std::size_t newline = text.rfind(u'\n', end - 1);
        if (newline != std::u16string_view::npos) lineStart = newline + 1;
    }
    const std::u16string_view line = text.substr(lineStart, end - lineStart);
    p.column = TextStats::position(line, static_cast<std::int64_t>(line.size())).column;
    return p;
}

TextStats::Position ModeLineModel::position() const {
    const std::shared_ptr<const std::u16string> text = inputs_.editorText ? inputs_.editorText() : nullptr;
    if (!text) return {};
    const TextRange selection = inputs_.selection ? inputs_.selection() : TextRange{};
    return positionIn(*text, selection.end);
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
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                                        .formatInt(value, status)
                                        .toString(status);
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
}

ModeLineModel::WordsKey ModeLineModel::wordsKey() const {
    return WordsKey{inputs_.path ? inputs_.path() : std::nullopt, inputs_.editVersion ? inputs_.editVersion() : 0};
}

void ModeLineModel::inputsChanged() {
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

std::shared_ptr<const std::u16string> ModeLineModel::textToCount() const {
    if (std::shared_ptr<const std::u16string> text = inputs_.editorText ? inputs_.editorText() : nullptr)
        return text;
    if (const std::optional<Document> document = inputs_.document ? inputs_.document() : std::nullopt)
        return document->text;
    return nullptr;
}

void ModeLineModel::startCount() {
    const WordsKey key = wordsKey();
    countedKey_ = key;
    std::shared_ptr<const std::u16string> text = textToCount();
    if (!text) {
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
    // Counted among the program's jobs, so that quitting waits for the count.
    workers().start([this, alive, key, text = std::move(text), count,
                     hold = BackgroundJobs::program()->hold()]() mutable {
        // The count of a large text takes a good part of a second. Held that
        // long, the editor's text would be copied by the next key (the state
        // edits in place only a text nobody else holds): the worker counts
        // its own copy and lets go of the text at once.
        const std::u16string own = *text;
        text.reset();
        const TextStats::Region region = count(own);
        const bool crlf = own.find(u"\r\n") != std::u16string::npos;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, key, region, crlf] {
                const std::shared_ptr<bool> a = alive.lock();
                if (a && *a) countDone(key, region, crlf);
            },
            Qt::QueuedConnection);
        hold.reset();
    });
}

void ModeLineModel::countDone(const WordsKey& key, TextStats::Region region, bool crlf) {
    counting_ = false;
    if (!shown_) return;
    if (key == wordsKey()) {
        words_ = region.words;
        characters_ = region.characters;
        crlf_ = crlf;
        Q_EMIT changed();
    } else {
        // The text moved on while this count ran: its figures are stale.
        startCount();
    }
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
