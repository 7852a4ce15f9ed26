/*
 * Builds agenda view modes, derives their titles and keys, and reads and writes the user's own
 * views in views.toml. Loading starts from the built-in views, reads the file as UTF-8, parses it
 * into tables, groups each block under its view, and turns every group into a mode with settings;
 * what can't be used becomes a line in the result's problems, not an exception. Saving goes the
 * other way: it loads the views to refuse a name already taken, renders one mode as a table and
 * appends it to the file's text. The preferences store is consulted only to fill in partly defined
 * stuck-project views.
 */
#include "OrgApp/Agenda/AgendaViews.h"

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::u16string decimal(std::int64_t n) {
    return u16(std::to_string(n));
}

} // namespace

// Leaves the kind at its default, which the other factories overwrite. An absent span stays
// absent, so that spanTitle can tell "no span given" from a number of days.
AgendaMode AgendaMode::agenda(std::optional<std::int64_t> span, std::optional<std::int64_t> startOffset) {
    AgendaMode m;
    m.span = span;
    m.startOffset = startOffset;
    return m;
}

AgendaMode AgendaMode::todo(std::optional<std::u16string> keywords) {
    AgendaMode m;
    m.kind = Kind::todo;
    m.keywords = std::move(keywords);
    return m;
}

AgendaMode AgendaMode::match(std::u16string text, bool todoOnly) {
    AgendaMode m;
    m.kind = Kind::match;
    m.text = std::move(text);
    m.todoOnly = todoOnly;
    return m;
}

AgendaMode AgendaMode::search(std::u16string text, bool todoOnly) {
    // A search carries the same two fields as a match, so it is built as one and only the kind is
    // changed afterwards.
    AgendaMode m = match(std::move(text), todoOnly);
    m.kind = Kind::search;
    return m;
}

AgendaMode AgendaMode::stuckProjects(std::optional<StuckProjects> definition) {
    AgendaMode m;
    m.kind = Kind::stuck;
    m.stuck = std::move(definition);
    return m;
}

AgendaMode AgendaMode::blockView(std::vector<AgendaBlock> blocks) {
    AgendaMode m;
    m.kind = Kind::blocks;
    m.blocks = std::move(blocks);
    return m;
}

// Several kinds share a key: a block view answers as an agenda and stuck projects answer as a tags
// match. A setting stored under such a key therefore reaches both kinds.
std::u16string AgendaMode::viewKey() const {
    switch (kind) {
    case Kind::agenda:
    case Kind::blocks:
        return u"agenda";
    case Kind::todo:
        return u"todo";
    case Kind::match:
    case Kind::stuck:
        return u"tags";
    case Kind::search:
        return u"search";
    }
    return u"agenda";
}

// Names the common lengths and spells out the rest: 7 gives "Week agenda", both 30 and 31 give
// "Month agenda", 10 gives "10-day agenda", and 366 gives "366-day agenda" since just 365 counts
// as a year. Without a span the title is plain "Agenda".
std::u16string AgendaMode::spanTitle(std::optional<std::int64_t> span) {
    if (!span) return u"Agenda";
    switch (*span) {
    case 1:
        return u"Day agenda";
    case 7:
        return u"Week agenda";
    case 14:
        return u"Fortnight agenda";
    case 30:
    case 31:
        return u"Month agenda";
    case 365:
        return u"Year agenda";
    default:
        return decimal(*span) + u"-day agenda";
    }
}

std::u16string AgendaMode::title() const {
    switch (kind) {
    case Kind::agenda:
        return spanTitle(span);
    case Kind::todo:
        return u"TODO items: " + keywords.value_or(u"all");
    case Kind::match:
        return (todoOnly ? u"TODO entries" : u"Entries") + std::u16string(u" matching ") + text;
    case Kind::search:
        return (todoOnly ? u"TODO entries" : u"Entries") + std::u16string(u" containing ") + text;
    case Kind::stuck:
        return u"Stuck projects";
    case Kind::blocks:
        return u"Block agenda";
    }
    return u"Agenda";
}

