/*
 * Keeps the window's sheets in step with the controller: a change of its panel or block edit
 * request closes the sheet that no longer fits and opens the one that does. Each of the two has
 * its own slot, a guarded pointer paired with the id of the request it serves. Closing a sheet
 * reports back to the controller only while that id is still current, so a late answer can't end a
 * newer request.
 */
#include "Quivane/Sheets/SheetHost.h"

#include <QDialog>
#include <QMainWindow>

#include "OrgApp/Shell/AppCommands.h"
#include "Quivane/Sheets/BlockEditorView.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

namespace {

// What a panel whose sheet isn't in the program yet answers.
std::u16string missing(const Panel& panel) {
    // The default title serves panels not named below. A Crypt panel in open mode gives "Decrypt
    // Entry isn't available yet."
    std::u16string title = u"This sheet";
    if (panel.as<Panel::Columns>()) {
        title = u"Column View";
    } else if (panel.as<Panel::Export>()) {
        title = u"Export";
    } else if (panel.as<Panel::Plot>() || panel.as<Panel::PlotImage>()) {
        title = u"Plot Table";
    } else if (const auto* crypt = panel.as<Panel::Crypt>()) {
        switch (crypt->request.mode) {
        case CryptRequest::Mode::encryptAll:
            title = u"Encrypt Tagged Entries";
            break;
        case CryptRequest::Mode::encrypt:
            title = u"Encrypt Entry";
            break;
        case CryptRequest::Mode::open:
            title = u"Decrypt Entry";
            break;
        case CryptRequest::Mode::decryptInPlace:
            title = u"Decrypt Entry in File";
            break;
        }
    }
    return title + u" isn't available yet.";
}

// Disconnecting comes first, so closing a sheet that is being replaced doesn't run the listener's
// finished handler. The guarded pointer is null if the dialog is already gone, and then only the
// reset remains.
void closeQuietly(QPointer<QDialog>& dialog, QObject* listener) {
    if (dialog) {
        QObject::disconnect(dialog, nullptr, listener, nullptr);
        dialog->close();
        dialog->deleteLater();
    }
    dialog = nullptr;
}

} // namespace

// Being a child of the window, the host is deleted along with it.
SheetHost::SheetHost(QMainWindow& window, MainController& controller, AppCommands& commands)
    : QObject(&window), window_(window), controller_(controller), commands_(commands) {
    connect(&controller_, &MainController::panelChanged, this, &SheetHost::present);
    connect(&controller_, &MainController::blockEditChanged, this, &SheetHost::presentBlockEdit);
}

BlockEditorView* SheetHost::blockEditor() const {
    return qobject_cast<BlockEditorView*>(blockEditor_.data());
}

QDialog* SheetHost::build(const Panel& panel) {
    // The report may be called after this function has returned, so it holds the commands through
    // a guarded pointer and drops the message once they are gone.
    const VersionSheet::Report report =
        [hub = QPointer<AppCommands>(&commands_)](const std::u16string& message) {
            if (hub) {
                hub->show(message);
            }
        };
    DocumentSession& session = controller_.document();
    if (panel.as<Panel::Conflict>()) {
        return openConflictSheet(&window_, session, report);
    }
    if (panel.as<Panel::SyncCopies>()) {
        return openSyncConflictSheet(&window_, session, report);
    }
    if (panel.as<Panel::Recovery>()) {
        return openRecoverySheet(&window_, session, report);
    }
    // Factories are keyed by the panel variant's index. The three panels handled above never get
    // this far, so a factory registered for one of them would not be used.
    const auto factory = factories_.find(panel.value.index());
    if (factory == factories_.end() || !factory->second) {
        commands_.show(missing(panel));
        return nullptr;
    }
    QDialog* sheet = factory->second(panel, &window_);
    if (sheet) {
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    }
    return sheet;
}

// A panel with the same id keeps its open sheet. When no sheet can be built the panel is cleared;
// if that brings another call here, it finds no panel and returns.
void SheetHost::present() {
    const std::optional<Panel>& panel = controller_.panel();
    if (panel && sheet_ && sheetID_ == panel->id()) {
        return;
    }
    closeQuietly(sheet_, this);
    if (!panel) {
        return;
    }
    const QUuid id = panel->id();
    QDialog* sheet = build(*panel);
    if (!sheet) {
        controller_.setPanel(std::nullopt);
        return;
    }
    sheet_ = sheet;
    sheetID_ = id;
    // The id is captured by value and compared when the sheet finishes, so a panel set in the
    // meantime is left alone.
    connect(sheet, &QDialog::finished, this, [this, id] {
        if (controller_.panel() && controller_.panel()->id() == id) {
            controller_.setPanel(std::nullopt);
        }
    });
}

// Follows the same steps as present, but the result comes through the editor's callback instead of
// the finished signal.
void SheetHost::presentBlockEdit() {
    const std::optional<BlockEditRequest>& request = controller_.blockEdit();
    if (request && blockEditor_ && blockEditID_ == request->id) {
        return;
    }
    closeQuietly(blockEditor_, this);
    if (!request) {
        return;
    }
    const QUuid id = request->id;
    auto* sheet = new BlockEditorView(
        request->edit,
        [this, id](const std::optional<std::u16string>& text) {
            if (controller_.blockEdit() && controller_.blockEdit()->id == id) {
                controller_.finishBlockEdit(text);
            }
        },
        &window_, commands_.keymap());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The slot is filled before open(), so a repeated signal for the same request while the sheet
    // is opening returns early instead of building a second editor.
    blockEditor_ = sheet;
    blockEditID_ = id;
    sheet->open();
}

} // namespace quivane
