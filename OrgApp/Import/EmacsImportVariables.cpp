// One variable of the configuration turned into settings, folders and
// templates, or into notes saying why not.
#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <map>
#include <set>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Workspace/RefileSettings.h"
#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Lisp truth: nil and the empty list are false, and everything else is true, including 0 and the
// empty string.
bool truth(const Sexp& value) {
    return !(value.isNilSymbol() || value.isEmptyList());
}

std::u16string decimal(std::int64_t value) {
    return utf8ToUtf16(std::to_string(value));
}

std::optional<std::span<const Sexp>> listOf(const Sexp& value) {
    return value.elements();
}

// Drops elements that aren't strings without a word. Callers that must refuse a mixed list
// therefore test it with allOf first.
std::vector<std::u16string> stringElements(const Sexp& value) {
    std::vector<std::u16string> out;
    if (auto xs = value.elements())
        for (const auto& x : *xs)
            if (x.isString()) out.push_back(x.text());
    return out;
}

// The counterpart for symbols, with the same silent dropping of other elements.
std::vector<std::u16string> symbolElements(const Sexp& value) {
    std::vector<std::u16string> out;
    if (auto xs = value.elements())
        for (const auto& x : *xs)
            if (x.isSymbol()) out.push_back(x.text());
    return out;
}

std::u16string joined(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Takes a pointer to one of the Sexp type tests. It is true for an empty list, so a caller for
// whom an empty list isn't acceptable must test for that separately.
bool allOf(std::span<const Sexp> xs, bool (Sexp::*test)() const) {
    return std::all_of(xs.begin(), xs.end(), [&](const Sexp& x) { return (x.*test)(); });
}

bool oneOf(const std::u16string& name, std::initializer_list<std::u16string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Steps by whole scalars, since a character outside the basic plane takes two UTF-16 units. The
// step is at least one unit, so the loop ends even if scalarAt reports zero.
bool containsWhiteSpace(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t units = 1;
        if (isWhiteSpaceScalar(scalarAt(text, i, &units))) return true;
        i += units ? units : 1;
    }
    return false;
}

// One tag made of word characters, "@", "#" and "%".
bool isSingleTag(std::u16string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t units = 1;
        const char32_t c = scalarAt(text, i, &units);
        if (!(c == U'_' || c == U'@' || c == U'#' || c == U'%' || isLetterScalar(c) || isNumberScalar(c)))
            return false;
        i += units ? units : 1;
    }
    return true;
}

// The first `count` characters of a text.
std::u16string prefixOf(const std::u16string& text, std::size_t count) {
    const auto bounds = graphemeBoundaries(text);
    if (bounds.size() <= count + 1) return text;
    return text.substr(0, static_cast<std::size_t>(bounds[count]));
}

// The reason the refile targets' Lisp text cannot be read, or nothing.
std::optional<std::u16string> refileTargetsProblem(const std::u16string& printed) {
    auto parsed = RefileSettings::parseTargets(printed);
    if (auto* failure = std::get_if<RefileSettings::Failure>(&parsed)) return failure->message;
    return std::nullopt;
}

// Variables that singleValue stores under their own name as a TOML boolean, taken from the Lisp
// truth of the value. A variable with a third state, such as org-agenda-dim-blocked-tasks, doesn't
// belong here, because that state would be lost.
const std::set<std::u16string>& booleanSettings() {
    static const std::set<std::u16string> names{u"org-insert-heading-respect-content",
                                                u"org-list-allow-alphabetical",
                                                u"org-hide-emphasis-markers",
                                                u"org-pretty-entities",
                                                u"org-cycle-hide-drawer-startup",
                                                u"org-cycle-hide-block-startup",
                                                u"org-use-speed-commands",
                                                u"org-startup-with-inline-images",
                                                u"org-startup-with-latex-preview",
                                                u"org-startup-indented",
                                                u"org-hide-leading-stars",
                                                u"org-startup-align-all-tables",
                                                u"org-startup-truncated",
                                                u"auto-fill-mode",
                                                u"org-enforce-todo-dependencies",
                                                u"org-enforce-todo-checkbox-dependencies",
                                                u"org-agenda-todo-ignore-with-date",
                                                u"org-agenda-tags-todo-honor-ignore-options",
                                                u"org-clock-out-remove-zero-time-clocks",
                                                u"org-agenda-sort-notime-is-late",
                                                u"org-agenda-sort-noeffort-is-high",
                                                u"org-agenda-use-time-grid",
                                                u"org-agenda-show-current-time-in-grid",
                                                u"org-habit-show-habits-only-for-today"};
    return names;
}

