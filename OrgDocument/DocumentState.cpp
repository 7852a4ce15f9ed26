#include "OrgDocument/DocumentState.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Syntax/LineDiff.h"

namespace quivane {

namespace {

std::string sentence(DocumentState::EditError::Kind kind) {
    using K = DocumentState::EditError::Kind;
    switch (kind) {
    case K::readOnly: return "The file is not valid UTF-8, so it can only be read.";
    case K::staleRevision: return "The document changed before the edits could be applied.";
    case K::overlappingEdits: return "The edits overlap one another.";
    case K::invalidRange: return "An edit reaches outside the document's text.";
    }
    return "The edits could not be applied.";
}

// The text with sorted, non-overlapping edits made against it applied in one
// pass. Equal starts keep their order, so insertions at one place appear in
// the order they were given.
std::u16string applied(const std::u16string& text, const std::vector<TextEdit>& sorted) {
    std::u16string out;
    std::size_t reserve = text.size();
    for (const auto& e : sorted) reserve += e.replacement.size();
    out.reserve(reserve);
    std::size_t at = 0;
    for (const auto& e : sorted) {
        out.append(text, at, static_cast<std::size_t>(e.range.start) - at);
        out += e.replacement;
        at = static_cast<std::size_t>(e.range.end);
    }
    out.append(text, at, std::u16string::npos);
    return out;
}

// Whether every conflicting hunk is the disk's rewrite of lines the file
// held, none of which it kept: only there can the lines a merge took in be
// the ones its writer changed again. Lines the disk only added (a writer
// appending again where its last line was lost from the file by our save),
// or added beside lines it kept, leave the lines taken in standing (see
// `withLinesTakenIn`).
bool rewritesSavedLines(const std::vector<MergeConflict>& conflicts) {
    return std::all_of(conflicts.begin(), conflicts.end(), [](const MergeConflict& c) {
        if (c.base.empty()) return false;
        const std::vector<DiffLine> diff = lineDiff(c.base, c.theirs);
        return std::none_of(diff.begin(), diff.end(),
                            [](const DiffLine& l) { return l.kind == DiffLine::Kind::same; });
    });
}

// The disk's text with the lines a merge took in (edits of the saved text)
// put back where the file lost them, beside what the disk changed since:
// the writer whose lines our save replaced wrote on after them, as an
// appending program does, so its new lines follow those taken in. Nothing
// when a change on disk replaced or removed lines around lines taken in:
// there the writer may have changed them again, which waits for the user.
std::optional<std::u16string> withLinesTakenIn(const std::u16string& saved,
                                               const std::vector<TextEdit>& takenIn,
                                               std::u16string_view disk) {
    std::vector<TextEdit> onDisk = lineEdits(saved, disk);
    const auto inside = [](std::int64_t at, const TextEdit& e) {
        return e.range.start < at && at < e.range.end;
    };
    for (const TextEdit& t : takenIn) {
        for (const TextEdit& d : onDisk) {
            const bool overlap = t.range.start < d.range.end && d.range.start < t.range.end;
            if (overlap || inside(t.range.start, d) || inside(d.range.start, t)) return std::nullopt;
        }
    }
    // A hunk of the disk's that rewrote the lines just above lines taken in
    // and added more holds the writer's rewrite of those lines, then its new
    // lines: those are cut off into an insertion where the lines taken in
    // stand, so that they follow them as the writer's other new lines do.
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
        const TextEdit& d = onDisk[i];
        const auto meets = [&](const TextEdit& t) { return t.range.start == d.range.end; };
        if (d.range.empty() || std::none_of(takenIn.begin(), takenIn.end(), meets)) continue;
        const std::u16string_view replaced =
            std::u16string_view(saved).substr(static_cast<std::size_t>(d.range.start),
                                              static_cast<std::size_t>(d.range.end - d.range.start));
        if (replaced.back() != u'\n') continue;
        // The end of the replacement's first lines, as many as it replaced.
        std::size_t cut = 0;
        for (auto lines = std::count(replaced.begin(), replaced.end(), u'\n'); lines > 0; --lines) {
            cut = d.replacement.find(u'\n', cut);
            if (cut == std::u16string::npos) break;
            ++cut;
        }
        if (cut == std::u16string::npos || cut >= d.replacement.size()) continue;
        TextEdit added{{d.range.end, d.range.end}, d.replacement.substr(cut)};
        onDisk[i].replacement.resize(cut);
        onDisk.insert(onDisk.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(added));
        ++i;
    }
    // At one place, insertions before replacements, and the lines taken in
    // (written first, so kept first by the stable sort) before the disk's.
    std::vector<TextEdit> sorted = takenIn;
    sorted.insert(sorted.end(), onDisk.begin(), onDisk.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextEdit& a, const TextEdit& b) {
        if (a.range.start != b.range.start) return a.range.start < b.range.start;
        return a.range.empty() && !b.range.empty();
    });
    return applied(saved, sorted);
}

