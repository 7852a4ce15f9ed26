/*
 * Binds the attachment actions to one window. Each operation the actions need becomes a small
 * function over the window's command hub, session and controller, and downloads run through one
 * network manager shared by all windows. entry reads the focused buffer and apply writes new text
 * back to it as an edit; both find that buffer through the same check, made anew at each call. The
 * hub, session and controller are held through QPointer and tested before use, because answers to
 * prompts can come long after the command was given.
 */
#include "Quivane/Window/AttachCommands.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/TextEdit.h"
#include "OrgDocument/Buffer.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {
namespace {

Instant timeNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Gives the buffer only when the editor is a DocumentBuffer that the session holds attached to its
// current path. The path is filled in even when the result is null, so callers may dereference it
// only after testing the buffer.
DocumentBuffer* focusedBuffer(AppCommands* hub, DocumentSession* session,
                              std::optional<std::u16string>& path) {
    if (!hub || !session) return nullptr;
    path = session->path();
    auto* buffer = dynamic_cast<DocumentBuffer*>(hub->editor().get());
    return buffer && path && session->isAttached(buffer, *path) ? buffer : nullptr;
}

constexpr qint64 largestDownload = Bounds::attachmentDownload;

} // namespace

// The final dot is part of the test: "app.attach.url" matches, the bare "app.attach" does not.
bool AttachCommands::routes(const std::u16string& id) {
    return id.starts_with(u"app.attach.");
}

AttachActions::Fetch AttachCommands::networkFetch() {
    // One manager for the program's life, gone with the application.
    static QPointer<QNetworkAccessManager> shared;
    // The application object owns the manager, and the QPointer turns null when it is destroyed,
    // so a later call sees null and not a dangling pointer.
    if (!shared) shared = new QNetworkAccessManager(QCoreApplication::instance());
    QPointer<QNetworkAccessManager> manager = shared;
    return [manager](const std::u16string& url, const std::u16string& file,
                     std::function<void(AttachActions::Fetched)> done) {
        // Shared by both handlers below, which keep the file object alive for as long as the
        // reply's connections last.
        auto out = std::make_shared<QFile>(QString::fromStdU16String(file));
        // NewOnly makes the open fail when the file already exists, so a download never overwrites
        // one; the caller gets the system's error text.
        if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            done({out->errorString().toStdU16String(), std::nullopt});
            return;
        }
        if (!manager) return done({std::u16string(u"the program is closing"), std::nullopt});
        QNetworkRequest request(QUrl(QString::fromStdU16String(url)));
        // This limits silence, not the whole transfer: a download that keeps receiving bytes may
        // run longer than 120 seconds.
        request.setTransferTimeout(120'000);
        // Redirects are followed from http to https or within one scheme, but not from https down
        // to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = manager->get(request);
        // The flag tells an abort made for size from any other failure, since the reply reports
        // both as errors.
        auto tooLarge = std::make_shared<bool>(false);
        auto written = std::make_shared<qint64>(0);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, out, tooLarge, written] {
            const QByteArray chunk = reply->readAll();
            *written += chunk.size();
            // The chunk is counted before it is written, so the one that passes the limit never
            // reaches the file. A download of exactly the limit is accepted.
            if (*written > largestDownload) {
                *tooLarge = true;
                // Aborting makes the reply emit finished, and the handler below then reports the
                // failure; the flag has to be set before this call.
                reply->abort();
                return;
            }
            out->write(chunk);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, out, tooLarge, done] {
            reply->deleteLater();
            if (!*tooLarge && reply->error() == QNetworkReply::NoError) out->write(reply->readAll());
            // Closed before any report, so that whoever receives it finds the written bytes
            // flushed to the file.
            out->close();
            // Tested first, because the aborted reply also carries an error, whose text would hide
            // the real reason.
            if (*tooLarge) return done({u"the file is larger than " + utf8ToUtf16(Bounds::sizeText(largestDownload)),
                                        std::nullopt});
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The status goes before the general error, as Qt reports an HTTP failure as an error
            // too: a 404 gives no message and the number 404.
            if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
                return done({std::nullopt, status.toInt()});
            if (reply->error() != QNetworkReply::NoError)
                return done({reply->errorString().toStdU16String(), std::nullopt});
            // A scheme other than HTTP may have no status; success then leaves both fields empty.
            done({std::nullopt, status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt});
        });
    };
}