// One variable being converted: its name and value, where it was set, and
// the result its items and notes go into.
struct Variable {
    EmacsImport& import;
    const std::u16string& name;
    const Sexp& value;
    const std::u16string& source;
    const EmacsImport::IdSource& id;
    // The members from here on are worked out from the ones above in order of declaration: tOrNil
    // reads isTrue and must stay below it.
    bool isTrue = truth(value);
    std::u16string tOrNil = isTrue ? u"t" : u"nil";
    std::optional<std::span<const Sexp>> list = listOf(value);
    // The value written as Lisp text, used in notes and as the stored form of the refile targets.
    std::u16string printed = value.description();

    // Adds one item with a readable "key = value" line and the change itself. The members in
    // braces are evaluated from left to right, so v is formatted before it is moved into the
    // change; swapping the two would print a moved-from value. The method can be const because it
    // changes import through a reference.
    void setting(const std::u16string& key, TOML::Value v) const {
        import.items.push_back(
            {id(), name, key + u" = " + UserConfig::format(v), source, EmacsImport::Change::Setting {
                 key,
                 std::move(v)
             }});
    }
    void refuse(std::u16string reason) const {
        import.unsupported.push_back({id(), name, std::move(reason), source});
    }
    void folder(const std::u16string& path) const {
        import.items.push_back({id(), name, u"add folder " + path, source, EmacsImport::Change::Folder {
                                    path
                                }});
    }
    // An empty span stands in for a value that isn't a list, so loops over it simply do nothing.
    std::span<const Sexp> elements() const { return list ? *list : std::span<const Sexp>(); }
};

TOML::Value text(std::u16string s) {
    return TOML::Value(std::move(s));
}

TOML::Value integer(std::int64_t i) {
    return TOML::Value(i);
}

// --- Handed to the conversions of whole entries ---

bool wholeEntries(const Variable& v, const EmacsImport::Values& env) {
    const auto& name = v.name;
    if (name == u"org-structure-template-alist") {
        v.import.structureTemplates(v.elements(), v.source, v.id);
        return true;
    }
    if (name != u"org-capture-templates" && name != u"org-agenda-custom-commands" &&
        name != u"org-publish-project-alist")
        return false;
    // True because the name is known here: a value that isn't a list has no entries to hand on,
    // and convert looks no further.
    if (!v.list) return true;
    for (const auto& element : *v.list) {
        // Templates and projects get env along with the entry; agenda commands are converted
        // without it.
        if (name == u"org-capture-templates")
            v.import.captureTemplate(element, v.source, env, v.id);
        else if (name == u"org-agenda-custom-commands")
            v.import.agendaCommand(element, v.source, v.id);
        else
            v.import.publishProject(element, v.source, env, v.id);
    }
    return true;
}

// --- Structured values ---

// Sort keys of the agenda; the first unknown one is reported.
std::optional<std::u16string> sortKeys(const Variable& v, std::span<const Sexp> xs) {
    if (!allOf(xs, &Sexp::isSymbol)) return std::nullopt;
    std::vector<std::u16string> names;
    for (const auto& x : xs) {
        if (!AgendaSort::keys().count(x.text())) {
            v.refuse(x.text() + u" isn't supported");
            return std::nullopt;
        }
        names.push_back(x.text());
    }
    return joined(names, u" ");
}

// One list of keys for every context, or a list of keys per context.
void sortingStrategy(const Variable& v) {
    const auto xs = v.elements();
    static const std::vector<std::u16string> contexts{u"agenda", u"todo", u"tags", u"search"};
    // A flat list such as (time-up priority-down) is stored four times, once for each context, as
    // "time-up priority-down".
    if (allOf(xs, &Sexp::isSymbol)) {
        if (auto r = sortKeys(v, xs))
            for (const auto& context : contexts)
                v.setting(u"org-agenda-sorting-strategy." + context, text(*r));
        return;
    }
    for (const auto& element : xs) {
        // Brings the ways of writing an entry to one flat list with the context first: (agenda
        // time-up), (agenda . (time-up)) and (agenda . time-up) all become agenda, time-up.
        std::vector<Sexp> parts;
        if (element.isDotted()) {
            parts.assign(element.items().begin(), element.items().end());
            if (auto tail = element.tail().elements())
                parts.insert(parts.end(), tail->begin(), tail->end());
            else
                parts.push_back(element.tail());
        } else if (element.isList()) {
            parts.assign(element.items().begin(), element.items().end());
        }
        // Entries without a leading symbol or for a context not listed above are passed over
        // without a note.
        if (parts.empty() || !parts[0].isSymbol()) continue;
        const auto context = parts[0].text();
        if (std::find(contexts.begin(), contexts.end(), context) == contexts.end()) continue;
        // A refused context doesn't stop the loop, so the others still get their setting. The span
        // points into parts, which lives until the end of this round.
        if (auto r = sortKeys(v, std::span<const Sexp>(parts).subspan(1)))
            v.setting(u"org-agenda-sorting-strategy." + context, text(*r));
    }
}