// Past this many edits in one group a whole parse of the result costs less
// than re-parsing around each edit on its own intermediate text.
constexpr std::size_t maxIncrementalEdits = 16;

// The form of a source without its text: what the state keeps of a file.
// The text's memory goes with it: assigning an empty string would keep the
// buffer (a string moved from a short one copies into its own), and the
// form would hold as much as the text of a large file for as long as that
// version stays the saved one.
std::shared_ptr<const SourceText> formOf(SourceText source) {
    std::u16string().swap(source.text);
    return std::make_shared<const SourceText>(std::move(source));
}

bool startsWithMark(const std::vector<std::uint8_t>& b) {
    return b.size() >= 3 && b[0] == SourceText::bom[0] && b[1] == SourceText::bom[1] &&
           b[2] == SourceText::bom[2];
}

// Passes the UTF-8 of a text given in pieces to `sink` a stretch at a time,
// never splitting a surrogate pair that two pieces share. The current text's
// parts are read a run of chunks at a time, so that no copy of the whole text
// is made.
template <typename Sink> void encodePieces(const SavedText& saved, const ChunkedText& current, Sink&& sink) {
    constexpr std::size_t stretch = std::size_t{1} << 16;
    std::u16string chunk;
    chunk.reserve(stretch + 1);
    const auto flush = [&](bool all) {
        std::size_t n = chunk.size();
        if (!all && n > 0 && chunk[n - 1] >= 0xD800 && chunk[n - 1] <= 0xDBFF) --n;
        if (n == 0) return true;
        const bool more = sink(utf16ToUtf8(std::u16string_view(chunk).substr(0, n)));
        chunk.erase(0, n);
        return more;
    };
    bool more = true;
    const auto visit = [&](std::u16string_view piece) {
        while (more && !piece.empty()) {
            const std::size_t take = std::min(piece.size(), stretch - std::min(chunk.size(), stretch));
            chunk.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (chunk.size() >= stretch) more = flush(false);
        }
    };
    saved.forEachPart(
        current.size(),
        [&](std::size_t from, std::size_t to) {
            while (more && from < to) {
                std::size_t start = 0;
                const std::u16string_view run = current.chunkAt(from, start);
                const std::size_t n = std::min(run.size() - (from - start), to - from);
                visit(run.substr(from - start, n));
                from += n;
            }
        },
        visit);
    if (more) flush(true);
}

// Whether `bytes` are the encoding of the saved text of `form`.
bool savedAs(const SourceText& form, const SavedText& saved, const ChunkedText& current,
             const std::vector<std::uint8_t>& bytes) {
    if (!form.isValidUTF8) return form.hasBytes(bytes);
    if (bytes.size() != form.byteSize() || startsWithMark(bytes) != form.hasBOM) return false;
    std::size_t at = form.hasBOM ? 3 : 0;
    bool equal = true;
    encodePieces(saved, current, [&](const std::string& u8) {
        equal = u8.size() <= bytes.size() - at && std::memcmp(u8.data(), bytes.data() + at, u8.size()) == 0;
        at += u8.size();
        return equal;
    });
    return equal && at == bytes.size();
}

// How many units of `text` from `from` on agree with `units`, or (backwards)
// how many before `end` agree with the end of `units`.
std::size_t agreeing(const ChunkedText& text, std::size_t from, std::u16string_view units) {
    std::size_t k = 0;
    while (k < units.size()) {
        std::size_t start = 0;
        const std::u16string_view chunk = text.chunkAt(from + k, start);
        const std::size_t n = std::min(chunk.size() - (from + k - start), units.size() - k);
        const char16_t* a = chunk.data() + (from + k - start);
        if (std::memcmp(a, units.data() + k, n * sizeof(char16_t)) != 0) {
            std::size_t i = 0;
            while (a[i] == units[k + i]) ++i;
            return k + i;
        }
        k += n;
    }
    return k;
}

std::size_t agreeingBackwards(const ChunkedText& text, std::size_t end, std::u16string_view units) {
    std::size_t k = 0;
    while (k < units.size()) {
        std::size_t start = 0;
        const std::size_t last = end - k - 1;
        const std::u16string_view chunk = text.chunkAt(last, start);
        // The units of the chunk up to `last`, against as many of `units`
        // before those already matched.
        const std::size_t n = std::min(last - start + 1, units.size() - k);
        const char16_t* a = chunk.data() + (last + 1 - start) - n;
        const char16_t* b = units.data() + (units.size() - k) - n;
        if (std::memcmp(a, b, n * sizeof(char16_t)) != 0) {
            std::size_t i = 0;
            while (a[n - 1 - i] == b[n - 1 - i]) ++i;
            return k + i;
        }
        k += n;
    }
    return k;
}

