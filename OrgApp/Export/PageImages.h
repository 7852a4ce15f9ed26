#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The local pictures of an exported HTML page, and the page with them
// inlined as "data:" URIs, so that it no longer needs the document's folder.
// Only double-quoted `src` attributes of `img` elements are seen. A picture
// is read only when it is a regular file of at most `maxImageBytes`: a source
// naming /dev/zero or a FIFO would otherwise be read forever. Anything that
// can't be resolved or read stays as written in the page.
namespace PageImages {

inline constexpr std::int64_t maxImageBytes = 50LL * 1024 * 1024;

// The file a source names ("file://" URL, absolute path, "~/" path, or a
// path relative to `directory`), after the HTML entities &quot; &lt; &gt;
// and &amp; are decoded, then percent escapes (all of them as written when
// one is malformed); nothing for other URLs and for relative sources without
// a folder.
// Percent escapes decoded as UTF-8; nothing when an escape is malformed or
// the bytes aren't UTF-8.
std::optional<std::u16string> percentDecoded(std::u16string_view text);

std::optional<std::u16string> imagePath(std::u16string_view source,
                                        const std::optional<std::u16string>& directory);

// "data:<MIME type>;base64,<bytes>" of the file a source names, the type
// from the file's extension ("application/octet-stream" when it has none).
std::optional<std::u16string> dataURI(std::u16string_view source,
                                      const std::optional<std::u16string>& directory);

// The page with every picture `dataURI` can read inlined.
std::u16string inliningImages(std::u16string_view html, const std::optional<std::u16string>& directory);

// The files the page's pictures resolve to, each once, in order of first appearance.
std::vector<std::u16string> imageFiles(std::u16string_view html,
                                       const std::optional<std::u16string>& directory);

} // namespace PageImages
} // namespace quivane
