#include "OrgApp/Settings/ConfigSync.h"

#include <algorithm>
#include <set>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "OrgApp/Settings/SettingsTable.h"
#include "OrgApp/Settings/ThemeFiles.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FSEventsWatcher.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : out;
}

bool parses(std::u16string_view text) {
    try {
        TOML::parse(text);
        return true;
    } catch (const TOML::ParseError&) {
        return false;
    }
}

std::u16string reason(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) return utf8ToUtf16(file->code().message());
    return utf8ToUtf16(error.what());
}

// The store keys a setting's config.toml value is made from.
std::vector<std::string> storeKeys(const UserConfig::Setting& row) {
    if (row.kind == UserConfig::Setting::Kind::lineNumbers)
        return {row.defaultsKey, UserConfig::lineNumbersTypeKey};
    return {row.defaultsKey};
}

} // namespace

ConfigSync::ConfigSync(fs::path url, SettingsStore& defaults, std::shared_ptr<FileSystem> fileSystem,
                       QObject* parent)
    : QObject(parent), url_(std::move(url)), defaults_(defaults), fileSystem_(std::move(fileSystem)) {}

ConfigSync::~ConfigSync() {
    *alive_ = false;
    if (watcher_) watcher_->stop();
    if (observer_) defaults_.unobserve(*observer_);
    if (writeObserver_) defaults_.unobserve(*writeObserver_);
}

std::optional<std::u16string> ConfigSync::read(const fs::path& file,
                                               std::optional<std::u16string>* refused) const {
    std::string data;
    try {
        data = readBoundedFile(file.string(), Bounds::configurationFile);
    } catch (const FileReadError& refusal) {
        if (refused && refusal.reason() != FileReadError::Reason::missing)
            *refused = utf8ToUtf16(refusal.about(file.filename().string()));
        return std::nullopt;
    }
    if (!isValidUtf8(data)) return std::nullopt;
    return utf8ToUtf16(data);
}

bool ConfigSync::write(const fs::path& file, const std::u16string& text, std::u16string_view name) {
    const std::string bytes = utf16ToUtf8(text);
    std::u16string problem;
    try {
        fileSystem_->replace(file, Bytes(bytes.begin(), bytes.end()));
        PrivateFiles::tightenFile(file.string());
    } catch (const std::exception& error) {
        problem = std::u16string(name) + u": can't be written: " + reason(error);
    }
    const std::u16string key(name);
    const bool had = writeProblems_.contains(key);
    if (problem.empty()) {
        writeProblems_.erase(key);
    } else {
        writeProblems_[key] = problem;
    }
    if (had || !problem.empty()) publishProblems(themeProblems_);
    return problem.empty();
}

void ConfigSync::settingsWritten(const std::optional<std::string>& problem) {
    const std::u16string key = u"settings.json";
    const bool had = writeProblems_.erase(key) > 0;
    if (problem) writeProblems_[key] = utf8ToUtf16(*problem);
    if (had || problem) publishProblems(themeProblems_);
    if (problem) Q_EMIT settingsNotWritten(QString::fromStdString(*problem));
}

ConfigSync::Snapshot ConfigSync::snapshot() const {
    Snapshot out;
    for (const UserConfig::Setting& row : UserConfig::settings()) {
        for (const std::string& key : storeKeys(row))
            out[key] = defaults_.object(key);
    }
    out[UserConfig::structureTemplatesKey] = defaults_.object(UserConfig::structureTemplatesKey);
    out[UserConfig::denoteTemplatesKey] = defaults_.object(UserConfig::denoteTemplatesKey);
    return out;
}

