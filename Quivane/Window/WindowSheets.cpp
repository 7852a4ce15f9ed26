// The main window's sheets as state: which panel is up, which block is being
// edited aside, and the pane the focus goes back to after the palette or
// quick open. The widgets of Quivane/Sheets show what this holds.

#include <chrono>
#include <filesystem>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Crypto/OrgCrypt.h"
#include "OrgDocument/Buffer.h"
#include "OrgEditorQt/EditorCommands.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

void MainController::watchSheets() {
    // A save that met a conflict, or the toolbar, asks for the conflict
    // sheet; it comes up only while the focused buffer still has one.
    connect(&commands_, &AppCommands::showingConflictChanged, this, [this] {
        // Only a raised flag counts as a request. Lowering it below may signal once more, and that
        // second call ends here.
        if (!commands_.showingConflict()) {
            return;
        }
        // Lowered even when no sheet follows, so the flag works once per request and the next
        // raising is a change again.
        commands_.setShowingConflict(false);
        if (window_ && document().conflict()) {
            setPanel(Panel::raise<Panel::Conflict>());
        }
    });
    // Runs when the palette or quick open appears and when it goes. With both down it leaves
    // sheetTarget_ alone, so the pane noted at opening is still there for restoreSheetTarget.
    const auto remember = [this] {
        if (commands_.showingPalette() || commands_.showingQuickOpen()) {
            sheetTarget_ = document().focused();
        }
    };
    connect(&commands_, &AppCommands::showingPaletteChanged, this, remember);
    connect(&commands_, &AppCommands::showingQuickOpenChanged, this, remember);
}

void MainController::setPanel(std::optional<Panel> panel) {
    // Compared before the move below empties the argument. Two empty values count as the same, and
    // so do two panels with equal ids: the new one is stored then, but panelChanged isn't emitted.
    const bool same = panel_.has_value() == panel.has_value() && (!panel || panel_->id() == panel->id());
    panel_ = std::move(panel);
    if (!same) {
        Q_EMIT panelChanged();
    }
}

void MainController::setBlockEdit(std::optional<BlockEditRequest> request) {
    // The same rule as in setPanel: a request whose id is already up replaces the stored one
    // without a signal.
    const bool same =
        blockEdit_.has_value() == request.has_value() && (!request || blockEdit_->id == request->id);
    blockEdit_ = std::move(request);
    if (!same) {
        Q_EMIT blockEditChanged();
    }
}

void MainController::finishBlockEdit(const std::optional<std::u16string>& text) {
    // A copy, because the next line clears blockEdit_ and the edit is still needed afterwards. The
    // sheet is thus gone before the buffer changes, and a missing text closes it without any edit.
    const std::optional<BlockEditRequest> request = blockEdit_;
    setBlockEdit(std::nullopt);
    if (!request || !text) {
        return;
    }
    // The editor checks that the block still reads as it did; if not, it
    // reports that the edit wasn't saved and changes nothing.
    if (auto* buffer = dynamic_cast<DocumentBuffer*>(commands_.editor().get())) {
        buffer->perform(
            ReplaceBlockLines(request->edit, *text),
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()), {});
    }
}

// Gives the focus back in three layers: the session's focused pane, the window model that holds
// the pane, and the text widget itself. A target is used up by one successful return.
void MainController::restoreSheetTarget() {
    if (!sheetTarget_) {
        return;
    }
    const std::vector<std::shared_ptr<EditorPane>> panes = document().panes();
    if (std::find(panes.begin(), panes.end(), sheetTarget_) == panes.end()) {
        return; // closed meanwhile: the target waits for the next opening
    }
    // The local pointer keeps the pane alive through the calls below, while the member is emptied
    // first so that a later call finds nothing to restore.
    const std::shared_ptr<EditorPane> pane = std::move(sheetTarget_);
    sheetTarget_.reset();
    document().setFocused(pane);
    for (const std::shared_ptr<WindowModel>& model : commands_.store().windows) {
        if (model->panes().contains(pane->id())) {
            model->setFocused(pane->id());
            break;
        }
    }
    // A pane without a path, or one with no text view for it, gets the focus in the models only.
    // The commands' editor is switched just when a view took the keyboard, so commands go to the
    // text the person sees.
    if (const std::optional<std::u16string>& path = pane->path()) {
        if (QWidget* view = commands_.store().textView(pane->id(), *path)) {
            view->setFocus(Qt::OtherFocusReason);
            commands_.setEditor(commands_.store().editor(*path));
        }
    }
}

// True means the id was dealt with here, even if all that happened was a message. False leaves the
// command to the caller.
bool MainController::sheetHandOff(const std::u16string& id) {
    if (id == u"app.export-dialog" || id == u"app.sync-conflicts" || id == u"app.recovery") {
        const std::optional<std::u16string> path = session_.path();
        if (!path) {
            commands_.show(u"No file is open");
        } else if (id == u"app.export-dialog") {
            setPanel(Panel::raise<Panel::Export>(*path));
        } else if (id == u"app.sync-conflicts") {
            setPanel(Panel::raise<Panel::SyncCopies>());
        } else {
            setPanel(Panel::raise<Panel::Recovery>());
        }
        return true;
    }
    if (!id.starts_with(u"app.crypt.")) {
        return false;
    }
    const std::optional<std::u16string> path = session_.path();
    // The context is asked for only when an editor is there. Either value missing ends the command
    // with a message, so the lines below may use both.
    const std::optional<EditContext> context = commands_.editor() ? editContext() : std::nullopt;
    if (!path || !context) {
        commands_.show(u"No file is open");
        return true;
    }
    const std::int64_t caret = context->caret();
    const std::u16string_view text = context->text();
    if (id == u"app.crypt.forget-passphrase") {
        if (!forgetPassphrase_) {
            commands_.show(u"Forget Encryption Passphrase isn't available yet.");
            return true;
        }
        forgetPassphrase_(*path);
        commands_.show(u"Passphrase forgotten for " + std::filesystem::path(*path).filename().u16string());
        return true;
    }
    // Starts as encryptAll, and the chain below narrows it. Encrypting all entries needs the tag
    // but no heading at the caret, so it is tested before the heading check that the other
    // commands must pass.
    CryptRequest request{QUuid::createUuid(), CryptRequest::Mode::encryptAll, {}, *path, caret};
    if (id == u"app.crypt.encrypt-entries") {
        request.tag = OrgPreferences::cryptTag(settings_);
    } else if (!OrgCrypt::heading(text, caret)) {
        commands_.show(u"Before first headline");
        return true;
    } else if (id == u"app.crypt.encrypt-entry") {
        if (OrgCrypt::encryptedRange(text, caret)) {
            commands_.show(u"The entry is encrypted already");
            return true;
        }
        request.mode = CryptRequest::Mode::encrypt;
    } else if (!OrgCrypt::encryptedRange(text, caret)) {
        commands_.show(u"Not an encrypted entry");
        return true;
    } else {
        // By now the caret is in an encrypted entry. Any id other than app.crypt.open-entry that
        // gets this far is taken as decrypting in place.
        request.mode =
            id == u"app.crypt.open-entry" ? CryptRequest::Mode::open : CryptRequest::Mode::decryptInPlace;
    }
    setPanel(Panel::raise<Panel::Crypt>(std::move(request)));
    return true;
}

} // namespace quivane
