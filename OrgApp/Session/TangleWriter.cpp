/*
 * Writes tangled code blocks to their target files and reports which are done. question lets a
 * caller learn beforehand what the user has to confirm, and write takes that answer as a flag.
 * Files that already hold their text are found first and left alone; the others are checked and
 * written one at a time. A failure to write ends the run with a Failure and leaves earlier files
 * written, while a failure to set a mode is held back until the loop is over.
 */
#include "OrgApp/Session/TangleWriter.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"
#include "OrgDocument/TangleFiles.h"
#include "OrgCore/Support/Paths.h"

namespace quivane::TangleWriter {

namespace fs = std::filesystem;

namespace {

std::u16string reason(int error) {
    return utf8ToUtf16(std::error_code(error, std::generic_category()).message());
}

bool unchanged(const Tangle::File& file) {
    // The comparison is made on UTF-8 bytes. The span only views this string, which therefore has
    // to outlive the call.
    const std::string bytes = utf16ToUtf8(file.contents);
    return fileHolds(fs::path(utf16ToUtf8(file.path)),
                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Sets the permission bits on the file the review saw, without following a
// link put there since; nothing but permission bits.
int setMode(const fs::path& written, int mode) {
    // O_NONBLOCK keeps the open from waiting if the name now belongs to a pipe. Read access is
    // enough, since fchmod goes by ownership.
    const int fd = ::open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is read before close, which could overwrite it. The mask drops the setuid, setgid and
    // sticky bits: 04755 is set as 0755.
    const int result = ::fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Which files already hold their tangled text, found once per call: each
// test reads the whole file and encodes the whole text.
std::vector<bool> upToDate(const Tangle::Output& output) {
    std::vector<bool> same;
    same.reserve(output.files.size());
    for (const Tangle::File& file : output.files)
        same.push_back(unchanged(file));
    return same;
}

std::optional<std::u16string> questionAbout(const Tangle::Output& output, const std::vector<bool>& same,
                                            const std::u16string& source) {
    // Only files that would change are asked about, so a repeated tangle with nothing new raises
    // no question. same has to run parallel to output.files.
    Tangle::Output changed{{}, output.blocks};
    for (std::size_t i = 0; i < output.files.size(); ++i)
        if (!same[i]) changed.files.push_back(output.files[i]);
    try {
        return TangleFiles::review(changed, fs::path(utf16ToUtf8(source))).question;
    } catch (const std::exception&) {
        return std::nullopt; // a target that is the Org file itself: writing stops there
    }
}

} // namespace

// The base is initialised before message_, so it converts the text before the move empties it.
Failure::Failure(std::u16string message) : UserError(utf16ToUtf8(message)), message_(std::move(message)) {}

// Nothing is kept for write, which tests the files and works out the question afresh.
std::optional<std::u16string> question(const Tangle::Output& output, const std::u16string& source) {
    return questionAbout(output, upToDate(output), source);
}

std::vector<std::u16string> write(const Tangle::Output& output, const std::u16string& source,
                                  bool confirmed) {
    const std::vector<bool> same = upToDate(output);
    // Comes before the first write, so an unconfirmed tangle leaves the targets as they were.
    if (!confirmed && questionAbout(output, same, source))
        throw Failure(u"The tangle wasn't confirmed; nothing was tangled.");
    const std::string self = OrgPaths::lexicallyStandard(utf16ToUtf8(source));
    std::vector<std::u16string> done;
    std::optional<std::u16string> modeFailure;
    for (std::size_t i = 0; i < output.files.size(); ++i) {
        const Tangle::File& file = output.files[i];
        // Comes before every other test: an equal file is simply up to date.
        if (same[i]) {
            // Counts as done, though neither its contents nor its mode is touched.
            done.push_back(file.path);
            continue;
        }
        const std::string path = utf16ToUtf8(file.path);
        // Compares the paths as text only; a link to the document gets past this and is refused by
        // the check below.
        if (OrgPaths::lexicallyStandard(path) == self) throw Failure(u"Not allowed to tangle into the same file as self");
        if (file.makeDirectories) {
            const fs::path folder = fs::path(OrgPaths::lexicallyStandard(path)).parent_path();
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                throw Failure(u"Can't make " + utf8ToUtf16(folder.string()) + u": " +
                              utf8ToUtf16(error.message()));
        }
        // The mode is left out of what TangleFiles handles and set by setMode after the write, so
        // that a mode that can't be set doesn't stop the remaining files.
        Tangle::File unmoded = file;
        unmoded.mode.reset();
        TangleFiles::Review review;
        try {
            // Each file is checked again just before its own write, because folders and links may
            // have changed since the question was answered.
            review =
                TangleFiles::review(Tangle::Output{{unmoded}, output.blocks}, fs::path(utf16ToUtf8(source)));
        } catch (const TangleFiles::Refused&) {
            // The same file as the document by identity: a hard or symbolic link to it.
            throw Failure(u"Not allowed to tangle into the same file as self");
        }
        if (review.question && !confirmed)
            throw Failure(
                u"Tangling didn't write " + file.path +
                u": it now lands outside the Org file's folder or in an Org file, which wasn't confirmed.");
        try {
            // By now there is either no question or a confirmed one, so true is passed in both
            // cases.
            TangleFiles::write(review, true);
        } catch (const FileError& error) {
            throw Failure(u"Can't write " + file.path + u": " + utf8ToUtf16(error.code().message()));
        } catch (const TangleFiles::Refused& refused) {
            throw Failure(utf8ToUtf16(refused.what()));
        }
        if (file.mode) {
            // Uses the path the check settled on instead of file.path. One file went into the
            // check, so the front target belongs to it.
            const int error = setMode(review.targets.front().written, *file.mode);
            // Only the first such failure is kept for the message; the file itself is written and
            // still counts as done.
            if (error && !modeFailure)
                modeFailure = message(output, source) + u", but can't set the mode of " + file.path + u": " +
                              reason(error);
        }
        done.push_back(file.path);
    }
    // Thrown after the loop, so the files are written by then, but the caller gets the failure in
    // place of the list.
    if (modeFailure) throw Failure(*modeFailure);
    return done;
}

// One block gives "Tangled 1 code block from notes.org", three give "3 code blocks". The count is
// the whole output's, with blocks of files that were already up to date included.
std::u16string message(const Tangle::Output& output, const std::u16string& source) {
    const std::u16string name = fs::path(utf16ToUtf8(source)).filename().u16string();
    return u"Tangled " + utf8ToUtf16(std::to_string(output.blocks)) + u" code block" +
           (output.blocks == 1 ? u"" : u"s") + u" from " + name;
}

} // namespace quivane::TangleWriter