void ConfigSync::start(bool watch) {
    if (observer_) return;
    const fs::path folder = url_.parent_path();
    PrivateFiles::makeFolder(folder.string());
    std::error_code ignored;

    // The reference theme is rewritten whenever it is missing or edited.
    const fs::path reference = folder / "default-theme.toml";
    const std::u16string referenceText = ThemeSpec::defaultThemeFile();
    if (read(reference) != referenceText) write(reference, referenceText, u"default-theme.toml");

    if (fs::exists(url_, ignored)) {
        reload();
        if (text_) {
            // The values were applied from the text as it stood, whose reading
            // understands the older names; only the file changes here.
            const std::u16string migrated =
                UserConfig::usesLegacyNames(*text_) ? UserConfig::migratingLegacyNames(*text_) : *text_;
            const std::u16string completed = UserConfig::addingMissingSections(migrated, defaults_);
            if (completed != *text_) {
                if (write(url_, completed, u"config.toml")) {
                    text_ = completed;
                } else {
                    unwritten_ = true;
                }
            }
        }
    } else {
        // The store already holds what the template shows: nothing to apply.
        text_ = UserConfig::templateText(defaults_);
        unwritten_ = !write(url_, *text_, u"config.toml");
    }
    synced_ = snapshot();

    std::weak_ptr<bool> alive = alive_;
    observer_ = defaults_.observe([this, alive](const std::string&) {
        if (!alive.lock()) return;
        // Values that applying the file writes do not flow back.
        if (applying_ && QThread::currentThread() == thread()) return;
        scheduleWriteBack();
    });
    // A store write may fail on any thread that changes a setting; the
    // problem is taken in on this one.
    writeObserver_ = defaults_.observeWrites([this, alive](const std::optional<std::string>& problem) {
        if (!alive.lock()) return;
        QMetaObject::invokeMethod(
            this,
            [this, alive, problem] {
                if (alive.lock()) settingsWritten(problem);
            },
            Qt::AutoConnection);
    });
    if (!watch) return;

    folder_ = resolved(folder).string();
    std::vector<std::string> roots{folder_};
    const std::string linked = resolved(url_).parent_path().string();
    if (linked != folder_) roots.push_back(linked);
    QPointer<ConfigSync> self(this);
    watcher_ = std::make_unique<FSEventsWatcher>(
        std::move(roots), 0.3, [self, alive](std::vector<WatchEvent> events) {
            // The watcher's thread only collects the paths and hands them on.
            std::vector<std::string> paths;
            for (const WatchEvent& event : events) {
                if (event.kind == WatchEvent::Kind::changed &&
                    std::find(paths.begin(), paths.end(), event.path) == paths.end()) {
                    paths.push_back(event.path);
                }
            }
            if (paths.empty()) return;
            QMetaObject::invokeMethod(
                qApp,
                [self, alive, paths = std::move(paths)]() mutable {
                    if (alive.lock() && self) self->handle(std::move(paths));
                },
                Qt::QueuedConnection);
        });
    watcher_->start();
}

void ConfigSync::scheduleWriteBack() {
    // A burst of changes (an import, another program's writes taken in) is
    // written once, on the next turn of the main thread's loop.
    if (writeBackQueued_) return;
    writeBackQueued_ = true;
    QPointer<ConfigSync> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->writeBackQueued_ = false;
            self->writeBack();
        },
        Qt::QueuedConnection);
}

void ConfigSync::handle(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    const std::string configName = url_.filename().string();
    for (const std::string& path : paths) {
        const fs::path file(path);
        const std::string name = file.filename().string();
        // Our own replacements leave temporary items beside the file.
        if (name.find(CoordinatedFileSystem::marker) != std::string::npos) continue;
        if (!path.starts_with(folder_ + "/") &&
            resolved(UserConfig::file(name)).string() != resolved(file).string()) {
            continue;
        }
        if (name == configName) reload();
        if (isThemeFile(file)) readTheme();
        ++serial_;
        changedFile_ = ChangedFile{utf8ToUtf16(name), serial_};
        Q_EMIT changedFileChanged();
    }
}

void ConfigSync::reload() {
    std::optional<std::u16string> refused;
    const std::optional<std::u16string> read = this->read(url_, &refused);
    if (refused) {
        // A named pipe or a device at the name would have the program wait
        // or read without end: the settings stay as they are, and the user
        // learns why the file's were not taken.
        configProblems_ = {*refused + u", so the settings in it are not applied."};
        text_.reset();
        publishProblems(themeProblems_);
        return;
    }
    if (!read) return;
    if (text_ && *text_ == *read) return; // what this object last knew, its own writes included
    text_ = *read;
    applying_ = true;
    try {
        configProblems_ = UserConfig::apply(*read, defaults_);
    } catch (const std::exception& error) {
        configProblems_ = {u"config.toml: " + utf8ToUtf16(error.what())};
    }
    applying_ = false;
    ++applies_;
    // A text that does not parse changed nothing in the store.
    if (parses(*read)) synced_ = snapshot();
    readTheme();
}

