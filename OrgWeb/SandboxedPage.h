#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class QWebEnginePage;

namespace quivane {

// What a page run gives back: the polled value, or the bytes of its last
// step, or the failure's sentence.
struct PageOutcome {
    QVariant value;
    QByteArray bytes;
    std::optional<QString> failure;
};

// One headless page. The page is someone else's text (a document's HTML, a
// diagram's source), so it runs confined: an off-the-record profile, no
// access from local content to files or the network, no script windows, and
// a request filter that lets through only data:, blob:, about:, the fixed
// base and the page's own file.
// Only OrgWeb links the web engine: the program loads it as the module
// quivane-web.so the first time a page is needed (PDF export, diagram
// blocks) and reaches it through `QuivaneApp::WebServices`, so starting the
// program never starts Chromium.
struct PageJob {
    // Either an HTML text shown on `SandboxedPage::base`, or a local page file.
    QString html;
    QString file;
    // Library texts, injected into the main world once the document is ready.
    QStringList libraries;
    // Run once the page has loaded; then `result` is polled every 50 ms until
    // it is neither undefined nor null (runJavaScript does not await promises).
    QString start;
    QString result;
    // The whole run's limit, after which the page is destroyed.
    std::chrono::milliseconds limit{60000};
    QString timeoutMessage;
    // An optional last step on the loaded page (printing); it calls `done` once.
    std::function<void(QWebEnginePage& page, std::function<void(PageOutcome)> done)> finish;
};

namespace SandboxedPage {

inline const QString baseURL = QStringLiteral("https://quivane.invalid/");

// Whether the page may fetch `url`: data:, blob: and about: URLs, the base and
// the page file itself.
bool allows(const QUrl& url, const QUrl& pageFile);

// Runs the job on the main thread; `done` is called once, on the main thread,
// after this call returns.
void run(PageJob job, std::function<void(PageOutcome)> done);

// The same, waiting: from the main thread through a local event loop, from
// any other thread by handing the job to the main thread.
PageOutcome runAndWait(PageJob job);

} // namespace SandboxedPage
} // namespace quivane
