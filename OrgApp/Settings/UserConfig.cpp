#include "OrgApp/Settings/UserConfig.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Sandbox.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane::UserConfig {

namespace fs = std::filesystem;
using Kind = Setting::Kind;

namespace {

std::u16string decimal(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

std::u16string namesJoined(const Setting& setting) {
    std::u16string out;
    for (const Setting::Choice& c : setting.choices) {
        if (!out.empty()) out += u", ";
        out += c.name;
    }
    return out;
}

std::u16string wrongKind(const Setting& setting) {
    return setting.path() + u" has the wrong kind of value";
}

std::optional<std::u16string> outOfRange(const Setting& setting, std::int64_t n) {
    if (!setting.range || setting.range->contains(n)) return std::nullopt;
    return setting.key + u" must be between " + decimal(setting.range->min) + u" and " +
           decimal(setting.range->max);
}

// Ascending code-point order, which UTF-16 code-unit order is not once
// supplementary characters meet U+E000 to U+FFFF.
bool codePointLess(const std::u16string& a, const std::u16string& b) {
    return toScalars(a) < toScalars(b);
}

std::vector<std::u16string>
templateStrings(const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
    std::vector<std::u16string> out;
    for (const auto& [key, text] : pairs)
        out.push_back(key + u"\t" + text);
    return out;
}

std::vector<std::pair<std::u16string, std::u16string>> templatePairs(const SettingsStore& store,
                                                                     const char* key) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (const std::u16string& s : store.stringArray(key).value_or(std::vector<std::u16string>{})) {
        const std::size_t tab = s.find(u'\t');
        if (tab == std::u16string::npos) continue;
        out.emplace_back(s.substr(0, tab), s.substr(tab + 1));
    }
    return out;
}

} // namespace

TOML::Value value(const Setting& setting, const SettingsStore& store) {
    const std::optional<SettingsStore::Value> object = store.object(setting.defaultsKey);
    if (!object) {
        return setting.fallback;
    }
    switch (setting.kind) {
    case Kind::choice:
        if (const auto* s = std::get_if<std::u16string>(&*object)) {
            for (const Setting::Choice& c : setting.choices) {
                if (const auto* stored = std::get_if<std::u16string>(&c.stored); stored && *stored == *s)
                    return c.name;
            }
        }
        return setting.fallback;
    case Kind::integerChoice:
        if (const auto* i = std::get_if<std::int64_t>(&*object)) {
            for (const Setting::Choice& c : setting.choices) {
                if (const auto* stored = std::get_if<std::int64_t>(&c.stored); stored && *stored == *i)
                    return c.name;
            }
        }
        return setting.fallback;
    case Kind::boolean:
        if (const auto* b = std::get_if<bool>(&*object)) return *b;
        return setting.fallback;
    case Kind::integer:
        if (const auto* i = std::get_if<std::int64_t>(&*object)) return *i;
        return setting.fallback;
    case Kind::string:
        if (const auto* s = std::get_if<std::u16string>(&*object)) return *s;
        return std::u16string();
    case Kind::dayOffset:
        if (const auto* i = std::get_if<std::int64_t>(&*object)) {
            return (*i >= 0 ? u"+" : u"") + decimal(*i) + u"d";
        }
        return setting.fallback;
    case Kind::lineNumbers: {
        const std::optional<bool> on = store.boolean(setting.defaultsKey);
        if (!on) return setting.fallback;
        if (!*on) return false;
        const std::u16string style = store.string(lineNumbersTypeKey).value_or(u"");
        if (style == u"relative" || style == u"visual") return style;
        return true;
    }
    }
    return setting.fallback;
}

