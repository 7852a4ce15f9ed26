/*
 * Turns what lies under the caret into a request to the application, and says what each type of
 * link asks of it. `openRequest` looks for a link first and then for a date on the caret's line;
 * `applies` and `run` both go through it, so the command is offered just where it finds something
 * to do. `action` maps a link's type to a kind and a target and opens nothing itself: shell and
 * Lisp links come back as questions to confirm. `evaluateElisp` is a separate call that hands back
 * its result or its failure as text.
 */
#include "OrgCore/Commands/Links/OpenLink.h"

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"

namespace quivane {

namespace Links {

namespace {

// Groups 1 and 2 hold the two dates with whatever follows them inside their brackets. The pattern
// is built on the first call and shared by later ones.
const Regex& rangePattern() {
    static const Regex r(u"[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]--?-?[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]");
    return r;
}

// The first opening bracket of the run before `q` on its line, or the line start.
std::int64_t candidateStart(std::u16string_view text, std::int64_t q) {
    auto is = [&](std::int64_t i, std::u16string_view set) { return set.find(text[size_t(i)]) != std::u16string_view::npos; };
    // Starting one unit before `q` leaves a bracket at `q` itself out, so calling again with the
    // returned start looks further left.
    std::int64_t i = q - 1;
    while (i >= 0 && !is(i, u"[<\n\r")) --i;
    while (i >= 0 && is(i, u"[<")) --i;
    return i + 1;
}

// The absolute day of "YYYY-MM-DD" at the start of a group's text.
std::optional<std::int64_t> dayOf(std::u16string_view text) {
    // "2024-01-03 Wed" is cut to its first ten units and split at the hyphens into 2024, 1 and 3.
    // The empty text of an unmatched group yields no numbers, and so no day.
    text = text.substr(0, 10);
    std::vector<std::int64_t> numbers;
    size_t from = 0;
    while (from <= text.size()) {
        auto dash = text.find(u'-', from);
        if (dash == std::u16string_view::npos) dash = text.size();
        const auto piece = text.substr(from, dash - from);
        if (!piece.empty())
            if (auto n = AgendaText::integer(piece)) numbers.push_back(*n);
        from = dash + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    // An exception counts as no day, so callers have one kind of failure to test for.
    try {
        return Days::absolute(numbers[0], numbers[1], numbers[2]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::u16string_view groupText(std::u16string_view text, const MatchRanges& m, size_t g) {
    if (g >= m.size() || !m[g]) return {};
    return text.substr(size_t(m[g]->start), size_t(m[g]->end - m[g]->start));
}

const std::u16string elispRefused = u"This link uses Emacs Lisp that runs only in Emacs.";

} // namespace

std::optional<MatchRanges> dateRange(std::int64_t offset, std::u16string_view text) {
    std::int64_t q = offset;
    // Two attempts, because the caret may stand in the second stamp. In
    // "<2024-01-01>--<2024-01-03>" with the caret at 20, the first candidate is the bracket at 14,
    // where no range starts; the search from 14 then reaches 0, and the match there ends at 26,
    // past the caret.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto start = candidateStart(text, q);
        if (auto m = rangePattern().matchAt(text, start); m && m->end() >= offset) {
            MatchRanges out;
            // Unmatched groups stay in the list as empty entries, so the indexes still agree with
            // the pattern's groups.
            for (size_t g = 0; g < m->groups.size(); ++g)
                out.push_back(m->matched(g) ? std::optional<TextRange>(TextRange{m->start(g), m->end(g)}) : std::nullopt);
            return out;
        }
        q = start;
    }
    return std::nullopt;
}

namespace {

// `shared`, when given, holds `text`: the buffer then reads it without a copy.
std::optional<std::pair<std::int64_t, std::int64_t>> daysAt(std::int64_t offset, std::u16string_view text,
                                                            std::shared_ptr<const std::u16string> shared) {
    if (offset < 0 || size_t(offset) > text.size()) return std::nullopt;
    // The range is tried before the single stamp, since a caret in either half of a range also
    // stands in a stamp. When one of the two dates is no day, the single stamp is tried after all.
    if (auto range = dateRange(offset, text)) {
        const auto first = dayOf(groupText(text, *range, 1));
        const auto second = dayOf(groupText(text, *range, 2));
        // Both ends count: from the 1st to the 3rd the difference is 2 and the result 3.
        if (first && second) return std::pair{*first, *second - *first + 1};
    }
    if (!shared) shared = std::make_shared<const std::u16string>(text);
    EmacsBuffer buffer(std::move(shared), offset, OrgSettings::defaults(), EditingOptions::org());
    const auto stamp = atTimestamp(buffer);
    if (!stamp || stamp->part.kind == TimestampPart::Kind::after) return std::nullopt;
    if (auto day = dayOf(groupText(text, stamp->match, 1))) return std::pair{*day, std::int64_t(1)};
    return std::nullopt;
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> timestampDays(std::int64_t offset, std::u16string_view text) {
    return daysAt(offset, text, nullptr);
}

std::u16string evaluateElisp(std::u16string_view form, Instant now, const CalendarContext& calendar) {
    try {
        Elisp lisp;
        lisp.standardTime([now] { return now; }, calendar);
        Tables::defineLookups(lisp);
        lisp.unboundUnsupported = true;
        const auto value = lisp.eval(LispReader::readFirst(form).first);
        // A result that holds a closure is refused like an unsupported form instead of being
        // printed.
        if (Elisp::containsClosure(value)) return elispRefused;
        return std::u16string(form) + u" => " + Elisp::format({Sexp::string(u"%s"), value});
    } catch (const Elisp::Unsupported&) {
        return elispRefused;
    } catch (const Elisp::Signal& signal) {
        return signal.message;
    } catch (const std::exception& failure) {
        return utf8ToUtf16(failure.what());
    }
}

std::optional<OrgLink> attachmentFile(const OrgLink& link, const OrgTree& tree, const std::optional<std::u16string>& path,
                                      std::u16string_view idDir, std::optional<bool> inherit,
                                      const OrgAttach::IsDirectory& isDirectory) {
    if (!path) return std::nullopt;
    const auto slash = path->rfind(u'/');
    // "/notes/a.org" gives "/notes", and "/a.org" keeps its slash and gives "/", because an empty
    // string would no longer name the root.
    const std::u16string documentFolder =
        slash == std::u16string::npos ? std::u16string() : path->substr(0, slash == 0 ? 1 : slash);
    const auto folder =
        OrgAttach::directory(tree, link.position.value_or(0), *path, idDir, inherit, false, isDirectory).value_or(documentFolder);
    std::u16string name = link.path;
    std::optional<std::u16string> option;
    // The first "::" splits the name: "plan.org::12" becomes the file "plan.org" with the option
    // "12". The option is taken before the erase, which cuts it off `name`.
    if (const auto cut = name.find(u"::"); cut != std::u16string::npos) {
        option = name.substr(cut + 2);
        name.erase(cut);
    }
    return OrgLink{u"file", OrgAttach::expand(name, folder), option, link.raw, std::nullopt};
}

std::u16string resolve(std::u16string_view path, const std::optional<std::u16string>& base, std::u16string_view home) {
    std::optional<std::u16string> folder;
    // Without a base, or with one that has no slash, `folder` stays empty and `home` takes its
    // place below.
    if (base) {
        const auto slash = base->rfind(u'/');
        if (slash != std::u16string::npos) folder = base->substr(0, slash == 0 ? 1 : slash);
    }
    return Links::expand(path, folder ? folder : std::optional<std::u16string>(std::u16string(home)), home);
}

LinkAction action(const OrgLink& link, const LinkContext& context) {
    using K = LinkAction::Kind;
    const auto& type = link.type;
    if (type == u"http" || type == u"https" || type == u"ftp" || type == u"mailto" || type == u"news")
        return {K::openURL, link.raw};
    if (type == u"doi") return {K::openURL, u"https://doi.org/" + link.path};
    if (type == u"file") {
        // A file link with an empty path points into the current document, so the document's own
        // path is the target; it is empty when the document has none.
        std::u16string target = link.path.empty() ? context.path.value_or(u"") : resolve(link.path, context.path, context.home);
        return {K::openFile, std::move(target), link.searchOption};
    }
    if (type == u"id") return {K::findID, link.path};
    if (type == u"denote") {
        LinkAction out{K::findDenote, link.path, link.searchOption};
        // An option still inside the path replaces the link's own: "ID::#part" gives the target
        // "ID" and the option "#part".
        if (const auto cut = link.path.find(u"::"); cut != std::u16string::npos) {
            out.target = link.path.substr(0, cut);
            out.searchOption = link.path.substr(cut + 2);
        }
        return out;
    }
    // The next types search the current document, and the added signs tell the searches apart: "#"
    // marks a CUSTOM_ID, parentheses mark a code reference, and fuzzy text goes as it is.
    if (type == u"custom-id") return {K::search, u"#" + link.path};
    if (type == u"fuzzy") return {K::search, link.path};
    if (type == u"radio") return {K::searchRadio, link.path};
    if (type == u"coderef") return {K::search, u"(" + link.path + u")"};
    if (type == u"attachment") {
        std::optional<OrgLink> file;
        // Without a tree, or without a document path inside `attachmentFile`, `file` stays empty
        // and the message below is returned.
        if (context.tree)
            file = attachmentFile(link, *context.tree, context.path, context.idDir, context.inherit, context.isDirectory);
        if (!file) return {K::message, u"Need absolute `org-attach-id-dir' to attach in buffers without filename"};
        return {K::openFile, file->path, file->searchOption};
    }
    if (type == u"elisp") {
        // A path that doesn't open with a parenthesis is no form, so it is answered with a message
        // and no question is asked.
        if (!link.path.starts_with(u'(')) return {K::message, u"quivane doesn't run Emacs commands from elisp: links"};
        // The form as it will run: abbreviations are expanded already.
        return {K::confirmElisp, link.path, std::nullopt, u"Evaluate this Emacs Lisp form? " + link.path};
    }
    if (type == u"shell") return {K::confirmShell, link.path, std::nullopt, u"Run this shell command? " + link.path};
    return {K::message, u"quivane can't open " + type + u" links"};
}

} // namespace Links

namespace {

// Whether a link lies at the caret is the tree's to say, and a timestamp's
// days are read from the caret's line alone: neither reads the whole text,
// which a large file would make as one string at each C-c, whose hints ask
// this. Only a bracket link found reads the lines that hold "#+", since any
// of them may define its abbreviations.
std::optional<ExternalRequest> openRequest(const EditContext& context) {
    const auto caret = context.caret();
    // The keyword lines are passed as a function, so they are gathered only if `linkAt` asks for
    // them.
    if (auto found = Links::linkAt(caret, context.tree(), [&] { return context.keywordLines(); }))
            return ExternalRequest{ExternalRequest::OpenLink{found->link}};
    const EditContext::Line line = context.line(caret);
    // The offset is made relative to the line, since `line.units` is the line's text alone and
    // `timestampDays` counts from its start.
    if (auto days = Links::timestampDays(caret - line.start, line.units))
        return ExternalRequest{ExternalRequest::Agenda{days->first, days->second}};
    return std::nullopt;
}

} // namespace

bool OpenLinkAtPoint::applies(const EditContext& context) const { return openRequest(context).has_value(); }

CommandStep OpenLinkAtPoint::run(const EditContext& context) const {
    if (auto request = openRequest(context)) return CommandStep::external(std::move(*request));
    return CommandStep::failed(u"No link to follow here");
}

} // namespace quivane
