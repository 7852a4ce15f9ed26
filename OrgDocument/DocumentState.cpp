#include "OrgDocument/DocumentState.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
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

// Past this many edits in one group a whole parse of the result costs less
// than re-parsing around each edit on its own intermediate text.
constexpr std::size_t maxIncrementalEdits = 16;

// An empty string able to hold `units` code units. A large one asks for
// huge pages before anything is written to it: typing moves the tail of a
// many-megabyte text at every key, and with small pages that move spends a
// good part of its time on address translation.
std::u16string reservedText(std::size_t units) {
    std::u16string text;
    text.reserve(units);
#ifdef __linux__
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const std::size_t bytes = (text.capacity() + 1) * sizeof(char16_t);
    if (bytes >= 2 * hugePage) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto begin = (reinterpret_cast<std::uintptr_t>(text.data()) + page - 1) / page * page;
        const auto end = (reinterpret_cast<std::uintptr_t>(text.data()) + bytes) / page * page;
        // Only advice: where the system refuses, the text uses small pages.
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return text;
}

// A copy of a text with room for the edits to come, beyond `units` code
// units when more are about to be needed: typing then moves only the tail of
// the text, without a new allocation per key.
std::u16string copyWithRoom(std::u16string_view text, std::size_t units = 0) {
    units = std::max(units, text.size());
    std::u16string out = reservedText(units + units / 8 + 4096);
    out.append(text);
    return out;
}

// A new shared string holding a text, with room to grow.
std::shared_ptr<std::u16string> withRoom(std::u16string_view text) {
    return std::make_shared<std::u16string>(copyWithRoom(text));
}

// The source's own text as the current text: a file just opened or read
// again is held as one text however large it is. The source holds it too,
// so the first edit always works on a copy (see ownText).
std::shared_ptr<std::u16string> sharedWith(const std::shared_ptr<const SourceText>& source) {
    return {source, const_cast<std::u16string*>(&source->text)};
}

// Replaces a state's source. A text still shared with the old source is
// shared with the new one when they are equal, else copied, so that the text
// never outlives its source as the only holder of it.
void exchangeSource(std::shared_ptr<const SourceText>& source, std::shared_ptr<std::u16string>& text,
                    std::shared_ptr<const SourceText> next) {
    const bool shared = text.get() == &source->text;
    source = std::move(next);
    if (shared) text = *text == source->text ? sharedWith(source) : withRoom(*text);
}

} // namespace

std::u16string& DocumentState::ownText() {
    if (text_.use_count() > 1) {
        // A reader holds the text: it keeps its snapshot, this state edits a copy.
        text_ = withRoom(*text_);
    }
    return *text_;
}

// Edits are applied from the last to the first, so that the offsets of those
// still to come stay valid, and the tree is re-parsed around each of them
// before the text changes under it. Each step either completes or throws
// before changing anything; a group of several edits works on a private
// copy, so that a failure part way leaves the state as it was.
void DocumentState::advance(const std::vector<TextEdit>& sorted) {
    if (sorted.empty()) return;
    const auto first = static_cast<std::size_t>(sorted.front().range.start);
    const auto last = static_cast<std::size_t>(sorted.back().range.end);
    const std::size_t oldSize = text_->size();
    if (sorted.size() > maxIncrementalEdits) {
        std::u16string text = applied(*text_, sorted);
        OrgTree tree = OrgParser::parse(text, defaults_);
        text_ = withRoom(text);
        tree_ = std::move(tree);
    } else if (sorted.size() == 1) {
        const TextEdit& e = sorted.front();
        OrgTree tree = OrgParser::reparse(tree_, *text_, e, defaults_);
        std::u16string& text = ownText();
        const std::size_t size = text.size() - static_cast<std::size_t>(e.range.length()) + e.replacement.size();
        if (size > text.capacity()) text = copyWithRoom(text, size);
        // The old tree goes before the text moves, while the nodes the new
        // one no longer shares are still in the cache; within its capacity
        // the replacement allocates nothing and cannot fail.
        tree_ = std::move(tree);
        text.replace(static_cast<std::size_t>(e.range.start), static_cast<std::size_t>(e.range.length()),
                     e.replacement);
    } else {
        std::u16string text = copyWithRoom(*text_);
        OrgTree tree = tree_;
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            tree = OrgParser::reparse(tree, text, *it, defaults_);
            text.replace(static_cast<std::size_t>(it->range.start), static_cast<std::size_t>(it->range.length()),
                         it->replacement);
        }
        text_ = std::make_shared<std::u16string>(std::move(text));
        tree_ = std::move(tree);
    }
    // The edits and the text between them count as one replacement.
    updateCommonParts(first, last, oldSize);
}