AttachActions AttachCommands::actions(MainController& controller) {
    QPointer<AppCommands> hub(&controller.commands());
    QPointer<DocumentSession> session(&controller.document());
    QPointer<MainController> window(&controller);
    const SettingsStore& settings = controller.settings();
    AttachActions::Operations ops;
    // Reads the state when called, not when the actions are built. The settings are held by
    // reference, so the store has to outlive the actions.
    ops.entry = [hub, session, &settings]() -> std::optional<Attachments::Entry> {
        std::optional<std::u16string> path;
        DocumentBuffer* buffer = focusedBuffer(hub, session, path);
        if (!buffer) return std::nullopt;
        const DocumentState state = buffer->document();
        const std::vector<TextRange> selection = buffer->selection();
        const std::u16string idDir = OrgPreferences::attachIDDir(settings);
        // The caret is the end of the first selected range: a selection from 3 to 8 gives 8, and
        // no selection gives 0.
        return Attachments::Entry{*state.sharedText(),
                                  selection.empty() ? 0 : selection.front().end,
                                  *path,
                                  idDir.empty() ? u"data/" : idDir,
                                  OrgPreferences::attachUseInheritance(settings),
                                  session->options()};
    };
    ops.apply = [hub, session](const std::u16string& text, std::optional<std::int64_t> caret) {
        std::optional<std::u16string> path;
        DocumentBuffer* buffer = focusedBuffer(hub, session, path);
        if (!buffer) return;
        const DocumentState state = buffer->document();
        std::optional<std::vector<TextRange>> selection;
        if (caret) {
            // The caret belongs to the new text and is kept inside it: 50 in a text of 40 units
            // becomes 40.
            const std::int64_t at =
                std::clamp<std::int64_t>(*caret, 0, static_cast<std::int64_t>(text.size()));
            selection = std::vector<TextRange>{TextRange{at, at}};
        }
        // The revision and the old text come from the same state, so the edit fits the text it was
        // worked out against.
        buffer->perform(PrecomputedEdit(EditResult{
                            state.revision(), TextEdit::between(*state.sharedText(), text), selection, {}}),
                        timeNow(), {});
    };
    ops.show = [hub](const std::u16string& text) {
        if (hub) hub->show(text);
    };
    ops.ask = [hub](Prompt prompt, AttachActions::Answer answer) {
        if (hub) hub->setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt), std::move(answer)});
    };
    ops.storeLink = [hub](const StoredLink& link) {
        if (hub) hub->storeLink(LinkReaders::StoredLink{link.link, link.description});
    };
    ops.open = [window](const std::u16string& path) {
        if (window) window->followLink(OrgLink{u"file", path, std::nullopt, u"file:" + path, std::nullopt});
    };
    ops.reveal = [window](const std::u16string& folder) {
        if (window) window->openWithDesktop(QUrl::fromLocalFile(QString::fromStdU16String(folder)), folder);
    };
    ops.pick = [window](Attachments::Method method) {
        if (!window) return;
        const std::vector<std::u16string> files = window->pickAttachments();
        // Builds fresh actions when files have been picked, since the object this function belongs
        // to is still being put together here. An empty choice attaches nothing.
        if (!files.empty()) actions(*window).attach(files, method);
    };
    std::vector<std::u16string> keep = {utf8ToUtf16(dataDirectory().string()),
                                        utf8ToUtf16(UserConfig::configFile().parent_path().string())};
    // The roots are copied now; one added to the workspace later is seen only by actions built
    // after that.
    if (WorkspaceModel* workspace = controller.workspace()) {
        for (const std::string& root : workspace->rootPaths())
            keep.push_back(utf8ToUtf16(root));
    }
    return AttachActions(std::move(ops), std::move(keep), networkFetch(),
                         ImageYank::SaveMethod::fromSetting(OrgPreferences::yankImageSaveMethod(settings)));
}

} // namespace quivane
