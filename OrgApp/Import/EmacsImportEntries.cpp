// Entries of the configuration that become whole file entries: structure
// templates, capture templates and agenda views.
#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Agenda/AgendaSkip.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::u16string formatted(std::u16string text) {
    return UserConfig::format(TOML::Value(std::move(text)));
}

std::u16string decimal(std::int64_t value) {
    return utf8ToUtf16(std::to_string(value));
}

std::u16string quotedName(std::u16string_view text) {
    return u"\"" + std::u16string(text) + u"\"";
}

// One (quote x) or (function x) layer off; everything else as it is.
const Sexp& withoutQuote(const Sexp& value) {
    // The result refers into the argument, so the argument must outlive it. A doubly quoted value,
    // (quote (quote x)), comes back as (quote x).
    if (value.isList() && value.size() == 2 &&
        (value.items()[0].isSymbolNamed(u"quote") || value.items()[0].isSymbolNamed(u"function")))
        return value.items()[1];
    return value;
}

// Reads the whole text as a signed number or gives nothing: empty text, "12x", a leading plus and
// a value beyond 64 bits are all refused, while "-3" is accepted.
std::optional<std::int64_t> signedDecimal(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        // Checked before the narrowing cast, which could otherwise turn a foreign character into a
        // digit: U+0131 cut to 8 bits is 0x31, the digit 1.
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

// Says why something of an entry stays behind.
using NoteSink = std::function<void(std::u16string)>;

// --- Capture templates ---

// The :tree-type property as written, a file+weektree target's own week
// tree, or nothing.
std::optional<std::u16string> captureTreeType(const std::map<std::u16string, Sexp>& properties,
                                              const std::u16string& kind) {
    std::optional<std::u16string> treeType;
    if (auto found = properties.find(u":tree-type"); found != properties.end()) {
        const auto& value = found->second;
        if (value.isSymbol()) {
            treeType = value.text();
        } else if (value.isList() && std::all_of(value.items().begin(), value.items().end(),
                                                 [](const Sexp& s) { return s.isSymbol(); })) {
            // A list such as (year month) becomes the single text "year month"; captureTemplate
            // later checks whether that is a tree type it can use.
            std::u16string joined;
            for (const auto& s : value.items())
                joined += (joined.empty() ? u"" : u" ") + s.text();
            treeType = joined;
        }
    }
    if (kind == u"file+weektree") treeType = u"week";
    return treeType;
}

// The lines of a capture target, or nothing when the target's kind or its
// arguments are not the ones quivane knows.
std::optional<std::u16string> captureTargetLines(const std::u16string& kind,
                                                 const std::vector<std::u16string>& arguments,
                                                 bool allStrings) {
    // The count is the number of arguments after the kind: the exact number where exact is set,
    // the least allowed otherwise.
    struct Row {
        std::u16string_view kind;
        std::size_t count;
        bool exact;
    };
    static const std::vector<Row> rows{{u"file", 1, true},
                                       {u"file+headline", 2, true},
                                       {u"file+regexp", 2, true},
                                       {u"file+olp", 2, false},
                                       {u"file+olp+datetree", 1, false},
                                       {u"file+datetree", 1, true},
                                       {u"file+weektree", 1, true},
                                       {u"id", 1, true},
                                       {u"clock", 0, true}};
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.kind == kind; });
    // Passing this test is what allows the indexing below: every kind but clock has at least
    // arguments[0], and file+headline, file+regexp and file+olp have arguments[1] too.
    if (row == rows.end() || !allStrings ||
        (row->exact ? arguments.size() != row->count : arguments.size() < row->count))
        return std::nullopt;
    // Joins the headings that follow the file: "notes.org", "Work", "Calls" gives "Work/Calls".
    // Index 0 is the file and stays out.
    auto outline = [&] {
        std::u16string path;
        for (std::size_t i = 1; i < arguments.size(); ++i)
            path += (i > 1 ? u"/" : u"") + arguments[i];
        return path;
    };
    std::u16string toml;
    if (kind == u"id") {
        toml += u"id = " + formatted(arguments[0]) + u"\n";
    } else if (kind == u"clock") {
        toml += u"clock = true\n";
    } else {
        toml += u"file = " + formatted(arguments[0]) + u"\n";
        if (kind == u"file+headline") toml += u"headline = " + formatted(arguments[1]) + u"\n";
        if (kind == u"file+regexp") toml += u"regexp = " + formatted(arguments[1]) + u"\n";
        if (kind == u"file+olp") toml += u"olp = " + formatted(outline()) + u"\n";
        if (kind == u"file+olp+datetree" || kind == u"file+datetree" || kind == u"file+weektree")
            toml += u"datetree = true\n";
        // Headings are optional for this kind: with the file alone the datetree line stands
        // without an olp line.
        if (kind == u"file+olp+datetree" && arguments.size() >= 2)
            toml += u"olp = " + formatted(outline()) + u"\n";
    }
    return toml;
}

