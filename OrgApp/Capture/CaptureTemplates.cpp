#include "OrgApp/Capture/CaptureTemplates.h"

#include <optional>
#include <set>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

const std::u16string& CaptureMenuItem::key() const {
    if (const CaptureGroup* g = group()) return g->key;
    return std::get<CaptureTemplate>(value).key;
}

namespace CaptureTemplates {

namespace {

using Problems = std::vector<std::u16string>;

std::u16string lineProblem(std::int64_t line, std::u16string_view what) {
    return u"capture.toml line " + utf8ToUtf16(std::to_string(line)) + u": " + std::u16string(what);
}

// A value of another TOML type than the key's counts as absent.
std::optional<std::u16string> string(const TOML::Table& table, const char16_t* key) {
    const auto found = table.values.find(key);
    return found == table.values.end() ? std::nullopt : found->second.string();
}
bool flag(const TOML::Table& table, const char16_t* key) {
    const auto found = table.values.find(key);
    return found != table.values.end() && found->second.boolean().value_or(false);
}
std::optional<std::int64_t> integer(const TOML::Table& table, const char16_t* key) {
    const auto found = table.values.find(key);
    return found == table.values.end() ? std::nullopt : found->second.integer();
}

bool isGroup(const TOML::Table& table) {
    return table.values.size() == 2 && string(table, u"key") && string(table, u"name");
}

// Heading titles between slashes; empty pieces add no title.
std::vector<std::u16string> outlinePath(std::u16string_view olp) {
    std::vector<std::u16string> path;
    std::size_t start = 0;
    while (start <= olp.size()) {
        std::size_t slash = olp.find(u'/', start);
        if (slash == std::u16string_view::npos) slash = olp.size();
        if (slash > start) path.emplace_back(olp.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

// The template of a table, or the problem that keeps it out.
std::variant<CaptureTemplate, std::u16string> readTemplate(const TOML::Table& table) {
    const std::optional<std::u16string> key = string(table, u"key");
    const std::optional<std::u16string> text = string(table, u"template");
    const std::optional<std::u16string> file = string(table, u"file");
    const std::optional<std::u16string> id = string(table, u"id");
    const bool clock = flag(table, u"clock");
    const bool denote = flag(table, u"denote");
    // An empty key could never be typed in the key menu.
    if (!key || key->empty() || !text || (!file && !id && !clock && !denote)) {
        return lineProblem(table.line, u"a template needs key, file and template");
    }
    const std::optional<CaptureTemplate::Kind> kind =
        CaptureTemplate::kindFromRawValue(string(table, u"type").value_or(u"entry"));
    if (!kind) return lineProblem(table.line, u"unknown type");

    const std::u16string targetFile = file.value_or(u"");
    const std::optional<std::u16string> olp = string(table, u"olp");
    const std::vector<std::u16string> path = olp ? outlinePath(*olp) : std::vector<std::u16string>{};
    CaptureTemplate::Target target;
    if (id) {
        target = CaptureTemplate::Target::Id{*id};
    } else if (clock) {
        target = CaptureTemplate::Target::Clock{};
    } else if (flag(table, u"datetree")) {
        std::optional<CaptureTemplate::TreeType> tree = CaptureTemplate::TreeType::day();
        if (const std::optional<std::u16string> shape = string(table, u"tree-type")) {
            tree = CaptureTemplate::TreeType::fromRawValue(*shape);
        }
        if (!tree) {
            return lineProblem(
                table.line, u"tree-type is day, week, month, or some of year, quarter, month, week and day");
        }
        target = CaptureTemplate::Target::DateTree{targetFile, path, *tree};
    } else if (const std::optional<std::u16string> regexp = string(table, u"regexp")) {
        target = CaptureTemplate::Target::Regexp{targetFile, *regexp};
    } else if (const std::optional<std::u16string> headline = string(table, u"headline")) {
        target = CaptureTemplate::Target::Headline{targetFile, *headline};
    } else if (olp) {
        target = CaptureTemplate::Target::Outline{targetFile, path};
    } else {
        target = CaptureTemplate::Target::File{targetFile};
    }

    CaptureTemplate::Options options;
    options.prepend = flag(table, u"prepend");
    options.immediateFinish = flag(table, u"immediate-finish");
    options.emptyLines = integer(table, u"empty-lines");
    options.emptyLinesBefore = integer(table, u"empty-lines-before");
    options.emptyLinesAfter = integer(table, u"empty-lines-after");
    options.jumpToCaptured = flag(table, u"jump-to-captured");
    options.clockIn = flag(table, u"clock-in");
    options.clockKeep = flag(table, u"clock-keep");
    options.clockResume = flag(table, u"clock-resume");
    options.tableLinePos = string(table, u"table-line-pos");
    options.timePrompt = flag(table, u"time-prompt");
    options.denote = denote;
    const std::u16string name = string(table, u"name").value_or(*key);
    return CaptureTemplate(*key, name, *kind, std::move(target), *text, false, options);
}

// The first `count` characters (grapheme clusters) of a key; none when it is shorter.
std::optional<std::u16string_view> prefix(std::u16string_view key, std::int64_t count) {
    const std::vector<std::int64_t> bounds = graphemeBoundaries(key);
    if (count < 0 || static_cast<std::size_t>(count) >= bounds.size()) return std::nullopt;
    return key.substr(0, static_cast<std::size_t>(bounds[static_cast<std::size_t>(count)]));
}

} // namespace

std::filesystem::path userFile() {
    return UserConfig::directory() / "capture.toml";
}

const std::vector<CaptureTemplate>& defaults() {
    static const std::vector<CaptureTemplate> builtIn = {
        CaptureTemplate(u"t", u"Personal todo", CaptureTemplate::Kind::entry,
                        CaptureTemplate::Target::Headline{u"todo.org", u"Inbox"}, u"* TODO %?\n%i\n%a"),
        CaptureTemplate(u"n", u"Personal notes", CaptureTemplate::Kind::entry,
                        CaptureTemplate::Target::Headline{u"notes.org", u"Inbox"}, u"* %u %?\n%i\n%a"),
    };
    return builtIn;
}

Loaded load(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = readBoundedFile(file.string(), Bounds::configurationFile);
    } catch (const FileReadError& refusal) {
        if (refusal.reason() == FileReadError::Reason::missing) return Loaded{defaults(), {}, {}};
        return Loaded{
            defaults(),
            {},
            {utf8ToUtf16(refusal.about(file.filename().string()) + ", so the built-in templates are used.")}};
    }
    if (!isValidUtf8(bytes)) return Loaded{defaults(), {}, {}};
    return read(utf8ToUtf16(bytes));
}

Loaded read(std::u16string_view text) {
    Loaded result;
    std::vector<TOML::Table> tables;
    try {
        tables = TOML::parse(text);
    } catch (const TOML::ParseError& error) {
        return Loaded{defaults(), {}, {u"capture.toml: " + utf8ToUtf16(error.what())}};
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TOML::Table& table = tables[i];
        const bool root = i == 0 && table.name.empty() && !table.isArrayElement;
        if (root && table.values.empty()) continue;
        if (root || !table.isArrayElement || table.name != u"template") {
            result.problems.push_back(lineProblem(table.line, u"expected [[template]]"));
            continue;
        }
        if (isGroup(table)) {
            result.groups.push_back(CaptureGroup{*string(table, u"key"), *string(table, u"name")});
            continue;
        }
        std::variant<CaptureTemplate, std::u16string> read = readTemplate(table);
        if (auto* problem = std::get_if<std::u16string>(&read)) {
            result.problems.push_back(std::move(*problem));
        } else {
            result.templates.push_back(std::move(std::get<CaptureTemplate>(read)));
        }
    }
    if (result.templates.empty()) {
        // Groups without templates lead nowhere.
        result.templates = defaults();
        result.groups.clear();
    }
    return result;
}

std::vector<CaptureMenuItem> menu(const std::vector<CaptureTemplate>& templates,
                                  const std::vector<CaptureGroup>& groups, std::u16string_view typed) {
    const std::int64_t n = graphemeCount(typed);
    std::set<std::u16string> offered;
    std::vector<CaptureMenuItem> items;
    const auto groupFor = [&](std::u16string_view key) -> const CaptureGroup* {
        for (const CaptureGroup& group : groups)
            if (group.key == key) return &group;
        return nullptr;
    };
    for (const CaptureTemplate& capture : templates) {
        if (!capture.key.starts_with(typed)) continue;
        const std::optional<std::u16string_view> level = prefix(capture.key, n + 1);
        const bool longer = level && level->size() < capture.key.size();
        const CaptureGroup* group = longer ? groupFor(*level) : nullptr;
        if (group) {
            if (offered.insert(group->key).second) items.push_back(CaptureMenuItem{*group});
        } else {
            items.push_back(CaptureMenuItem{capture});
        }
    }
    for (const CaptureGroup& group : groups) {
        if (group.key.starts_with(typed) && graphemeCount(group.key) == n + 1 && !offered.count(group.key)) {
            offered.insert(group.key);
            items.push_back(CaptureMenuItem{group});
        }
    }
    return items;
}

std::u16string label(const CaptureTemplate& capture, const std::vector<CaptureGroup>& groups) {
    std::u16string text;
    const std::int64_t length = graphemeCount(capture.key);
    for (std::int64_t count = 1; count < length; ++count) {
        const std::optional<std::u16string_view> key = prefix(capture.key, count);
        for (const CaptureGroup& group : groups) {
            if (key && group.key == *key) {
                text += group.name + u" \u203A ";
                break;
            }
        }
    }
    return text + capture.name;
}

} // namespace CaptureTemplates
} // namespace quivane