// One string serves the three contexts; an alist sets just the contexts it names, and the others
// get no item.
void prefixFormat(const Variable& v) {
    static const std::vector<std::u16string> contexts{u"agenda", u"todo", u"tags"};
    if (v.value.isString()) {
        for (const auto& context : contexts)
            v.setting(u"org-agenda-prefix-format." + context, text(v.value.text()));
        return;
    }
    if (!v.list) return;
    for (const auto& element : *v.list) {
        // isDotted is tested first, since the tests after it read the item before the dot and the
        // tail. An entry whose tail is a function or another form is passed over.
        if (!element.isDotted() || !element.items()[0].isSymbol() || !element.tail().isString()) continue;
        const auto context = element.items()[0].text();
        if (std::find(contexts.begin(), contexts.end(), context) != contexts.end())
            v.setting(u"org-agenda-prefix-format." + context, text(element.tail().text()));
    }
}

// Reads the first two elements, the conditions and the times, and ignores what follows them.
// ((daily today) (800 1000) "....") gives when = "daily today" and times = "800 1000".
void timeGrid(const Variable& v) {
    const Sexp& value = v.value;
    if (!value.isList() || value.size() < 2 || !value.items()[0].elements() || !value.items()[1].elements()) {
        v.refuse(u"not a time grid");
        return;
    }
    v.setting(u"org-agenda-time-grid.when", text(joined(symbolElements(value.items()[0]), u" ")));
    std::vector<std::u16string> times;
    // The span is copied into a local first, so the loop doesn't run over something held by a
    // temporary optional.
    const auto grid = *value.items()[1].elements();
    for (const auto& t : grid) {
        // Times may be strings or integers. Integers are written without padding, so 800 stays
        // "800".
        if (t.isString())
            times.push_back(t.text());
        else if (t.isInteger())
            times.push_back(decimal(t.number()));
    }
    v.setting(u"org-agenda-time-grid.times", text(joined(times, u" ")));
}

void stuckProjects(const Variable& v) {
    const Sexp& value = v.value;
    if (!value.isList() || value.size() != 4 || !value.items()[0].isString()) {
        v.refuse(u"not a stuck-projects definition");
        return;
    }
    const auto xs = value.items();
    v.setting(u"org-stuck-projects.match", text(xs[0].text()));
    // An element that is nil or not a list gives empty text instead of a refusal.
    v.setting(u"org-stuck-projects.todo", text(joined(stringElements(xs[1]), u" ")));
    v.setting(u"org-stuck-projects.tags", text(joined(stringElements(xs[2]), u" ")));
    v.setting(u"org-stuck-projects.regexp", text(xs[3].isString() ? xs[3].text() : u""));
}

// The sequences as #+TODO lines; those with a space inside a keyword cannot
// be written so and are left out with a note.
void todoKeywords(const Variable& v) {
    std::vector<std::vector<std::u16string>> sequences;
    bool typeSequence = false;
    for (const auto& element : v.elements()) {
        const auto xs = element.elements();
        if (!xs) continue;
        // Tested before the length check, so even a type sequence without keywords leads to the
        // note below.
        if (!xs->empty() && (*xs)[0].isSymbolNamed(u"type")) typeSequence = true;
        // The first element is the kind of the sequence. An entry that has nothing after it is
        // skipped here and so isn't counted among the sequences left out later.
        if (xs->size() < 2) continue;
        std::vector<std::u16string> words;
        for (const auto& x : xs->subspan(1))
            if (x.isString()) words.push_back(x.text());
        sequences.push_back(std::move(words));
    }
    std::vector<std::u16string> lines;
    for (const auto& words : sequences)
        if (std::none_of(words.begin(), words.end(), [](const auto& w) { return containsWhiteSpace(w); }))
            lines.push_back(joined(words, u" "));
    if (lines.empty()) {
        v.refuse(u"unexpected value");
        return;
    }
    // This note and the next one go along with the setting and don't replace it: the lines that
    // remain are still stored.
    if (lines.size() < sequences.size())
        v.refuse(decimal(static_cast<std::int64_t>(sequences.size() - lines.size())) +
                 u" sequence(s) with spaces in a keyword left out; #+TODO syntax can't write them");
    if (typeSequence) v.refuse(u"type sequences are read as sequences");
    v.setting(u"org-todo-keywords", text(joined(lines, u"\n")));
}

