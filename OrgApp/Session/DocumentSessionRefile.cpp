// Refile and archive across files. The core computes the text changes; here
// is where each lands and in which order: the receiving file first (its
// buffer when open, else read, changed and saved at once), the source only
// after that, so a failure on the way leaves the entry in both places and
// never in none.

#include <filesystem>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/SessionPaths.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/ArchiveCommands.h"
#include "OrgCore/Commands/Outline/Refile.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"
#include "OrgIndex/FileRecord.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

using SessionPaths::fsPath;
using SessionPaths::lastComponent;

std::string resolved(const std::u16string& path) {
    std::error_code code;
    const fs::path real = fs::weakly_canonical(fsPath(path), code);
    return code ? fsPath(path).lexically_normal().string() : real.string();
}

// Whether two paths name one file, as the entry lookup decides.
bool samePath(const std::u16string& a, const std::u16string& b) {
    return a == b || resolved(a) == resolved(b);
}

std::u16string folderOf(const std::u16string& path) {
    return fsPath(path).parent_path().u16string();
}

bool isLineEndOrBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

std::int64_t starsAt(std::u16string_view text, std::int64_t at) {
    std::int64_t n = 0;
    while (at + n < static_cast<std::int64_t>(text.size()) && text[static_cast<std::size_t>(at + n)] == u'*')
        ++n;
    return n;
}

} // namespace

DocumentSession::NewChild DocumentSession::newChild(std::u16string_view text,
                                                    std::optional<std::int64_t> parent,
                                                    const std::u16string& title) {
    const auto size = static_cast<std::int64_t>(text.size());
    const bool crlf = usesCRLF(text);
    std::int64_t level = 1;
    std::int64_t regionEnd = size;
    std::u16string prefix;
    if (!parent) {
        if (!text.empty() && text.back() != u'\n') prefix = u"\n";
    } else {
        const std::int64_t parentLevel = starsAt(text, *parent);
        level = parentLevel + 1;
        const std::size_t lineEnd = text.find(u'\n', static_cast<std::size_t>(*parent));
        std::size_t line = lineEnd == std::u16string_view::npos ? text.size() : lineEnd + 1;
        while (line < text.size()) {
            const std::int64_t stars = starsAt(text, static_cast<std::int64_t>(line));
            const std::size_t after = line + static_cast<std::size_t>(stars);
            if (stars >= 1 && stars <= parentLevel && after < text.size() &&
                (text[after] == u' ' || text[after] == u'\t')) {
                regionEnd = static_cast<std::int64_t>(line);
                break;
            }
            const std::size_t next = text.find(u'\n', line);
            if (next == std::u16string_view::npos) break;
            line = next + 1;
        }
    }
    std::int64_t at = regionEnd;
    while (at > 0 && isLineEndOrBlank(text[static_cast<std::size_t>(at - 1)]))
        --at;
    const std::size_t feed = text.find(u'\n', static_cast<std::size_t>(at));
    at = feed == std::u16string_view::npos ? size : static_cast<std::int64_t>(feed);
    if (!prefix.empty()) {
        at = size;
    } else if (at < size) {
        ++at;
    }
    at = std::min(at, regionEnd);
    const std::u16string inserted =
        prefix + u"\n" + std::u16string(static_cast<std::size_t>(level), u'*') + u" " + title + u"\n";
    TextEdit edit{{at, at}, inserted};
    std::int64_t start = at + static_cast<std::int64_t>(prefix.size()) + 1;
    // A CR LF file gets CR LF lines.
    if (crlf) endLinesInCRLF(text, edit, start);
    return {std::move(edit), start, level};
}

