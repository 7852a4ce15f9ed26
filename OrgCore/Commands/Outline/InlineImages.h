#pragma once

// Whether a line of a document shows an image inline, which one and how wide,
// and the startup words that switch inline display.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

namespace InlineImages {

struct Image {
    std::u16string path;
    std::optional<std::int64_t> width;
    bool operator==(const Image&) const = default;
};

// Takes an attachment name and the line's start; the file's path, or nothing.
using AttachmentResolver = std::function<std::optional<std::u16string>(std::u16string_view, std::int64_t)>;

// The image that the line holding `atLine` shows: a bracket link without
// description alone on its line, to an image file, an attachment or (when
// `remote`) an http or https address; its width from ATTR_ORG lines above.
std::optional<Image> image(std::int64_t atLine, std::u16string_view text, bool remote,
                           const AttachmentResolver& attachment = {});
// True for "inlineimages", false for "noinlineimages" (the last one wins).
std::optional<bool> startup(const OrgTree& tree);

} // namespace InlineImages

} // namespace quivane
