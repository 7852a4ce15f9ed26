/*
 * Sorts files by the MIME type the desktop declares for their extension, with a look at the
 * content only where that does not settle it. declaredType is the shared first step: isText asks
 * it before falling back on head, the one function here that opens a file, while kind never reads
 * anything. language works from its own table of extensions and names, and kind consults it to
 * tell source code from other text.
 */
#include "Quivane/Shared/FileTypes.h"

#include <array>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::FileTypes {

namespace {

// Cutting at the slash first keeps the dots of folder names out: "v1.2/README" has no extension.
// The result is a view into the caller's text and lives no longer than that.
std::u16string_view lastComponent(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The type the desktop declares for an extension; none when it declares
// none (the default type stands for "unknown").
std::optional<QMimeType> declaredType(std::u16string_view path) {
    const std::u16string ext = extension(path);
    if (ext.empty()) {
        return std::nullopt;
    }
    static const QMimeDatabase types;
    // The made-up name "x." leaves only the last extension to be judged: "backup.tar.gz" is looked
    // up as "x.gz", and patterns for whole file names play no part.
    const QMimeType type = types.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdU16String(ext),
                                                 QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
        return std::nullopt;
    }
    return type;
}

// inherits also accepts types derived from a listed one, so a document format declared as a kind
// of application/zip counts as an archive.
bool isArchive(const QMimeType& type) {
    static const char* const archives[] = {
        "application/zip",
        "application/x-tar",
        "application/gzip",
        "application/x-bzip",
        "application/x-bzip2",
        "application/x-xz",
        "application/x-lzma",
        "application/zstd",
        "application/x-7z-compressed",
        "application/vnd.rar",
        "application/x-rar",
        "application/x-archive",
        "application/x-cpio",
        "application/x-compressed-tar",
        "application/x-lzip",
        "application/vnd.debian.binary-package",
        "application/x-rpm",
        "application/x-iso9660-image",
    };
    for (const char* archive : archives) {
        if (type.inherits(QLatin1String(archive))) {
            return true;
        }
    }
    return false;
}

bool isImage(const QMimeType& type) {
    return type.name().startsWith(QLatin1String("image/"));
}

bool isAudioVideo(const QMimeType& type) {
    const QString name = type.name();
    return name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"));
}

bool isPdf(const QMimeType& type) {
    return type.inherits(QStringLiteral("application/pdf"));
}

// At most the first 8,192 bytes of a regular file; none when it can't be
// opened or is anything else. The open never waits for a writer.
std::optional<std::string> head(const std::u16string& path) {
    const std::string file = utf16ToUtf8(path);
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // The check is made on the open descriptor, not on the path, so the file that is checked is
    // the file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(8192, '\0');
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the sample is full
    // or nothing more comes.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) {
            break; // a failed read counts as the end of what could be read
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Cuts off the unused zero bytes of the buffer; isText would otherwise take every short file
    // for binary.
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::u16string extension(std::u16string_view path) {
    const std::u16string_view name = lastComponent(path);
    const std::size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos || dot == 0) {
        return {};
    }
    return std::u16string(name.substr(dot + 1));
}

bool isText(const std::u16string& path) {
    if (const std::optional<QMimeType> type = declaredType(path)) {
        // Must come before the image test: an SVG is declared as an image but derives from plain
        // text, and so stays editable.
        if (type->inherits(QStringLiteral("text/plain"))) {
            return true;
        }
        if (isImage(*type) || isAudioVideo(*type) || isPdf(*type) || isArchive(*type)) {
            return false;
        }
    }
    // Reached without a declared type, or with one that is neither text nor in the refused groups.
    std::optional<std::string> bytes = head(path);
    if (!bytes) {
        return false;
    }
    // A zero byte is valid UTF-8, so the test below would let it through.
    if (bytes->find('\0') != std::string::npos) {
        return false;
    }
    // A character cut by the end of the sample is not a fault.
    for (std::size_t drop = 0; drop < 4; ++drop) {
        // An empty file ends here at once and counts as text.
        if (drop >= bytes->size()) {
            return true;
        }
        // A UTF-8 character has at most four bytes, so a cut leaves at most three of them. If the
        // sample ends in E2 82, the start of a three-byte character, dropping none or one byte
        // fails and dropping two succeeds.
        if (isValidUtf8(std::string_view(*bytes).substr(0, bytes->size() - drop))) {
            return true;
        }
    }
    return false;
}

std::optional<std::u16string> language(std::u16string_view path) {
    // The count must grow with the rows: one row too many does not compile. Keys are in lower
    // case, since they are compared with the lowered extension.
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 32> byExtension{{
        {u"sh", u"sh"},         {u"bash", u"sh"},      {u"zsh", u"sh"},      {u"py", u"python"},
        {u"el", u"emacs-lisp"}, {u"c", u"c"},          {u"h", u"c"},         {u"cc", u"cpp"},
        {u"cpp", u"cpp"},       {u"cxx", u"cpp"},      {u"hpp", u"cpp"},     {u"hh", u"cpp"},
        {u"r", u"r"},           {u"js", u"js"},        {u"mjs", u"js"},      {u"cjs", u"js"},
        {u"java", u"java"},     {u"scm", u"scheme"},   {u"ss", u"scheme"},   {u"clj", u"clojure"},
        {u"cljs", u"clojure"},  {u"cljc", u"clojure"}, {u"edn", u"clojure"}, {u"hs", u"haskell"},
        {u"rs", u"rust"},       {u"go", u"go"},        {u"rb", u"ruby"},     {u"json", u"json"},
        {u"yaml", u"yaml"},     {u"yml", u"yaml"},     {u"toml", u"toml"},   {u"lua", u"lua"},
    }};
    const std::u16string ext = extension(path);
    if (!ext.empty()) {
        const std::u16string lower = toLowerFull(ext);
        for (const auto& [known, lang] : byExtension)
            if (lower == known) return std::u16string(lang);
    }
    // ".zshrc" has no extension by the rule above, so these names are compared whole, and in exact
    // letter case.
    const std::u16string_view name = lastComponent(path);
    for (const std::u16string_view shell : {u"zshrc", u".zshrc", u"bashrc", u".bashrc", u".profile"})
        if (name == shell) return u"sh";
    return std::nullopt;
}

Kind kind(std::u16string_view path) {
    const std::optional<QMimeType> type = declaredType(path);
    if (!type) {
        // Without a declared type the language table is not asked, so ".zshrc" gives none here
        // although language knows it.
        return Kind::none;
    }
    // Images go first here, unlike in isText: an SVG gets a picture's icon and preview though it
    // can be edited as text.
    if (isImage(*type)) return Kind::image;
    if (isPdf(*type)) return Kind::pdf;
    if (isAudioVideo(*type)) return Kind::audioVideo;
    const QString name = type->name();
    // Tested before plain text, from which source types commonly derive; in the other order a C
    // file would end up as text. The name tests catch types such as text/x-csrc under extensions
    // the table lacks.
    if (language(path) || type->inherits(QStringLiteral("application/x-shellscript")) ||
        name.contains(QLatin1String("src")) || name.endsWith(QLatin1String("script")) ||
        type->inherits(QStringLiteral("text/x-makefile"))) {
        return Kind::sourceCode;
    }
    if (type->inherits(QStringLiteral("text/plain"))) return Kind::text;
    return Kind::other;
}

} // namespace quivane::FileTypes