std::optional<std::u16string> store(const TOML::Value& value, const Setting& setting, SettingsStore& store) {
    switch (setting.kind) {
    case Kind::choice:
    case Kind::integerChoice: {
        const std::optional<std::u16string> name = value.string();
        if (!name) return wrongKind(setting);
        for (const Setting::Choice& c : setting.choices) {
            if (c.name != *name) continue;
            if (const auto* s = std::get_if<std::u16string>(&c.stored)) {
                store.set(setting.defaultsKey, *s);
            } else {
                store.set(setting.defaultsKey, std::get<std::int64_t>(c.stored));
            }
            return std::nullopt;
        }
        return setting.key + u" must be one of " + namesJoined(setting);
    }
    case Kind::boolean:
        if (!value.boolean()) return wrongKind(setting);
        store.set(setting.defaultsKey, *value.boolean());
        return std::nullopt;
    case Kind::integer:
        if (!value.integer()) return wrongKind(setting);
        if (auto problem = outOfRange(setting, *value.integer())) return problem;
        store.set(setting.defaultsKey, *value.integer());
        return std::nullopt;
    case Kind::string:
        if (!value.string()) return wrongKind(setting);
        store.set(setting.defaultsKey, *value.string());
        return std::nullopt;
    case Kind::dayOffset: {
        if (!value.string()) return wrongKind(setting);
        const std::optional<std::int64_t> days = dayOffset(*value.string());
        if (!days) return setting.key + u" must look like \"-3d\" or \"+0d\"";
        if (auto problem = outOfRange(setting, *days)) return problem;
        store.set(setting.defaultsKey, *days);
        return std::nullopt;
    }
    case Kind::lineNumbers:
        if (const std::optional<bool> b = value.boolean()) {
            store.set(setting.defaultsKey, *b);
            store.set(lineNumbersTypeKey, std::u16string(u"t"));
            return std::nullopt;
        }
        if (const std::optional<std::u16string> s = value.string()) {
            if (*s == u"relative" || *s == u"visual" || *s == u"t" || *s == u"nil") {
                store.set(setting.defaultsKey, *s != u"nil");
                store.set(lineNumbersTypeKey, *s == u"nil" ? std::u16string(u"t") : *s);
                return std::nullopt;
            }
        }
        return wrongKind(setting);
    }
    return wrongKind(setting);
}

std::map<std::u16string, TOML::Value> values(std::u16string_view text) {
    std::map<std::u16string, TOML::Value> out;
    std::vector<TOML::Table> tables;
    try {
        tables = TOML::parse(text);
    } catch (const TOML::ParseError&) {
        return out;
    }
    for (const TOML::Table& table : tables) {
        for (const std::u16string& key : table.keys) {
            const std::u16string path = table.name.empty() ? key : table.name + u"." + key;
            out.insert_or_assign(path, table.values.at(key));
        }
    }
    return out;
}

std::vector<std::u16string> apply(std::u16string_view text, SettingsStore& store) {
    std::vector<TOML::Table> tables;
    try {
        tables = TOML::parse(text);
    } catch (const TOML::ParseError& error) {
        return {u"config.toml: " + utf8ToUtf16(error.what())};
    }
    const SettingsStore::Batch batch(store);
    std::set<std::u16string> present;
    std::set<std::u16string> tableNames;
    for (const TOML::Table& table : tables) {
        tableNames.insert(table.name);
        for (const std::u16string& key : table.keys) {
            present.insert(table.name.empty() ? key : table.name + u"." + key);
        }
    }

    // What the file no longer mentions goes back to its fallback.
    for (const Setting& setting : settings()) {
        if (present.contains(setting.path()) ||
            (!setting.legacy.empty() && present.contains(setting.legacy))) {
            continue;
        }
        store.remove(setting.defaultsKey);
    }
    if (!tableNames.contains(structureTemplateTable)) store.remove(structureTemplatesKey);
    if (!tableNames.contains(denoteTemplateTable)) store.remove(denoteTemplatesKey);

    std::vector<std::u16string> problems;
    const auto applyTemplates = [&](const TOML::Table& table, const char* storeKey, bool blockType) {
        std::vector<std::u16string> list;
        for (const std::u16string& key : table.keys) {
            const std::optional<std::u16string> s = table.values.at(key).string();
            if (!s || (blockType && s->empty())) {
                problems.push_back(blockType ? u"config.toml: " + table.name + u"." + key +
                                                   u" must be a block type, such as \"src python\""
                                             : u"config.toml: " + table.name + u"." + key + u" must be text");
                continue;
            }
            list.push_back(key + u"\t" + *s);
        }
        if (store.stringArray(storeKey) != list) store.set(storeKey, list);
    };

    for (const TOML::Table& table : tables) {
        if (table.name == denoteTemplateTable) {
            applyTemplates(table, denoteTemplatesKey, false);
            continue;
        }
        if (table.name == structureTemplateTable) {
            applyTemplates(table, structureTemplatesKey, true);
            continue;
        }
        if (table.name.starts_with(u"theme.") || (table.isArrayElement && table.name == u"publish")) {
            continue;
        }
        std::vector<std::u16string> keys = table.keys;
        std::sort(keys.begin(), keys.end(), codePointLess);
        for (const std::u16string& key : keys) {
            // Other keys of [theme] are colours, which only the theme reader reads.
            if (table.name == u"theme" && !ThemeSpec::isTypeKey(key)) continue;
            const std::u16string path = table.name.empty() ? key : table.name + u"." + key;
            const Setting* setting = nullptr;
            for (const Setting& s : settings()) {
                if (s.path() == path || (!s.legacy.empty() && s.legacy == path)) {
                    setting = &s;
                    break;
                }
            }
            if (!setting) {
                std::u16string problem = u"config.toml: unknown setting " + path;
                // A key written outside its table: say where it goes.
                for (const Setting& s : settings()) {
                    if (s.key == key && s.section != table.name && !s.section.empty()) {
                        problem += u", which belongs in the [" + s.section + u"] table";
                        break;
                    }
                }
                problems.push_back(problem);
                continue;
            }
            const TOML::Value& given = table.values.at(key);
            if (store.contains(setting->defaultsKey) && value(*setting, store) == given) continue;
            if (auto problem = UserConfig::store(given, *setting, store)) {
                problems.push_back(u"config.toml: " + *problem);
            }
        }
    }
    return problems;
}

