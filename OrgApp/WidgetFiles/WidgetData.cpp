#include "OrgApp/WidgetFiles/WidgetData.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Files.h"

namespace quivane::WidgetData {

namespace fs = std::filesystem;

fs::path folder() {
    return WorkspaceModel::defaultDirectory() / "Widgets";
}

std::optional<std::string> readBytes(const fs::path& file) {
    // Into room of the file's size: the agenda of a big file is a hundred
    // megabytes, which a stream would double and copy.
    return readRegularFile(file.string());
}

namespace {

// What a writer adds to the file's name for the files it leaves beside it:
// "<file>.tmp-PID" while `replace` writes, "<file>.ready-PID-N" and
// "<file>.kept-PID-N" while a Replacement waits.
constexpr std::string_view temporaryMark = ".tmp-";
constexpr std::string_view readyMark = ".ready-";
constexpr std::string_view keptMark = ".kept-";

[[noreturn]] void fail(const fs::path& file, int error) {
    throw fs::filesystem_error("Can't write " + file.filename().string(), file,
                               std::error_code(error, std::generic_category()));
}

} // namespace

void replace(const fs::path& file, const std::string& bytes) {
    replace(file, std::vector<std::string_view>{bytes});
}

namespace {

// Writes and syncs what `write` puts into `temporary`, made anew.
void writeSynced(const fs::path& file, const fs::path& temporary,
                 const std::function<void(const Replacement::Put&)>& write) {
    const fs::path parent = file.parent_path();
    if (!parent.empty() && !fs::exists(parent)) {
        if (const int error = PrivateFiles::makeFolder(parent.string())) fail(parent, error);
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(temporary, errno);
    const auto put = [&](std::string_view bytes) {
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(temporary, errno);
            }
            written += static_cast<size_t>(n);
        }
    };
    try {
        write(put);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail(temporary, error);
    }
}

void writeSynced(const fs::path& file, const fs::path& temporary,
                 const std::vector<std::string_view>& pieces) {
    writeSynced(file, temporary, [&pieces](const Replacement::Put& put) {
        for (const std::string_view bytes : pieces)
            put(bytes);
    });
}

void renameOver(const fs::path& temporary, const fs::path& file) {
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(file, error);
    }
}

} // namespace

void replace(const fs::path& file, const std::vector<std::string_view>& pieces) {
    fs::path temporary = file;
    temporary += std::string(temporaryMark) + std::to_string(::getpid());
    writeSynced(file, temporary, pieces);
    renameOver(temporary, file);
}

Replacement::Replacement(const fs::path& file, const std::vector<std::string_view>& pieces)
    : Replacement(file, [&pieces](const Put& put) {
          for (const std::string_view bytes : pieces)
              put(bytes);
      }) {}

Replacement::Replacement(const fs::path& file, const std::function<void(const Put&)>& write) : file_(file) {
    // Several may wait at once (a pass's beside the one an earlier pass
    // still writes): each has a name of its own.
    static std::atomic<std::uint64_t> made{0};
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++made);
    temporary_ = file;
    temporary_ += std::string(readyMark) + name;
    writeSynced(file, temporary_, write);
    // Without the link (no file yet, or a folder that has none) the rename
    // frees the old version itself, as a plain replacement does.
    kept_ = file;
    kept_ += std::string(keptMark) + name;
    if (::link(file.c_str(), kept_.c_str()) != 0) kept_.clear();
}

Replacement::~Replacement() {
    if (!placed_) ::unlink(temporary_.c_str());
    if (!kept_.empty()) ::unlink(kept_.c_str());
}

void Replacement::putInPlace() {
    placed_ = true;
    renameOver(temporary_, file_);
}

namespace {

// A number as the writers print one: decimal digits, no sign, no leading zero.
template <typename Number> std::optional<Number> printedNumber(std::string_view digits) {
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The process that left a file of this name, when the name is one a writer
// above gives a file beside "<file>" (a name of its own before the mark).
std::optional<pid_t> leftBy(std::string_view name) {
    if (const size_t at = name.rfind(temporaryMark); at != std::string_view::npos && at > 0) {
        if (const auto pid = printedNumber<pid_t>(name.substr(at + temporaryMark.size()))) return pid;
    }
    for (const std::string_view mark : {readyMark, keptMark}) {
        const size_t at = name.rfind(mark);
        if (at == std::string_view::npos || at == 0) continue;
        const std::string_view rest = name.substr(at + mark.size());
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || !printedNumber<std::uint64_t>(rest.substr(dash + 1))) continue;
        if (const auto pid = printedNumber<pid_t>(rest.substr(0, dash))) return pid;
    }
    return std::nullopt;
}

// Another user's process can't be signalled, yet it runs.
bool runs(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

int removeLeftovers(const fs::path& folder) {
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<pid_t> pid = leftBy(it->path().filename().native());
        if (!pid || runs(*pid)) continue;
        // A link or a folder of that name is nobody's leftover: it stays, and so does what it leads to.
        std::error_code status;
        if (it->symlink_status(status).type() != fs::file_type::regular) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

} // namespace quivane::WidgetData