// The list as one setting, and the folders of its absolute entries as
// folders to add.
void agendaFilesSetting(const Variable& v) {
    const Sexp& value = v.value;
    std::vector<std::u16string> entries;
    // A list gives its string elements and a plain string one entry; a value with neither is
    // refused before anything is stored.
    if (v.list)
        entries = stringElements(value);
    else if (value.isString())
        entries.push_back(value.text());
    if (entries.empty()) {
        v.refuse(u"not a list of files or folders");
        return;
    }
    v.setting(u"org-agenda-files", text(joined(entries, u"\n")));
    auto endsWithOrg = [](const std::u16string& s) { return s.size() >= 4 && s.ends_with(u".org"); };
    // A single file name that is not an Org file holds the list itself.
    if (value.isString() && !endsWithOrg(value.text())) return;
    for (const auto& entry : entries) {
        // The expanded form serves just to tell whether the entry is absolute. The folder item
        // gets the entry as written, so a leading "~" stays visible to the user.
        const auto expanded = OrgPaths::expandingTilde(entry, OrgPaths::home());
        if (expanded.empty() || expanded.front() != u'/') continue;
        // For a file the folder that holds it is added: "~/org/work.org" gives "~/org". Other
        // entries are taken to be folders themselves.
        if (endsWithOrg(entry)) {
            const auto slash = entry.rfind(u'/');
            v.folder(slash == std::u16string::npos ? entry : entry.substr(0, slash));
        } else {
            v.folder(entry);
        }
    }
}

// Only the first template, and only with a (file+head NAME HEAD) target.
void roamDailies(const Variable& v) {
    // Null when there is no list or no first element, which the condition below checks before it
    // reads the template.
    const Sexp* first = v.list && !v.list->empty() ? &(*v.list)[0] : nullptr;
    bool made = false;
    // The fourth element holds the text of the entry. Templates that are shorter or have a
    // function in that place lead to the refusal at the end.
    if (first && first->isList() && first->size() >= 4 && first->items()[3].isString()) {
        const auto xs = first->items();
        auto target =
            std::find_if(xs.begin(), xs.end(), [](const Sexp& x) { return x.isSymbolNamed(u":target"); });
        // :target may be the last element, so the one after it is checked to exist before it is
        // read.
        if (target != xs.end() && target + 1 != xs.end()) {
            const Sexp& form = *(target + 1);
            if (form.isList() && form.size() == 3 && form.items()[0].isSymbolNamed(u"file+head") &&
                form.items()[1].isString() && form.items()[2].isString()) {
                // The three settings belong together and are stored only once the whole target has
                // been checked, so a half-read template leaves no item behind.
                v.setting(u"org-roam-dailies-file", text(form.items()[1].text()));
                v.setting(u"org-roam-dailies-head", text(form.items()[2].text()));
                v.setting(u"org-roam-dailies-entry", text(xs[3].text()));
                made = true;
            }
        }
    }
    if (!made) v.refuse(u"not a template with a (file+head NAME HEAD) target");
}

// One item per (KEY . TEXT) entry; a later entry of a key replaces an
// earlier one.
void denoteTemplates(const Variable& v) {
    if (!v.list) {
        v.refuse(u"not a list of (KEY . TEXT)");
        return;
    }
    auto& import = v.import;
    for (const auto& element : *v.list) {
        if (!element.isDotted() || element.size() != 1 || !element.items()[0].isSymbol()) {
            import.unsupported.push_back(
                {v.id(), u"denote-templates", u"an entry that isn't (KEY . TEXT)", v.source});
            continue;
        }
        const std::u16string key = element.items()[0].text();
        const std::u16string noteName = u"Denote template " + key;
        // The tail has to be text. The key is known by now, so this note and the next can name the
        // template they are about.
        if (!element.tail().isString()) {
            import.unsupported.push_back(
                {v.id(), noteName, u"a function, which only Emacs can run", v.source});
            continue;
        }
        // The key becomes part of a dotted TOML name, where it is written without quotes; a key
        // with a space or a dot wouldn't be read back as one key.
        if (!TOML::isBareKey(key)) {
            import.unsupported.push_back(
                {v.id(), noteName, u"config.toml keys are letters, digits, _ and -", v.source});
            continue;
        }
        // Searches the items gathered so far, including those from an earlier setting of the
        // variable. It runs after the checks above, so a later entry that is refused leaves the
        // earlier one in place. as gives null for the other kinds of change, which are kept.
        std::erase_if(import.items, [&](const EmacsImport::Item& item) {
            auto* t = item.change.as<EmacsImport::Change::DenoteTemplate>();
            return t && t->key == key;
        });
        // The body goes whole into the change; the line shown to the user is cut to 60 characters
        // of its TOML form.
        const std::u16string body = element.tail().text();
        import.items.push_back(
            {v.id(), noteName,
             u"denote-templates." + key + u" = " + prefixOf(UserConfig::format(TOML::Value(body)), 60),
             v.source, EmacsImport::Change::DenoteTemplate {
                 key,
                 body
             }});
    }
}

