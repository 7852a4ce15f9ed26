#include "OrgApp/Settings/SettingsStore.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Byte data is the one kind JSON cannot tell from text, so it is written as
// an object naming its encoding.
constexpr const char* dataTag = "base64";

json encode(const SettingsStore::Value& value) {
    struct Visitor {
        json operator()(const std::u16string& s) const { return utf16ToUtf8(s); }
        json operator()(bool b) const { return b; }
        json operator()(std::int64_t i) const { return i; }
        json operator()(const std::vector<std::u16string>& list) const {
            json array = json::array();
            for (const std::u16string& s : list)
                array.push_back(utf16ToUtf8(s));
            return array;
        }
        json operator()(const Bytes& bytes) const { return json{{dataTag, base64Encode(bytes)}}; }
    };
    return std::visit(Visitor{}, value);
}

// Nothing for a JSON value no kind of the store takes (a fraction, null, a
// mixed list): such an entry reads as absent and is left in the file as it is.
std::optional<SettingsStore::Value> decode(const json& j) {
    if (j.is_string()) {
        return utf8ToUtf16(j.get_ref<const std::string&>());
    }
    if (j.is_boolean()) {
        return j.get<bool>();
    }
    if (j.is_number_integer()) {
        return j.get<std::int64_t>();
    }
    if (j.is_number_unsigned()) {
        // Larger than any int64_t: not a value of ours.
        return std::nullopt;
    }
    if (j.is_array()) {
        std::vector<std::u16string> list;
        for (const json& item : j) {
            if (!item.is_string()) return std::nullopt;
            list.push_back(utf8ToUtf16(item.get_ref<const std::string&>()));
        }
        return list;
    }
    if (j.is_object() && j.size() == 1 && j.contains(dataTag) && j[dataTag].is_string()) {
        if (auto bytes = base64DecodeStrict(utf8ToUtf16(j[dataTag].get_ref<const std::string&>()))) {
            return Bytes(bytes->begin(), bytes->end());
        }
    }
    return std::nullopt;
}

// The file's JSON object; nothing when it holds something else. An absent
// file is an empty object.
std::optional<json> parseObject(const std::optional<Bytes>& bytes) {
    if (!bytes) {
        return json::object();
    }
    json parsed = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::string stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// An exclusive lock on a file beside the store's, so that one program's
// read, merge and replace is never interleaved with another's.
class StoreLock {
  public:
    explicit StoreLock(const fs::path& file) {
        const fs::path lock = file.parent_path() / ("." + file.filename().string() + ".lock");
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            throw FileError(std::error_code(errno, std::generic_category()), lock, "open");
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                throw FileError(std::error_code(error, std::generic_category()), lock, "lock");
            }
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() { ::close(fd_); }

  private:
    int fd_ = -1;
};

} // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(fs::path file, std::shared_ptr<FileSystem> fileSystem)
    : file_(std::move(file)), fileSystem_(std::move(fileSystem)) {
    values_ = readFile(true).value_or(Map{});
}

fs::path SettingsStore::defaultFile() {
    return UserConfig::directory() / "settings.json";
}

