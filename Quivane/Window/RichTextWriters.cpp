/*
 * Builds the two callbacks that turn an exported HTML page into bytes for a file or into forms for
 * the clipboard. Writing hands its bytes straight back to the caller and, of the formats handled
 * here, fills in the note for docx alone. Copying splits into a worker step that converts and a
 * queued step that fills the clipboard, tied together by a shared ticket counter.
 */
#include "Quivane/Window/RichTextWriters.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThreadPool>

#include "OrgApp/Export/RichTextExport.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/EditorCommands.h"

namespace quivane {

namespace {

std::optional<std::u16string> folder(const std::u16string& directory) {
    if (directory.empty()) return std::nullopt;
    return directory;
}

} // namespace

// Five pictures a to e give "a, b, c and 2 more"; three give no tail. The text opens with a
// semicolon, so it has to follow other words.
std::u16string leftOutNote(const std::vector<std::u16string>& pictures) {
    if (pictures.empty()) return {};
    std::u16string names;
    for (std::size_t k = 0; k < pictures.size() && k < 3; ++k)
        names += (k ? u", " : u"") + pictures[k];
    if (pictures.size() > 3) names += u" and " + utf8ToUtf16(std::to_string(pictures.size() - 3)) + u" more";
    return pictures.size() == 1
               ? u"; the picture " + names + u" could not be carried, and its name stands in its place"
               : u"; the pictures " + names + u" could not be carried, and their names stand in their places";
}

MainController::RichWriters richTextWriters(decltype(MainController::RichWriters::write) others) {
    MainController::RichWriters writers;
    writers.write = [others = std::move(others)](const std::u16string& format, const std::u16string& html,
                                                 const std::u16string& directory,
                                                 std::u16string& note) -> std::vector<std::uint8_t> {
        if (format == u"docx") {
            std::vector<std::u16string> leftOut;
            auto bytes = RichTextExport::docx(html, folder(directory), &leftOut);
            note = leftOutNote(leftOut);
            return bytes;
        }
        if (format == u"rtf") {
            const std::string rtf = RichTextExport::rtf(html, folder(directory));
            return {rtf.begin(), rtf.end()};
        }
        if (format == u"plain-text") {
            const std::string text = utf16ToUtf8(RichTextExport::plain(html, folder(directory)));
            return {text.begin(), text.end()};
        }
        // The handler passed in gets the note too. Without one, the message takes the title of the
        // command named "app.export." plus the format, or the bare format when there is no such
        // command.
        if (others) return others(format, html, directory, note);
        const EditorCommand* entry = EditorCommands::command(u"app.export." + format);
        throw UserError(utf16ToUtf8(entry ? entry->localizedTitle() : format) + " isn't available yet.");
    };
    // Making and reading a long page takes a good part of a second, so both
    // run on a worker; only the clipboard is filled on the main thread, and
    // only by the latest copy when several overlap.
    writers.copy = [](std::function<std::u16string()> page, const std::u16string& directory) {
        static std::atomic<std::uint64_t> latest{0};
        // Taken before the work is queued, so tickets follow the order of the copies and not the
        // order in which workers finish: if copy 1 ends after copy 2 was asked for, 1 no longer
        // equals latest and its forms are dropped.
        const std::uint64_t ticket = ++latest;
        // page is called on the worker, so it must not depend on running on the main thread.
        QThreadPool::globalInstance()->start([page = std::move(page), directory, ticket] {
            std::shared_ptr<RichTextExport::ClipboardForms> forms;
            try {
                forms = std::make_shared<RichTextExport::ClipboardForms>(
                    RichTextExport::clipboardForms(page(), folder(directory)));
            } catch (const std::exception&) {
                return; // the clipboard keeps what it had
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (!application) return; // the program is ending
            QMetaObject::invokeMethod(
                application,
                [forms, ticket] {
                    if (ticket != latest) return;
                    try {
                        RichTextExport::putOnClipboard(*forms);
                    } catch (const std::exception&) {
                    }
                },
                Qt::QueuedConnection);
        });
    };
    return writers;
}

} // namespace quivane
