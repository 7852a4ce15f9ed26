#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgDocument/FileStorage.h"

namespace quivane {

// The per-user key-value store the settings live in: strings, booleans,
// integers, lists of strings and byte data under text keys. Values keep
// their kind (a string is never read as a number) and a removed key reads
// as absent.
//
// A store made with a file keeps it as one JSON object, replaced atomically
// on every change. Several running programs may share the file: a change is
// written under a lock on top of what the file holds at that moment, so each
// writes only the keys it changed, and `reload` takes in the others' writes.
// A store made without a file lives in memory only.
class SettingsStore {
  public:
    using Value = std::variant<std::u16string, bool, std::int64_t, std::vector<std::u16string>, Bytes>;
    // Called after a key changed, outside the store's lock.
    using Observer = std::function<void(const std::string& key)>;

    SettingsStore();
    // Reads the file now; a missing file is an empty store. A file that is
    // not a JSON object is kept beside as "<name>.damaged-<date>", and the
    // store starts empty with one problem saying so.
    explicit SettingsStore(std::filesystem::path file, std::shared_ptr<FileSystem> fileSystem =
                                                           std::make_shared<CoordinatedFileSystem>(false));
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // "settings.json" in the configuration folder.
    static std::filesystem::path defaultFile();

    const std::optional<std::filesystem::path>& file() const { return file_; }

    std::optional<Value> object(std::string_view key) const;
    bool contains(std::string_view key) const { return object(key).has_value(); }
    // Each is empty when the key is absent or holds another kind.
    std::optional<std::u16string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<std::vector<std::u16string>> stringArray(std::string_view key) const;
    std::optional<Bytes> data(std::string_view key) const;

    // When the file cannot be written the value stays set in memory, the
    // next successful write carries it, and `problems` says why.
    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    // While a batch is open, changes are written once, when the outermost
    // batch ends (a whole config.toml applied is one write, not a hundred).
    class Batch {
      public:
        explicit Batch(SettingsStore& store);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() noexcept(false);

      private:
        SettingsStore& store_;
    };

    // Takes in what other programs wrote to the file; observers hear of every
    // key whose value changed.
    void reload();

    std::int64_t observe(Observer observer);
    // Called outside the store's lock after every write of the file that
    // failed, once however many keys it carried, with the sentence saying
    // why; and with nothing after the first write that succeeds again.
    using WriteObserver = std::function<void(const std::optional<std::string>& problem)>;
    std::int64_t observeWrites(WriteObserver observer);
    // Ends either kind of observing.
    void unobserve(std::int64_t token);

    // Problems met while reading the file or values, oldest first; each
    // sentence is recorded once.
    std::vector<std::string> problems() const;
    void report(const std::string& sentence) const;

  private:
    using Map = std::map<std::string, Value, std::less<>>;

    // Nothing when the file cannot be read or is damaged.
    std::optional<Map> readFile(bool keepDamaged);
    void write();
    void notify(const std::vector<std::string>& keys);
    void notifyWrite(const std::optional<std::string>& problem);

    std::optional<std::filesystem::path> file_;
    std::shared_ptr<FileSystem> fileSystem_;
    mutable std::mutex mutex_;
    Map values_;
    std::set<std::string> unwritten_; // keys changed here that the file does not hold yet
    std::map<std::int64_t, Observer> observers_;
    std::map<std::int64_t, WriteObserver> writeObservers_;
    bool writeFailing_ = false;
    std::int64_t nextToken_ = 1;
    int batchDepth_ = 0;
    mutable std::vector<std::string> problems_;
};

} // namespace quivane
