/*
 * Fetches a web page and picks a title out of the start of its HTML. fetchWebPageTitle checks the
 * address and follows redirects itself, calling fetchTitleHop for one GET at a time; a hop hands
 * back a body, a redirect target or a failure. The last body is decoded and given to
 * extractWebPageTitle, which works on text alone. A failed fetch yields no title and a log line,
 * while a missing clock or network manager throws.
 */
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

const QString kWebPageTitleTag = QStringLiteral("WebPageTitle");

// A UTF-16 unit takes at most four bytes of UTF-8 (a surrogate pair shares four), so this many
// bytes always decode to at least the characters we keep, whatever the text.
constexpr qint64 kMaxBodyBytes = qint64(kWebPageTitleMaxChars) * 4;

// Numeric references are decoded last, after whitespace and the named entities, so "&amp;#65;"
// first becomes "&#65;" and then "A". Just the decimal form is matched; a hexadecimal reference
// stays as written.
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

    // Copies the text between references and puts the decoded character in place of each. In
    // "A&#8211;B" the match covers positions 1 to 7: "A" is copied, the dash is added, last
    // becomes 8 and the tail "B" follows.
    QString out;
    qsizetype last = 0;
    auto it = decimalReference.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        bool ok = false;
        const qulonglong code = match.captured(1).toULongLong(&ok);
        // Rejects zero, numbers too large to parse and values past the last Unicode code point
        // (1114111). Since last does not move, the rejected reference is copied out as plain text
        // with the next piece.
        if (!ok || code == 0 || code >= 1114112) {
            continue;
        }
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const char32_t ch = static_cast<char32_t>(code);
        out += QString::fromUcs4(&ch, 1);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    // Trimmed a second time because decoding can leave new blanks at the ends, as in "&nbsp;Home".
    return out.trimmed();
}

QString statusFailure(int status) { return QStringLiteral("HTTP status %1").arg(status); }

} // namespace

std::optional<QString> extractWebPageTitle(const QString& html) {
    // Listed by preference: og:title with its attributes in either order, then the title element.
    // The array is static so the patterns are built once.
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
        // A match that decodes to nothing, such as an og:title holding a single space, gives way
        // to the next pattern.
        if (!title.isEmpty()) {
            return title;
        }
    }
    return std::nullopt;
}

namespace {

// One request of a fetch: the body (up to the cap), or a redirect target, or why it failed.
struct TitleHop {
    QByteArray body;
    bool capped = false;
    // When set, the caller logs it and ignores the body.
    std::optional<QString> failure;
    std::optional<QUrl> redirect;
};

// Runs one GET without following redirects. The arguments are copies because the coroutine
// suspends, but the network manager is not owned and must outlive the hop.
QCoro::Task<TitleHop> fetchTitleHop(QUrl url, std::shared_ptr<Clock> clock, QNetworkAccessManager* network) {
    // Replies are released through the event loop: the coroutine resumes
    // inside the reply's finished signal, where deleting the sender is not allowed.
    auto laterDeleter = [](QObject* object) {
        if (object) {
            // The signal handlers refer to locals of this coroutine, which are gone before the
            // deferred deletion happens. Disconnecting keeps a late signal from reaching them.
            object->disconnect();
            object->deleteLater();
        }
    };

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                       "(KHTML, like Gecko) Quorvelin/1.0");
    request.setRawHeader("Accept", "text/html,application/xhtml+xml");
    // Redirects are followed by the caller, one checked hop at a time.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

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
        // The first reason stands, and a time-out that fires after the cap was reached does not
        // turn a usable body into a failure.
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
    QObject::connect(r, &QNetworkReply::readyRead, r, [&, r] {
        // Data can still arrive before the queued abort runs. It is drained and dropped, without
        // arming the timer again.
        if (state.capped || state.failure) {
            r->readAll();
            return;
        }
        armReceive();
        // Asks for no more than the room left: with 100 bytes to go and 5000 waiting, 100 are
        // taken.
        state.body += r->read(kMaxBodyBytes - state.body.size());
        if (state.body.size() >= kMaxBodyBytes) {
            // Enough for the title: the rest of a large page is never read.
            state.capped = true;
            state.timer.cancel();
            QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });

    // A reply that has already finished will not emit the signal again, and awaiting it would
    // hang.
    if (!r->isFinished()) {
        co_await qCoro(r, &QNetworkReply::finished);
    }
    state.timer.cancel();
    // Collects bytes that arrived without being read by the handler above.
    if (!state.capped && !state.failure) {
        state.body += r->readAll();
    }

    TitleHop hop;
    hop.capped = state.capped;
    hop.failure = state.failure;
    const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant target = r->attribute(QNetworkRequest::RedirectionTargetAttribute);
    // A failure noted earlier wins, so a time-out after the headers is still reported as a
    // time-out.
    if (!hop.failure && statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        // The target may be relative: "/b" keeps the scheme and host of this hop. A 3xx answer
        // without a target falls through and is reported as a status failure.
        if (status >= 300 && status <= 399 && target.isValid()) {
            hop.redirect = url.resolved(target.toUrl());
            co_return hop;
        }
        // Tested before the reply's own error, so a missing page reads "HTTP status 404" and not
        // Qt's error text.
        if (status < 200 || status > 299) {
            hop.failure = statusFailure(status);
        }
    }
    // Reaching the cap ends the reply by our own abort, which also sets an error; that one must
    // not count as a failure.
    if (!hop.failure && !state.capped && r->error() != QNetworkReply::NoError) {
        hop.failure = r->errorString();
    }
    hop.body = std::move(state.body);
    co_return hop;
}

} // namespace

