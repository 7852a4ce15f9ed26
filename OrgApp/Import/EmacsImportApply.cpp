// Writing the chosen items: settings and templates into the store, folders
// into the workspace, new entries appended to the configuration files.
#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {
namespace fs = std::filesystem;

namespace {

std::u16string decimal(std::int64_t value) {
    return utf8ToUtf16(std::to_string(value));
}

std::u16string formatted(const std::u16string& text) {
    return UserConfig::format(TOML::Value(text));
}

std::string standardised(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

const UserConfig::Setting* settingFor(const std::u16string& key) {
    for (const auto& setting : UserConfig::settings())
        if (setting.path() == key || setting.key == key) return &setting;
    return nullptr;
}

// One configuration file: its text as it stands, or why it must be left
// alone.
struct ConfigFile {
    std::u16string name;
    fs::path path;
    std::u16string text;
    bool readable = true;
};

// The identities a file already holds; a text that does not parse holds none.
std::set<std::u16string>
identities(const std::u16string& text,
           const std::function<std::optional<std::u16string>(const TOML::Table&)>& of) {
    std::set<std::u16string> known;
    try {
        for (const auto& table : TOML::parse(text))
            if (auto identity = of(table)) known.insert(*identity);
    } catch (const TOML::ParseError&) {
        return {};
    }
    return known;
}

std::u16string stringValue(const TOML::Table& table, const std::u16string& key) {
    auto found = table.values.find(key);
    if (found == table.values.end()) return u"";
    return found->second.string().value_or(u"");
}

std::u16string bindingIdentity(const std::u16string& keys, const std::u16string& command,
                               const std::u16string& mode) {
    return keys + std::u16string(1, u'\0') + command + std::u16string(1, u'\0') + mode;
}

using Change = EmacsImport::Change;
using Item = EmacsImport::Item;

// One application of chosen items: what it writes to, the counts of what
// it wrote, and the problems met, in the order the steps meet them.
struct Applying {
    const std::vector<Item>& chosen;
    SettingsStore& store;
    EmacsImport::Workspace* workspace;
    const fs::path& directory;
    bool writeConfig;
    const std::optional<std::map<std::u16string, fs::path>>& chosenFolders;
    FileSystem& files;

    std::vector<std::u16string> problems;
    std::vector<const UserConfig::Setting*> stored;
    std::int64_t settings = 0, folders = 0, captures = 0, bindings = 0, structures = 0, denotes = 0,
                 views = 0, projects = 0;
    const std::u16string& home = OrgPaths::home();
    std::optional<std::u16string> folderProblem;

    // 1. Settings.
    void storeSettings() {
        for (const auto& item : chosen) {
            auto* change = item.change.as<Change::Setting>();
            if (!change) continue;
            const auto* setting = settingFor(change->key);
            if (!setting) continue;
            TOML::Value value = change->value;
            if (change->key == u"org-agenda-files" && chosenFolders) {
                auto moved =
                    EmacsImport::agendaFiles(value.string().value_or(u""), *chosenFolders, writeConfig, home);
                if (!moved) {
                    problems.push_back(u"org-agenda-files wasn't set: no folder was chosen for its files");
                    continue;
                }
                value = TOML::Value(*moved);
            }
            try {
                if (auto problem = UserConfig::store(value, *setting, store)) {
                    problems.push_back(*problem);
                    continue;
                }
            } catch (const UserError& error) {
                problems.push_back(utf8ToUtf16(error.what()));
                continue;
            }
            ++settings;
            stored.push_back(setting);
        }
    }

    // 2. Folders.
    void addFolders() {
        for (const auto& item : chosen)
            if (auto* change = item.change.as<Change::Folder>()) addFolder(change->path);
    }

    void addFolder(const std::u16string& path) {
        fs::path location = fs::path(utf16ToUtf8(OrgPaths::expandingTilde(path, home))).lexically_normal();
        auto isRootNow = [&](const fs::path& folder) {
            return workspace && EmacsImport::isRoot(fs::path(standardised(folder)), workspace->rootPaths());
        };
        if (chosenFolders) {
            if (isRootNow(location)) return;
            auto picked = chosenFolders->find(path);
            if (picked == chosenFolders->end()) {
                problems.push_back(path + u" wasn't added");
                return;
            }
            location = picked->second.lexically_normal();
        }
        std::error_code ec;
        if (workspace && fs::exists(fs::status(location, ec))) {
            if (isRootNow(location)) return;
            if (auto error = workspace->addRoot(fs::path(standardised(location))))
                problems.push_back(u"Can't add " + path + u": " + *error);
            else
                ++folders;
        } else {
            problems.push_back(path + u" doesn't exist");
        }
    }

    // 3. The configuration folder.
    void makeDirectory() {
        std::error_code ec;
        fs::create_directories(directory, ec);
        if (ec) folderProblem = utf8ToUtf16(ec.message());
    }

    ConfigFile open(const char16_t* name) {
        ConfigFile file{name, directory / utf16ToUtf8(name), u"", true};
        try {
            if (auto bytes = files.read(file.path)) {
                const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
                if (isValidUtf8(view))
                    file.text = utf8ToUtf16(view);
                else
                    file.readable = false;
            }
        } catch (const UserError&) {
            file.readable = false;
        }
        return file;
    }

    // Writes the whole new text; false after recording why it failed.
    bool write(const ConfigFile& file, const std::u16string& text) {
        if (folderProblem) {
            problems.push_back(u"Can't write " + file.name + u": " + *folderProblem);
            return false;
        }
        const std::string bytes = utf16ToUtf8(text);
        try {
            files.replace(file.path, Bytes(bytes.begin(), bytes.end()));
        } catch (const std::exception& error) {
            const auto* fileError = dynamic_cast<const FileError*>(&error);
            const std::string reason =
                fileError && fileError->code() ? fileError->code().message() : std::string(error.what());
            problems.push_back(u"Can't write " + file.name + u": " + utf8ToUtf16(reason));
            return false;
        }
        return true;
    }

    // A file that is there but is not UTF-8 is never replaced: its content
    // would be lost.
    bool unreadable(const ConfigFile& file) {
        if (file.readable) return false;
        problems.push_back(u"Can't read " + file.name + u" as UTF-8 text; nothing was added to it");
        return true;
    }

    template <typename T> bool hasAny() const {
        return std::any_of(chosen.begin(), chosen.end(), [](const Item& i) { return i.change.is<T>(); });
    }

    // 4. capture.toml.
    void appendCaptures() {
        if (!hasAny<Change::Capture>()) return;
        const auto file = open(u"capture.toml");
        if (unreadable(file)) return;
        const auto known = identities(file.text, [](const TOML::Table& t) -> std::optional<std::u16string> {
            auto found = t.values.find(u"key");
            if (found == t.values.end()) return std::nullopt;
            return found->second.string();
        });
        std::u16string added;
        for (const auto& item : chosen) {
            auto* c = item.change.as<Change::Capture>();
            if (!c || known.count(c->key)) continue;
            added += u"\n" + c->toml;
            if (c->toml.find(u"\ntemplate = ") != std::u16string::npos) ++captures;
        }
        if (added.empty()) return;
        const std::u16string header = file.text.empty() ? u"# Capture templates. Imported from Emacs.\n"
                                                        : u"\n# Imported from Emacs.\n";
        if (!write(file, file.text + header + added)) captures = 0;
    }

    // 5. views.toml.
    void appendViews() {
        if (!hasAny<Change::View>()) return;
        const auto file = open(u"views.toml");
        if (unreadable(file)) return;
        auto known = identities(file.text, [](const TOML::Table& t) -> std::optional<std::u16string> {
            if (t.name != u"view") return std::nullopt;
            auto found = t.values.find(u"name");
            if (found == t.values.end()) return std::nullopt;
            return found->second.string();
        });
        std::u16string added;
        for (const auto& item : chosen) {
            auto* v = item.change.as<Change::View>();
            if (!v || !known.insert(v->name).second) continue;
            added += u"\n" + v->toml;
            ++views;
        }
        if (added.empty()) return;
        const std::u16string header =
            file.text.empty() ? u"# Agenda views. Imported from Emacs.\n" : u"\n# Imported from Emacs.\n";
        if (!write(file, file.text + header + added)) views = 0;
    }

    // 6. config.toml, publishing projects.
    void appendProjects() {
        if (!hasAny<Change::Publish>()) return;
        const auto file = open(u"config.toml");
        if (unreadable(file)) return;
        auto known = identities(file.text, [](const TOML::Table& t) -> std::optional<std::u16string> {
            if (t.name != u"publish") return std::nullopt;
            auto found = t.values.find(u"name");
            if (found == t.values.end()) return std::nullopt;
            return found->second.string();
        });
        std::u16string added;
        for (const auto& item : chosen) {
            auto* p = item.change.as<Change::Publish>();
            if (!p || !known.insert(p->name).second) continue;
            added += u"\n" + p->toml;
            ++projects;
        }
        if (added.empty()) return;
        const std::u16string separator = !file.text.empty() && file.text.back() != u'\n' ? u"\n" : u"";
        if (!write(file, file.text + separator + u"\n# Publishing projects. Imported from Emacs.\n" + added))
            projects = 0;
    }

    // 7. keymap.toml.
    void appendBindings() {
        if (!hasAny<Change::Binding>()) return;
        const auto file = open(u"keymap.toml");
        if (unreadable(file)) return;
        auto known = identities(file.text, [](const TOML::Table& t) -> std::optional<std::u16string> {
            if (t.name != u"bind" || t.values.count(u"when")) return std::nullopt;
            return bindingIdentity(stringValue(t, u"keys"), stringValue(t, u"command"),
                                   stringValue(t, u"mode"));
        });
        std::u16string added;
        for (const auto& item : chosen) {
            auto* b = item.change.as<Change::Binding>();
            if (!b || !known.insert(bindingIdentity(b->keys, b->command, b->mode.value_or(u""))).second)
                continue;
            added +=
                u"\n[[bind]]\nkeys = " + formatted(b->keys) + u"\ncommand = " + formatted(b->command) + u"\n";
            if (b->mode) added += u"mode = " + formatted(*b->mode) + u"\n";
            ++bindings;
        }
        if (added.empty()) return;
        const std::u16string text =
            file.text + (file.text.empty() ? u"" : u"\n") + u"# Imported from Emacs.\n" + added;
        if (!write(file, text)) bindings = 0;
    }

    // 8. Structure templates.
    void storeStructureTemplates() {
        auto list = UserConfig::structureTemplates(store);
        for (const auto& item : chosen) {
            auto* t = item.change.as<Change::StructureTemplate>();
            if (!t) continue;
            std::erase_if(list, [&](const StructureTemplate& s) { return s.key == t->key; });
            list.push_back({t->key, t->type});
            ++structures;
        }
        if (structures > 0) UserConfig::setStructureTemplates(list, store);
    }

    // 9. Denote templates.
    void storeDenoteTemplates() {
        auto list = UserConfig::denoteTemplates(store);
        for (const auto& item : chosen) {
            auto* t = item.change.as<Change::DenoteTemplate>();
            if (!t) continue;
            std::erase_if(list, [&](const UserConfig::DenoteTemplate& d) { return d.key == t->key; });
            list.push_back({t->key, t->text});
            ++denotes;
        }
        if (denotes > 0) UserConfig::setDenoteTemplates(list, store);
    }

    // 10. The settings into config.toml as well.
    void writeConfigSettings() {
        if (!writeConfig || settings + structures + denotes <= 0) return;
        const auto file = open(u"config.toml");
        if (unreadable(file)) return;
        std::u16string text = file.text;
        for (const auto* setting : stored)
            text =
                UserConfig::setting(text, setting->section, setting->key, UserConfig::value(*setting, store));
        for (const auto& item : chosen) {
            if (auto* t = item.change.as<Change::StructureTemplate>())
                text = UserConfig::setting(text, UserConfig::structureTemplateTable, t->key,
                                           TOML::Value(t->type));
            if (auto* t = item.change.as<Change::DenoteTemplate>())
                text =
                    UserConfig::setting(text, UserConfig::denoteTemplateTable, t->key, TOML::Value(t->text));
        }
        write(file, text);
    }

    // 11. The summary.
    std::u16string summary() const {
        std::vector<std::u16string> parts;
        auto count = [&](std::int64_t n, const char16_t* noun) {
            if (n > 0) parts.push_back(decimal(n) + u" " + noun + (n == 1 ? u"" : u"s"));
        };
        count(settings, u"setting");
        count(folders, u"folder");
        count(captures, u"capture template");
        count(bindings, u"key binding");
        count(structures, u"structure template");
        count(denotes, u"Denote template");
        count(views, u"agenda view");
        count(projects, u"publishing project");
        std::u16string summary;
        if (parts.empty()) {
            summary = u"Nothing new to import.";
        } else {
            summary = u"Imported ";
            for (std::size_t i = 0; i < parts.size(); ++i)
                summary += (i ? u", " : u"") + parts[i];
            summary += u".";
        }
        if (!problems.empty()) {
            summary += u" ";
            for (std::size_t i = 0; i < problems.size(); ++i)
                summary += (i ? u"; " : u"") + problems[i];
            summary += u".";
        }
        return summary;
    }
};

} // namespace

std::u16string EmacsImport::apply(const std::vector<Item>& chosen, SettingsStore& store, Workspace* workspace,
                                  const fs::path& directory, bool writeConfig,
                                  const std::optional<std::map<std::u16string, fs::path>>& chosenFolders,
                                  FileSystem& files) {
    Applying applying{chosen, store, workspace, directory, writeConfig, chosenFolders, files};
    applying.storeSettings();
    applying.addFolders();
    applying.makeDirectory();
    applying.appendCaptures();
    applying.appendViews();
    applying.appendProjects();
    applying.appendBindings();
    applying.storeStructureTemplates();
    applying.storeDenoteTemplates();
    applying.writeConfigSettings();
    return applying.summary();
}

} // namespace quivane