// How many units from `at` on agree with the text's own units from `other`
// on, at most `n`: where a piece of the saved text is the current text
// moved by an insertion or a removal before it, the two offsets differ.
std::size_t agreeingWithin(const ChunkedText& text, std::size_t at, std::size_t other, std::size_t n) {
    std::size_t k = 0;
    while (k < n) {
        std::size_t start = 0;
        const std::u16string_view chunk = text.chunkAt(other + k, start);
        const std::u16string_view units = chunk.substr(other + k - start, n - k);
        const std::size_t agreed = agreeing(text, at + k, units);
        k += agreed;
        if (agreed < units.size()) break;
    }
    return k;
}

// The same backwards: units ending at `end` against those ending at `otherEnd`.
std::size_t agreeingBackwardsWithin(const ChunkedText& text, std::size_t end, std::size_t otherEnd, std::size_t n) {
    std::size_t k = 0;
    while (k < n) {
        std::size_t start = 0;
        const std::size_t last = otherEnd - k - 1;
        const std::u16string_view chunk = text.chunkAt(last, start);
        const std::size_t length = std::min(last - start + 1, n - k);
        const std::size_t agreed = agreeingBackwards(text, end - k, chunk.substr(last + 1 - start - length, length));
        k += agreed;
        if (agreed < length) break;
    }
    return k;
}

} // namespace

std::u16string DocumentState::text() const { return content_.flat(); }

std::shared_ptr<const std::u16string> DocumentState::FlatCache::keptFor(const ChunkedText& text) {
    const std::lock_guard<std::mutex> hold(lock);
    return of.sameVersion(text) ? flat.lock() : nullptr;
}

// Readers that ask for the string while one made for this very version is
// still held share that one; once they all let go it is gone, and the next
// reader makes it again. The copy is made outside the lock.
std::shared_ptr<const std::u16string> DocumentState::FlatCache::flatOf(const ChunkedText& text) {
    if (auto kept = keptFor(text)) return kept;
    auto made = std::make_shared<const std::u16string>(text.flat());
    const std::lock_guard<std::mutex> hold(lock);
    if (auto other = of.sameVersion(text) ? flat.lock() : nullptr) return other;
    flat = made;
    of = text;
    return made;
}

std::shared_ptr<const std::u16string> DocumentState::sharedText() const { return flat_->flatOf(content_); }

EditContext::TextMaker DocumentState::textMaker() const {
    return [cache = flat_, text = content_] { return cache->flatOf(text); };
}

EditContext DocumentState::context(std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                                   std::map<std::u16string, std::u16string> answers, EditContext::Hidden hidden,
                                   EditingOptions options, EditContext::TagSource knownTags,
                                   std::optional<std::u16string> lastCommand) const {
    return EditContext(revision_, content_, textMaker(), tree_, std::move(selection), now, std::move(calendar),
                       std::move(answers), std::move(hidden), std::move(options), std::move(knownTags),
                       std::move(lastCommand));
}

void DocumentState::setContent(ChunkedText content) {
    content_ = std::move(content);
    // The version the string was made of goes, so that it keeps no chunks
    // the text no longer shares (a reload would keep the whole old text).
    const std::lock_guard<std::mutex> hold(flat_->lock);
    flat_->flat.reset();
    flat_->of = ChunkedText();
}

void DocumentState::journal(std::size_t start, std::u16string_view removed, std::size_t inserted) {
    if (!journalFrom_) return;
    // A write that takes this long is answered by reading the file back.
    constexpr std::size_t most = std::size_t{1} << 16;
    if (journal_.size() >= most) {
        journal_.clear();
        journalFrom_.reset();
        return;
    }
    journal_.push_back(Journaled{start, std::u16string(removed), inserted});
}

void DocumentState::follow(SavedText& saved, const ChunkedText& before, const std::vector<TextEdit>& sorted) {
    // Positions before an edit are not moved by the edits after it.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const auto start = static_cast<std::size_t>(it->range.start);
        const std::u16string removed = before.substr(start, static_cast<std::size_t>(it->range.length()));
        journal(start, removed, it->replacement.size());
        saved.edited(start, removed, it->replacement.size());
    }
}

