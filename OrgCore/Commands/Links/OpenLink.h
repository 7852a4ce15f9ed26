#pragma once

// Following what is under the caret: "org.link.open" hands the link there to
// the application, or a timestamp's days to the agenda; `Links::action` says
// what the application does with each type of link.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Links/OrgLink.h"

namespace quivane {

namespace Links {

// The first day and the number of days of the date range or timestamp at
// `offset` (a range still counts just after its last bracket, a single
// stamp does not). A reversed range gives a count below one.
std::optional<std::pair<std::int64_t, std::int64_t>> timestampDays(std::int64_t offset, std::u16string_view text);
// The range of two stamps joined by one to three hyphens that starts on the
// caret's line at or before it and ends at or after it: group 0, then the
// two dates with their extra text.
std::optional<MatchRanges> dateRange(std::int64_t offset, std::u16string_view text);
// "FORM => value" of an elisp link's form run by the built-in interpreter,
// or the reason it cannot run here.
std::u16string evaluateElisp(std::u16string_view form, Instant now, const CalendarContext& calendar);
// The file an "attachment:" link names, in the attachment folder of the entry
// holding it (the document's folder when it has none); none without a path.
std::optional<OrgLink> attachmentFile(const OrgLink& link, const OrgTree& tree, const std::optional<std::u16string>& path,
                                      std::u16string_view idDir, std::optional<bool> inherit,
                                      const OrgAttach::IsDirectory& isDirectory);

// What following a link asks of the application.
struct LinkAction {
    enum class Kind {
        openFile,     // `target` an absolute path, `searchOption` a line number or a search
        openURL,      // `target` handed whole to the desktop's opener
        findID,       // `target` the ID of a heading
        findDenote,   // `target` a Denote identifier (or query), `searchOption` after "::"
        search,       // `target` a search in the current document
        searchRadio,  // `target` a radio target of the current document
        confirmElisp, // `target` the form, run only after `question` is answered yes
        confirmShell, // `target` the command line, run only after `question` is answered yes
        message,      // `target` the sentence to show
    };
    Kind kind = Kind::message;
    std::u16string target;
    std::optional<std::u16string> searchOption;
    std::u16string question;
    bool operator==(const LinkAction&) const = default;
};

// Where a link is followed from.
struct LinkContext {
    std::optional<std::u16string> path; // the current document's file
    const OrgTree* tree = nullptr;      // the current document's tree (attachment links)
    std::u16string home;                // the folder "~" and relative paths without a file fall back to
    std::u16string idDir = u"data/";
    std::optional<bool> inherit;
    OrgAttach::IsDirectory isDirectory = [](const std::u16string&) { return false; };
};

LinkAction action(const OrgLink& link, const LinkContext& context);
// A file link's path made absolute: "~" expanded, a relative path taken from
// the folder of `base` (else `home`), "." and ".." resolved.
std::u16string resolve(std::u16string_view path, const std::optional<std::u16string>& base, std::u16string_view home);

} // namespace Links

class OpenLinkAtPoint final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.link.open"; }
    std::u16string title() const override { return u"Open Link"; }
    bool applies(const EditContext& context) const override;
    // `external` with the link at the caret (a link wins over a date), or the
    // agenda of a timestamp's days; else "No link to follow here".
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