void ConfigSync::writeBack() {
    if (applying_) return;
    std::optional<std::u16string> current = read(url_);
    if (!current) current = text_;
    if (!current) return;
    // Never written over while it does not parse: the user is mid-edit, and
    // the store still holds the values from before.
    if (!parses(*current)) return;

    if (text_ && *current != *text_) {
        // The file changed since it was last read or written: take in the
        // outside edit first, keeping the store's own changes made since.
        std::map<std::string, std::optional<SettingsStore::Value>> pending;
        const Snapshot now = snapshot();
        for (const auto& [key, value] : now) {
            if (synced_[key] != value) pending[key] = value;
        }
        reload();
        if (!pending.empty()) {
            applying_ = true;
            try {
                SettingsStore::Batch batch(defaults_);
                for (const auto& [key, value] : pending) {
                    if (value) {
                        defaults_.set(key, *value);
                    } else {
                        defaults_.remove(key);
                    }
                }
            } catch (const std::exception&) {
                // The values stay set in memory; the store reports its own failure.
            }
            applying_ = false;
        }
        current = text_;
    }

    const std::map<std::u16string, TOML::Value> values = UserConfig::values(*current);
    const Snapshot now = snapshot();
    const auto changed = [&](const std::string& key) {
        const auto was = synced_.find(key);
        const auto is = now.find(key);
        return was == synced_.end() || is == now.end() || was->second != is->second;
    };
    std::u16string next = *current;
    for (const UserConfig::Setting& row : UserConfig::settings()) {
        if (!defaults_.contains(row.defaultsKey)) continue;
        const std::vector<std::string> keys = storeKeys(row);
        if (std::none_of(keys.begin(), keys.end(), changed)) continue;
        const TOML::Value value = UserConfig::value(row, defaults_);
        if (const auto given = values.find(row.path()); given != values.end() && given->second == value)
            continue;
        next = UserConfig::setting(next, row.section, row.key, value);
    }
    if (changed(UserConfig::structureTemplatesKey)) {
        for (const StructureTemplate& t : UserConfig::structureTemplates(defaults_)) {
            const auto given = values.find(std::u16string(UserConfig::structureTemplateTable) + u"." + t.key);
            if (given != values.end() && given->second == TOML::Value(t.type)) continue;
            next = UserConfig::setting(next, UserConfig::structureTemplateTable, t.key, t.type);
        }
    }
    if (changed(UserConfig::denoteTemplatesKey)) {
        for (const UserConfig::DenoteTemplate& t : UserConfig::denoteTemplates(defaults_)) {
            const auto given = values.find(std::u16string(UserConfig::denoteTemplateTable) + u"." + t.key);
            if (given != values.end() && given->second == TOML::Value(t.text)) continue;
            next = UserConfig::setting(next, UserConfig::denoteTemplateTable, t.key, t.text);
        }
    }
    if (next == *current && !unwritten_) {
        synced_ = now;
        return;
    }
    if (!write(url_, next, u"config.toml")) {
        // Kept as changed, so the next change of the store tries again.
        unwritten_ = true;
        return;
    }
    unwritten_ = false;
    text_ = next;
    synced_ = now;
    readTheme();
}

std::optional<fs::path> ConfigSync::themeFile() const {
    const std::optional<std::u16string> name = defaults_.string("themeFile");
    if (!name || name->empty()) return std::nullopt;
    return url_.parent_path() / utf16ToUtf8(*name);
}

bool ConfigSync::isThemeFile(const fs::path& file) const {
    const std::optional<fs::path> theme = themeFile();
    std::error_code error;
    return theme && fs::exists(*theme, error) && resolved(*theme) == resolved(file);
}

void ConfigSync::readTheme() {
    if (!text_) return;
    const std::optional<ThemeReading> reading = UserConfig::theme(
        *text_, defaults_.string("themeFile"), defaults_.string("themeLight"), defaults_.string("themeDark"),
        url_.parent_path(), [](const fs::path& file) -> std::optional<std::u16string> {
            // A named pipe, a link to a device or a file past the bound is
            // refused with its reason; a missing file is only missing.
            std::string data;
            try {
                data = readBoundedFile(file.string(), Bounds::configurationFile);
            } catch (const FileReadError& refusal) {
                if (refusal.reason() == FileReadError::Reason::missing) return std::nullopt;
                throw;
            }
            if (!isValidUtf8(data)) return std::nullopt;
            return utf8ToUtf16(data);
        });
    if (!reading) {
        // config.toml does not parse: the theme stays, the parse problem shows.
        publishProblems({});
        return;
    }
    if (!(reading->theme == theme_)) {
        theme_ = reading->theme;
        Q_EMIT themeChanged();
    }
    publishProblems(reading->problems);
}

void ConfigSync::publishProblems(const std::vector<std::u16string>& themeProblems) {
    themeProblems_ = themeProblems;
    std::vector<std::u16string> all = configProblems_;
    all.insert(all.end(), themeProblems_.begin(), themeProblems_.end());
    for (const auto& [file, problem] : writeProblems_)
        all.push_back(problem);
    setProblems(std::move(all));
}

void ConfigSync::setProblems(std::vector<std::u16string> problems) {
    if (problems == problems_) return;
    problems_ = std::move(problems);
    Q_EMIT problemsChanged();
}

} // namespace quivane