// Edits are applied from the last to the first, so that the offsets of those
// still to come stay valid, and the tree is re-parsed around each of them
// before the text changes under it. Each step either completes or throws
// before changing anything: the new text and tree are made aside, and only
// then do they and the saved text replace the old ones.
void DocumentState::advance(const std::vector<TextEdit>& sorted) {
    if (sorted.empty()) return;
    const auto first = static_cast<std::size_t>(sorted.front().range.start);
    const auto last = static_cast<std::size_t>(sorted.back().range.end);
    const std::size_t oldSize = content_.size();
    ChunkedText content = content_;
    OrgTree tree = [&] {
        if (sorted.size() > maxIncrementalEdits) {
            const std::u16string text = applied(content_.flat(), sorted);
            content = ChunkedText(text);
            return OrgParser::parse(text, defaults_);
        }
        OrgTree made = tree_;
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            made = OrgParser::reparse(made, content, *it, defaults_);
            content = content.replaced(static_cast<std::size_t>(it->range.start),
                                       static_cast<std::size_t>(it->range.end), it->replacement);
        }
        return made;
    }();
    if (sorted.size() == 1) {
        follow(saved_, content_, sorted);
    } else {
        // A failure part way through a group leaves the saved text as it was.
        SavedText saved = saved_;
        follow(saved, content_, sorted);
        saved_ = std::move(saved);
    }
    // The old tree goes first, while the nodes the new one no longer shares
    // are still in the cache.
    tree_ = std::move(tree);
    setContent(std::move(content));
    // The edits and the text between them count as one replacement.
    updateCommonParts(first, last, oldSize);
    if (!isDirty()) saved_.clear();
    saved_.compact(content_);
}

void DocumentState::updateCommonParts(std::size_t from, std::size_t to, std::size_t oldSize) {
    const std::size_t size = content_.size();
    const std::size_t savedSize = saved_.size(size);
    const std::size_t limit = std::min(size, savedSize);
    // What is known equal without looking: the prefix up to the change, and
    // the suffix after it. A prefix that ended before the change (or a
    // suffix that ended after it) still ends at that same unit.
    const bool prefixKnown = commonPrefix_ < from;
    std::size_t prefix = std::min({commonPrefix_, from, limit});
    const bool suffixKnown = commonSuffix_ < oldSize - to;
    std::size_t suffix = std::min({commonSuffix_, oldSize - to, limit});
    // Texts of one length that agree from both ends over the whole length
    // are equal; scans stop there.
    const bool sameSize = size == savedSize;
    if (!prefixKnown) {
        const std::size_t stop = sameSize ? size - std::min(suffix, size) : limit;
        prefix = matchForward(prefix, stop);
        if (sameSize && prefix >= stop) prefix = size;
    }
    if (!suffixKnown) {
        const std::size_t stop = sameSize ? size - std::min(prefix, size) : limit;
        suffix = matchBackward(suffix, stop);
        if (sameSize && suffix >= stop) suffix = size;
    }
    commonPrefix_ = prefix;
    commonSuffix_ = suffix;
}

std::size_t DocumentState::matchForward(std::size_t from, std::size_t stop) const {
    const std::size_t size = content_.size();
    while (from < stop) {
        const SavedText::Piece piece = saved_.pieceAt(size, from);
        const std::size_t n = std::min(piece.size(), stop - from);
        // Between the stretches the saved text is the text itself, but
        // where an insertion or a removal came before, not at the same place.
        const std::size_t k = !piece.kept.empty() ? agreeing(content_, from, piece.kept.substr(0, n))
                              : piece.from != from ? agreeingWithin(content_, from, piece.from, n)
                                                   : n;
        if (k < n) return from + k;
        from += n;
    }
    return stop;
}

std::size_t DocumentState::matchBackward(std::size_t suffix, std::size_t stop) const {
    const std::size_t size = content_.size();
    const std::size_t savedSize = saved_.size(size);
    while (suffix < stop) {
        const SavedText::Piece piece = saved_.pieceBefore(size, savedSize - suffix);
        const std::size_t n = std::min(piece.size(), stop - suffix);
        const std::size_t k =
            !piece.kept.empty()   ? agreeingBackwards(content_, size - suffix, piece.kept.substr(piece.kept.size() - n))
            : piece.to != size - suffix ? agreeingBackwardsWithin(content_, size - suffix, piece.to, n)
                                        : n;
        if (k < n) return suffix + k;
        suffix += n;
    }
    return stop;
}

void DocumentState::recomputeCommonParts() {
    const std::size_t size = content_.size();
    const std::size_t savedSize = saved_.size(size);
    if (saved_.isEmpty()) {
        commonPrefix_ = commonSuffix_ = size;
        return;
    }
    const std::size_t limit = std::min(size, savedSize);
    commonPrefix_ = matchForward(0, limit);
    if (commonPrefix_ == size && size == savedSize) {
        commonSuffix_ = size;
        saved_.clear();
        return;
    }
    commonSuffix_ = matchBackward(0, limit);
}

