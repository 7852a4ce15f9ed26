#pragma once

// The text rules of tangling that need no document: where a :tangle value
// writes, which mode a :tangle-mode value names, how each language comments a
// line, and the header arguments of one block with its Lisp values evaluated
// for the Org file. Every failure is a Babel::Failure whose sentence ends
// "nothing was tangled.".

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quivane {
class Elisp;
}

namespace quivane::Tangle {

// The extension of a file named by ":tangle yes", by language; a language
// missing here is its own extension.
const std::map<std::u16string, std::u16string>& extensions();
// The language names treated as shells (the same set planning uses).
const std::set<std::u16string>& shells();
// A language's comment delimiters (start, end).
const std::map<std::u16string, std::pair<std::u16string, std::u16string>>& commentSyntax();

// Every non-blank line commented in the language, behind the text's common
// indentation. Throws Babel::Failure for a language without a known syntax.
std::u16string commentRegion(std::u16string_view text, std::u16string_view language);
// The text without the indentation all its non-blank lines share.
std::u16string removeIndentation(std::u16string_view text);
// The indentation that removeIndentation removes: the smallest over the
// non-blank lines, in spaces and tabs.
std::size_t commonIndentation(std::u16string_view text);

// "~" expanded, "." and ".." resolved, doubled and trailing "/" dropped;
// nothing on disk is looked at.
std::u16string standardized(std::u16string_view path);
// The path without its last component ("" for a bare name, "/" at the root).
std::u16string folderOf(std::u16string_view path);
// The last component of a path without its extension (a leading dot is no extension).
std::u16string withoutExtension(std::u16string_view path);
// A path relative to a folder, with ".." for each part of the folder left.
std::u16string relativePath(std::u16string_view path, std::u16string_view folder);
// A name made absolute against a folder and standardised.
std::u16string expand(std::u16string_view name, std::u16string_view folder);
// The file a :tangle value names for the Org file at `path`; none for "no" or "".
std::optional<std::u16string>
fileName(std::u16string_view path, const std::optional<std::u16string>& language, std::u16string_view tangle);
// The permission bits a :tangle-mode value names. Throws Babel::Failure.
int fileMode(std::u16string_view value);

// Whether the block sits under a heading (or below one) titled COMMENT or tagged ARCHIVE.
bool excluded(const SrcBlockInfo& block, const DocumentModel& model);
// The first source block whose range holds the offset, its end included.
const SrcBlockInfo* blockAt(std::int64_t offset, const DocumentModel& model);

// A fresh interpreter knowing the Org file: buffer-file-name,
// default-directory, system-type and the file-name functions.
std::unique_ptr<Elisp> fileLisp(std::u16string_view path);
// The text of one Lisp-valued header argument. Throws Babel::Failure.
std::u16string evaluate(std::u16string_view value, std::u16string_view key, std::u16string_view path);
// A block's header arguments for tangling, its Lisp values evaluated. Throws Babel::Failure.
Babel::Params params(const SrcBlockInfo& block, const DocumentModel& model, std::u16string_view text,
                     std::u16string_view path);

} // namespace quivane::Tangle
