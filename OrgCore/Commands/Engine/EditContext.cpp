/*
 * Gives commands a read-only snapshot of a document: its text, tree, selection, hidden ranges and
 * earlier answers. The text and the hidden ranges may be supplied as functions, which run at most
 * once successfully, on first need, with the result shared by copies of the context. Until the
 * whole text is made, units, eachRun and lineStart go through the supplied readers, and line and
 * keywordLines are built on those, so small reads need not build the full string. Constructors end
 * in check, which ties the tree and ranges to the stated length; values made later are checked
 * when they arrive.
 */
#include "OrgCore/Commands/Engine/EditContext.h"

#include <algorithm>
#include <stdexcept>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

namespace {

// Ranges are half-open and may be empty, even at the very end: [5, 5) fits a text of length 5, [5,
// 6) does not.
void checkRanges(const std::vector<TextRange>& ranges, std::int64_t length, const char* what) {
    for (const auto& r : ranges) {
        if (r.start < 0 || r.end > length || r.end < r.start)
            throw InvalidPosition(std::string("Internal error: a ") + what + " range [" + std::to_string(r.start) +
                                  ", " + std::to_string(r.end) + ") does not fit a text of length " +
                                  std::to_string(length) + ".");
    }
}

} // namespace

std::shared_ptr<EditContext::LazyHidden> EditContext::lazy(Hidden hidden) {
    auto out = std::make_shared<LazyHidden>();
    out->make = std::move(hidden.make);
    out->find = std::move(hidden.find);
    // With a maker, ranges stays null until hidden() fills it, and any list passed alongside is
    // ignored. Without one it is set here, which hidden() relies on when it returns early.
    if (!out->make) out->ranges = std::make_shared<const std::vector<TextRange>>(std::move(hidden.ranges));
    return out;
}

EditContext::EditContext(std::int64_t revision, std::shared_ptr<const std::u16string> text, OrgTree tree,
                         std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                         std::map<std::u16string, std::u16string> answers, Hidden hidden,
                         EditingOptions options, TagSource knownTags, std::optional<std::u16string> lastCommand)
    : revision_(revision), length_(text ? static_cast<std::int64_t>(text->size()) : 0),
      text_(std::make_shared<LazyText>()), tree_(std::move(tree)), selection_(std::move(selection)), now_(now),
      calendar_(std::move(calendar)), answers_(std::move(answers)), hidden_(lazy(std::move(hidden))),
      options_(std::move(options)), knownTags_(std::move(knownTags)), lastCommand_(std::move(lastCommand)) {
    // A null text counts as an empty one, matching the length of 0 set above.
    text_->text = text ? std::move(text) : std::make_shared<const std::u16string>();
    // Uses up the once flag. Otherwise sharedText() would run its maker branch, find no maker and
    // throw although the text is already here.
    std::call_once(text_->made, [] {});
    text_->ready = true;
    check();
}

// Passes no line feed finder and no chunk reader, so lineStart searches backwards through units
// and eachRun reads in stretches.
EditContext::EditContext(std::int64_t revision, std::int64_t length, TextMaker makeText, UnitReader readUnits,
                         OrgTree tree, std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                         std::map<std::u16string, std::u16string> answers, Hidden hidden, EditingOptions options,
                         TagSource knownTags, std::optional<std::u16string> lastCommand)
    : EditContext(revision, length, std::move(makeText), std::move(readUnits), {}, {}, std::move(tree),
                  std::move(selection), now, std::move(calendar), std::move(answers), std::move(hidden),
                  std::move(options), std::move(knownTags), std::move(lastCommand)) {}

EditContext::EditContext(std::int64_t revision, std::int64_t length, TextMaker makeText, UnitReader readUnits,
                         LineFeedFinder lastLineFeed, ChunkReader chunkAt, OrgTree tree,
                         std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                         std::map<std::u16string, std::u16string> answers, Hidden hidden,
                         EditingOptions options, TagSource knownTags, std::optional<std::u16string> lastCommand)
    : revision_(revision), length_(length), text_(std::make_shared<LazyText>()), tree_(std::move(tree)),
      selection_(std::move(selection)), now_(now), calendar_(std::move(calendar)), answers_(std::move(answers)),
      hidden_(lazy(std::move(hidden))), options_(std::move(options)), knownTags_(std::move(knownTags)),
      lastCommand_(std::move(lastCommand)) {
    text_->make = std::move(makeText);
    text_->read = std::move(readUnits);
    text_->lastLineFeed = std::move(lastLineFeed);
    text_->chunkAt = std::move(chunkAt);
    check();
}