std::optional<std::u16string> DocumentSession::refile(const RefileTarget& target,
                                                      const std::optional<Location>& from, bool keep,
                                                      Instant now) {
    const auto src = source(from, now);
    if (!src) return from ? std::optional<std::u16string>(u"Can't read the entry's file.") : std::nullopt;
    // A move could write the entry elsewhere but never take it from its file.
    if (auto locked = keep ? std::nullopt : lockedReason(src->path)) return locked;
    const std::u16string success = (keep ? u"Copied to " : u"Refiled to ") + target.label;
    const std::u16string targetPath = target.path.str();

    if (samePath(targetPath, src->path)) {
        const std::map<std::u16string, std::u16string> answers{
            {u"refile", target.start ? utf8ToUtf16(std::to_string(*target.start)) : u""}};
        const RefileWithinFile command(keep);
        CommandStep step = CommandStep::failed(u"");
        if (from) {
            step = perform(command, src->path, from->offset, std::nullopt, answers, now);
        } else {
            const auto e = current();
            if (!e) return std::nullopt;
            step = e->buffer->perform(command, now, answers);
            if (!step.isFailed()) changed(e);
        }
        if (const std::u16string* failure = step.failureMessage()) return *failure;
        return success;
    }

    const std::u16string name = lastComponent(targetPath);
    const std::u16string notUTF8 = name + u" isn't UTF-8, so it can't be changed.";
    const std::u16string notFound = u"Can't find " + target.label + u" any more.";
    std::optional<Refile::Result> result;
    if (const auto e = entry(targetPath)) {
        struct Planned {
            std::optional<std::u16string> failure;
            std::optional<Refile::Result> result;
            std::int64_t revision = 0;
        };
        if (auto locked = lockedReason(e->path)) return locked;
        const Planned planned = e->buffer->read([&](const DocumentState& doc) -> Planned {
            if (!doc.isEditable()) return {notUTF8, {}, 0};
            const auto at = target.locate(doc);
            if (!at) return {notFound, {}, 0};
            auto r = Refile::toOtherFile(src->context, doc.text(), *at, keep);
            if (!r) return {u"Can't refile from here.", {}, 0};
            return {std::nullopt, std::move(r), doc.revision()};
        });
        if (planned.failure) return planned.failure;
        result = planned.result;
        const CommandStep step = e->buffer->perform(
            PrecomputedEdit(EditResult{planned.revision, {result->target}, std::nullopt, {}}), now, {});
        if (const std::u16string* failure = step.failureMessage()) return *failure;
        changed(e);
    } else {
        const fs::path file = fsPath(targetPath);
        std::optional<Bytes> bytes;
        try {
            bytes = fileSystem_->read(file);
        } catch (const std::exception& error) {
            return u"Can't refile: " + utf8ToUtf16(error.what());
        }
        if (!bytes) return name + u" no longer exists.";
        DocumentState state = loaded(std::move(*bytes), targetPath);
        if (!state.isEditable()) return notUTF8;
        const auto at = target.locate(state);
        if (!at) return notFound;
        result = Refile::toOtherFile(src->context, state.text(), *at, keep);
        if (!result) return u"Can't refile from here.";
        Saver saver(fileSystem_, recovery_);
        saver.maxAttempts = 3;
        try {
            state.apply({result->target}, state.revision());
            if (saver.save(state, file).kind == SaveOutcome::Kind::conflict)
                return name + u" changed on disk; nothing was refiled.";
        } catch (const std::exception& error) {
            return u"Can't refile: " + utf8ToUtf16(error.what());
        }
    }
    if (keep) return success;
    if (auto failure = applySource(result->source, *src, now)) return failure;
    if (entryMoved) entryMoved(src->path, targetPath);
    return success;
}

std::variant<RefileTarget, DocumentSession::RefileFailure>
DocumentSession::createRefileChild(const RefileTarget& under, const std::u16string& title, Instant now) {
    const std::u16string underPath = under.path.str();
    const std::u16string name = lastComponent(underPath);
    const RefileFailure notUTF8{name + u" isn't UTF-8, so it can't be changed."};
    const RefileFailure notFound{u"Can't find " + under.label + u" any more."};
    RefileTarget made{under.label + u"/" + title, under.path, std::nullopt, title, 0, ""};
    if (const auto e = entry(underPath)) {
        struct Planned {
            std::optional<RefileFailure> failure;
            NewChild child;
            std::int64_t revision = 0;
        };
        if (auto locked = lockedReason(e->path)) return RefileFailure{*locked};
        const Planned planned = e->buffer->read([&](const DocumentState& doc) -> Planned {
            if (!doc.isEditable()) return {notUTF8, {}, 0};
            const auto at = under.locate(doc);
            if (!at) return {notFound, {}, 0};
            return {std::nullopt, newChild(doc.text(), *at, title), doc.revision()};
        });
        if (planned.failure) return *planned.failure;
        const CommandStep step = e->buffer->perform(
            PrecomputedEdit(EditResult{planned.revision, {planned.child.edit}, std::nullopt, {}}), now, {});
        if (const std::u16string* failure = step.failureMessage()) return RefileFailure{*failure};
        changed(e);
        made.start = planned.child.start;
        made.level = planned.child.level;
        return made;
    }
    const fs::path file = fsPath(underPath);
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(file);
    } catch (const std::exception& error) {
        return RefileFailure{u"Can't add " + title + u": " + utf8ToUtf16(error.what())};
    }
    if (!bytes) return RefileFailure{name + u" no longer exists."};
    DocumentState state = loaded(std::move(*bytes), underPath);
    if (!state.isEditable()) return notUTF8;
    const auto at = under.locate(state);
    if (!at) return notFound;
    const NewChild child = newChild(state.text(), *at, title);
    Saver saver(fileSystem_, recovery_);
    saver.maxAttempts = 3;
    try {
        state.apply({child.edit}, state.revision());
        if (saver.save(state, file).kind == SaveOutcome::Kind::conflict)
            return RefileFailure{name + u" changed on disk; nothing was added."};
    } catch (const std::exception& error) {
        return RefileFailure{u"Can't add " + title + u": " + utf8ToUtf16(error.what())};
    }
    made.start = child.start;
    made.level = child.level;
    made.contentHash = FileRecord::contentHash(state.mergeBase());
    return made;
}

