/*
 * Reads refile rules from the text of a Lisp value, turns each rule into a heading pattern in
 * Emacs syntax, and splits a typed answer into a parent and a new child. Parsing takes the first
 * form, strips one quote, and passes each element to target(), which asks files() which files it
 * covers. The first bad element ends parsing with a Failure instead of a partial list. The
 * functions keep no state between calls, and a pattern still has to be translated before another
 * regex engine can run it.
 */
#include "OrgApp/Workspace/RefileSettings.h"

#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Escapes text to match literally in an Emacs regular expression, so "a.b" becomes "a\.b".
// Parentheses, braces and bars stay bare, because in that syntax a backslash is what makes them
// special.
std::u16string quote(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (std::u16string_view(u"[*.\\?+^$").find(c) != std::u16string_view::npos) out += u'\\';
        out += c;
    }
    return out;
}

bool onlyWhiteSpace(std::u16string_view text) {
    return trimScalars(text, isWhiteSpaceScalar).empty();
}

using Parsed = std::variant<RefileSettings::Target, RefileSettings::Failure>;

// Nothing means an unsupported value. Nil and the empty list must be tested before the general
// list case, which would otherwise give a rule covering no files. A single item that isn't a
// string rejects the whole list.
std::optional<RefileSettings::Files> files(const Sexp& value) {
    if (value.isNilSymbol() || value.isEmptyList()) return RefileSettings::Current{};
    if (value.isSymbolNamed(u"org-agenda-files")) return RefileSettings::AgendaFiles{};
    if (value.isString()) return RefileSettings::Paths{{value.text()}};
    if (value.isList()) {
        RefileSettings::Paths paths;
        for (const Sexp& item : value.items()) {
            if (!item.isString()) return std::nullopt;
            paths.paths.push_back(item.text());
        }
        return paths;
    }
    return std::nullopt;
}

Parsed target(const Sexp& element) {
    const RefileSettings::Failure notATarget{element.description() + u" isn't a target"};
    std::optional<Sexp> filesForm, key, value;
    // Three shapes are accepted: (files :level . 2), whose value is the dotted tail, (files :level
    // 2), and (files . t), which is read as if both key and value were t.
    if (element.isDotted() && element.size() == 2) {
        filesForm = element.items()[0];
        key = element.items()[1];
        value = element.tail();
    } else if (element.isList() && element.size() == 3) {
        filesForm = element.items()[0];
        key = element.items()[1];
        value = element.items()[2];
    } else if (element.isDotted() && element.size() == 1 && element.tail().isSymbolNamed(u"t")) {
        filesForm = element.items()[0];
        key = Sexp::t();
        value = Sexp::t();
    } else {
        return notATarget;
    }
    const auto covered = files(*filesForm);
    if (!covered) return RefileSettings::Failure{u"files " + filesForm->description() + u" aren't supported"};
    if (!key->isSymbol()) return notATarget;
    const std::u16string& name = key->text();
    // A key of t selects every heading, whatever the value is.
    if (name == u"t") return RefileSettings::Target{*covered, RefileSettings::Spec::all()};
    // The key must suit the value's type: :level "2" passes both blocks and ends as not a target.
    if (value->isInteger()) {
        if (name == u":level")
            return RefileSettings::Target{*covered, RefileSettings::Spec::level(value->number())};
        if (name == u":maxlevel")
            return RefileSettings::Target{*covered, RefileSettings::Spec::maxLevel(value->number())};
    }
    if (value->isString()) {
        if (name == u":tag")
            return RefileSettings::Target{*covered, RefileSettings::Spec::tag(value->text())};
        if (name == u":todo")
            return RefileSettings::Target{*covered, RefileSettings::Spec::todo(value->text())};
        if (name == u":regexp")
            return RefileSettings::Target{*covered, RefileSettings::Spec::regexp(value->text())};
    }
    return notATarget;
}

} // namespace

std::vector<RefileSettings::Target> RefileSettings::workspaceTargets() {
    return {Target{Workspace{}, Spec::maxLevel(3)}};
}