std::optional<std::pair<std::size_t, std::size_t>> DocumentState::changedSpan() const {
    const std::size_t size = content_.size();
    const std::size_t limit = std::min(size, saved_.size(size));
    const std::size_t prefix = std::min(commonPrefix_, limit);
    // Where the text is longer, its common prefix and suffix may overlap.
    const std::size_t suffix = std::min(commonSuffix_, limit - prefix);
    if (prefix + suffix >= size) return std::nullopt;
    return std::make_pair(prefix, size - suffix);
}

bool DocumentState::takesFromLastWrite(std::u16string_view saved, const std::vector<TextEdit>& edits) const {
    if (!lastWrite_ || lastWrite_->second > saved.size()) return false;
    const auto [from, to] = *lastWrite_;
    const std::size_t before = from == 0 ? std::u16string_view::npos : saved.rfind(u'\n', from - 1);
    const std::size_t lineStart = before == std::u16string_view::npos ? 0 : before + 1;
    const std::size_t feed = saved.find(u'\n', to - 1);
    const std::size_t lineEnd = feed == std::u16string_view::npos ? saved.size() : feed + 1;
    return std::any_of(edits.begin(), edits.end(), [&](const TextEdit& e) {
        const auto start = static_cast<std::size_t>(e.range.start),
                   end = static_cast<std::size_t>(e.range.end);
        return start < end && start < lineEnd && end > lineStart;
    });
}

void DocumentState::setSaved(std::shared_ptr<const SourceText> form, std::u16string_view saved) {
    takenIn_.clear();
    lastWrite_.reset();
    saved_ = SavedText::between(text(), saved);
    source_ = std::move(form);
    recomputeCommonParts();
}

DocumentState::EditError::EditError(Kind kind) : UserError(sentence(kind)), kind_(kind) {}

const char* DocumentState::EditError::caseName(Kind kind) {
    switch (kind) {
    case Kind::readOnly: return "readOnly";
    case Kind::staleRevision: return "staleRevision";
    case Kind::overlappingEdits: return "overlappingEdits";
    case Kind::invalidRange: return "invalidRange";
    }
    return "";
}

DocumentState::DocumentState(std::vector<std::uint8_t> bytes, OrgSettings defaults)
    : DocumentState(SourceText(std::move(bytes)), std::move(defaults)) {}

// The decoded text of a file being opened, shared by the chunks and the tree
// made of it, and the form of the file without it.
struct DocumentState::Opened {
    SharedUnits units;
    std::shared_ptr<const SourceText> form;
};

DocumentState::DocumentState(SourceText source, OrgSettings defaults)
    : DocumentState(Opened{std::make_shared<const std::u16string>(std::move(source.text)), formOf(std::move(source))},
                    std::move(defaults)) {}

DocumentState::DocumentState(std::shared_ptr<const SourceText> source, OrgSettings defaults)
    : DocumentState(Opened{std::make_shared<const std::u16string>(source->text), formOf(source->withoutText())},
                    std::move(defaults)) {}

DocumentState::DocumentState(Opened opened, OrgSettings defaults)
    : source_(std::move(opened.form)), content_(opened.units), tree_(OrgParser::parse(opened.units, defaults)),
      defaults_(std::move(defaults)), commonPrefix_(opened.units->size()), commonSuffix_(opened.units->size()) {
    // The text is held once, by the chunks and the tree pointing into it:
    // a reader asking for it whole before the first edit takes the same.
    flat_->flat = opened.units;
    flat_->of = content_;
}

DocumentState::DocumentState(const DocumentState& other, WithoutHistory)
    : source_(other.source_), content_(other.content_), saved_(other.saved_),
      tree_(other.tree_), revision_(other.revision_), defaults_(other.defaults_), takenIn_(other.takenIn_),
      lastWrite_(other.lastWrite_), commonPrefix_(other.commonPrefix_), commonSuffix_(other.commonSuffix_),
      model_(other.model_), modelTree_(other.modelTree_) {}

DocumentState DocumentState::withoutHistory() const {
    return DocumentState(*this, WithoutHistory{});
}

const DocumentModel& DocumentState::model() const {
    if (!model_) {
        model_ = std::make_shared<DocumentModel>(tree_);
    } else if (modelTree_->green().get() != tree_.green().get()) {
        // A model shared with a copy of this state is copied, not moved from.
        model_ = model_.use_count() > 1
                     ? std::make_shared<DocumentModel>(DocumentModel::updated(*model_, *modelTree_, tree_))
                     : std::make_shared<DocumentModel>(DocumentModel::updated(std::move(*model_), *modelTree_, tree_));
    } else {
        return *model_;
    }
    modelTree_ = tree_;
    return *model_;
}