// Each reader captures its own copy of `content`, so moving the parameter into chunks afterwards
// leaves the readers intact.
EditContext::EditContext(std::int64_t revision, ChunkedText content, TextMaker makeText, OrgTree tree,
                         std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                         std::map<std::u16string, std::u16string> answers, Hidden hidden, EditingOptions options,
                         TagSource knownTags, std::optional<std::u16string> lastCommand)
    : EditContext(
          revision, static_cast<std::int64_t>(content.size()), std::move(makeText),
          [content](std::int64_t from, std::int64_t to) {
              return content.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
          },
          [content](std::int64_t pos) -> std::int64_t {
              // The -1 for "no line feed" is what lineStart expects: adding 1 gives 0, the start
              // of the first line.
              const std::size_t feed = content.rfind(u'\n', static_cast<std::size_t>(pos));
              return feed == ChunkedText::npos ? -1 : static_cast<std::int64_t>(feed);
          },
          [content](std::int64_t at, std::int64_t& start) {
              std::size_t begins = 0;
              const std::u16string_view chunk = content.chunkAt(static_cast<std::size_t>(at), begins);
              start = static_cast<std::int64_t>(begins);
              return chunk;
          },
          std::move(tree), std::move(selection), now, std::move(calendar), std::move(answers), std::move(hidden),
          std::move(options), std::move(knownTags), std::move(lastCommand)) {
    text_->chunks = std::move(content);
}

// Compares against length_ without making the text or the hidden ranges, so constructing a context
// stays cheap. Ranges that have a maker are still null here and are checked in hidden().
void EditContext::check() const {
    if (!tree_.green() || tree_.green()->length() != length_)
        throw std::invalid_argument("Internal error: the tree of an edit context does not cover its text.");
    checkRanges(selection_, length_, "selection");
    if (hidden_->ranges) checkRanges(*hidden_->ranges, length_, "hidden");
}

const std::vector<TextRange>& EditContext::hidden() const {
    std::call_once(hidden_->once, [&] {
        if (!hidden_->make) return;
        // If the maker throws or a range does not fit, the once flag stays unspent and the maker
        // stays in place, so the next call tries again. The list is stored after it passes the
        // check, so a bad one is never returned.
        std::shared_ptr<const std::vector<TextRange>> made = hidden_->make();
        if (!made) made = std::make_shared<const std::vector<TextRange>>();
        checkRanges(*made, length_, "hidden");
        hidden_->ranges = std::move(made);
        // Drops the maker along with whatever it captured.
        hidden_->make = nullptr;
    });
    return *hidden_->ranges;
}

// A finder answers without making the full list. Otherwise the containing range with the smallest
// start wins: for [0, 50) and [10, 20), offset 12 gives [0, 50), while offset 50 gives nothing
// because the end is excluded. Among equal starts the first listed is kept.
std::optional<TextRange> EditContext::hiddenAt(std::int64_t offset) const {
    if (hidden_->find) {
        std::optional<TextRange> found = hidden_->find(offset);
        if (found) checkRanges({*found}, length_, "hidden");
        return found;
    }
    std::optional<TextRange> outermost;
    for (const TextRange& r : hidden())
        if (r.start <= offset && offset < r.end && (!outermost || r.start < outermost->start)) outermost = r;
    return outermost;
}

const std::shared_ptr<const std::u16string>& EditContext::sharedText() const {
    std::call_once(text_->made, [&] {
        std::shared_ptr<const std::u16string> made = text_->make ? text_->make() : nullptr;
        // The tree and the ranges were checked against length_, so a text of another size would
        // make their offsets wrong. The throw leaves the flag unspent, as in hidden().
        if (!made || static_cast<std::int64_t>(made->size()) != length_)
            throw std::logic_error("Internal error: the text of an edit context is not the length it was given.");
        text_->text = std::move(made);
        text_->make = nullptr;
        // From here on units and eachRun use the finished string instead of the readers.
        text_->ready = true;
    });
    return text_->text;
}