std::variant<std::vector<RefileSettings::Target>, RefileSettings::Failure>
RefileSettings::parseTargets(std::u16string_view text) {
    // Blank text gives the default rule, whereas an explicit nil or () below gives an empty list,
    // so nothing is offered.
    if (onlyWhiteSpace(text)) return workspaceTargets();
    std::vector<LispReader::Form> forms;
    try {
        forms = LispReader::read(text);
    } catch (const std::exception&) {
        return Failure{u"can't read " + std::u16string(text)};
    }
    if (forms.empty()) return workspaceTargets();
    // Later forms in the text are ignored.
    Sexp value = forms.front().sexp;
    if (value.isList() && value.size() == 2 && value.items()[0].isSymbolNamed(u"quote"))
        value = value.items()[1];
    if (value.isNilSymbol() || value.isEmptyList()) return std::vector<Target>{};
    if (!value.isList()) return Failure{u"not a list of targets"};
    std::vector<Target> targets;
    for (const Sexp& element : value.items()) {
        Parsed parsed = target(element);
        // Rules gathered before the failure are dropped.
        if (auto* failure = std::get_if<Failure>(&parsed)) return std::move(*failure);
        targets.push_back(std::get<Target>(std::move(parsed)));
    }
    return targets;
}

std::u16string RefileSettings::regexp(const Spec& spec) {
    switch (spec.kind) {
    case Spec::Kind::tag:
        // The lazy gap ending in a colon lets the tag stand anywhere in the run: "work" matches "*
        // Call :home:work:" with the gap taking "Call :home:".
        return u"^\\*+[ \t]+.*?:" + quote(spec.text) + u":";
    case Spec::Kind::todo:
        return u"^\\*+[ \t]+" + quote(spec.text) + u"[ \t]";
    case Spec::Kind::regexp:
        // Used verbatim, since this text is already a pattern.
        return spec.text;
    case Spec::Kind::level:
        // Level 2 gives "^\*\{2\}[ \t]"; the blank after the stars keeps it from matching "***
        // Deeper".
        return u"^\\*\\{" + utf8ToUtf16(std::to_string(spec.number)) + u"\\}[ \t]";
    case Spec::Kind::maxLevel:
        return u"^\\*\\{1," + utf8ToUtf16(std::to_string(spec.number)) + u"\\}[ \t]";
    case Spec::Kind::all:
        return u"^\\*+[ \t]";
    }
    return {};
}

std::optional<RefileSettings::OutlinePath> RefileSettings::outlinePathFromRawValue(std::u16string_view raw) {
    // A new enumerator must be added to this list too, or the string rawValue gives for it won't
    // read back.
    for (const OutlinePath p : {OutlinePath::none, OutlinePath::full, OutlinePath::file,
                                OutlinePath::fullFilePath, OutlinePath::bufferName, OutlinePath::title}) {
        if (rawValue(p) == raw) return p;
    }
    return std::nullopt;
}

std::u16string RefileSettings::rawValue(OutlinePath path) {
    switch (path) {
    case OutlinePath::none:
        return u"nil";
    case OutlinePath::full:
        return u"t";
    case OutlinePath::file:
        return u"file";
    case OutlinePath::fullFilePath:
        return u"full-file-path";
    case OutlinePath::bufferName:
        return u"buffer-name";
    case OutlinePath::title:
        return u"title";
    }
    return {};
}

std::optional<RefileSettings::Creating> RefileSettings::creatingFromRawValue(std::u16string_view raw) {
    for (const Creating c : {Creating::no, Creating::yes, Creating::confirm}) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

std::u16string RefileSettings::rawValue(Creating creating) {
    switch (creating) {
    case Creating::no:
        return u"nil";
    case Creating::yes:
        return u"t";
    case Creating::confirm:
        return u"confirm";
    }
    return {};
}

std::optional<RefileSettings::NewNode> RefileSettings::newNode(std::u16string_view answer,
                                                               const std::vector<RefileTarget>& targets) {
    // The greedy first group splits at the last slash: "a/b/c" gives "a/b" and "c". An answer
    // without a slash, or ending in one, doesn't split.
    static const Regex split(u"^(.*)/([^/]+)$");
    const auto match = split.search(answer);
    if (!match) return std::nullopt;
    std::u16string_view parent = match->group(answer, 1);
    // One extra slash is tolerated, so "notes.org//Idea" still finds the parent "notes.org".
    if (parent.ends_with(u'/')) parent.remove_suffix(1);
    const std::u16string_view child = trimScalars(match->group(answer, 2), isWhiteSpaceScalar);
    if (child.empty()) return std::nullopt;
    for (const RefileTarget& t : targets) {
        // The parent must equal the whole label, including any file name in parentheses after it.
        // When labels repeat, the first target in the list wins.
        if (t.label == parent) return NewNode{t, std::u16string(child)};
    }
    return std::nullopt;
}

} // namespace quivane