std::u16string format(const TOML::Value& value) {
    if (const auto s = value.string()) {
        return TOML::quoted(*s);
    }
    if (const auto b = value.boolean()) return *b ? u"true" : u"false";
    return decimal(value.integer().value_or(0));
}

std::optional<std::int64_t> dayOffset(std::u16string_view text) {
    if (text.empty() || text.back() != u'd') return std::nullopt;
    std::u16string rest;
    for (char16_t c : text.substr(0, text.size() - 1)) {
        if (c != u'+') rest += c;
    }
    if (rest.empty() || rest == u"-") return std::nullopt;
    return parseInt64(std::u16string_view(rest));
}

// --- Folders ---

namespace {

// "~" expanded, empty, "." and ".." components removed, no trailing "/";
// symbolic links are left alone.
std::string standardised(std::string_view path, std::string_view home) {
    std::string expanded(path);
    if (expanded == "~" || expanded.starts_with("~/")) expanded = std::string(home) + expanded.substr(1);
    std::string out = fs::path(expanded).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool allowed(std::string_view path, std::string_view home, bool sandboxed) {
    if (!sandboxed) return true;
    return standardised(path, home).starts_with(standardised(home, home) + "/");
}

} // namespace

fs::path defaultDirectory(const Environment& environment, std::string_view home, bool sandboxed) {
    // An empty variable counts as unset: taken as it stands it would put the
    // configuration in whatever folder the program was started from.
    const auto variable = [&](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end() || it->second.empty() || !allowed(it->second, home, sandboxed)) {
            return std::nullopt;
        }
        return it->second;
    };
    if (auto dir = variable("QUIVANE_CONFIG_DIR")) return *dir;
    if (auto dir = variable("QUIVANE_DATA_DIR")) return *dir;
    if (auto dir = variable("XDG_CONFIG_HOME")) return fs::path(*dir) / "quivane";
    return fs::path(home) / ".config" / "quivane";
}

fs::path directory() {
    Environment environment;
    for (const char* name : {"QUIVANE_CONFIG_DIR", "QUIVANE_DATA_DIR", "XDG_CONFIG_HOME"}) {
        if (const char* v = std::getenv(name)) environment.emplace(name, v);
    }
    return defaultDirectory(environment, utf16ToUtf8(OrgPaths::home()), Sandbox::isActive());
}

fs::path configFile() {
    return directory() / "config.toml";
}

fs::path legacyDirectory() {
    return dataDirectory();
}

fs::path file(std::string_view name) {
    const fs::path current = directory() / name;
    std::error_code code;
    if (fs::exists(current, code)) return current;
    const fs::path older = legacyDirectory() / name;
    if (fs::exists(older, code)) return older;
    return current;
}

// --- Templates ---

std::vector<StructureTemplate> structureTemplates(const SettingsStore& store) {
    std::vector<StructureTemplate> out;
    for (auto& [key, type] : templatePairs(store, structureTemplatesKey))
        out.push_back({key, type});
    return out;
}

std::vector<DenoteTemplate> denoteTemplates(const SettingsStore& store) {
    std::vector<DenoteTemplate> out;
    for (auto& [key, text] : templatePairs(store, denoteTemplatesKey))
        out.push_back({key, text});
    return out;
}

void setStructureTemplates(const std::vector<StructureTemplate>& templates, SettingsStore& store) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const StructureTemplate& t : templates)
        pairs.emplace_back(t.key, t.type);
    store.set(structureTemplatesKey, templateStrings(pairs));
}

void setDenoteTemplates(const std::vector<DenoteTemplate>& templates, SettingsStore& store) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const DenoteTemplate& t : templates)
        pairs.emplace_back(t.key, t.text);
    store.set(denoteTemplatesKey, templateStrings(pairs));
}

} // namespace quivane::UserConfig
