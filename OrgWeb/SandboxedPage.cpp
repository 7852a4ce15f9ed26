#include "OrgWeb/SandboxedPage.h"

#include <future>
#include <memory>

#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace quivane {

namespace {

constexpr std::chrono::milliseconds pollInterval{50};

class RequestFilter : public QWebEngineUrlRequestInterceptor {
  public:
    explicit RequestFilter(QUrl pageFile) : pageFile_(std::move(pageFile)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!SandboxedPage::allows(info.requestUrl(), pageFile_)) info.block(true);
    }

  private:
    QUrl pageFile_;
};

// One run: its profile, filter and page live exactly as long as the run, and
// go in the order the engine wants (the page before its profile).
class PageRun : public QObject {
  public:
    PageRun(PageJob job, std::function<void(PageOutcome)> done)
        : job_(std::move(job)), done_(std::move(done)) {}

    ~PageRun() override {
        poll_.stop();
        page_.reset();
        profile_.reset();
    }

    void start() {
        const QUrl pageFile = job_.file.isEmpty() ? QUrl() : QUrl::fromLocalFile(job_.file);
        filter_ = std::make_unique<RequestFilter>(pageFile);
        profile_ = std::make_unique<QWebEngineProfile>(); // no name: off the record
        profile_->setUrlRequestInterceptor(filter_.get());
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        page_ = std::make_unique<QWebEnginePage>(profile_.get());
        QWebEngineSettings* settings = page_->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        int n = 0;
        for (const QString& library : job_.libraries) {
            QWebEngineScript script;
            script.setName(QStringLiteral("library-%1").arg(n++));
            script.setSourceCode(library);
            script.setInjectionPoint(QWebEngineScript::DocumentReady);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            page_->scripts().insert(script);
        }
        QObject::connect(page_.get(), &QWebEnginePage::loadingChanged, this,
                         [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
        limit_.setSingleShot(true);
        QObject::connect(&limit_, &QTimer::timeout, this, [this] {
            finish(PageOutcome{{}, {}, job_.timeoutMessage});
        });
        limit_.start(job_.limit);
        poll_.setInterval(pollInterval);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { pollOnce(); });
        if (!job_.file.isEmpty())
            page_->load(pageFile);
        else
            page_->setHtml(job_.html, QUrl(SandboxedPage::baseURL));
    }

  private:
    void loadingChanged(const QWebEngineLoadingInfo& info) {
        if (loaded_ || finished_) return;
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            finish(PageOutcome{{}, {}, info.errorString()});
            return;
        }
        if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) return;
        loaded_ = true;
        if (!job_.start.isEmpty()) page_->runJavaScript(job_.start, QWebEngineScript::MainWorld);
        if (job_.result.isEmpty()) {
            afterResult({});
            return;
        }
        poll_.start();
    }

    void pollOnce() {
        if (asking_ || finished_) return;
        asking_ = true;
        const QPointer<PageRun> self(this);
        page_->runJavaScript(job_.result, QWebEngineScript::MainWorld, [self](const QVariant& value) {
            if (!self || self->finished_) return;
            self->asking_ = false;
            if (!value.isValid() || value.isNull()) return;
            self->poll_.stop();
            self->afterResult(value);
        });
    }

    void afterResult(const QVariant& value) {
        if (!job_.finish) {
            finish(PageOutcome{value, {}, std::nullopt});
            return;
        }
        const QPointer<PageRun> self(this);
        job_.finish(*page_, [self, value](PageOutcome outcome) {
            if (!self) return;
            if (outcome.value.isNull()) outcome.value = value;
            self->finish(std::move(outcome));
        });
    }

    void finish(PageOutcome outcome) {
        if (finished_) return;
        finished_ = true;
        poll_.stop();
        limit_.stop();
        // The page may be inside one of its own signals: it goes on the next turn.
        deleteLater();
        if (done_) std::exchange(done_, {})(std::move(outcome));
    }

    PageJob job_;
    std::function<void(PageOutcome)> done_;
    std::unique_ptr<RequestFilter> filter_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<QWebEnginePage> page_;
    QTimer limit_;
    QTimer poll_;
    bool loaded_ = false;
    bool asking_ = false;
    bool finished_ = false;
};

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

bool SandboxedPage::allows(const QUrl& url, const QUrl& pageFile) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
        scheme == QLatin1String("about"))
        return true;
    if (url == QUrl(baseURL)) return true;
    return pageFile.isValid() && url.isLocalFile() && url.toLocalFile() == pageFile.toLocalFile();
}

void SandboxedPage::run(PageJob job, std::function<void(PageOutcome)> done) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Without a display there is no page; answer on the next turn all the same.
        QTimer::singleShot(0, [done = std::move(done)] {
            done(PageOutcome{{}, {}, QStringLiteral("There is no display to draw the page on.")});
        });
        return;
    }
    auto* pageRun = new PageRun(std::move(job), std::move(done));
    QTimer::singleShot(0, pageRun, [pageRun] { pageRun->start(); });
}

PageOutcome SandboxedPage::runAndWait(PageJob job) {
    if (!QCoreApplication::instance())
        return PageOutcome{{}, {}, QStringLiteral("There is no display to draw the page on.")};
    if (onMainThread()) {
        PageOutcome result;
        QEventLoop loop;
        run(std::move(job), [&](PageOutcome outcome) {
            result = std::move(outcome);
            loop.quit();
        });
        loop.exec();
        // The run's page goes now, not whenever the outer loop next turns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return result;
    }
    auto promise = std::make_shared<std::promise<PageOutcome>>();
    std::future<PageOutcome> future = promise->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [job = std::move(job), promise]() mutable {
            run(std::move(job), [promise](PageOutcome outcome) { promise->set_value(std::move(outcome)); });
        },
        Qt::QueuedConnection);
    return future.get();
}

} // namespace quivane