// Lays the set values over a copy of the options. The prefix format and the sorting strategy
// replace just the entry of the given view key, leaving the other views' entries alone, while skip
// has no key and replaces the whole value. The header is not an option and is not applied here.
AgendaOptions AgendaViewSettings::apply(AgendaOptions options, std::u16string_view view) const {
    if (prefixFormat) options.prefixFormat[std::u16string(view)] = *prefixFormat;
    if (sortingStrategy) options.sortingStrategy[std::u16string(view)] = *sortingStrategy;
    if (skip) options.skip = skip;
    return options;
}

// The other settings win wherever they are set, and these fill the gaps. The header is the
// exception: it is taken from the other side even when unset, so a view's header is not repeated
// over each of its blocks.
AgendaViewSettings AgendaViewSettings::merged(const AgendaViewSettings& other) const {
    AgendaViewSettings s;
    s.prefixFormat = other.prefixFormat ? other.prefixFormat : prefixFormat;
    s.sortingStrategy = other.sortingStrategy ? other.sortingStrategy : sortingStrategy;
    s.skip = other.skip ? other.skip : skip;
    s.header = other.header;
    return s;
}

// A linear search by equality, where the first entry with an equal mode wins. The pointer leads
// into the map, so it must not be kept past a change to the map; null means no settings for that
// mode.
const AgendaViewSettings* find(const AgendaViewSettingsMap& map, const AgendaMode& mode) {
    for (const auto& [m, settings] : map)
        if (m == mode) return &settings;
    return nullptr;
}

