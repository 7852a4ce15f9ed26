/*
 * Passes each file in turn to Attachments::attach with the mv method, keeping the document's text
 * in one working entry, and then puts whatever changed in that text into the document as a single
 * ReplaceText command. The returned string is the message to show: a failure, or a summary of the
 * attached names.
 */
#include <chrono>

#include "OrgApp/Session/AttachActions.h"
#include "OrgApp/Session/Attachments.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

std::u16string DocumentSession::attach(const std::vector<std::u16string>& files, const std::u16string& path,
                                       std::int64_t at) {
    const std::optional<std::u16string> text = this->text(path);
    if (!text) return u"Can't read " + Attachments::lastComponent(path);
    Attachments::Entry entry{*text,          at,      path, attachIDDir_.empty() ? u"data/" : attachIDDir_,
                             attachInherit_, options_};
    std::vector<std::u16string> names;
    std::optional<std::u16string> failure;
    for (const std::u16string& file : files) {
        try {
            const StoredLink link = Attachments::attach(file, Attachments::Method::mv, entry);
            names.push_back(link.description.value_or(Attachments::lastComponent(file)));
        } catch (const std::exception& error) {
            // The first failure ends the loop, not the method: if the second of three files fails,
            // the first one's text change is still performed below before this message is
            // returned.
            failure = utf8ToUtf16(error.what());
            break;
        }
    }
    if (entry.text != *text) {
        const Instant now =
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        const CommandStep step = perform(ReplaceText(*text, entry.text), path, at, std::nullopt, {}, now);
        if (const std::u16string* message = step.failureMessage()) return *message;
    }
    if (failure) return *failure;
    return AttachActions::attached(names).value_or(u"Nothing to attach");
}

} // namespace quivane
