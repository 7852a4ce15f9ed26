#pragma once

// Tangling: which source blocks go into which files, in which order, with
// which comments, padding, shebang, mode and folder creation. Pure like the
// rest of the core: `run` returns the files and the application writes them.
// A run that fails anywhere hands back its failure and no file, so a document
// is never half tangled; the review and the writing are OrgDocument/TangleFiles.

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/TangleText.h"
#include "OrgCore/Commands/Engine/RequestPayloads.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quivane::Tangle {

// One file to write.
struct File {
    std::u16string path; // absolute whenever the Org file's path is
    std::u16string contents;
    std::optional<int> mode; // permission bits to set after writing
    bool makeDirectories = false;
    bool operator==(const File&) const = default;
};

// The files of one run, in the order their names first occur, and the
// number of blocks tangled into them.
struct Output {
    std::vector<File> files;
    std::int64_t blocks = 0;
    bool operator==(const Output&) const = default;
};

using RunResult = std::variant<Output, Babel::Failure>;

// The blocks of `scope` tangled; `tree` when the caller has one, else the
// text is parsed. Never throws.
RunResult run(std::u16string_view text, std::u16string_view path, const Scope& scope,
              const OrgTree* tree = nullptr);

// The document one run reads: its text, tree, model and the Org file's path.
struct Source {
    std::shared_ptr<const std::u16string> text;
    OrgTree tree;
    DocumentModel model;
    std::u16string path;

    Source(std::u16string_view text, std::u16string_view path, const OrgTree* tree);
};

// The begin and end texts of the comment pair around a block's text.
struct LinkComment {
    std::u16string begin;
    std::u16string end;
    bool operator==(const LinkComment&) const = default;
};
using LinkComments = std::function<LinkComment(const SrcBlockInfo&, const Babel::Params&)>;

// One block a run tangles: where it goes, its body and its whole text.
struct Collected {
    const SrcBlockInfo* block = nullptr; // in the source's model
    Babel::Params params;
    std::u16string file;
    std::int64_t counter = 1;
    std::u16string body; // between its link comments
    std::u16string text; // its contribution to the file
};
// The blocks of a scope in document order. Throws Babel::Failure.
std::vector<Collected> collect(const Source& source, const Scope& scope);

// A block's number within its heading, by its start offset.
std::map<std::int64_t, std::int64_t> blockCounters(const DocumentModel& model);
// The link comment of a block: a link back to it and its label.
LinkComment linkComment(const SrcBlockInfo& block, const Babel::Params& params, std::int64_t counter,
                        const Source& source);

// The block's expanded body: noweb, variables, coderefs and indentation. Throws Babel::Failure.
std::u16string body(const SrcBlockInfo& block, const Babel::Params& params, const Source& source,
                    const LinkComments& links);
// Variables, prologue and epilogue written for the language. Throws Babel::Failure.
std::u16string expandBody(std::u16string_view body, std::u16string_view language, const Babel::Params& params,
                          const Source& source);
// The block's whole contribution to its file, comments included; ends with a line feed.
std::u16string spec(const SrcBlockInfo& block, std::u16string_view body, const Babel::Params& params,
                    std::int64_t counter, const Source& source);
// The Org text before the block, back to its heading or the previous block.
std::u16string orgComment(const SrcBlockInfo& block, const DocumentModel& model, std::u16string_view text);

} // namespace quivane::Tangle
