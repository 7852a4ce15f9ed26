#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QImage>

#include "OrgCore/Support/Bounds.h"

// What `quivane-preview` shows of an Org file in a file manager: the file as
// an HTML page, or a thumbnail of its first screen (the thumbnailer entry in
// dist/linux runs it). It only reads: a failure prints "Can't read FILE:
// reason" and nothing else, and the program exits 1.
namespace quivane::PreviewProvider {

// A file manager may hand the preview anything with an Org name: larger
// files are refused rather than read whole (Bounds::previewedFile).
inline constexpr std::int64_t maxFileBytes = Bounds::previewedFile.bytes;

// The file's text: a regular file of at most `maxFileBytes`, valid UTF-8,
// without a leading byte-order mark. Throws FileReadError with the reason.
std::u16string readText(const std::string& path);

// The file's name less its last extension ("Inbox.org" gives "Inbox").
std::u16string fallbackTitle(const std::string& path);

// The file as a whole HTML page under the core's default settings refined by
// its own keywords and setup files only. Reading is confined to the file's
// folder: includes and setup files elsewhere (after resolving links), raw
// HTML and scripts are left out, so that previewing a received file cannot
// pull other files of the user into the page. Throws FileReadError.
std::u16string page(const std::string& path, std::chrono::system_clock::time_point now);

// What a thumbnail of the document can show: its text up to the first heading
// line once `minimumUnits` code units and `minimumHeadings` headings have
// gone by (the first screen, a table of contents included, lies well inside
// that), followed by the document-wide keyword lines of the rest (title,
// author, options, TODO keywords, ...), which decide how that first screen
// reads. Without a heading in sight the cut falls on a blank line outside any
// block. A short text comes back whole.
std::u16string firstScreenText(std::u16string_view text, std::size_t minimumUnits = 32 * 1024,
                               std::size_t minimumHeadings = 64);

// `page` of only the file's `firstScreenText`: laying out a whole big page to
// paint one small picture would take a minute.
std::u16string firstScreenPage(const std::string& path, std::chrono::system_clock::time_point now);

// The page's first screen, `width` points wide and as tall, laid out by
// Qt's rich-text engine and scaled to fit `size` pixels. Needs a
// QGuiApplication.
QImage thumbnail(const std::u16string& html, int size, int width = 800);

} // namespace quivane::PreviewProvider