// Matches on the name, with one exception: org-directory is split by type, so the branch for
// strings must come before the one that refuses it.
bool structuredValue(const Variable& v) {
    const auto& name = v.name;
    if (name == u"org-agenda-sorting-strategy")
        sortingStrategy(v);
    else if (name == u"org-agenda-prefix-format")
        prefixFormat(v);
    else if (name == u"org-agenda-time-grid")
        timeGrid(v);
    else if (name == u"org-stuck-projects")
        stuckProjects(v);
    else if (name == u"org-todo-keywords")
        todoKeywords(v);
    else if (name == u"org-directory" && v.value.isString())
        v.folder(v.value.text());
    else if (name == u"org-directory")
        v.refuse(u"not a folder");
    else if (name == u"org-agenda-files")
        agendaFilesSetting(v);
    else if (name == u"org-roam-dailies-capture-templates")
        roamDailies(v);
    else if (name == u"denote-templates")
        denoteTemplates(v);
    else
        return false;
    return true;
}

// --- Settings of one value ---

bool singleValue(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    // Here the value must be an integer; a float or a number written as a string is refused.
    if (oneOf(name, {u"fill-column", u"org-tags-column", u"appt-message-warning-time",
                     u"org-deadline-warning-days"})) {
        if (value.isInteger())
            v.setting(name, integer(value.number()));
        else
            v.refuse(u"not a number");
    } else if (booleanSettings().count(name)) {
        // No value is refused here, because every Lisp value is either true or false.
        v.setting(name, TOML::Value(v.isTrue));
    } else if (name == u"org-hide-drawer-startup" || name == u"org-hide-block-startup") {
        v.setting(name == u"org-hide-drawer-startup" ? u"org-cycle-hide-drawer-startup"
                                                     : u"org-cycle-hide-block-startup",
                  TOML::Value(v.isTrue));
    } else if (oneOf(name, {u"denote-journal-directory", u"denote-journal-keyword", u"org-roam-directory",
                            u"org-roam-dailies-directory", u"org-attach-id-dir"}) ||
               (name == u"denote-directory" && !(v.list && !v.list->empty()))) {
        if (value.isString())
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not a string");
    } else if (name == u"doom-font") {
        // Refuses doom-font whatever its value is; fontSpec isn't tried here, so a font has to be
        // read before convert is called for it.
        v.refuse(u"not a font-spec quivane can read");
    } else if (name == u"doom-variable-pitch-font") {
        v.refuse(u"quivane uses one font; set it with doom-font or [theme] font");
    } else if (name == u"doom-theme") {
        v.refuse(u"Emacs themes aren't read; set colors under [theme] in config.toml");
    } else {
        return false;
    }
    return true;
}

// --- Settings with a rule of their own, by the part of quivane they set ---

bool tagSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"org-archive-location") {
        // The "::" separates the file from the heading, and either side may be empty: "::*
        // Archive" is accepted.
        if (value.isString() && value.text().find(u"::") != std::u16string::npos)
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not a file::heading location");
    } else if (name == u"org-use-tag-inheritance") {
        // A string is a regular expression and gets braces to tell it from tag names: "^proj"
        // becomes "{^proj}". A list becomes names with spaces between them, and any other value
        // becomes t or nil.
        if (value.isString())
            v.setting(name, text(u"{" + value.text() + u"}"));
        else if (v.list && !v.list->empty())
            v.setting(name, text(joined(stringElements(value), u" ")));
        else
            v.setting(name, text(v.tOrNil));
    } else if (name == u"org-tags-exclude-from-inheritance") {
        v.setting(name, text(joined(stringElements(value), u" ")));
    } else if (name == u"org-tag-alist") {
        // tagAlist gives a result for the whole list or none, so one unreadable entry refuses the
        // setting and no partial list is stored.
        if (auto tags = EmacsImport::tagAlist(v.elements()))
            v.setting(name, text(*tags));
        else
            v.refuse(u"entries quivane can't read");
    } else if (name == u"org-track-ordered-property-with-tag") {
        v.setting(name, text(value.isString() ? value.text() : v.tOrNil));
    } else if (name == u"org-crypt-tag-matcher") {
        // A matcher can be a whole expression, but the setting holds one tag: "crypt" is accepted,
        // "crypt|secret" is refused because of the "|".
        if (value.isString() && isSingleTag(value.text()))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not a single tag");
    } else {
        return false;
    }
    return true;
}