// The lines of the flags, counts and table position among the properties;
// the note names those left out.
std::u16string capturePropertyLines(const std::map<std::u16string, Sexp>& properties, const NoteSink& note) {
    static const std::vector<std::u16string> flags{u":prepend",    u":immediate-finish", u":jump-to-captured",
                                                   u":clock-in",   u":clock-keep",       u":clock-resume",
                                                   u":time-prompt"};
    static const std::vector<std::u16string> counts{u":empty-lines", u":empty-lines-before",
                                                    u":empty-lines-after"};
    std::u16string toml;
    // As in Lisp, any value other than nil turns the flag on; with nil no line is written.
    // Dropping the colon gives the TOML key, so :clock-in t becomes clock-in = true.
    for (const auto& flag : flags)
        if (auto found = properties.find(flag); found != properties.end() && !found->second.isNilSymbol())
            toml += flag.substr(1) + u" = true\n";
    for (const auto& count : counts)
        if (auto found = properties.find(count); found != properties.end() && found->second.isInteger())
            toml += count.substr(1) + u" = " + decimal(found->second.number()) + u"\n";
    if (auto found = properties.find(u":table-line-pos");
        found != properties.end() && found->second.isString())
        toml += u"table-line-pos = " + formatted(found->second.text()) + u"\n";

    // Gathers the unknown keywords into one note rather than one each. The map keeps them sorted,
    // so :kill-buffer and :hook are reported as ":hook, :kill-buffer left out".
    std::u16string leftOut;
    for (const auto& [keyword, value] : properties) {
        const bool understood = std::find(flags.begin(), flags.end(), keyword) != flags.end() ||
                                std::find(counts.begin(), counts.end(), keyword) != counts.end() ||
                                keyword == u":tree-type" || keyword == u":table-line-pos";
        if (!understood) leftOut += (leftOut.empty() ? u"" : u", ") + keyword;
    }
    if (!leftOut.empty()) note(leftOut + u" left out");
    return toml;
}

// --- Agenda views ---

// The type line of a view and its match, or nothing after a note.
std::optional<std::u16string> viewTypeLines(const std::u16string& type, const Sexp* matchForm,
                                            const NoteSink& note) {
    std::optional<std::u16string> match;
    if (matchForm) {
        const auto& m = withoutQuote(*matchForm);
        if (m.isString() && !m.text().empty()) match = m.text();
    }
    // Whatever the type, the first line returned is the type line and ends in a newline.
    // agendaCommand relies on that when it cuts the line off again.
    std::u16string lines;
    if (type == u"agenda") {
        lines = u"type = \"agenda\"\n";
    } else if (type == u"alltodo" || type == u"todo") {
        lines = u"type = \"todo\"\n";
        if (type == u"todo" && match) lines += u"keywords = " + formatted(*match) + u"\n";
    } else if (type == u"tags" || type == u"tags-todo" || type == u"search") {
        if (!match) {
            note(type + u" needs a match");
            return std::nullopt;
        }
        const std::u16string written = type == u"tags"        ? u"match"
                                       : type == u"tags-todo" ? u"todo-match"
                                                              : u"search";
        lines = u"type = " + formatted(written) + u"\nmatch = " + formatted(*match) + u"\n";
    } else if (type == u"stuck") {
        lines = u"type = \"stuck\"\n";
    } else {
        note(type + u" views aren't supported");
        return std::nullopt;
    }
    return lines;
}

// An integer is taken as a number of days and a name through the table, so month gives span = 30
// whatever the month's real length. Other names and forms give nothing, which the caller turns
// into a note.
std::optional<std::u16string> spanLine(const Sexp& value) {
    static const std::map<std::u16string, std::int64_t> spans{
        {u"day", 1}, {u"week", 7}, {u"fortnight", 14}, {u"month", 30}, {u"year", 365}};
    std::optional<std::int64_t> days;
    if (value.isInteger())
        days = value.number();
    else if (value.isSymbol())
        if (auto found = spans.find(value.text()); found != spans.end()) days = found->second;
    if (!days) return std::nullopt;
    return u"span = " + decimal(*days) + u"\n";
}