namespace AgendaViewLoader {

namespace {

using Problems = std::vector<std::u16string>;

std::u16string lineText(const TOML::Table& table) {
    return u"views.toml line " + decimal(table.line) + u": ";
}

std::optional<std::u16string> string(const TOML::Table& table, const char16_t* key) {
    auto it = table.values.find(key);
    return it == table.values.end() ? std::nullopt : it->second.string();
}

std::optional<std::int64_t> integer(const TOML::Table& table, const char16_t* key) {
    auto it = table.values.find(key);
    return it == table.values.end() ? std::nullopt : it->second.integer();
}

bool has(const TOML::Table& table, const char16_t* key) {
    return table.values.contains(key);
}

// Reads the settings that a view and a block have in common. An unknown sorting key is reported
// and dropped, but a bad skip condition returns nothing, which makes the caller leave out the
// whole view or block: without the condition it would show entries meant to be hidden.
std::optional<AgendaViewSettings> readSettings(const TOML::Table& table, Problems& problems) {
    AgendaViewSettings s;
    s.prefixFormat = string(table, u"prefix-format");
    s.header = string(table, u"header");
    if (std::optional<std::u16string> text = string(table, u"sorting-strategy")) {
        std::vector<std::u16string> keys;
        bool reported = false;
        for (std::u16string& w : OrgPreferences::words(*text)) {
            if (AgendaSort::keys().contains(w))
                keys.push_back(std::move(w));
            else if (!reported) {
                // Only the first unknown key of a table is reported. For "foo bar" the problem
                // names foo, and bar is dropped silently.
                problems.push_back(lineText(table) + u"unknown sorting key " + w);
                reported = true;
            }
        }
        // Set even when no key was recognised: the strategy is then present but empty, which
        // merged and apply treat as given.
        s.sortingStrategy = std::move(keys);
    }
    // The flag tells the parser whether the condition skips an entry or its whole subtree. Both
    // keys fill the same field, so when a table has both, the subtree condition, read last,
    // replaces the entry one.
    for (const auto& [key, subtree] :
         {std::pair{u"skip-entry-if", false}, std::pair{u"skip-subtree-if", true}}) {
        std::optional<std::u16string> text = string(table, key);
        if (!text) continue;
        auto parsed = AgendaSkip::parse(*text, subtree);
        if (auto* failure = std::get_if<AgendaSkip::Failure>(&parsed)) {
            problems.push_back(lineText(table) + key + u": " + failure->message);
            return std::nullopt;
        }
        s.skip = std::get<AgendaSkip>(std::move(parsed));
    }
    return s;
}

// A table without a type is an agenda. The name is used just for the message about a missing
// match; for a block it is the name of the view around it.
std::optional<AgendaMode> readMode(const TOML::Table& table, std::u16string_view name, Problems& problems,
                                   const SettingsStore& store) {
    const std::u16string type = string(table, u"type").value_or(u"agenda");
    if (type == u"agenda") return AgendaMode::agenda(integer(table, u"span"), integer(table, u"start"));
    if (type == u"todo") return AgendaMode::todo(string(table, u"keywords"));
    if (type == u"match" || type == u"todo-match" || type == u"search" || type == u"todo-search") {
        std::optional<std::u16string> text = string(table, u"match");
        if (!text) {
            problems.push_back(lineText(table) + std::u16string(name) + u" needs a match");
            return std::nullopt;
        }
        if (type.ends_with(u"match")) return AgendaMode::match(*text, type == u"todo-match");
        return AgendaMode::search(*text, type == u"todo-search");
    }
    if (type == u"stuck") {
        // With none of the four keys the mode carries no definition, and it then equals the
        // built-in stuck view's mode. One key is enough to make a definition of its own, whose
        // other parts are taken from the preferences at load time: a table with just tags still
        // gets its match, keywords and regexp from there.
        if (!has(table, u"match") && !has(table, u"keywords") && !has(table, u"tags") &&
            !has(table, u"regexp"))
            return AgendaMode::stuckProjects();
        StuckProjects s;
        s.match = string(table, u"match").value_or(OrgPreferences::text("stuckProjectsMatch", store));
        s.todo = OrgPreferences::words(
            string(table, u"keywords").value_or(OrgPreferences::text("stuckProjectsTodo", store)));
        s.tags = OrgPreferences::words(
            string(table, u"tags").value_or(OrgPreferences::text("stuckProjectsTags", store)));
        s.regexp = string(table, u"regexp").value_or(OrgPreferences::text("stuckProjectsRegexp", store));
        return AgendaMode::stuckProjects(std::move(s));
    }
    problems.push_back(lineText(table) + u"unknown type " + type);
    return std::nullopt;
}

// views.toml through the bounded reader; nothing when it is missing or not
// UTF-8, and with `refused` the sentence when it could not be read (a named
// pipe, a device, a file past the bound).
std::optional<std::string> readUTF8(const std::filesystem::path& file,
                                    std::optional<std::u16string>* refused = nullptr) {
    std::string text;
    try {
        text = readBoundedFile(file.string(), Bounds::configurationFile);
    } catch (const FileReadError& refusal) {
        if (refused && refusal.reason() != FileReadError::Reason::missing)
            *refused = utf8ToUtf16(refusal.about(file.filename().string()) +
                                   ", so only the built-in views are offered.");
        return std::nullopt;
    }
    // No reason is given to the caller here, so loadViews returns the built-in views without a
    // problem line.
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

bool isTrimmed(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Works on whole code points, so a surrogate pair is never split. The kept range is half-open: for
// "  Work " b stops at 2 and e at 6, leaving four characters. Text of nothing but white space ends
// with b equal to e and gives an empty string.
std::u16string trimmed(std::u16string_view text) {
    std::u32string s = toScalars(text);
    size_t b = 0, e = s.size();
    while (b < e && isTrimmed(s[b]))
        ++b;
    while (e > b && isTrimmed(s[e - 1]))
        --e;
    return fromScalars(std::u32string_view(s).substr(b, e - b));
}

} // namespace

// Declared ahead so that load can time it from outside: the function has several returns, and one
// begin and end around the call covers them all.
Loaded loadViews(const std::filesystem::path& file, const SettingsStore& store);

std::filesystem::path userFile() {
    return UserConfig::file("views.toml");
}

const std::vector<AgendaViewDefinition>& builtIn() {
    static const std::vector<AgendaViewDefinition> views = {
        {u"Agenda", AgendaMode::agenda(), {}},
        {u"TODO List", AgendaMode::todo(), {}},
        {u"Stuck Projects", AgendaMode::stuckProjects(), {}},
    };
    return views;
}

Loaded load(const std::filesystem::path& file, const SettingsStore& store) {
    const Perf::Interval interval = Perf::begin("views.load");
    Loaded result = loadViews(file, store);
    interval.end();
    return result;
}

Loaded loadViews(const std::filesystem::path& file, const SettingsStore& store) {
    // The built-in views are copied in first, so every return below, early or not, still offers
    // them.
    Loaded result{builtIn(), {}};
    std::optional<std::u16string> refused;
    std::optional<std::string> bytes = readUTF8(file, &refused);
    if (refused) result.problems.push_back(std::move(*refused));
    if (!bytes) return result;
    std::vector<TOML::Table> tables;
    try {
        tables = TOML::parse(utf8ToUtf16(*bytes));
    } catch (const TOML::ParseError& error) {
        // A syntax error anywhere costs all the views of the file, since no tables come out of a
        // failed parse.
        result.problems.push_back(u"views.toml: " + utf8ToUtf16(error.what()));
        return result;
    }

    // A view with the block tables that follow it. The pointers lead into the tables vector, which
    // must therefore stay unchanged until the second loop is done.
    struct Started {
        const TOML::Table* table;
        std::u16string name;
        std::vector<const TOML::Table*> blocks;
    };
    std::vector<Started> started;
    for (const TOML::Table& table : tables) {
        // A table with neither name nor values, such as an empty top level before the first
        // header, is not worth a problem. Stray keys up there do fall through to "expected
        // [[view]]".
        if (table.name.empty() && table.values.empty()) continue;
        if (table.isArrayElement && table.name == u"view.block") {
            if (started.empty())
                result.problems.push_back(lineText(table) + u"[[view.block]] before any [[view]]");
            else
                started.back().blocks.push_back(&table);
        } else if (table.isArrayElement && table.name == u"view") {
            if (std::optional<std::u16string> name = string(table, u"name"))
                started.push_back({&table, *name, {}});
            else
                result.problems.push_back(lineText(table) + u"a view needs a name");
        } else {
            result.problems.push_back(lineText(table) + u"expected [[view]]");
        }
    }

    for (const Started& view : started) {
        std::optional<AgendaViewSettings> settings = readSettings(*view.table, result.problems);
        if (!settings) continue;
        // Once a view has blocks, its own type is not read. A block that fails is left out while
        // the others stay, and the view disappears only when none is left.
        if (!view.blocks.empty()) {
            std::vector<AgendaBlock> blocks;
            for (const TOML::Table* block : view.blocks) {
                std::optional<AgendaMode> mode = readMode(*block, view.name, result.problems, store);
                if (!mode) continue;
                std::optional<AgendaViewSettings> own = readSettings(*block, result.problems);
                if (!own) continue;
                if (mode->kind == AgendaMode::Kind::agenda) {
                    // The view's span and start serve as defaults for its agenda blocks: with span
                    // = 7 on the view, a block without a span shows 7 days and one with span = 1
                    // keeps its 1.
                    if (!mode->span) mode->span = integer(*view.table, u"span");
                    if (!mode->startOffset) mode->startOffset = integer(*view.table, u"start");
                }
                blocks.push_back({std::move(*mode), settings->merged(*own)});
            }
            if (blocks.empty()) continue;
            // The view's other settings have already been merged into each block, so only the
            // header remains to be kept on the view itself.
            AgendaViewSettings headerOnly;
            headerOnly.header = settings->header;
            result.views.push_back({view.name, AgendaMode::blockView(std::move(blocks)), headerOnly});
            continue;
        }
        std::optional<AgendaMode> mode = readMode(*view.table, view.name, result.problems, store);
        if (!mode) continue;
        result.views.push_back({view.name, std::move(*mode), std::move(*settings)});
    }
    return result;
}

AgendaViewSettingsMap settings(const std::vector<AgendaViewDefinition>& views) {
    AgendaViewSettingsMap map;
    for (const AgendaViewDefinition& view : views) {
        // Views with equal modes share one entry, and the first one with settings provides it. A
        // view without settings is passed over, so it doesn't stand in the way of a later one.
        if (find(map, view.mode) || view.settings.isEmpty()) continue;
        map.emplace_back(view.mode, view.settings);
    }
    return map;
}

// Writes the table in the form that readMode understands, giving span, start and keywords only
// when set, so that absent values are absent again after loading. A stuck view with its own
// definition and a block view have no such form here and return nothing, which save turns into a
// refusal. The view's settings are not part of the text.
std::optional<std::u16string> table(std::u16string_view name, const AgendaMode& mode) {
    std::u16string text = u"[[view]]\nname = " + TOML::quoted(name) + u"\n";
    switch (mode.kind) {
    case AgendaMode::Kind::agenda:
        text += u"type = \"agenda\"\n";
        if (mode.span) text += u"span = " + decimal(*mode.span) + u"\n";
        if (mode.startOffset) text += u"start = " + decimal(*mode.startOffset) + u"\n";
        break;
    case AgendaMode::Kind::todo:
        text += u"type = \"todo\"\n";
        if (mode.keywords) text += u"keywords = " + TOML::quoted(*mode.keywords) + u"\n";
        break;
    case AgendaMode::Kind::match:
    case AgendaMode::Kind::search: {
        const bool isMatch = mode.kind == AgendaMode::Kind::match;
        std::u16string type =
            (mode.todoOnly ? u"todo-" : u"") + std::u16string(isMatch ? u"match" : u"search");
        text += u"type = " + TOML::quoted(type) + u"\nmatch = " + TOML::quoted(mode.text) + u"\n";
        break;
    }
    case AgendaMode::Kind::stuck:
        if (mode.stuck) return std::nullopt;
        text += u"type = \"stuck\"\n";
        break;
    case AgendaMode::Kind::blocks:
        return std::nullopt;
    }
    return text;
}

void save(std::u16string_view rawName, const AgendaMode& mode, const std::filesystem::path& file,
          const SettingsStore& store) {
    const std::u16string name = trimmed(rawName);
    if (name.empty()) throw SaveFailure("A view needs a name.");
    for (const AgendaViewDefinition& view : load(file, store).views)
        if (view.name == name) throw SaveFailure("There is already a view named " + utf16ToUtf8(name) + ".");
    std::optional<std::u16string> tableText = table(name, mode);
    if (!tableText) throw SaveFailure("This view can't be saved from here; write it in views.toml.");

    // What can't be read is never written over: the new view would replace it.
    std::string text;
    try {
        text = readBoundedFile(file.string(), Bounds::configurationFile);
    } catch (const FileReadError& refusal) {
        if (refusal.reason() != FileReadError::Reason::missing)
            throw SaveFailure(refusal.about(file.filename().string()) +
                              ", so the view can't be added to it.");
    }
    if (!isValidUtf8(text))
        throw SaveFailure(file.filename().string() + " is not UTF-8 text, so the view can't be added to it.");
    // Leaves one blank line before the new table whether or not the file ended with a newline; a
    // missing or empty file starts directly with the table.
    if (!text.empty()) text += text.ends_with('\n') ? "\n" : "\n\n";
    text += utf16ToUtf8(*tableText);

    // A views.toml that links elsewhere (a dotfile manager's) is written
    // through the link, so the link stays.
    std::error_code error;
    std::filesystem::path target = file;
    if (std::filesystem::is_symlink(file, error)) target = std::filesystem::canonical(file, error);
    if (error) target = file;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) throw SaveFailure(error.message());
    // The temporary file lies beside the target, so the rename stays on one file system and
    // replaces the file in a single step: a reader finds the old text or the new, not half of one.
    // The process id keeps two running processes from writing to the same temporary.
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the check, because a full disk may show only when the buffered text is
        // really written. The enclosing block then closes the stream before the rename.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            throw SaveFailure("The file couldn't be written: " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw SaveFailure(error.message());
    }
}

} // namespace AgendaViewLoader
} // namespace quivane