void DocumentState::updateCommonParts(std::size_t from, std::size_t to, std::size_t oldSize) {
    const std::u16string& a = *text_;
    const std::u16string& b = source_->text;
    const std::size_t limit = std::min(a.size(), b.size());
    // What is known equal without looking: the prefix up to the change, and
    // the suffix after it. A prefix that ended before the change (or a
    // suffix that ended after it) still ends at that same unit.
    const bool prefixKnown = commonPrefix_ < from;
    std::size_t prefix = std::min({commonPrefix_, from, limit});
    const bool suffixKnown = commonSuffix_ < oldSize - to;
    std::size_t suffix = std::min({commonSuffix_, oldSize - to, limit});
    // Texts of one length that agree from both ends over the whole length
    // are equal; scans stop there.
    const bool sameSize = a.size() == b.size();
    if (!prefixKnown) {
        const std::size_t stop = sameSize ? a.size() - std::min(suffix, a.size()) : limit;
        while (prefix < stop && a[prefix] == b[prefix])
            ++prefix;
        if (sameSize && prefix >= stop) prefix = a.size();
    }
    if (!suffixKnown) {
        const std::size_t stop = sameSize ? a.size() - std::min(prefix, a.size()) : limit;
        while (suffix < stop && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
            ++suffix;
        if (sameSize && suffix >= stop) suffix = a.size();
    }
    commonPrefix_ = prefix;
    commonSuffix_ = suffix;
}

namespace {

// How many units two texts share at their start, or (`fromEnd`) at their
// end, within `limit`: equal stretches are passed by whole blocks with
// memcmp, the texts of a save being equal over megabytes.
std::size_t commonRun(const std::u16string& a, const std::u16string& b, std::size_t limit, bool fromEnd) {
    constexpr std::size_t block = 4096;
    const auto at = [&](const std::u16string& s, std::size_t k, std::size_t n) {
        return fromEnd ? s.data() + s.size() - k - n : s.data() + k;
    };
    std::size_t k = 0;
    while (k + block <= limit && std::memcmp(at(a, k, block), at(b, k, block), block * sizeof(char16_t)) == 0)
        k += block;
    while (k < limit && *at(a, k, 1) == *at(b, k, 1))
        ++k;
    return k;
}

} // namespace

void DocumentState::recomputeCommonParts() {
    const std::u16string& a = *text_;
    const std::u16string& b = source_->text;
    const std::size_t limit = std::min(a.size(), b.size());
    if (&a == &b) {
        commonPrefix_ = commonSuffix_ = a.size();
        return;
    }
    commonPrefix_ = commonRun(a, b, limit, false);
    if (commonPrefix_ == a.size() && a.size() == b.size()) {
        commonSuffix_ = a.size();
        return;
    }
    commonSuffix_ = commonRun(a, b, limit, true);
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
    : DocumentState(std::make_shared<const SourceText>(std::move(bytes)), std::move(defaults)) {}

DocumentState::DocumentState(std::shared_ptr<const SourceText> source, OrgSettings defaults)
    : source_(std::move(source)), text_(sharedWith(source_)), tree_(OrgParser::parse(*text_, defaults)),
      defaults_(std::move(defaults)), commonPrefix_(text_->size()), commonSuffix_(text_->size()) {}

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

bool DocumentState::isDirty() const {
    return text_->size() != source_->text.size() || commonPrefix_ != text_->size();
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
    const auto length = static_cast<std::int64_t>(text_->size());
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
                                   text_->substr(static_cast<std::size_t>(e.range.start),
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
        const EditContext context(revision_, text_, tree_, std::move(selection), now, calendar, std::move(answers), {},
                                  options);
        return command.run(context);
    }();
    if (const EditResult* result = step.editResult(); result && !result->edits.empty())
        apply(result->edits, result->baseRevision);
    return step;
}

void DocumentState::replaceText(std::u16string newText) {
    if (newText != *text_) {
        text_ = withRoom(newText);
        tree_ = OrgParser::parse(*text_, defaults_);
        ++revision_;
    }
    recomputeCommonParts();
    undoStack_.clear();
    redoStack_.clear();
}

DocumentState::ExternalChange DocumentState::diskChanged(const std::vector<std::uint8_t>& bytes) {
    if (source_->hasBytes(bytes)) return ExternalChange::unchanged();
    auto disk = std::make_shared<const SourceText>(bytes);
    if (!isDirty()) {
        auto edits = lineEdits(*text_, disk->text);
        source_ = disk;
        replaceText(disk->text);
        text_ = sharedWith(source_);
        return ExternalChange::reloaded(std::move(edits));
    }
    if (!disk->isValidUTF8) return ExternalChange::conflict({{source_->text, *text_, disk->text}});
    MergeResult merged = threeWayMerge(source_->text, *text_, disk->text);
    if (!merged.isMerged()) return ExternalChange::conflict(std::move(merged.conflicts));
    auto edits = lineEdits(*text_, merged.text);
    source_ = disk;
    replaceText(std::move(merged.text));
    return ExternalChange::merged(std::move(edits));
}

DocumentState::ExternalChange DocumentState::mergeOverwritten(const std::vector<std::uint8_t>& bytes,
                                                              const std::vector<std::uint8_t>& base) {
    const SourceText theirs(bytes), common(base);
    if (!theirs.isValidUTF8) return ExternalChange::conflict({{common.text, *text_, theirs.text}});
    MergeResult merged = threeWayMerge(common.text, *text_, theirs.text);
    if (!merged.isMerged()) return ExternalChange::conflict(std::move(merged.conflicts));
    auto edits = lineEdits(*text_, merged.text);
    replaceText(std::move(merged.text));
    return ExternalChange::merged(std::move(edits));
}

void DocumentState::didWrite(std::vector<std::uint8_t> bytes) {
    exchangeSource(source_, text_, std::make_shared<const SourceText>(std::move(bytes)));
    recomputeCommonParts();
}

void DocumentState::didWrite(std::vector<std::uint8_t> bytes, std::u16string_view text) {
    didWrite(writtenSource(bytes, text));
}

std::shared_ptr<const SourceText> DocumentState::writtenSource(const std::vector<std::uint8_t>& bytes,
                                                               std::u16string_view text) {
    // A text that itself begins with U+FEFF reads back with that unit as the
    // mark: decoded, so that the text and the mark agree with a fresh read.
    if (!text.empty() && text.front() == u'\uFEFF') return std::make_shared<const SourceText>(bytes);
    const bool hasBOM = bytes.size() >= 3 && bytes[0] == SourceText::bom[0] &&
                        bytes[1] == SourceText::bom[1] && bytes[2] == SourceText::bom[2];
    return std::make_shared<const SourceText>(SourceText::written(std::u16string(text), hasBOM));
}

void DocumentState::didWrite(std::shared_ptr<const SourceText> source) {
    exchangeSource(source_, text_, std::move(source));
    recomputeCommonParts();
}

std::vector<std::uint8_t> DocumentState::encodedText() const {
    if (!isEditable()) throw EditError(EditError::Kind::readOnly);
    return source_->encode(*text_);
}

void DocumentState::setDefaults(OrgSettings settings) {
    defaults_ = std::move(settings);
    tree_ = OrgParser::parse(*text_, defaults_);
    ++revision_;
}

} // namespace quivane
