// Following links from the focused document, and evaluating the forms of
// elisp links through the external programs.

#include <chrono>
#include <filesystem>

#include <algorithm>
#include <limits>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Links/Search/LinkSearch.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

std::u16string interpreted(const std::u16string& form) {
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return Links::evaluateElisp(form, now, CalendarContext::systemZone());
}

// The public DOI resolver.
constexpr std::u16string_view doiResolver = u"https://doi.org/";

bool isAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Percent-encodes the UTF-8 bytes of every character outside `keep`.
template <typename Keep> std::u16string percentEncoded(const std::u16string& text, Keep keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::u16string out;
    for (const char16_t c : text) {
        if (c < 0x80 && keep(c)) {
            out += c;
            continue;
        }
        for (const unsigned char byte : utf16ToUtf8(std::u16string(1, c))) {
            out += u'%';
            out += static_cast<char16_t>(hex[byte >> 4]);
            out += static_cast<char16_t>(hex[byte & 15]);
        }
    }
    return out;
}

// Lone surrogates cannot be encoded one unit at a time; whole text then.
std::u16string encodedForURL(const std::u16string& text, bool path) {
    const auto keep = [path](char16_t c) {
        if (isAlpha(c) || isDigit(c)) return true;
        static constexpr std::u16string_view unreserved = u"-._~!$&'()*+,;=:@/";
        if (unreserved.find(c) != std::u16string_view::npos) return true;
        return !path && (c == u'?' || c == u'#' || c == u'%');
    };
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 1;
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            n = 2;
        const std::u16string piece = text.substr(i, n);
        if (n == 2) {
            for (const unsigned char byte : utf16ToUtf8(piece)) {
                static constexpr char hex[] = "0123456789ABCDEF";
                out += u'%';
                out += static_cast<char16_t>(hex[byte >> 4]);
                out += static_cast<char16_t>(hex[byte & 15]);
            }
        } else {
            out += percentEncoded(piece, keep);
        }
        i += n;
    }
    return out;
}

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-" or
// "."), a colon, then only URL characters with at most one "#".
bool isURL(std::u16string_view text) {
    const std::size_t colon = text.find(u':');
    if (colon == 0 || colon == std::u16string_view::npos || !isAlpha(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char16_t c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
    }
    return std::count(text.begin(), text.end(), u'#') <= 1;
}

std::u16string fileURL(const std::u16string& path) {
    return u"file://" + encodedForURL(path, true);
}

// A line number: an optional sign and digits, within 64 bits.
std::optional<std::int64_t> lineNumber(const std::u16string& option) {
    std::size_t i = option.starts_with(u'+') || option.starts_with(u'-') ? 1 : 0;
    if (i == option.size()) return std::nullopt;
    for (std::size_t k = i; k < option.size(); ++k)
        if (!isDigit(option[k])) return std::nullopt;
    try {
        return std::stoll(utf16ToUtf8(option));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The start of line `line` (1 is the first), the end of the text at most.
std::int64_t lineOffset(std::u16string_view text, std::int64_t line) {
    std::int64_t offset = 0;
    for (std::int64_t n = 1; n < line && std::size_t(offset) < text.size(); ++n) {
        const auto next = text.find(u'\n', std::size_t(offset));
        offset = next == std::u16string_view::npos ? std::int64_t(text.size()) : std::int64_t(next) + 1;
    }
    return offset;
}

bool isDirectory(const std::u16string& path) {
    std::error_code error;
    return fs::is_directory(fs::path(utf16ToUtf8(path)), error);
}

std::optional<OrgLink> attachmentLink(const OrgLink& link, const OrgTree& tree,
                                      const std::optional<std::u16string>& documentPath,
                                      const std::u16string& idDir, std::optional<bool> inherit) {
    return Links::attachmentFile(link, tree, documentPath, idDir.empty() ? u"data/" : idDir, inherit,
                                 isDirectory);
}

} // namespace

LinkFollow DocumentSession::url(const std::u16string& text) {
    const std::u16string encoded = encodedForURL(text, false);
    if (isURL(encoded)) return LinkFollow::openExternally(encoded);
    return LinkFollow::message(u"Not a link quivane can open: " + text);
}

std::u16string DocumentSession::resolve(const std::u16string& path,
                                        const std::optional<std::u16string>& base) {
    const std::u16string expanded = OrgPaths::expandingTilde(path, OrgPaths::home());
    if (expanded.starts_with(u'/')) return OrgPaths::lexicallyStandard(expanded);
    const std::u16string folder =
        base ? fs::path(utf16ToUtf8(*base)).parent_path().u16string() : OrgPaths::home();
    return OrgPaths::lexicallyStandard(folder + u"/" + expanded);
}

std::optional<std::u16string>
DocumentSession::attachmentPath(const std::u16string& path, std::int64_t at, const OrgTree& tree,
                                const std::optional<std::u16string>& documentPath,
                                const std::u16string& idDir, std::optional<bool> inherit) {
    const OrgLink link{u"attachment", path, std::nullopt, u"attachment:" + path, at};
    const auto file = attachmentLink(link, tree, documentPath, idDir, inherit);
    if (!file) return std::nullopt;
    return file->path;
}

LinkFollow DocumentSession::follow(const OrgLink& link, const WorkspaceModel* workspace,
                                   const IsText& isText) {
    const std::u16string& type = link.type;
    if (type == u"http" || type == u"https" || type == u"ftp" || type == u"mailto" || type == u"news")
        return url(link.raw);
    if (type == u"doi") return url(std::u16string(doiResolver) + link.path);
    if (type == u"file") return followFile(link, isText);
    if (type == u"id") {
        std::vector<HeadingLocation> found;
        if (workspace) {
            try {
                found = workspace->index().headings(link.path, Overlay{});
            } catch (const std::exception&) {
                found.clear(); // an index that can't answer knows no heading
            }
        }
        if (found.empty()) return LinkFollow::message(u"No heading has the ID " + link.path);
        show(found.front());
        return LinkFollow::shownTarget();
    }
    if (type == u"denote") return followDenote(link, workspace);
    if (type == u"custom-id") return searchCurrent(u"#" + link.path);
    if (type == u"fuzzy") return searchCurrent(link.path);
    if (type == u"radio") {
        const std::optional<DocumentState> state = document();
        if (!state) return LinkFollow::message(u"No file is open");
        return shown(Links::searchRadio(link.path, state->tree()));
    }
    if (type == u"attachment") {
        const std::optional<DocumentState> state = document();
        const auto file =
            state ? attachmentLink(link, state->tree(), path(), attachIDDir_, attachInherit_) : std::nullopt;
        if (!file)
            return LinkFollow::message(
                u"Need absolute `org-attach-id-dir' to attach in buffers without filename");
        return followFile(*file, isText);
    }
    if (type == u"coderef") return searchCurrent(u"(" + link.path + u")");
    if (type == u"elisp") {
        if (link.path.starts_with(u'(')) return LinkFollow::elisp(link.path);
        return LinkFollow::message(u"quivane doesn't run Emacs commands from elisp: links");
    }
    if (type == u"shell") return LinkFollow::message(u"quivane doesn't run shell links");
    return LinkFollow::message(u"quivane can't open " + type + u" links");
}

LinkFollow DocumentSession::followFile(const OrgLink& link, const IsText& isText) {
    const std::u16string target =
        link.path.empty() ? focused_->path().value_or(u"") : resolve(link.path, path());
    std::error_code error;
    if (target.empty() || !fs::exists(fs::path(utf16ToUtf8(target)), error))
        return LinkFollow::message(u"No file " + target);
    if (!(target.ends_with(u".org") || target.ends_with(u".org_archive") || (isText && isText(target))))
        return LinkFollow::openExternally(fileURL(target));
    open(target, focused_);
    const std::optional<std::u16string>& option = link.searchOption;
    if (!option || option->empty()) return LinkFollow::shownTarget();
    const std::optional<DocumentState> state = document();
    if (!state) return LinkFollow::message(u"No file is open");
    if (const std::optional<std::int64_t> line = lineNumber(*option)) {
        reveal(*line < 2 ? 0 : lineOffset(*state->sharedText(), *line));
        return LinkFollow::shownTarget();
    }
    return searchCurrent(*option);
}

LinkFollow DocumentSession::searchCurrent(const std::u16string& option) {
    const std::optional<DocumentState> state = document();
    if (!state) return LinkFollow::message(u"No file is open");
    return shown(Links::search(option, *state->sharedText(), state->tree()));
}

LinkFollow DocumentSession::shown(const Links::SearchResult& result) {
    using Kind = Links::SearchResult::Kind;
    switch (result.kind) {
    case Kind::found:
        reveal(result.offset);
        return LinkFollow::shownTarget();
    case Kind::failed:
        return LinkFollow::message(result.text);
    case Kind::occur:
        break;
    }
    const std::optional<DocumentState> state = document();
    if (!state) return LinkFollow::message(u"No file is open");
    SparseTree::Matches matches;
    try {
        if (result.text.empty()) throw std::invalid_argument("empty");
        matches = SparseTree::occur(result.text, *state->sharedText());
    } catch (const std::exception&) {
        // A pattern that doesn't compile, or a search past the matching limits.
        return LinkFollow::message(u"Invalid regexp: " + result.text);
    }
    if (!matches.points.empty()) reveal(matches.points.front());
    return LinkFollow::message(utf8ToUtf16(std::to_string(matches.points.size())) +
                               u" match(es) for regexp " + result.text);
}

LinkFollow DocumentSession::followDenote(const OrgLink& link, const WorkspaceModel* workspace) {
    std::vector<std::u16string> candidates;
    if (workspace) {
        try {
            for (const auto& [file, kind] : workspace->index().files())
                candidates.push_back(utf8ToUtf16(file));
        } catch (const std::exception&) {
            candidates.clear();
        }
    }
    if (const std::optional<Denote::Query> query = Denote::query(link.path)) {
        std::optional<Regex> regex;
        try {
            regex.emplace(EmacsRegex::translate(query->regexp, false), Regex::caseInsensitive);
        } catch (const std::exception&) {
            return LinkFollow::message(u"Invalid regexp " + query->regexp);
        }
        std::vector<std::u16string> matching;
        try {
            for (const std::u16string& candidate : candidates) {
                if (!Denote::identifier(candidate)) continue;
                std::u16string text;
                if (!query->contents) {
                    text = fs::path(utf16ToUtf8(candidate)).filename().u16string();
                } else if (const std::optional<DocumentState> open = document(candidate)) {
                    text = *open->sharedText();
                } else {
                    text = readText(candidate).value_or(u"");
                }
                if (regex->contains(text)) matching.push_back(candidate);
            }
        } catch (const std::exception&) {
            return LinkFollow::message(u"Invalid regexp " + query->regexp); // past the matching limits
        }
        std::sort(matching.begin(), matching.end());
        if (matching.empty()) return LinkFollow::message(u"No notes match " + query->regexp);
        return LinkFollow::choose(u"Notes matching " + query->regexp + u": ", std::move(matching));
    }
    const Denote::Target target = Denote::split(link.path);
    const std::optional<std::u16string> file = Denote::file(target.identifier, candidates);
    if (!file) return LinkFollow::message(u"No file has the Denote identifier " + target.identifier);
    return followFile(OrgLink{u"file", *file, target.search, link.raw, std::nullopt}, nullptr);
}

void DocumentSession::evaluateLink(const std::u16string& form,
                                   std::function<void(const std::u16string&)> done, ProgramContext context) {
    const std::shared_ptr<ProgramRunning> programs = context.resolve(programs_);
    const std::shared_ptr<Entry> e = current();
    if (!programs || !e) return done(interpreted(form));
    struct Outcome {
        std::optional<std::u16string> value;
        std::optional<std::u16string> error;
    };
    auto outcome = std::make_shared<Outcome>();
    const DocumentState state = e->buffer->document();
    const std::vector<TextRange> selection = e->buffer->selection();
    const std::int64_t point = selection.empty() ? 0 : selection.front().start;
    const std::u16string directory = fs::path(utf16ToUtf8(e->path)).parent_path().u16string();
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [outcome, programs, form, text = state.sharedText(), point, directory, stop = context.stop] {
            try {
                outcome->value = programs->evaluateLisp(form, *text, point, directory, stop);
            } catch (const std::exception& error) {
                outcome->error = utf8ToUtf16(error.what());
            }
        },
        [alive, outcome, form, done = std::move(done)] {
            const auto session = alive.lock();
            if (!session || !*session) return;
            if (outcome->error) return done(*outcome->error);
            done(outcome->value ? form + u" => " + *outcome->value : interpreted(form));
        });
}

} // namespace quivane
