// Edits at a path: the one way other windows (agenda, capture, clock, notes,
// refile) change a file they do not edit, open or not. An open file changes
// through its buffer, so panes and undo see it and autosave writes it; a
// closed file is read, changed and saved at once and never becomes a buffer.

#include <algorithm>
#include <limits>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/SessionPaths.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgIndex/FileRecord.h"

namespace quivane {

namespace {

using SessionPaths::fsPath;
using SessionPaths::lastComponent;

constexpr std::u16string_view entryChanged = u"The entry changed; the agenda has been refreshed.";
constexpr std::u16string_view fileChangedTryAgain = u"The file changed; try again.";

bool holds(std::u16string_view text, const std::optional<DocumentSession::Expectation>& expect) {
    if (!expect) return true;
    const std::int64_t length = static_cast<std::int64_t>(expect->line.size());
    if (expect->start < 0 || expect->start + length > static_cast<std::int64_t>(text.size())) return false;
    return text.substr(static_cast<std::size_t>(expect->start), expect->line.size()) == expect->line;
}

std::u16string printed(const std::exception& error) {
    if (const auto* edit = dynamic_cast<const DocumentState::EditError*>(&error))
        return u16(DocumentState::EditError::caseName(edit->kind()));
    return utf8ToUtf16(error.what());
}

bool isASCII(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

} // namespace

CommandStep DocumentSession::perform(const OrgCommand& command, const std::u16string& path, std::int64_t at,
                                     const std::optional<Expectation>& expect,
                                     const std::map<std::u16string, std::u16string>& answers, Instant now) {
    return performAt(command, path, at, expect, answers, now, std::nullopt);
}

CommandStep DocumentSession::performAt(const OrgCommand& command, const std::u16string& path, std::int64_t at,
                                       const std::optional<Expectation>& expect,
                                       const std::map<std::u16string, std::u16string>& answers, Instant now,
                                       const std::optional<std::string>& sourceHash) {
    const CommandStep fallback = CommandStep::failed(std::u16string(entryChanged));
    const CalendarContext calendar = CalendarContext::systemZone();
    if (const auto e = entry(path)) {
        // A buffer that can't be saved takes no change it would only lose.
        if (auto locked = lockedReason(path)) return CommandStep::failed(*locked);
        if (expect && !e->buffer->read([&](const DocumentState& s) { return holds(s.text(), expect); }))
            return fallback;
        // An edit computed from the closed file lands only while the buffer
        // still holds those very bytes.
        if (sourceHash && e->buffer->read([&](const DocumentState& s) {
                return s.isDirty() || FileRecord::contentHash(s.mergeBase()) != *sourceHash;
            }))
            return CommandStep::failed(std::u16string(fileChangedTryAgain));
        std::optional<CommandStep> step;
        try {
            e->buffer->update([&](DocumentState& state) {
                step = state.run(command, {TextRange{at, at}}, now, calendar, answers, options_);
            });
        } catch (const std::exception& error) {
            return CommandStep::failed(printed(error));
        }
        if (step->isCommit()) changed(e);
        return *step;
    }

    const std::u16string name = lastComponent(path);
    const std::filesystem::path file = fsPath(path);
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(file);
    } catch (const std::exception& error) {
        return CommandStep::failed(u"Can't change " + name + u": " + utf8ToUtf16(error.what()));
    }
    if (!bytes) return CommandStep::failed(name + u" no longer exists.");
    // An edit computed from an earlier read lands only on the same bytes: a
    // revision can't tell two reads of a closed file apart.
    if (sourceHash && FileRecord::contentHash(*bytes) != *sourceHash)
        return CommandStep::failed(std::u16string(fileChangedTryAgain));
    DocumentState state = loaded(std::move(*bytes), path);
    if (!state.isEditable()) return CommandStep::failed(name + u" isn't UTF-8, so it can't be changed.");
    if (!holds(state.text(), expect)) return fallback;
    const std::u16string before = state.text();
    std::optional<CommandStep> step;
    try {
        step = state.run(command, {TextRange{at, at}}, now, calendar, answers, options_);
    } catch (const std::exception& error) {
        return CommandStep::failed(u"Can't change " + name + u": " + printed(error));
    }
    if (!step->isCommit()) return *step;
    if (state.text() != before) {
        Saver saver(fileSystem_, recovery_);
        saver.maxAttempts = 3;
        try {
            const SaveOutcome outcome = saver.save(state, file);
            if (outcome.kind == SaveOutcome::Kind::conflict)
                return CommandStep::failed(name + u" changed on disk; nothing was changed.");
        } catch (const std::exception& error) {
            // The change may exist nowhere else (a capture from outside the
            // program): it is kept as the file's unsaved text.
            std::u16string kept = u" The changed text is kept in the recovery folder.";
            try {
                recovery_->keep(state.encodedText(), file, "unsaved");
            } catch (const std::exception& keeping) {
                kept = u" The changed text could not be kept either: " + printed(keeping);
            }
            std::u16string reason = printed(error);
            if (!reason.empty() && reason.back() != u'.') reason += u'.';
            return CommandStep::failed(u"Can't change " + name + u": " + reason + kept);
        }
        keepClosedCopy(path, std::move(state));
    }
    if (textChanged) textChanged(path);
    return *step;
}

std::optional<std::u16string> DocumentSession::text(const std::u16string& path) const {
    if (const auto e = entry(path)) return e->buffer->read([](const DocumentState& s) { return s.text(); });
    return readText(path);
}

std::optional<std::int64_t> DocumentSession::locateHeading(const std::u16string& path,
                                                           std::u16string_view line,
                                                           std::int64_t near) const {
    std::u16string content;
    if (const auto e = entry(path)) {
        content = e->buffer->read([](const DocumentState& s) { return s.text(); });
    } else {
        std::optional<Bytes> bytes;
        try {
            bytes = fileSystem_->read(fsPath(path));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!bytes) return std::nullopt;
        if (const auto kept = closedCopy(path, *bytes)) content = kept->text();
        else content = SourceText(std::move(*bytes)).text;
    }
    const std::u16string_view text = content;
    const auto size = static_cast<std::int64_t>(text.size());
    const auto length = static_cast<std::int64_t>(line.size());
    if (near >= 0 && near + length <= size &&
        text.substr(static_cast<std::size_t>(near), line.size()) == line &&
        (near == 0 || text[static_cast<std::size_t>(near - 1)] == u'\n'))
        return near;

    // Line by line, so that a match is always a whole line and its offset
    // one of the original text, however normalisation changed lengths. A CR
    // before the line feed belongs to the line end.
    const bool plain = isASCII(line);
    const std::u16string wanted = plain ? std::u16string(line) : toNFC(line);
    std::optional<std::int64_t> best;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        const bool last = end == std::u16string_view::npos;
        if (last) end = text.size();
        std::u16string_view current = text.substr(start, end - start);
        if (!last && current.ends_with(u'\r') && !line.ends_with(u'\r')) current.remove_suffix(1);
        const bool match = current == line || (!(plain && isASCII(current)) && toNFC(current) == wanted);
        if (match) {
            const auto offset = static_cast<std::int64_t>(start);
            const std::int64_t distance = offset > near ? offset - near : near - offset;
            if (distance < bestDistance) {
                best = offset;
                bestDistance = distance;
            }
        }
        if (last) break;
        start = end + 1;
    }
    return best;
}