std::shared_ptr<const DocumentModel> DocumentState::sharedModel() const {
    model();
    return model_;
}

std::shared_ptr<const DocumentModel> DocumentState::currentModel() const {
    if (!model_ || modelTree_->green().get() != tree_.green().get()) return nullptr;
    return model_;
}

bool DocumentState::updatingModelCopies() const {
    return model_ && model_.use_count() > 1 && modelTree_->green().get() != tree_.green().get();
}

bool DocumentState::adoptModel(std::shared_ptr<DocumentModel> made, const OrgTree& of) const {
    if (model_ || !made) return false;
    model_ = std::move(made);
    modelTree_ = of;
    return true;
}

std::optional<DocumentState::LaggingModel> DocumentState::takeLaggingModel() const {
    if (!model_) return LaggingModel{nullptr, tree_, tree_};
    if (modelTree_->green().get() == tree_.green().get() || model_.use_count() > 1) return std::nullopt;
    LaggingModel lag{std::move(model_), std::move(*modelTree_), tree_};
    model_.reset();
    modelTree_.reset();
    return lag;
}

bool DocumentState::isDirty() const {
    const std::size_t size = content_.size();
    return size != saved_.size(size) || commonPrefix_ != size;
}

std::vector<std::uint8_t> DocumentState::mergeBase() const {
    if (!source_->isValidUTF8) return source_->bytes();
    std::vector<std::uint8_t> out;
    out.reserve(source_->byteSize());
    if (source_->hasBOM) out.assign(std::begin(SourceText::bom), std::end(SourceText::bom));
    encodePieces(saved_, content_, [&](const std::string& u8) {
        out.insert(out.end(), u8.begin(), u8.end());
        return true;
    });
    return out;
}

bool DocumentState::isSaved(const std::vector<std::uint8_t>& bytes) const {
    return savedAs(*source_, saved_, content_, bytes);
}

bool DocumentState::Snapshot::isSaved(const std::vector<std::uint8_t>& bytes) const {
    return savedAs(*form, saved, text->chunks(), bytes);
}

void DocumentState::apply(const std::vector<TextEdit>& edits, std::int64_t baseRevision) {
    if (!isEditable()) throw EditError(EditError::Kind::readOnly);
    if (baseRevision != revision_) throw EditError(EditError::Kind::staleRevision);
    Group inverse = applyGroup(edits);
    undoStack_.push_back(std::move(inverse));
    redoStack_.clear();
}

DocumentState::Group DocumentState::applyGroup(Group edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.range.start < b.range.start; });
    const auto length = static_cast<std::int64_t>(content_.size());
    for (const auto& e : edits)
        if (e.range.start < 0 || e.range.start > e.range.end || e.range.end > length)
            throw EditError(EditError::Kind::invalidRange);
    for (std::size_t k = 1; k < edits.size(); ++k)
        if (edits[k].range.start < edits[k - 1].range.end) throw EditError(EditError::Kind::overlappingEdits);

    Group inverse;
    inverse.reserve(edits.size());
    std::int64_t shift = 0;
    for (const auto& e : edits) {
        const auto r = static_cast<std::int64_t>(e.replacement.size());
        const auto s = e.range.start + shift;
        inverse.push_back(TextEdit{{s, s + r},
                                   content_.substr(static_cast<std::size_t>(e.range.start),
                                                 static_cast<std::size_t>(e.range.length()))});
        shift += r - e.range.length();
    }

    advance(edits);
    ++revision_;
    return inverse;
}

std::optional<DocumentState::Group> DocumentState::replay(std::vector<Group>& from, std::vector<Group>& to) {
    if (from.empty()) return std::nullopt;
    // Applied before it leaves its history: a group that fails keeps its place.
    Group inverse = applyGroup(from.back());
    Group group = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(inverse));
    return group;
}

std::optional<std::vector<TextEdit>> DocumentState::undo() { return replay(undoStack_, redoStack_); }

std::optional<std::vector<TextEdit>> DocumentState::redo() { return replay(redoStack_, undoStack_); }

CommandStep DocumentState::run(const OrgCommand& command, std::vector<TextRange> selection, Instant now,
                               const CalendarContext& calendar, std::map<std::u16string, std::u16string> answers,
                               const EditingOptions& options) {
    // The context is gone before the commit applies, so that the text it
    // shared is edited in place rather than copied.
    CommandStep step = [&] {
        const EditContext context = this->context(std::move(selection), now, calendar, std::move(answers), {}, options);
        return command.run(context);
    }();
    if (const EditResult* result = step.editResult(); result && !result->edits.empty())
        apply(result->edits, result->baseRevision);
    return step;
}

