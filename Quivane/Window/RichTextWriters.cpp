#include "Quivane/Window/RichTextWriters.h"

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

MainController::RichWriters richTextWriters(decltype(MainController::RichWriters::write) others) {
    MainController::RichWriters writers;
    writers.write = [others =
                         std::move(others)](const std::u16string& format, const std::u16string& html,
                                            const std::u16string& directory) -> std::vector<std::uint8_t> {
        if (format == u"docx") return RichTextExport::docx(html, folder(directory));
        if (format == u"rtf") {
            const std::string rtf = RichTextExport::rtf(html, folder(directory));
            return {rtf.begin(), rtf.end()};
        }
        if (format == u"plain-text") {
            const std::string text = utf16ToUtf8(RichTextExport::plain(html, folder(directory)));
            return {text.begin(), text.end()};
        }
        if (others) return others(format, html, directory);
        const EditorCommand* entry = EditorCommands::command(u"app.export." + format);
        throw UserError(utf16ToUtf8(entry ? entry->localizedTitle() : format) + " isn't available yet.");
    };
    writers.copy = [](const std::u16string& html, const std::u16string& directory) {
        RichTextExport::copy(html, folder(directory));
    };
    return writers;
}

} // namespace quivane