QCoro::Task<std::optional<QString>> fetchWebPageTitle(QString url, WebPageTitleFetchOptions options) {
    const auto parsed = tryParseWebUrl(url);
    if (!parsed) {
        co_return std::nullopt;
    }
    // Comes after the address check, so an unusable address returns no title even when these are
    // missing.
    if (!options.clock || !options.network) {
        throw std::invalid_argument("fetchWebPageTitle needs a clock and a network manager");
    }
    // The check is optional; without it no host is refused here or on a redirect.
    if (options.refuseHost && options.refuseHost(parsed->host())) {
        AppLogger::log(QStringLiteral("Page title fetch refused: the address is not public"), kWebPageTitleTag);
        co_return std::nullopt;
    }

    QUrl current = *parsed;
    TitleHop hop;
    // Counts the redirects already followed. With a limit of 3, the fourth redirect is refused,
    // after four requests.
    for (int redirects = 0;; ++redirects) {
        hop = co_await fetchTitleHop(current, options.clock, options.network);
        if (!hop.redirect) {
            break;
        }
        const QUrl next = *hop.redirect;
        const QString scheme = next.scheme().toLower();
        std::optional<QString> refused;
        // All of these tests run before the next request goes out. The https test compares with
        // the hop just made, not the first address, so going from http to https and back to http
        // is refused at the second step.
        if (redirects >= kWebPageTitleMaxRedirects) {
            refused = QStringLiteral("Too many redirects");
        } else if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || next.host().isEmpty()) {
            refused = QStringLiteral("Redirect to an address that is not a web page");
        } else if (current.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
            // Never from https down to http.
            refused = QStringLiteral("Redirect from https to http");
        } else if (options.refuseHost && options.refuseHost(next.host())) {
            refused = QStringLiteral("Redirect to an address that is not public");
        }
        if (refused) {
            AppLogger::log(QStringLiteral("Page title fetch failed: ") + *refused, kWebPageTitleTag);
            co_return std::nullopt;
        }
        current = next;
    }
    if (hop.failure) {
        AppLogger::log(QStringLiteral("Page title fetch failed: ") + *hop.failure, kWebPageTitleTag);
        co_return std::nullopt;
    }
    // A successful answer without content gives no title and no log line.
    if (hop.body.isEmpty()) {
        co_return std::nullopt;
    }
    // The body is read as UTF-8 whatever the page declares. Plain ASCII at the cap decodes to four
    // times the limit, and the cut keeps the first quarter; it also bounds how much text the
    // patterns search.
    const QString text = QString::fromUtf8(hop.body).left(kWebPageTitleMaxChars);
    co_return extractWebPageTitle(text);
}

} // namespace qn