DocumentSession::Archived DocumentSession::archive(const std::optional<Location>& from, Instant now,
                                                   bool confirmed) {
    const auto src = source(from, now);
    if (!src)
        return {from ? std::optional<std::u16string>(u"Can't read the entry's file.") : std::nullopt, {}};
    if (auto locked = lockedReason(src->path)) return {locked, {}};
    Archive::Destination destination;
    try {
        destination = Archive::destination(src->context, src->path);
    } catch (const Archive::ArchiveError& error) {
        return {error.message(), {}};
    }
    if (!destination.isSameFile && samePath(destination.path, src->path)) destination.isSameFile = true;

    Archive::Edits edits;
    const std::u16string name = lastComponent(destination.path);
    if (destination.isSameFile) {
        try {
            edits = Archive::run(src->context, src->path, destination, std::nullopt);
        } catch (const Archive::ArchiveError& error) {
            return {error.message(), {}};
        }
    } else {
        // The location comes from the document: a file from elsewhere must
        // not make archiving append to any file it names without a yes.
        if (!confirmed) {
            std::vector<std::u16string> folders{utf8ToUtf16(resolved(folderOf(src->path)))};
            if (workspaceRoots) {
                for (const std::u16string& root : workspaceRoots())
                    folders.push_back(utf8ToUtf16(resolved(root)));
            }
            if (auto question =
                    Archive::outsideRootsQuestion(utf8ToUtf16(resolved(destination.path)), folders))
                return {std::nullopt, std::move(question)};
        }
        const std::u16string notUTF8 = name + u" isn't UTF-8, so it can't be changed.";
        if (const auto e = entry(destination.path)) {
            if (auto locked = lockedReason(e->path)) return {locked, {}};
            struct Planned {
                std::optional<std::u16string> failure;
                Archive::Edits edits;
                std::int64_t revision = 0;
            };
            const Planned planned = e->buffer->read([&](const DocumentState& doc) -> Planned {
                if (!doc.isEditable()) return {notUTF8, {}, 0};
                try {
                    return {std::nullopt, Archive::run(src->context, src->path, destination, doc.text()),
                            doc.revision()};
                } catch (const Archive::ArchiveError& error) {
                    return {error.message(), {}, 0};
                }
            });
            if (planned.failure) return {planned.failure, {}};
            edits = planned.edits;
            if (edits.archive) {
                const CommandStep step = e->buffer->perform(
                    PrecomputedEdit(EditResult{planned.revision, {*edits.archive}, std::nullopt, {}}), now,
                    {});
                if (const std::u16string* failure = step.failureMessage()) return {*failure, {}};
                changed(e);
            }
        } else {
            const fs::path file = fsPath(destination.path);
            std::optional<Bytes> bytes;
            try {
                bytes = fileSystem_->read(file);
            } catch (const std::exception& error) {
                return {u"Can't archive: " + utf8ToUtf16(error.what()), {}};
            }
            const bool exists = bytes.has_value();
            DocumentState state = loaded(exists ? std::move(*bytes) : Bytes{}, destination.path);
            if (exists && !state.isEditable()) return {notUTF8, {}};
            try {
                edits = Archive::run(src->context, src->path, destination,
                                     exists ? std::optional<std::u16string>(state.text()) : std::nullopt);
            } catch (const Archive::ArchiveError& error) {
                return {error.message(), {}};
            }
            if (edits.archive) {
                Saver saver(fileSystem_, recovery_);
                saver.maxAttempts = 3;
                try {
                    state.apply({*edits.archive}, state.revision());
                    if (saver.save(state, file).kind == SaveOutcome::Kind::conflict)
                        return {name + u" changed on disk; nothing was archived.", {}};
                } catch (const std::exception& error) {
                    return {u"Can't archive: " + utf8ToUtf16(error.what()), {}};
                }
            }
        }
    }
    if (auto failure = applySource(edits.source, *src, now)) return {failure, {}};
    if (!destination.isSameFile) {
        if (entryMoved) entryMoved(src->path, destination.path);
        return {u"Archived to " + name, {}};
    }
    const bool under = destination.heading && !destination.heading->empty();
    return {u"Archived under " + (under ? *destination.heading : std::u16string(u"the end of the file")), {}};
}

std::optional<std::u16string> DocumentSession::archiveFile(const std::optional<Location>& from,
                                                           Instant now) const {
    const auto src = source(from, now);
    if (!src) return std::nullopt;
    try {
        return Archive::destination(src->context, src->path).path;
    } catch (const Archive::ArchiveError&) {
        return std::nullopt;
    }
}

} // namespace quivane