std::optional<EditContext> DocumentSession::editContext(Instant now) const {
    const auto e = current();
    if (!e) return std::nullopt;
    std::vector<TextRange> selection = e->buffer->selection();
    return e->buffer->read([&](const DocumentState& s) {
        const auto length = static_cast<std::int64_t>(s.size());
        for (auto& r : selection) {
            r.start = std::clamp<std::int64_t>(r.start, 0, length);
            r.end = std::clamp<std::int64_t>(r.end, r.start, length);
        }
        return s.context(std::move(selection), now, CalendarContext::systemZone(), {}, {}, options_);
    });
}

std::optional<DocumentSession::Source> DocumentSession::source(const std::optional<Location>& location,
                                                               Instant now) const {
    if (!location) {
        const auto e = current();
        auto context = editContext(now);
        if (!e || !context) return std::nullopt;
        return Source{e->path, std::move(*context), std::nullopt};
    }
    const auto make = [&](const DocumentState& s, std::optional<std::string> hash) -> std::optional<Source> {
        if (!s.isEditable()) return std::nullopt;
        const auto length = static_cast<std::int64_t>(s.size());
        const std::int64_t at = std::clamp<std::int64_t>(location->offset, 0, length);
        return Source{location->path,
                      s.context({TextRange{at, at}}, now, CalendarContext::systemZone(), {}, {}, options_),
                      std::move(hash)};
    };
    if (const auto e = entry(location->path))
        return e->buffer->read([&](const DocumentState& s) { return make(s, std::nullopt); });
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(fsPath(location->path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    std::string hash = FileRecord::contentHash(*bytes);
    const DocumentState state = loaded(std::move(*bytes), location->path);
    return make(state, std::move(hash));
}

std::optional<std::u16string> DocumentSession::applySource(const EditResult& result, const Source& source,
                                                           Instant now) {
    const CommandStep step =
        performAt(PrecomputedEdit(result), source.path, 0, std::nullopt, {}, now, source.sourceHash);
    if (const std::u16string* failure = step.failureMessage()) return *failure;
    return std::nullopt;
}

} // namespace quivane