// Turns a relative day into a number: "+3d" loses its plus and d and gives start = 3, "-1d" gives
// start = -1. The plus has to go because signedDecimal refuses it. "+2w" leaves "2w" and gives
// nothing.
std::optional<std::u16string> startLine(const Sexp& value) {
    std::optional<std::int64_t> start;
    if (value.isString()) {
        std::u16string digits = value.text();
        std::erase_if(digits, [](char16_t c) { return c == u'd' || c == u'+'; });
        start = signedDecimal(digits);
    }
    if (!start) return std::nullopt;
    return u"start = " + decimal(*start) + u"\n";
}

// All or nothing: one symbol that AgendaSort doesn't know gives up the whole line, so a shortened
// list of keys is not written. Elements that aren't symbols are passed over, and a list without
// symbols gives nothing.
std::optional<std::u16string> sortingStrategyLine(const Sexp& value) {
    std::vector<std::u16string> keys;
    if (auto elements = value.elements())
        for (const auto& e : *elements)
            if (e.isSymbol()) keys.push_back(e.text());
    const auto& known = AgendaSort::keys();
    if (keys.empty() || !std::all_of(keys.begin(), keys.end(), [&](const auto& k) { return known.count(k); }))
        return std::nullopt;
    std::u16string joined;
    for (const auto& k : keys)
        joined += (joined.empty() ? u"" : u" ") + k;
    return u"sorting-strategy = " + formatted(joined) + u"\n";
}

// A skip function made of org-agenda-skip-entry-if or -subtree-if; the note
// says why any other stays behind.
std::u16string skipLine(const Sexp& value, const NoteSink& note) {
    const auto head = value.head();
    // An absent head differs from both names, so such a value leaves here too and head can be
    // dereferenced below.
    if (head != u"org-agenda-skip-entry-if" && head != u"org-agenda-skip-subtree-if") {
        note(u"org-agenda-skip-function " + value.description());
        return u"";
    }
    const bool subtree = *head == u"org-agenda-skip-subtree-if";
    // AgendaSkip parses text, so the arguments are printed back to Lisp, joined by spaces and
    // without the function's name. What is written out is the parsed rule's own lisp form.
    std::u16string text;
    for (const auto& arg : value.items().subspan(1))
        text += (text.empty() ? u"" : u" ") + arg.description();
    auto parsed = AgendaSkip::parse(text, subtree);
    if (auto* skip = std::get_if<AgendaSkip>(&parsed))
        return std::u16string(subtree ? u"skip-subtree-if" : u"skip-entry-if") + u" = " +
               formatted(skip->lisp()) + u"\n";
    note(u"org-agenda-skip-function: " + std::get<AgendaSkip::Failure>(parsed).message);
    return u"";
}

// The line of one (VARIABLE VALUE) setting of a view of `type`, or "" after a
// note.
std::u16string viewSettingLine(const std::u16string& type, const std::u16string& variable, const Sexp& value,
                               const NoteSink& note) {
    // Turns a setting that can't be converted into a note showing its value, and an empty string
    // in place of its line, so the caller can append the result either way.
    auto orNote = [&](std::optional<std::u16string> line) {
        if (!line) note(variable + u" " + value.description());
        return line.value_or(u"");
    };
    // Span and start day are converted for agenda views only; under another type they run on to
    // the note at the end.
    if (variable == u"org-agenda-span" && type == u"agenda") return orNote(spanLine(value));
    if (variable == u"org-agenda-start-day" && type == u"agenda") return orNote(startLine(value));
    if (variable == u"org-agenda-overriding-header")
        return value.isString() ? u"header = " + formatted(value.text()) + u"\n" : u"";
    if (variable == u"org-agenda-sorting-strategy") return orNote(sortingStrategyLine(value));
    if (variable == u"org-agenda-prefix-format") {
        if (value.isString()) return u"prefix-format = " + formatted(value.text()) + u"\n";
        note(u"org-agenda-prefix-format as an alist");
        return u"";
    }
    if (variable == u"org-agenda-skip-function") return skipLine(value, note);
    note(variable + u" in a view isn't supported");
    return u"";
}

// The lines of one view, or nothing after a note saying why not.
std::optional<std::u16string> viewLines(const std::u16string& type, const Sexp* matchForm,
                                        const Sexp* settingsForm, const NoteSink& note) {
    // Only the type line can fail the view. A setting that can't be converted costs its own line,
    // and the rest of the view is kept.
    auto lines = viewTypeLines(type, matchForm, note);
    if (!lines || !settingsForm) return lines;
    const auto& settings = withoutQuote(*settingsForm);
    if (!settings.isList()) return lines;
    for (const auto& setting : settings.items()) {
        if (!setting.isList() || setting.size() != 2 || !setting.items()[0].isSymbol()) continue;
        *lines += viewSettingLine(type, setting.items()[0].text(), withoutQuote(setting.items()[1]), note);
    }
    return lines;
}

} // namespace

