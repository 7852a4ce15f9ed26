/*
 * Downloads a URL without blocking and hands its bytes, or nothing on failure, to a callback. The
 * handlers of one reply share a State, and whichever settles the request first decides the result;
 * later ones find it finished and do nothing. install makes fetch the shared fetcher of
 * RemoteImages.
 */
#include "OrgEditorQt/RemoteFetch.h"

#include <memory>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace quivane::RemoteFetch {

namespace {

constexpr int connectLimitMs = 30'000;
// Limits a stall rather than the whole download: Qt aborts when no bytes move for this long.
constexpr int transferLimitMs = 120'000;

QNetworkAccessManager& manager() {
    static auto* m = new QNetworkAccessManager(QCoreApplication::instance());
    return *m;
}

} // namespace

void fetch(const std::string& url, RemoteImages::Done done) {
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid()) {
        // Never answered inside the request that asked.
        QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(transferLimitMs);
    QNetworkReply* reply = manager().get(request);
    struct State {
        QByteArray body;
        bool answered = false; // headers or bytes arrived
        bool finished = false;
        RemoteImages::Done done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    // Callers that abort call this first, because abort() emits finished at once and that handler
    // must find the request settled. deleteLater keeps the reply alive for the abort that follows.
    auto finish = [state, reply](std::optional<std::string> result) {
        if (state->finished) return;
        state->finished = true;
        reply->deleteLater();
        state->done(std::move(result));
    };
    auto tooBig = [state] { return static_cast<std::size_t>(state->body.size()) > RemoteImages::maxBytes; };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply, finish] {
        state->answered = true;
        bool known = false;
        qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // Refuses an oversized body before it is downloaded; the length may be absent, so the
        // bytes received are counted too. Exactly maxBytes is still accepted.
        if (known && length > static_cast<qlonglong>(RemoteImages::maxBytes)) {
            finish(std::nullopt);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply, finish, tooBig] {
        state->answered = true;
        state->body += reply->readAll();
        if (tooBig()) {
            finish(std::nullopt);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, finish, tooBig] {
        if (state->finished) return;
        // Takes whatever readyRead did not deliver, hence the further size check below.
        state->body += reply->readAll();
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply without an HTTP status is judged by its error and size alone.
        int code = status.isValid() ? status.toInt() : 200;
        if (reply->error() != QNetworkReply::NoError || tooBig() || code < 200 || code > 299) {
            finish(std::nullopt);
            return;
        }
        finish(std::string(state->body.constData(), static_cast<std::size_t>(state->body.size())));
    });
    QPointer<QNetworkReply> guard(reply);
    // Applies only until the first headers or bytes arrive; after that the transfer timeout
    // governs. With the reply as context, the timer dies with it.
    QTimer::singleShot(connectLimitMs, reply, [state, guard, finish] {
        if (!guard || state->answered || state->finished) return;
        finish(std::nullopt);
        guard->abort();
    });
}

void install() {
    // The static initializer runs once, so repeated calls register nothing more.
    static bool done = [] {
        RemoteImages::setSharedFetch(fetch);
        return true;
    }();
    (void)done;
}

} // namespace quivane::RemoteFetch
