/*
 * Finds the double-quoted `src` values of a page's `img` tags with a regular expression and turns
 * them into local file paths or base64 "data:" URIs. Both page-wide functions go through the same
 * source resolver, so listing a page's files and inlining them agree on what a source names.
 * Inlining then reads the file as well, while listing never opens it and may return paths that
 * don't exist. A source that gives no result is skipped, not reported as an error.
 */
#include "OrgApp/Export/PageImages.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>

#include <QMimeDatabase>
#include <QString>
#include <QUrl>

#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PageImages {

namespace {

// `from` must not be empty, or the search would never end. It resumes after the inserted text, so
// a replacement is not itself replaced again.
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string u16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

// Judged by the file name alone; the content is not opened.
std::u16string mimeType(const std::u16string& path) {
    static const QMimeDatabase types;
    const QString name = std::filesystem::path(path).filename().string().c_str();
    const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return u"application/octet-stream";
    return u16(type.name());
}

} // namespace

std::optional<std::u16string> percentDecoded(std::u16string_view text) {
    const std::string utf8 = utf16ToUtf8(text);
    std::string bytes;
    bytes.reserve(utf8.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        // Both hex digits must lie inside the text: "%4" at the end fails here, before either is
        // read.
        if (i + 2 >= utf8.size() || hex(utf8[i + 1]) < 0 || hex(utf8[i + 2]) < 0) return std::nullopt;
        bytes += char(hex(utf8[i + 1]) * 16 + hex(utf8[i + 2]));
        i += 2;
    }
    // Checked only once all bytes are gathered, since one character may span several escapes:
    // "%C3%A9" gives the bytes C3 A9, a single "é".
    if (!isValidUtf8(bytes)) return std::nullopt;
    return utf8ToUtf16(bytes);
}

std::optional<std::u16string> imagePath(std::u16string_view source,
                                        const std::optional<std::u16string>& directory) {
    std::u16string s(source);
    replaceAll(s, u"&quot;", u"\"");
    replaceAll(s, u"&lt;", u"<");
    replaceAll(s, u"&gt;", u">");
    // Last, so that an escaped ampersand is decoded once: "&amp;lt;" becomes "&lt;" and not "<".
    replaceAll(s, u"&amp;", u"&");
    // Handled before the percent decoding below, because QUrl decodes the path itself; decoding
    // twice would turn "%2520" into a space instead of "%20".
    if (s.starts_with(u"file://")) {
        const QUrl url(qs(s), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
        return u16(url.toLocalFile());
    }
    // The page's paths are URLs: a space or a quote in a file's name came
    // percent-encoded, as a browser reads it.
    if (s.find(u'%') != std::u16string::npos)
        if (auto decoded = percentDecoded(s)) s = std::move(*decoded);
    if (s.starts_with(u"/")) return s;
    if (s.starts_with(u"~/")) return OrgPaths::expandingTilde(s, OrgPaths::home());
    // A colon counts as the mark of a URL scheme, so "https:" and "data:" sources end here.
    if (s.find(u':') != std::u16string::npos || !directory) return std::nullopt;
    return (std::filesystem::path(*directory) / std::filesystem::path(s)).u16string();
}

std::optional<std::u16string> dataURI(std::u16string_view source,
                                      const std::optional<std::u16string>& directory) {
    const std::optional<std::u16string> path = imagePath(source, directory);
    if (!path) return std::nullopt;
    const std::optional<std::string> bytes = readRegularFile(utf16ToUtf8(*path), maxImageBytes);
    if (!bytes) return std::nullopt;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                             bytes->size());
    return u"data:" + mimeType(*path) + u";base64," + utf8ToUtf16(base64Encode(data));
}

std::u16string inliningImages(std::u16string_view html, const std::optional<std::u16string>& directory) {
    static const Regex image(u"(<img\\b[^>]*?\\bsrc=\")([^\"]*)(\")");
    std::u16string out;
    std::int64_t done = 0;
    for (const Regex::Match& m : image.findAll(html)) {
        const std::optional<std::u16string> uri = dataURI(m.group(html, 2), directory);
        if (!uri) continue;
        // Offsets refer to `html`, which is never changed. For `<img src="a.png">` group 2 spans
        // 10 to 15: the first 10 units are copied, then the URI, and copying resumes at the
        // closing quote. A skipped picture leaves `done` alone, so its tag is copied with the next
        // stretch.
        out.append(html.substr(std::size_t(done), std::size_t(m.start(2) - done)));
        out += *uri;
        done = m.end(2);
    }
    out.append(html.substr(std::size_t(done)));
    return out;
}

std::vector<std::u16string> imageFiles(std::u16string_view html,
                                       const std::optional<std::u16string>& directory) {
    static const Regex image(u"<img\\b[^>]*?\\bsrc=\"([^\"]*)\"");
    std::vector<std::u16string> files;
    for (const Regex::Match& m : image.findAll(html)) {
        std::optional<std::u16string> path = imagePath(m.group(html, 1), directory);
        // Resolved paths are compared, not sources: "a%20b.png" and "a b.png" count as one file.
        if (path && std::find(files.begin(), files.end(), *path) == files.end())
            files.push_back(std::move(*path));
    }
    return files;
}

} // namespace quivane::PageImages