std::optional<SettingsStore::Map> SettingsStore::readFile(bool keepDamaged) {
    Map out;
    std::optional<Bytes> bytes;
    // A file past the bound is damaged as one that does not parse is, and
    // its sentence names the bound.
    std::optional<std::string> damage;
    try {
        bytes = fileSystem_->readBounded(*file_, Bounds::settingsFile);
    } catch (const FileReadError& refusal) {
        if (refusal.reason() != FileReadError::Reason::tooLarge) {
            report(std::string("The settings couldn't be read: ") + refusal.what());
            return std::nullopt;
        }
        damage = refusal.what();
    } catch (const std::exception& error) {
        report(std::string("The settings couldn't be read: ") + error.what());
        return std::nullopt;
    }
    std::optional<json> object = damage ? std::nullopt : parseObject(bytes);
    if (!object) {
        // "it is larger than ..." said of the file: "is larger than ...".
        const std::string why = damage ? " " + damage->substr(3) : " is damaged";
        if (!keepDamaged) {
            report("The settings file " + file_->string() + why + "; the settings in use stay as they are.");
        } else {
            const fs::path kept = file_->string() + ".damaged-" + stamp();
            std::error_code code;
            fs::rename(*file_, kept, code);
            report(code     ? "The settings file " + file_->string() + why + ", so the defaults are used."
                   : damage ? "The settings file" + why + "; it is kept as " + kept.filename().string() +
                                  " and the defaults are used."
                            : "The settings file was damaged; it is kept as " + kept.filename().string() +
                                  " and the defaults are used.");
        }
        return std::nullopt;
    }
    for (const auto& [key, value] : object->items()) {
        if (auto decoded = decode(value)) {
            out.emplace(key, std::move(*decoded));
        }
    }
    return out;
}

std::optional<SettingsStore::Value> SettingsStore::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

template <typename T> static std::optional<T> as(const std::optional<SettingsStore::Value>& value) {
    if (value) {
        if (const T* v = std::get_if<T>(&*value)) return *v;
    }
    return std::nullopt;
}

std::optional<std::u16string> SettingsStore::string(std::string_view key) const {
    return as<std::u16string>(object(key));
}
std::optional<bool> SettingsStore::boolean(std::string_view key) const {
    return as<bool>(object(key));
}
std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
    return as<std::int64_t>(object(key));
}
std::optional<std::vector<std::u16string>> SettingsStore::stringArray(std::string_view key) const {
    return as<std::vector<std::u16string>>(object(key));
}
std::optional<Bytes> SettingsStore::data(std::string_view key) const {
    return as<Bytes>(object(key));
}

void SettingsStore::set(const std::string& key, Value value) {
    {
        const std::lock_guard lock(mutex_);
        const auto it = values_.find(key);
        if (it != values_.end() && it->second == value) {
            return;
        }
        values_[key] = std::move(value);
        unwritten_.insert(key);
    }
    notify({key});
    write();
}

void SettingsStore::remove(const std::string& key) {
    {
        const std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0) {
            return;
        }
        unwritten_.insert(key);
    }
    notify({key});
    write();
}

// Writes every key changed here over what the file holds now, so that keys
// another program changed meanwhile survive, and takes in the rest of the
// file's content.
SettingsStore::Batch::Batch(SettingsStore& store) : store_(store) {
    const std::lock_guard lock(store_.mutex_);
    ++store_.batchDepth_;
}

SettingsStore::Batch::~Batch() noexcept(false) {
    {
        const std::lock_guard lock(store_.mutex_);
        if (--store_.batchDepth_ > 0 || store_.unwritten_.empty()) return;
    }
    // Unwinding already: the changes stay unwritten for the next write.
    if (std::uncaught_exceptions() > 0) return;
    store_.write();
}

