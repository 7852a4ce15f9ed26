#pragma once

// The pictures that links name by web address: fetched once per process in
// the background, kept in memory and, in the "cache" mode, in a folder of the
// user's cache directory across launches. All state lives on the main
// thread; only the fetch itself runs elsewhere, and it hands its result back
// to the main thread before anything here changes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/Bounds.h"

namespace quivane {

class RemoteImages {
  public:
    enum class Mode { skip, download, cache };
    static std::optional<Mode> mode(std::u16string_view name);

    // Fetches the body of one address; must call `done` exactly once, on
    // the main thread, with the bytes or nothing when the fetch failed.
    using Done = std::function<void(std::optional<std::string>)>;
    using Fetch = std::function<void(const std::string& url, Done done)>;

    RemoteImages(std::filesystem::path directory, Fetch fetch);

    // The bytes of the picture at `url`, when known now. Otherwise, for an
    // http or https address not failed before, a fetch is started (one per
    // address however many ask) and `loaded` runs when it ends.
    std::optional<std::string> data(const std::string& url, Mode mode, std::function<void()> loaded);
    // The disk-cache file of an address.
    std::filesystem::path file(const std::string& url) const;

    // Increases by one when a fetch ends, successfully or not.
    std::uint64_t version() const { return version_; }
    // Called after each change of `version`.
    std::function<void()> onVersion;

    // The program's cache: `fetch` set by the program's network layer.
    static RemoteImages& shared();
    static void setSharedFetch(Fetch fetch);

    // Folder reads are confined to regular files of at most this size.
    static constexpr std::size_t maxBytes = Bounds::inlineImage.bytes;

  private:
    void finished(const std::string& url, bool toDisk, std::optional<std::string> bytes);

    std::filesystem::path directory_;
    Fetch fetch_;
    std::uint64_t version_ = 0;
    std::map<std::string, std::string> memory_;
    std::set<std::string> loading_;
    std::set<std::string> failed_;
    std::map<std::string, std::vector<std::function<void()>>> waiting_;
};

} // namespace quivane