void EmacsImport::structureTemplates(std::span<const Sexp> entries, const std::u16string& source,
                                     const IdSource& id) {
    for (const auto& entry : entries) {
        // The pair ("x" . "example") reads as a dotted list with one item and a string tail; a
        // proper list such as ("x" "example") is turned away with a note.
        if (!entry.isDotted() || entry.size() != 1 || !entry.items()[0].isString() ||
            !entry.tail().isString()) {
            unsupported.push_back(
                {id(), u"org-structure-template-alist", u"an entry that isn't (\"key\" . \"type\")", source});
            continue;
        }
        const std::u16string key = entry.items()[0].text();
        const std::u16string type = entry.tail().text();
        const auto& builtIn = StructureTemplate::defaults();
        // Key and type must both match a built-in template for the entry to be left out; a
        // built-in key with another type goes on and becomes an item.
        if (std::find(builtIn.begin(), builtIn.end(), StructureTemplate{key, type}) != builtIn.end())
            continue;
        const std::u16string name = u"structure template " + quotedName(key);
        // The key becomes a config.toml key, so it must read back as one.
        if (!TOML::isBareKey(key)) {
            unsupported.push_back({id(), name, u"config.toml keys are letters, digits, _ and -", source});
            continue;
        }
        // A key may stand only once in a TOML table, so an earlier item with this key makes way
        // for the new one.
        std::erase_if(items, [&](const Item& item) {
            auto* existing = item.change.as<Change::StructureTemplate>();
            return existing && existing->key == key;
        });
        items.push_back({id(), name, u"<" + key + u" inserts a " + type + u" block", source,
                         Change::StructureTemplate{key, type}});
    }
}

// Builds the TOML text step by step and adds the item only once it is complete. An early return
// after a note therefore leaves nothing half made behind: the text so far is dropped with the
// local variable.
void EmacsImport::captureTemplate(const Sexp& element, const std::u16string& source, const Values& env,
                                  const IdSource& id) {
    if (!element.isList() || element.size() < 2 || !element.items()[0].isString()) return;
    const auto xs = element.items();
    const std::u16string keys = xs[0].text();
    const std::u16string description = xs[1].isString() ? xs[1].text() : keys;
    const std::u16string itemName = u"capture " + quotedName(keys) + u" " + description;
    const std::u16string noteName = u"capture " + quotedName(keys);
    auto note = [&](std::u16string reason) {
        unsupported.push_back({id(), noteName, std::move(reason), source});
    };

    std::u16string toml =
        u"[[template]]\nkey = " + formatted(keys) + u"\nname = " + formatted(description) + u"\n";
    // An entry of keys and description alone is a heading for longer keys, so it needs no type,
    // target or template.
    if (xs.size() == 2) {
        items.push_back(
            {id(), itemName, u"capture group " + quotedName(keys), source, Change::Capture{keys, toml}});
        return;
    }
    // Expects keys, description, type, target, template in that order. The size test comes first
    // so that xs[2] to xs[4] exist, and the target must have a symbol at its head before it is
    // read below.
    const bool shaped = xs.size() >= 5 && xs[2].isSymbol() && xs[3].isList() && xs[3].size() > 0 &&
                        xs[3].items()[0].isSymbol() && xs[4].isString();
    if (!shaped) {
        note(u"a template that isn't a string");
        return;
    }
    const std::u16string type = xs[2].text();
    static const std::vector<std::u16string> types{u"entry", u"item", u"checkitem", u"plain", u"table-line"};
    if (std::find(types.begin(), types.end(), type) == types.end()) {
        note(type + u" templates aren't supported");
        return;
    }
    toml += u"type = " + formatted(type) + u"\n";

    const auto target = xs[3].items();
    const std::u16string kind = target[0].text();
    std::vector<std::u16string> arguments;
    for (const auto& arg : target.subspan(1)) {
        if (arg.isString())
            arguments.push_back(arg.text());
        else if (auto value = evaluate(arg, env); value && value->isString())
            arguments.push_back(value->text());
    }
    // Arguments that gave no string were left out above, so the counts differ: in (file+headline
    // inbox "Tasks") an inbox that can't be worked out leaves 1 argument against the 2 expected,
    // and captureTargetLines refuses the target.
    const bool allStrings = arguments.size() == target.size() - 1;

    std::map<std::u16string, Sexp> properties;
    // Properties start after the template, at index 5, and come in pairs; the i + 1 test stops at
    // a keyword with no value behind it.
    for (std::size_t i = 5; i + 1 < xs.size(); i += 2)
        if (xs[i].isSymbol()) properties.insert_or_assign(xs[i].text(), xs[i + 1]);

    const auto treeType = captureTreeType(properties, kind);
    const auto targetLines = captureTargetLines(kind, arguments, allStrings);
    if (!targetLines) {
        note(u"target " + kind + u" isn't supported");
        return;
    }
    toml += *targetLines;

    // An unknown tree type gives up the whole template rather than filing it under another kind of
    // tree. A day tree is accepted but gets no line of its own.
    if (treeType) {
        auto tree = CaptureTemplate::TreeType::fromRawValue(*treeType);
        if (!tree) {
            note(u":tree-type " + *treeType + u" isn't supported");
            return;
        }
        if (!(*tree == CaptureTemplate::TreeType::day()))
            toml += u"tree-type = " + formatted(tree->rawValue()) + u"\n";
    }

    // Run only after the last early return, so the note on left-out properties appears just for
    // templates that do get imported.
    toml += capturePropertyLines(properties, note);

    toml += u"template = " + formatted(xs[4].text()) + u"\n";
    items.push_back(
        {id(), itemName, u"capture template " + quotedName(keys), source, Change::Capture{keys, toml}});
}