void SettingsStore::write() {
    {
        const std::lock_guard lock(mutex_);
        if (batchDepth_ > 0) return;
    }
    if (!file_) {
        const std::lock_guard lock(mutex_);
        unwritten_.clear();
        return;
    }
    std::vector<std::string> changed;
    try {
        // The settings name the open files and folders: this user's alone.
        PrivateFiles::makeFolder(file_->parent_path().string());
        const StoreLock fileLock(*file_);
        std::optional<Bytes> current;
        try {
            current = fileSystem_->readBounded(*file_, Bounds::settingsFile);
        } catch (const FileReadError& refusal) {
            // Past the bound the file is damaged, and replaced whole.
            if (refusal.reason() != FileReadError::Reason::tooLarge) throw;
        }
        std::optional<json> onDisk = parseObject(current);
        const std::lock_guard lock(mutex_);
        // A file damaged since it was read is replaced by what this store
        // holds, which loses nothing this program knew.
        json out = onDisk ? *onDisk : json::object();
        if (!onDisk) {
            for (const auto& [key, value] : values_)
                out[key] = encode(value);
        }
        for (const std::string& key : unwritten_) {
            const auto it = values_.find(key);
            if (it == values_.end()) {
                out.erase(key);
            } else {
                out[key] = encode(it->second);
            }
        }
        const std::string text = out.dump(2) + "\n";
        fileSystem_->replace(*file_, Bytes(text.begin(), text.end()));
        // Made in a private folder, a new file is private before anyone
        // else could reach it; an empty one made ahead would read as damaged
        // after a write that failed.
        PrivateFiles::tightenFile(file_->string());
        unwritten_.clear();
        for (const auto& [key, value] : out.items()) {
            std::optional<Value> decoded = decode(value);
            const auto it = values_.find(key);
            if (!decoded) continue;
            if (it == values_.end() || it->second != *decoded) {
                values_[key] = std::move(*decoded);
                changed.push_back(key);
            }
        }
        for (auto it = values_.begin(); it != values_.end();) {
            if (!out.contains(it->first)) {
                changed.push_back(it->first);
                it = values_.erase(it);
            } else {
                ++it;
            }
        }
    } catch (const std::exception& error) {
        // A full or read-only disk: every setting changes from all over the
        // program, and none of them may stop it. The keys stay unwritten,
        // in effect here, and the next write that succeeds carries them.
        const std::string sentence =
            std::string(error.what()) + " Changed settings are kept until they can be written.";
        report(sentence);
        notifyWrite(sentence);
        return;
    }
    notifyWrite(std::nullopt);
    notify(changed);
}

void SettingsStore::notifyWrite(const std::optional<std::string>& problem) {
    std::vector<WriteObserver> observers;
    {
        const std::lock_guard lock(mutex_);
        // A success is news only after a failure.
        if (!problem && !writeFailing_) return;
        writeFailing_ = problem.has_value();
        for (const auto& [token, observer] : writeObservers_)
            observers.push_back(observer);
    }
    for (const WriteObserver& observer : observers)
        observer(problem);
}

void SettingsStore::reload() {
    if (!file_) return;
    std::optional<Map> read = readFile(false);
    if (!read) return;
    Map fresh = std::move(*read);
    std::vector<std::string> changed;
    {
        const std::lock_guard lock(mutex_);
        // Keys this program changed but could not write yet stay as they are.
        for (const std::string& key : unwritten_) {
            fresh.erase(key);
            if (const auto it = values_.find(key); it != values_.end()) fresh.emplace(key, it->second);
        }
        for (const auto& [key, value] : fresh) {
            const auto it = values_.find(key);
            if (it == values_.end() || it->second != value) changed.push_back(key);
        }
        for (const auto& [key, value] : values_) {
            if (!fresh.contains(key)) changed.push_back(key);
        }
        values_ = std::move(fresh);
    }
    notify(changed);
}

std::int64_t SettingsStore::observe(Observer observer) {
    const std::lock_guard lock(mutex_);
    const std::int64_t token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

std::int64_t SettingsStore::observeWrites(WriteObserver observer) {
    const std::lock_guard lock(mutex_);
    const std::int64_t token = nextToken_++;
    writeObservers_.emplace(token, std::move(observer));
    return token;
}

void SettingsStore::unobserve(std::int64_t token) {
    const std::lock_guard lock(mutex_);
    observers_.erase(token);
    writeObservers_.erase(token);
}

void SettingsStore::notify(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::vector<Observer> observers;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [token, observer] : observers_)
            observers.push_back(observer);
    }
    for (const std::string& key : keys) {
        for (const Observer& observer : observers)
            observer(key);
    }
}

std::vector<std::string> SettingsStore::problems() const {
    const std::lock_guard lock(mutex_);
    return problems_;
}

void SettingsStore::report(const std::string& sentence) const {
    const std::lock_guard lock(mutex_);
    for (const std::string& p : problems_) {
        if (p == sentence) return;
    }
    problems_.push_back(sentence);
}

} // namespace quivane