bool agendaSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"org-agenda-log-mode-items") {
        // Known kinds are kept in the order given and unknown ones dropped. The value is refused
        // only if nothing is left and it isn't nil, which stands for an empty choice.
        std::vector<std::u16string> kinds;
        for (const auto& s : symbolElements(value))
            if (oneOf(s, {u"closed", u"clock", u"state"})) kinds.push_back(s);
        if (!kinds.empty())
            v.setting(name, text(joined(kinds, u" ")));
        else if (value.isNilSymbol())
            v.setting(name, text(u""));
        else
            v.refuse(u"not a list of closed, clock and state");
    } else if (oneOf(name, {u"org-agenda-todo-ignore-scheduled", u"org-agenda-todo-ignore-deadlines",
                            u"org-agenda-todo-ignore-timestamp"})) {
        // Numbers are stored as text, so that the setting has one type whether it holds a number
        // of days or a symbol.
        if (value.isInteger())
            v.setting(name, text(decimal(value.number())));
        else if (value.isSymbol() && AgendaOptions::TodoIgnore::read(value.text(), false))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"unexpected value " + v.printed);
    } else if (name == u"org-agenda-dim-blocked-tasks") {
        // invisible is a state of its own and must be tested before the value is reduced to t or
        // nil.
        v.setting(name, text(value.isSymbolNamed(u"invisible") ? u"invisible" : v.tOrNil));
    } else if (name == u"org-agenda-span") {
        // Named spans become fixed numbers of days, so a month is 30 days and a year 365, whatever
        // the calendar says.
        static const std::map<std::u16string, std::int64_t> spans{
            {u"day", 1}, {u"week", 7}, {u"fortnight", 14}, {u"month", 30}, {u"year", 365}};
        if (value.isInteger())
            v.setting(name, integer(value.number()));
        else if (auto span = value.isSymbol() ? spans.find(value.text()) : spans.end(); span != spans.end())
            v.setting(name, integer(span->second));
        else
            v.refuse(u"unknown span " + v.printed);
    } else if (name == u"org-agenda-start-on-weekday") {
        // nil has a meaning of its own here, so it is stored as the text "nil", and the weekdays
        // are stored as text beside it.
        if (value.isNilSymbol())
            v.setting(name, text(u"nil"));
        else if (value.isInteger() && value.number() >= 0 && value.number() <= 6)
            v.setting(name, text(decimal(value.number())));
        else
            v.refuse(u"not nil or a weekday from 0 to 6");
    } else if (name == u"org-agenda-start-day") {
        // nil becomes "+0d", an offset of no days. Other values must be strings that UserConfig
        // can read as a day offset, which leaves out dates such as "2024-01-01".
        if (value.isNilSymbol())
            v.setting(name, text(u"+0d"));
        else if (value.isString() && UserConfig::dayOffset(value.text()))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"only day offsets such as \"-3d\" are supported");
    } else {
        return false;
    }
    return true;
}

bool editingSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"org-M-RET-may-split-line") {
        // A plain value applies to all contexts and becomes a boolean. Only a non-empty list goes
        // on to the search below.
        if (!v.list || v.list->empty()) {
            v.setting(name, TOML::Value(v.isTrue));
            return true;
        }
        // The setting has room for one value, so the (default . VALUE) entry decides and entries
        // for other contexts are ignored. ((headline . t) (default . t)) is stored as true.
        auto pair = std::find_if(v.list->begin(), v.list->end(), [](const Sexp& x) {
            return x.isDotted() && x.size() == 1 && x.items()[0].isSymbolNamed(u"default");
        });
        if (pair != v.list->end())
            v.setting(name, TOML::Value(!pair->tail().isNilSymbol()));
        else
            v.refuse(u"per-context values aren't supported");
    } else if (name == u"display-line-numbers-type") {
        // relative and visual are stored as text. Other values become a boolean, so a symbol
        // unknown here turns line numbers on just as t does.
        if (value.isSymbolNamed(u"relative") || value.isSymbolNamed(u"visual"))
            v.setting(name, text(value.text()));
        else
            v.setting(name, TOML::Value(v.isTrue));
    } else if (name == u"org-attach-use-inheritance") {
        v.setting(name, text(value.isSymbolNamed(u"selective") ? u"selective" : v.tOrNil));
    } else if (name == u"org-yank-image-save-method") {
        // attach is a symbol and a folder is a string, so the stored text "attach" can come from
        // either type.
        if (value.isSymbolNamed(u"attach"))
            v.setting(name, text(u"attach"));
        else if (value.isString())
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not attach or a folder");
    } else if (name == u"org-yank-dnd-method") {
        if (value.isSymbol() && oneOf(value.text(), {u"ask", u"attach", u"open", u"file-link"}))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not ask, attach, open or file-link");
    } else if (name == u"org-display-remote-inline-images") {
        if (value.isSymbol() && oneOf(value.text(), {u"skip", u"download", u"cache"}))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not skip, download or cache");
    } else {
        return false;
    }
    return true;
}