std::u16string EditContext::units(std::int64_t from, std::int64_t to) const {
    from = std::clamp<std::int64_t>(from, 0, length_);
    // The lower bound is the clamped `from`, so a reversed request such as units(8, 3) gives an
    // empty string.
    to = std::clamp<std::int64_t>(to, from, length_);
    if (!text_->ready && text_->read) return text_->read(from, to);
    return sharedText()->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// Hands over the stretch in order, in one or more runs, until `each` returns false. Run borders
// can fall anywhere, even inside a line or a surrogate pair. A view may point into a temporary
// string, so the callback must copy what it wants to keep.
void EditContext::eachRun(std::int64_t from, std::int64_t to,
                          const std::function<bool(std::u16string_view)>& each) const {
    from = std::clamp<std::int64_t>(from, 0, length_);
    to = std::clamp<std::int64_t>(to, from, length_);
    if (from == to) return;
    if (text_->ready || !text_->chunkAt) {
        if (!text_->ready && text_->read) {
            // Neither made nor readable in place: a stretch at a time.
            constexpr std::int64_t stretch = 1 << 16;
            // For 150000 units the runs are 65536, 65536 and 18928 long.
            for (std::int64_t at = from; at < to; at += stretch)
                if (!each(text_->read(at, std::min(to, at + stretch)))) return;
            return;
        }
        each(std::u16string_view(*sharedText()).substr(static_cast<std::size_t>(from),
                                                        static_cast<std::size_t>(to - from)));
        return;
    }
    // A chunk may begin before `at`, so its first `skip` units are passed over. Reading 120 to 200
    // from a chunk of 50 units that begins at 100 gives skip 20 and take 30, and the next turn
    // starts at 150.
    for (std::int64_t at = from; at < to;) {
        std::int64_t start = at;
        const std::u16string_view chunk = text_->chunkAt(at, start);
        const std::int64_t skip = at - start;
        // Past this check `take` is at least 1, so the loop moves forward; an empty chunk would
        // otherwise keep it at the same offset for good.
        if (chunk.empty() || skip < 0 || skip >= static_cast<std::int64_t>(chunk.size()))
            throw std::logic_error("Internal error: the text of an edit context has no chunk at an offset in it.");
        const std::int64_t take = std::min<std::int64_t>(to - at, static_cast<std::int64_t>(chunk.size()) - skip);
        if (!each(chunk.substr(static_cast<std::size_t>(skip), static_cast<std::size_t>(take)))) return;
        at += take;
    }
}

std::int64_t EditContext::lineStart(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, length_);
    if (offset == 0) return 0;
    // The search starts one unit before the offset, so a line feed belongs to the line it ends. In
    // "ab\ncd", offset 2 finds no feed before it and gives 0, while offset 3 finds the one at 2
    // and gives 3.
    if (text_->lastLineFeed) return std::clamp<std::int64_t>(text_->lastLineFeed(offset - 1) + 1, 0, offset);
    constexpr std::int64_t stretch = 4096;
    std::int64_t start = offset;
    // Searches backwards a stretch at a time: from offset 10000 it reads [5904, 10000), then
    // [1808, 5904), then [0, 1808), stopping at the first stretch with a line feed.
    while (start > 0) {
        const std::int64_t from = std::max<std::int64_t>(0, start - stretch);
        const std::u16string before = units(from, start);
        if (const auto feed = before.rfind(u'\n'); feed != std::u16string::npos)
            return from + static_cast<std::int64_t>(feed) + 1;
        start = from;
    }
    return 0;
}

// The result includes the closing line feed if there is one; the last line may lack it. In
// "ab\ncd\n", offset 4 gives start 3 and units "cd\n".
EditContext::Line EditContext::line(std::int64_t offset) const {
    constexpr std::int64_t stretch = 4096;
    offset = std::clamp<std::int64_t>(offset, 0, length_);
    const std::int64_t start = lineStart(offset);
    // No line feed can lie between the line's start and the offset, so this part is taken whole
    // and the search begins at the offset.
    Line out{start, units(start, offset)};
    for (std::int64_t at = offset; at < length_;) {
        // The end may pass the end of the text; units clamps it.
        const std::u16string after = units(at, at + stretch);
        if (const auto feed = after.find(u'\n'); feed != std::u16string::npos) {
            out.units.append(after, 0, feed + 1);
            break;
        }
        out.units += after;
        at += static_cast<std::int64_t>(after.size());
    }
    return out;
}

std::optional<std::u16string> EditContext::answer(const std::u16string& key) const {
    // An empty answer comes back as an empty string, so a command can tell it from a question not
    // yet answered.
    if (auto it = answers_.find(key); it != answers_.end()) return it->second;
    return std::nullopt;
}

// The copy shares the lazy text and hidden ranges with this context, so what either one makes
// serves both. An earlier answer under the same key is replaced.
EditContext EditContext::answering(const std::u16string& key, std::u16string answer) const {
    EditContext next = *this;
    next.answers_[key] = std::move(answer);
    return next;
}

// Collects, in document order, the lines that hold "#+" anywhere in them, not just at their start.
std::u16string EditContext::keywordLines() const {
    std::u16string out;
    std::int64_t taken = 0; // the end of the last line taken
    std::int64_t at = 0;    // where the run being read starts
    bool hash = false;      // the unit before this run is a "#"
    auto take = [&](std::int64_t offset) {
        // Hits arrive in ascending order, so one before `taken` lies in a line already copied. In
        // "a\n#+X: #+Y\n" the hit at 2 takes the line up to 11, and the hit at 7 is skipped.
        if (offset < taken) return;
        const Line found = line(offset);
        out += found.units;
        // Ends an unfinished last line, so the output is made of whole lines. `taken` counts the
        // units of the document and leaves this added one out.
        if (found.units.empty() || found.units.back() != u'\n') out.push_back(u'\n');
        taken = found.start + static_cast<std::int64_t>(found.units.size());
    };
    eachRun(0, length(), [&](std::u16string_view run) {
        // Catches a "#+" split between two runs. With runs "a\n#" and "+TITLE: x", the second
        // starts at 3 and the line is taken from offset 2. The loop below leaves a "#" in last
        // place to this test.
        if (hash && !run.empty() && run.front() == u'+') take(at - 1);
        for (std::size_t i = run.find(u'#'); i != std::u16string_view::npos; i = run.find(u'#', i + 1))
            if (i + 1 < run.size() && run[i + 1] == u'+') take(at + static_cast<std::int64_t>(i));
        hash = !run.empty() && run.back() == u'#';
        at += static_cast<std::int64_t>(run.size());
        return true;
    });
    return out;
}

} // namespace quivane