// Reads a custom command as key, optional name, then either a view type with match, settings and
// files, or a list of blocks with common settings and files. The first form gives one view, the
// second a view with a [[view.block]] for each block that can be converted.
void EmacsImport::agendaCommand(const Sexp& entry, const std::u16string& source, const IdSource& id) {
    if (!entry.isList() || entry.size() == 0 || !entry.items()[0].isString()) return;
    const std::u16string key = entry.items()[0].text();
    auto rest = entry.items().subspan(1);
    if (rest.empty()) return;
    std::u16string name = key;
    if (rest[0].isString()) {
        name = rest[0].text();
        rest = rest.subspan(1);
        if (rest.empty()) return;
    }
    const std::u16string noteName = u"agenda command " + quotedName(key);
    auto note = [&](std::u16string reason) {
        unsupported.push_back({id(), noteName, std::move(reason), source});
    };

    auto view = [&](const std::u16string& type, const Sexp* matchForm, const Sexp* settingsForm) {
        return viewLines(type, matchForm, settingsForm, note);
    };

    std::u16string toml = u"[[view]]\nname = " + formatted(name) + u"\n";
    const Sexp& kind = rest[0];
    if (kind.isSymbolNamed(u"agenda*")) {
        note(u"agenda* views aren't supported");
        return;
    }
    if (kind.isSymbol()) {
        auto lines =
            view(kind.text(), rest.size() > 1 ? &rest[1] : nullptr, rest.size() > 2 ? &rest[2] : nullptr);
        if (!lines) return;
        if (rest.size() > 3) note(u"files for a view are ignored");
        toml += *lines;
    } else if (kind.isList()) {
        std::u16string common;
        if (rest.size() > 1) {
            // The common settings are run through as an agenda view, the type that accepts span
            // and start day. Its type line is then cut off, so a span of week leaves just span =
            // 7.
            if (auto lines = view(u"agenda", nullptr, &rest[1])) {
                const auto firstLine = lines->find(u'\n');
                common = lines->substr(firstLine + 1);
            }
        }
        std::u16string blocks;
        for (const auto& block : kind.items()) {
            if (!block.isList() || block.size() == 0 || !block.items()[0].isSymbol()) continue;
            const auto parts = block.items();
            auto lines = view(parts[0].text(), parts.size() > 1 ? &parts[1] : nullptr,
                              parts.size() > 2 ? &parts[2] : nullptr);
            if (lines) blocks += u"[[view.block]]\n" + *lines;
        }
        if (blocks.empty()) return;
        if (rest.size() >= 3) note(u"files for a view are ignored");
        // The order matters: in TOML, keys after a [[view.block]] header belong to that block, so
        // the common lines must come before the first one to apply to the view.
        toml += common + blocks;
    } else {
        note(u"not a view quivane can read");
        return;
    }
    items.push_back({id(), u"org-agenda-custom-commands " + quotedName(key), u"views.toml view " + name,
                     source, Change::View{name, toml}});
}

} // namespace quivane