// Takes env in addition because the file name may still be a form that needs the variables'
// values.
bool icalendarSetting(const Variable& v, const EmacsImport::Values& env) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"org-icalendar-use-deadline" || name == u"org-icalendar-use-scheduled") {
        // An empty list passes allOf and is stored as empty text, which switches the feature's
        // list off without a note.
        if (v.list && allOf(*v.list, &Sexp::isSymbol))
            v.setting(name, text(joined(symbolElements(value), u" ")));
        else
            v.refuse(u"not a list of symbols");
    } else if (name == u"org-icalendar-include-todo") {
        // The symbols are tested first, so nil is stored as "nil" and doesn't count as a list
        // without keywords.
        if (value.isSymbol() && oneOf(value.text(), {u"nil", u"t", u"all", u"unblocked"}))
            v.setting(name, text(value.text()));
        else if (v.list && !v.list->empty() && allOf(*v.list, &Sexp::isString))
            v.setting(name, text(joined(stringElements(value), u" ")));
        else
            v.refuse(u"unexpected value " + v.printed);
    } else if (name == u"org-icalendar-combined-agenda-file") {
        if (value.isString())
            v.setting(name, text(value.text()));
        else if (auto again = EmacsImport::evaluate(value, env); again && again->isString())
            v.setting(name, text(again->text()));
        else
            v.refuse(u"not a file name");
    } else {
        return false;
    }
    return true;
}

bool denoteSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"denote-directory" || name == u"denote-silo-directories") {
        // The folders are joined with ":" below, so a folder with a colon in its name would be
        // read back as two. allOf stands first so that text is searched only in strings.
        const bool folders = v.list && allOf(*v.list, &Sexp::isString) &&
                             std::none_of(v.list->begin(), v.list->end(), [](const Sexp& x) {
                                 return x.text().find(u':') != std::u16string::npos;
                             });
        if (folders)
            v.setting(name, text(joined(stringElements(value), u":")));
        else
            v.refuse(u"not a list of folders without :");
    } else if (name == u"denote-sequence-scheme") {
        // The scheme is looked up just to check the name; the symbol's own text is stored.
        if (value.isSymbol() && DenoteSequence::schemeFromRawValue(value.text()))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not numeric, alphanumeric or alphanumeric-delimited");
    } else if (name == u"denote-journal-interval") {
        if (value.isSymbol() && oneOf(value.text(), {u"daily", u"weekly", u"monthly", u"yearly"}))
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not daily, weekly, monthly or yearly");
    } else if (name == u"denote-journal-title-format") {
        // Named styles become the date format they stand for, so that the setting holds a format
        // in each case: the symbol day is stored as "%A". A string is taken to be a format already
        // and isn't checked.
        static const std::map<std::u16string, std::u16string> styles{
            {u"day-date-month-year", u"%A %-e %B %Y"},
            {u"day-date-month-year-24h", u"%A %-e %B %Y %H:%M"},
            {u"day-date-month-year-12h", u"%A %-e %B %Y %I:%M %p"},
            {u"day", u"%A"}};
        if (value.isString())
            v.setting(name, text(value.text()));
        else if (auto style = value.isSymbol() ? styles.find(value.text()) : styles.end();
                 style != styles.end())
            v.setting(name, text(style->second));
        else
            v.refuse(u"not a format or a known style");
    } else if (name == u"denote-prompts") {
        if (v.list && allOf(*v.list, &Sexp::isSymbol))
            v.setting(name, text(joined(symbolElements(value), u" ")));
        else
            v.refuse(u"not a list of prompts");
    } else {
        return false;
    }
    return true;
}

bool refileSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"org-refile-targets") {
        // The setting is the Lisp text itself, so it is first given to the parser, whose own
        // message becomes the note on failure.
        if (auto problem = refileTargetsProblem(v.printed))
            v.refuse(*problem);
        else
            v.setting(name, text(v.printed));
    } else if (name == u"org-refile-use-outline-path") {
        // A value that isn't a symbol counts as nil, so a string here is stored as "nil" if that
        // name is accepted, without the note an unknown symbol gets.
        const std::u16string symbol = value.isSymbol() ? value.text() : u"nil";
        if (RefileSettings::outlinePathFromRawValue(symbol))
            v.setting(name, text(symbol));
        else
            v.refuse(u"unexpected value " + v.printed);
    } else if (name == u"org-refile-allow-creating-parent-nodes") {
        const std::u16string symbol = value.isSymbol() ? value.text() : u"nil";
        // No refusal here: a symbol that RefileSettings doesn't know becomes "t", while a value
        // that isn't a symbol was already turned into nil above.
        v.setting(name, text(RefileSettings::creatingFromRawValue(symbol) ? symbol : u"t"));
    } else {
        return false;
    }
    return true;
}