OrgTree DocumentState::treeAfter(const std::vector<TextEdit>& lineEdits, std::u16string_view newText) const {
    // A change on disk to a large file is mostly a line or two (another
    // program appending): the tree is parsed again only around them, which
    // gives the same tree as a whole parse and shares the rest of the old one.
    if (lineEdits.empty() || lineEdits.size() > maxIncrementalEdits)
        return OrgParser::parse(newText, defaults_);
    ChunkedText text = content_;
    OrgTree tree = tree_;
    for (auto it = lineEdits.rbegin(); it != lineEdits.rend(); ++it) {
        tree = OrgParser::reparse(tree, text, *it, defaults_);
        text = text.replaced(static_cast<std::size_t>(it->range.start), static_cast<std::size_t>(it->range.end),
                             it->replacement);
    }
    return tree;
}

void DocumentState::replaceText(std::u16string newText, const std::vector<TextEdit>* lineEdits) {
    if (newText != text()) {
        OrgTree tree = lineEdits ? treeAfter(*lineEdits, newText) : OrgParser::parse(newText, defaults_);
        setContent(ChunkedText(newText));
        tree_ = std::move(tree);
        ++revision_;
    }
    undoStack_.clear();
    redoStack_.clear();
    journal_.clear();
    journalFrom_.reset();
}

DocumentState::ExternalChange DocumentState::diskChanged(const std::vector<std::uint8_t>& bytes) {
    if (isSaved(bytes)) return ExternalChange::unchanged();
    SourceText disk(bytes);
    // One copy of the current text for the merges and diffs below.
    const std::shared_ptr<const std::u16string> current = sharedText();
    if (!isDirty()) {
        auto edits = lineEdits(*current, disk.text);
        std::optional<std::vector<std::uint8_t>> written;
        if (takesFromLastWrite(*current, edits)) written = mergeBase();
        std::u16string text = std::move(disk.text);
        saved_.clear();
        takenIn_.clear();
        lastWrite_.reset();
        replaceText(std::move(text), &edits);
        source_ = formOf(std::move(disk));
        recomputeCommonParts();
        ExternalChange change = ExternalChange::reloaded(std::move(edits));
        change.lastWrite = std::move(written);
        return change;
    }
    const std::u16string saved = savedText();
    if (!disk.isValidUTF8) return ExternalChange::conflict({{saved, *current, disk.text}});
    MergeResult merged = threeWayMerge(saved, *current, disk.text);
    std::vector<TextEdit> takenIn;
    if (!takenIn_.empty()) {
        const std::u16string base = applied(saved, takenIn_);
        if (merged.isMerged()) {
            // The lines taken in stay apart from the user's edits: the text
            // they were made on takes in this change too.
            MergeResult followed = threeWayMerge(saved, base, disk.text);
            if (followed.isMerged()) takenIn = lineEdits(disk.text, followed.text);
        } else if (rewritesSavedLines(merged.conflicts)) {
            if (MergeResult mine = threeWayMerge(base, *current, disk.text); mine.isMerged()) {
                // Only the user's own edits conflict: the lines taken in were
                // changed again by the one who wrote them.
                merged = std::move(mine);
            }
        } else if (const auto restored = withLinesTakenIn(saved, takenIn_, disk.text)) {
            // The disk lost the lines taken in to our save and its writer
            // went on beside them: against the text with them put back only
            // the user's own edits are left, and they settle without asking
            // unless they touch the writer's lines. The file still lacks the
            // lines taken in until the next save writes them.
            if (MergeResult mine = threeWayMerge(base, *current, *restored); mine.isMerged()) {
                merged = std::move(mine);
                takenIn = lineEdits(disk.text, *restored);
            }
        }
    }
    if (!merged.isMerged()) return ExternalChange::conflict(std::move(merged.conflicts));
    std::optional<std::vector<std::uint8_t>> written;
    if (lastWrite_ && takesFromLastWrite(saved, lineEdits(saved, disk.text))) written = mergeBase();
    auto edits = lineEdits(*current, merged.text);
    replaceText(std::move(merged.text), &edits);
    const std::u16string text = std::move(disk.text);
    setSaved(formOf(std::move(disk)), text);
    takenIn_ = std::move(takenIn);
    ExternalChange change = ExternalChange::merged(std::move(edits));
    change.lastWrite = std::move(written);
    return change;
}

