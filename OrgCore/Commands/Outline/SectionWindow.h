#pragma once

// Running a command that changes one entry on the top-level section holding
// it, so that a TODO key in a file of hundreds of megabytes copies that
// section and not the whole text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

// The text length from which the entry commands run on the caret's
// top-level section: below it the whole text costs less than a frame.
inline constexpr std::int64_t sectionWindowFrom = std::int64_t{1} << 20;

// Runs `run` on a context of the top-level section holding the caret alone
// (its text, a tree of its node, the selection moved into it, no hidden
// ranges) and moves the outcome's edits and selection back into place. For a
// command that reads and changes only the entry at the caret, its ancestors
// and its descendants: a heading's parent is the nearest heading above it
// with fewer stars, so all of them lie in one top-level section.
// Nothing (run it on the whole text) for a text shorter than `fromLength`,
// when the caret is before the first heading, when the section is most of
// the text, when the selection reaches outside it, when its first line ends
// otherwise than the text's first line (a command's added lines end as the
// text's first line does), or when the outcome is a failure, an outside
// request or carries an effect other than a message.
std::optional<CommandStep> runInTopSection(const EditContext& context,
                                           const std::function<CommandStep(const EditContext&)>& run,
                                           std::int64_t fromLength = sectionWindowFrom);

// The same on the caret's top-level section with `before` sections before it
// and `after` sections after it, for a command that moves an entry past its
// siblings. Nothing besides when those sections are not there, when their
// headings and that of the caret's section differ in stars, or when the
// section after the window has more stars than they do: then the siblings
// and subtree ends the command finds in the window could differ from those
// it finds in the whole text.
std::optional<CommandStep> runInTopSections(const EditContext& context,
                                            const std::function<CommandStep(const EditContext&)>& run,
                                            std::size_t before, std::size_t after,
                                            std::int64_t fromLength = sectionWindowFrom);

// The same on the caret's top-level section with the lines around it that
// a command adding an entry there reads: from the line holding the last
// unit before the section that is not white space (the blank lines it
// closes up or keeps before a new heading) to the end of the line after it
// (whether a heading follows the new one). The window's hidden ranges are
// the context's that meet it, cut to it. Nothing, as above, when the caret
// is before the first heading, the window is most of the text, the
// selection reaches outside it or its first line ends otherwise than the
// text's, or for an outcome other than a commit with messages or a prompt.
std::optional<CommandStep> runAroundTopSection(const EditContext& context,
                                               const std::function<CommandStep(const EditContext&)>& run,
                                               std::int64_t fromLength = sectionWindowFrom);

} // namespace quivane