bool logSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (oneOf(name, {u"org-log-done", u"org-log-reschedule", u"org-log-redeadline"})) {
        if (value.isSymbolNamed(u"nil"))
            v.setting(name, text(u"nil"));
        else if (value.isSymbolNamed(u"time") || value.isSymbolNamed(u"t"))
            v.setting(name, text(u"time"));
        else if (value.isSymbolNamed(u"note"))
            v.setting(name, text(u"note"));
        else
            v.refuse(u"unexpected value " + v.printed);
    } else if (name == u"org-log-into-drawer") {
        // A string names the drawer, a true value selects LOGBOOK, and nil gives empty text, which
        // stands for no drawer.
        v.setting(name, text(value.isString() ? value.text() : v.isTrue ? u"LOGBOOK" : u""));
    } else {
        return false;
    }
    return true;
}

// The clock's settings and the timer's.
bool clockSetting(const Variable& v) {
    const auto& name = v.name;
    const Sexp& value = v.value;
    if (name == u"org-timer-format") {
        // The %s marks where the time goes; a format without it would show no time at all.
        if (value.isString() && value.text().find(u"%s") != std::u16string::npos)
            v.setting(name, text(value.text()));
        else
            v.refuse(u"not a string with %s");
    } else if (name == u"org-timer-default-timer") {
        if (value.isString())
            v.setting(name, text(value.text()));
        else if (value.isInteger())
            v.setting(name, text(decimal(value.number())));
        else
            v.refuse(u"not a string or number");
    } else if (name == u"org-clock-idle-time") {
        // nil is stored as 0, which means that idle time isn't watched. A 0 written by the user is
        // refused, because a real limit starts at 1.
        if (value.isNilSymbol())
            v.setting(name, integer(0));
        else if (value.isInteger() && value.number() >= 1)
            v.setting(name, integer(value.number()));
        else
            v.refuse(u"not a number of minutes");
    } else if (name == u"org-clock-rounding-minutes") {
        // Here 0 is allowed, but nil and lists are refused.
        if (value.isInteger() && value.number() >= 0)
            v.setting(name, integer(value.number()));
        else
            v.refuse(u"not a number of minutes");
    } else if (name == u"org-clock-in-switch-to-state") {
        // An empty text stands for nil, no change of state. What remains, functions among them, is
        // refused.
        if (value.isString())
            v.setting(name, text(value.text()));
        else if (value.isNilSymbol())
            v.setting(name, text(u""));
        else
            v.refuse(u"a function isn't supported; use a keyword");
    } else if (name == u"org-clock-out-when-done") {
        // A non-empty list must hold keywords alone, joined with spaces. An empty list and single
        // values fall to the branch below and become t or nil.
        if (v.list && !v.list->empty()) {
            if (allOf(*v.list, &Sexp::isString))
                v.setting(name, text(joined(stringElements(value), u" ")));
            else
                v.refuse(u"not a list of keywords");
        } else {
            v.setting(name, text(v.tOrNil));
        }
    } else if (name == u"org-clock-into-drawer") {
        if (value.isString())
            v.setting(name, text(value.text()));
        else if (value.isInteger())
            v.setting(name, text(decimal(value.number())));
        else
            v.setting(name, text(v.tOrNil));
    } else if (name == u"org-clock-history-length") {
        if (value.isInteger() && value.number() >= 1)
            v.setting(name, integer(value.number()));
        else
            v.refuse(u"not a positive number");
    } else {
        return false;
    }
    return true;
}

} // namespace

// The groups below name disjoint variables, except denote-directory: as one
// folder it is a single value, as a list of folders a rule of its own, so the
// single values are tried first.
void EmacsImport::convert(const std::u16string& name, const Sexp& value, const std::u16string& source,
                          const Values& env, const IdSource& id) {
    // Names the five references; the remaining members are filled from their initialisers, so the
    // value is printed once here for all converters.
    const Variable v{*this, name, value, source, id};
    // The calls run from left to right and stop at the first one that claims the name, so a
    // variable goes through one converter at most.
    if (wholeEntries(v, env) || structuredValue(v) || singleValue(v)) return;
    if (tagSetting(v) || agendaSetting(v) || editingSetting(v) || icalendarSetting(v, env) ||
        denoteSetting(v) || refileSetting(v) || logSetting(v) || clockSetting(v))
        return;
    // Reached only by names that no converter claimed; values that a converter couldn't use have
    // their own note already.
    v.refuse(u"quivane has no equivalent");
}

} // namespace quivane