DocumentState::ExternalChange DocumentState::mergeOverwritten(const std::vector<std::uint8_t>& bytes,
                                                              const std::vector<std::uint8_t>& base) {
    const SourceText theirs(bytes), common(base);
    const std::shared_ptr<const std::u16string> current = sharedText();
    if (!theirs.isValidUTF8) return ExternalChange::conflict({{common.text, *current, theirs.text}});
    MergeResult merged = threeWayMerge(common.text, *current, theirs.text);
    if (!merged.isMerged()) return ExternalChange::conflict(std::move(merged.conflicts));
    auto edits = lineEdits(*current, merged.text);
    // The saved text stays: held whole only while the text is replaced.
    const std::u16string saved = savedText();
    // The file holds the saved text, without what this merge takes in.
    MergeResult onDisk = threeWayMerge(common.text, saved, theirs.text);
    std::vector<TextEdit> takenIn;
    if (onDisk.isMerged()) takenIn = lineEdits(saved, onDisk.text);
    // The file still holds what the last write changed.
    const auto lastWrite = lastWrite_;
    replaceText(std::move(merged.text));
    setSaved(source_, saved);
    takenIn_ = std::move(takenIn);
    lastWrite_ = lastWrite;
    return ExternalChange::merged(std::move(edits));
}

void DocumentState::didWrite(std::vector<std::uint8_t> bytes) {
    SourceText written(std::move(bytes));
    const std::u16string text = std::move(written.text);
    setSaved(formOf(std::move(written)), text);
}

void DocumentState::didWrite(std::vector<std::uint8_t> bytes, std::u16string_view text) {
    if (!text.empty() && text.front() == u'\uFEFF') {
        didWrite(std::move(bytes));
        return;
    }
    auto form = writtenSource(bytes, text);
    const std::shared_ptr<const std::u16string> kept = flat_->keptFor(content_);
    if (kept && text.data() == kept->data() && text.size() == kept->size()) {
        const auto changed = changedSpan();
        saved_.clear();
        takenIn_.clear();
        source_ = std::move(form);
        recomputeCommonParts();
        lastWrite_ = changed;
        return;
    }
    setSaved(std::move(form), text);
}

DocumentState::Snapshot DocumentState::snapshot() const {
    journal_.clear();
    journalFrom_ = revision_;
    auto text = std::make_shared<SnapshotText>(content_);
    return Snapshot{source_, std::move(text), saved_, revision_, changedSpan()};
}

std::shared_ptr<const SourceText> DocumentState::writtenSource(const std::vector<std::uint8_t>& bytes,
                                                               std::u16string_view text) {
    // A text that itself begins with U+FEFF reads back with that unit as the
    // mark: decoded, so that the text and the mark agree with a fresh read.
    if (!text.empty() && text.front() == u'\uFEFF') return std::make_shared<const SourceText>(bytes);
    return std::make_shared<const SourceText>(SourceText::written(bytes.size(), startsWithMark(bytes)));
}

bool DocumentState::didWrite(const Snapshot& snapshot, std::shared_ptr<const SourceText> written) {
    if (!written->text.empty() || written->hasBOM != snapshot.form->hasBOM) {
        // Decoded: the text began with U+FEFF, which became the mark.
        setSaved(formOf(written->withoutText()), written->text);
    } else if (revision_ == snapshot.revision) {
        saved_.clear();
        takenIn_.clear();
        source_ = std::move(written);
        recomputeCommonParts();
        lastWrite_ = snapshot.changed;
    } else if (journalFrom_ == snapshot.revision) {
        // The snapshot's text, as the edits made since changed it into this one.
        SavedText saved;
        for (const Journaled& j : journal_)
            saved.edited(j.start, j.removed, j.inserted);
        saved.compact(content_);
        saved_ = std::move(saved);
        takenIn_.clear();
        source_ = std::move(written);
        recomputeCommonParts();
        lastWrite_ = snapshot.changed;
    } else {
        return false;
    }
    journal_.clear();
    journalFrom_.reset();
    return true;
}

std::vector<std::uint8_t> DocumentState::encodedText() const {
    if (!isEditable()) throw EditError(EditError::Kind::readOnly);
    std::vector<std::uint8_t> out;
    if (source_->hasBOM) out.assign(std::begin(SourceText::bom), std::end(SourceText::bom));
    out.reserve(out.size() + source_->byteSize() + source_->byteSize() / 8);
    encodePieces(SavedText(), content_, [&](const std::string& u8) {
        out.insert(out.end(), u8.begin(), u8.end());
        return true;
    });
    return out;
}

void DocumentState::setDefaults(OrgSettings settings) {
    defaults_ = std::move(settings);
    tree_ = OrgParser::parse(text(), defaults_);
    ++revision_;
}

} // namespace quivane
