#include "core/utils/web_page_title.h"

#include "core/utils/app_logger.h"
#include "core/utils/web_url_policy.h"

#include <QMetaObject>
#include <QNetworkAccessManager>

#include <stdexcept>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

namespace qn {

namespace {

const QString kTag = QStringLiteral("WebPageTitle");

// A UTF-16 unit takes at most four bytes of UTF-8 (a surrogate pair shares four), so this many
// bytes always decode to at least the characters we keep, whatever the text.
constexpr qint64 kMaxBodyBytes = qint64(kWebPageTitleMaxChars) * 4;

QString decodeTitle(QString text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression decimalReference(QStringLiteral("&#([0-9]+);"));
    text.replace(whitespace, QStringLiteral(" "));
    text = text.trimmed();
    // The ampersand first, so "&amp;lt;" ends as "<" as the pages that double-escape expect.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));

    QString out;
    qsizetype last = 0;
    auto it = decimalReference.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        bool ok = false;
        const qulonglong code = match.captured(1).toULongLong(&ok);
        if (!ok || code == 0 || code >= 1114112) {
            continue;
        }
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const char32_t ch = static_cast<char32_t>(code);
        out += QString::fromUcs4(&ch, 1);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out.trimmed();
}

QString statusFailure(int status) { return QStringLiteral("HTTP status %1").arg(status); }

} // namespace

std::optional<QString> extractWebPageTitle(const QString& html) {
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("<meta[^>]+property=[\"]og:title[\"][^>]*content=[\"]([^\"]+)[\"]"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<meta[^>]+content=[\"]([^\"]+)[\"][^>]*property=[\"]og:title[\"]"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<title[^>]*>([^<]+)</title>"), QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression& pattern : patterns) {
        const auto match = pattern.match(html);
        if (!match.hasMatch()) {
            continue;
        }
        const QString title = decodeTitle(match.captured(1));
        if (!title.isEmpty()) {
            return title;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> fetchWebPageTitle(QString url, WebPageTitleFetchOptions options) {
    const auto parsed = tryParseWebUrl(url);
    if (!parsed) {
        co_return std::nullopt;
    }
    if (!options.clock || !options.network) {
        throw std::invalid_argument("fetchWebPageTitle needs a clock and a network manager");
    }
    const std::shared_ptr<Clock> clock = options.clock;

    // Replies are released through the event loop: the coroutine resumes
    // inside the reply's finished signal, where deleting the sender is not allowed.
    auto laterDeleter = [](QObject* object) {
        if (object) {
            object->disconnect();
            object->deleteLater();
        }
    };
    QNetworkAccessManager* network = options.network;

    QNetworkRequest request(*parsed);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                       "(KHTML, like Gecko) Quorvelin/1.0");
    request.setRawHeader("Accept", "text/html,application/xhtml+xml");
    // Qt follows redirects to http(s) targets only and never from https down to http. (Approving
    // each hop ourselves through the user-verified policy breaks from the second hop on in Qt 6.4.)
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kWebPageTitleMaxRedirects);

    std::unique_ptr<QNetworkReply, decltype(laterDeleter)> reply(network->get(request), laterDeleter);
    QNetworkReply* const r = reply.get();

    struct State {
        QByteArray body;
        bool capped = false;
        std::optional<QString> failure;
        ScopedTimer timer;
    } state;

    // Aborting is queued so the reply never finishes inside a clock callback or one of its own
    // signal handlers.
    auto abortWith = [r, &state](QString why) {
        if (!state.failure && !state.capped) {
            state.failure = std::move(why);
        }
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Before the request is out the connect time-out runs; after it, the receive time-out runs and
    // starts again with every sign of progress.
    auto armConnect = [&] {
        state.timer = ScopedTimer(clock, kWebPageTitleConnectTimeout,
                                  [abortWith] { abortWith(QStringLiteral("Connection timed out")); });
    };
    auto armReceive = [&] {
        state.timer = ScopedTimer(clock, kWebPageTitleReceiveTimeout,
                                  [abortWith] { abortWith(QStringLiteral("Receive timed out")); });
    };
    armConnect();

    QObject::connect(r, &QNetworkReply::requestSent, r, [&] { armReceive(); });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] { armReceive(); });
    QObject::connect(r, &QNetworkReply::redirected, r, [&] { armConnect(); });
    QObject::connect(r, &QNetworkReply::readyRead, r, [&, r] {
        if (state.capped || state.failure) {
            r->readAll();
            return;
        }
        armReceive();
        state.body += r->read(kMaxBodyBytes - state.body.size());
        if (state.body.size() >= kMaxBodyBytes) {
            // Enough for the title: the rest of a large page is never read.
            state.capped = true;
            state.timer.cancel();
            QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });

    if (!r->isFinished()) {
        co_await qCoro(r, &QNetworkReply::finished);
    }
    state.timer.cancel();
    if (!state.capped && !state.failure) {
        state.body += r->readAll();
    }

    const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<QString> failure = state.failure;
    if (!failure && statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        if (status < 200 || status > 299) {
            failure = statusFailure(status);
        }
    }
    if (!failure && !state.capped && r->error() != QNetworkReply::NoError) {
        failure = r->errorString();
    }
    if (failure) {
        AppLogger::log(QStringLiteral("Page title fetch failed: ") + *failure, kTag);
        co_return std::nullopt;
    }
    if (state.body.isEmpty()) {
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(state.body).left(kWebPageTitleMaxChars);
    co_return extractWebPageTitle(text);
}

} // namespace qn
