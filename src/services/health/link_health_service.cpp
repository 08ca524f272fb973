/*
 * Works through the due links one at a time. runBatch fetches the candidates and the tag id,
 * passes each candidate to _checkUrl and the result to _applyResult, which records it and corrects
 * the tag. The network work sits in exchange, which turns the many ways a request can end into one
 * Outcome, with a status only if the server answered. m_running is the state that overlapping
 * calls share: it is set before the first suspension and cleared on success and failure alike.
 */
#include "services/health/link_health_service.h"

#include "backend/network/network_access.h"
#include "backend/network/network_failure.h"
#include "core/utils/app_logger.h"
#include "core/utils/web_url_policy.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <stdexcept>

namespace qn {

namespace {

const QString kLinkHealthServiceTag = QStringLiteral("LinkHealth");

// Only answered comes with a status. The others all lead to a result without one and differ just
// in the line that is logged.
enum class Outcome { answered, timeout, socket, http, tls, other };

// A timeout leaves both status and error empty; error is filled only when the reply itself
// reported how it failed.
struct Exchange {
    Outcome outcome = Outcome::other;
    std::optional<int> status;
    QString error;
};

Outcome outcomeFor(QNetworkReply::NetworkError error) {
    switch (classifyNetworkError(error)) {
    case NetworkFailure::connection:
        return Outcome::socket;
    case NetworkFailure::timeout:
        return Outcome::timeout;
    case NetworkFailure::tls:
        return Outcome::tls;
    case NetworkFailure::protocol:
        return Outcome::http;
    default:
        return Outcome::other;
    }
}

// Needs the Location header as well as the status: a 302 without it leads nowhere, so it counts as
// the final answer, as does a 304.
bool isFollowedRedirect(const QNetworkReply* reply, int status) {
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
           reply->hasRawHeader("Location");
}

// One HEAD (or GET) exchange with the limits of a health check. A GET ends as soon as the final
// answer's status line is in: its body is never read.
QCoro::Task<Exchange> exchange(QNetworkAccessManager* network, QUrl url, bool head, std::shared_ptr<Clock> clock) {
    QNetworkRequest request(url);
    request.setRawHeader("user-agent", LinkHealthService::kUserAgent);
    // Follows http to https but refuses a redirect from https down to http, which then ends the
    // reply with an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(LinkHealthService::kMaxRedirects);

    // Released through the event loop: this coroutine resumes inside the reply's finished signal.
    auto laterDeleter = [](QNetworkReply* reply) {
        if (reply) {
            // Disconnected first, because abort() emits finished at once and the handlers
            // connected below must not run during the release.
            reply->disconnect();
            if (!reply->isFinished()) {
                reply->abort();
            }
            reply->deleteLater();
        }
    };
    // The deleter runs on each way out of the coroutine, the cancellation exception included, so
    // the reply is released in all cases.
    std::unique_ptr<QNetworkReply, decltype(laterDeleter)> owned(head ? network->head(request) : network->get(request),
                                                                 laterDeleter);
    QNetworkReply* const reply = owned.get();

    // Shared between the coroutine and the handlers of the timer and the reply. The coroutine
    // holds the owning pointer, so once it ends a late handler finds nothing to lock and does
    // nothing.
    struct State {
        bool timedOut = false;
        std::optional<int> earlyStatus;
        ScopedTimer timer;
    };
    auto state = std::make_shared<State>();
    // Weak, because the timer lives inside State and its callback refers back to State: an owning
    // pointer there would form a cycle that keeps both alive.
    std::weak_ptr<State> weak = state;
    QPointer<QNetworkReply> guard(reply);
    // Aborting is queued so the reply never finishes inside a clock callback or its own signal.
    auto arm = [weak, guard, clock](std::chrono::milliseconds limit) {
        if (auto s = weak.lock()) {
            // Replaces the timer of the phase before, so a single limit is held at a time.
            s->timer = ScopedTimer(clock, limit, [weak, guard] {
                if (auto s2 = weak.lock(); s2 && guard) {
                    s2->timedOut = true;
                    QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
                }
            });
        }
    };
    // The limits apply to a phase, not to the whole exchange: up to 10 s until the request is
    // sent, then up to 10 s for the answer, and a redirect starts again with the first. With five
    // redirects that makes six requests, so one exchange may take about 120 s.
    arm(LinkHealthService::kConnectTimeout);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [arm] { arm(LinkHealthService::kAnswerTimeout); });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [arm] { arm(LinkHealthService::kConnectTimeout); });
    // A HEAD answer has no body, so only a GET needs to be ended early and its data thrown away.
    if (!head) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, guard] {
            auto s = weak.lock();
            if (!s || !guard || s->earlyStatus) {
                return;
            }
            const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // This signal can also come for a redirect on the way. Its status is passed over, and
            // the handler waits for the answer of the next address.
            if (!status.isValid() || status.toInt() <= 0 || isFollowedRedirect(guard.data(), status.toInt())) {
                return;
            }
            // From here on this status decides the result. A 200 followed by the abort below
            // leaves the reply with a cancelled error, yet the exchange still reports answered
            // with 200.
            s->earlyStatus = status.toInt();
            // Qt reports an error status as the reply's error itself, and aborting would report a
            // second one: such a reply ends by itself, bounded by the answer limit still running.
            if (s->earlyStatus < 400 && guard->error() == QNetworkReply::NoError) {
                s->timer.cancel();
                QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [guard] {
            if (guard) {
                // Discards what arrives before the reply ends, such as the page of an error
                // status, so that it does not pile up in memory.
                guard->skip(guard->bytesAvailable());
            }
        });
    }

    // A reply that has already finished will not emit the signal again, and waiting for it would
    // never resume.
    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    state->timer.cancel();

    Exchange result;
    // Aborted from outside (the run shuts down): no answer about the link at all.
    if (!state->earlyStatus && !state->timedOut && reply->error() == QNetworkReply::OperationCanceledError) {
        throw OperationCancelled("The health check was cancelled");
    }
    // Tested before the timeout on purpose: a 404 whose body stalls until the limit strikes is
    // still an answer of 404, not a timeout.
    if (state->earlyStatus) {
        result.outcome = Outcome::answered;
        result.status = state->earlyStatus;
        co_return result;
    }
    if (state->timedOut) {
        result.outcome = Outcome::timeout;
        co_return result;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // Qt also reports statuses such as 404 as an error of the reply. A valid status therefore wins
    // over the error, except where the error is classed as http.
    const Outcome byError = outcomeFor(error);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect chain that ran too long still carries the last redirect's status: it is no answer.
    if (byError != Outcome::http && status.isValid() && status.toInt() > 0) {
        result.outcome = Outcome::answered;
        result.status = status.toInt();
        co_return result;
    }
    // A reply that ended without an error but also without a status is no answer either, and
    // counts as other.
    result.outcome = error == QNetworkReply::NoError ? Outcome::other : byError;
    result.error = reply->errorString();
    co_return result;
}

QString statusText(const std::optional<int>& status) {
    return status ? QString::number(*status) : QStringLiteral("unreachable");
}

} // namespace

std::shared_ptr<LinkHealthService> LinkHealthService::create(LinkHealthCallbacks callbacks,
                                                             std::shared_ptr<NetworkAccess> network,
                                                             std::shared_ptr<Clock> clock) {
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    return std::shared_ptr<LinkHealthService>(
        new LinkHealthService(std::move(callbacks), std::move(network), std::move(clock)));
}

LinkHealthService::LinkHealthService(LinkHealthCallbacks callbacks, std::shared_ptr<NetworkAccess> network,
                                     std::shared_ptr<Clock> clock)
    : m_callbacks(std::move(callbacks)), m_network(std::move(network)),
      m_clock(requireClock(clock, "LinkHealthService")) {
    const LinkHealthCallbacks& c = m_callbacks;
    // isOnline is left out of this test because it may be empty.
    if (!c.getDueLinks || !c.recordCheck || !c.getInvalidLinkTagId || !c.addTag || !c.removeTag || !c.hasTag ||
        !m_network) {
        throw std::invalid_argument("LinkHealthService needs its six callbacks and the network access layer");
    }
}

QCoro::Task<int> LinkHealthService::runBatch() {
    // Keeps the service alive across the suspensions below. shared_from_this works only on an
    // object already owned by a shared_ptr, as create() returns it.
    auto self = shared_from_this();
    if (m_running) {
        AppLogger::log(QStringLiteral("Health check already running — skipping"), kLinkHealthServiceTag);
        co_return 0;
    }
    const LinkHealthCallbacks callbacks = m_callbacks;
    const auto offline = [&callbacks] { return callbacks.isOnline && !callbacks.isOnline(); };
    if (offline()) {
        AppLogger::log(QStringLiteral("Device offline — health check skipped"), kLinkHealthServiceTag);
        co_return 0;
    }
    // Nothing suspends between the test of the flag and this line, so a second call on the same
    // thread cannot slip in between.
    m_running = true;
    int checked = 0;
    std::exception_ptr failure;
    try {
        const QList<HealthCheckCandidate> candidates = co_await callbacks.getDueLinks();
        if (candidates.isEmpty()) {
            AppLogger::log(QStringLiteral("No links due for health check"), kLinkHealthServiceTag);
        } else {
            AppLogger::log(QStringLiteral("Starting health check batch: %1 links").arg(candidates.size()), kLinkHealthServiceTag);
            // Asked for only once there is something to check, so a batch with nothing due does
            // not create the tag.
            const QString tagId = co_await callbacks.getInvalidLinkTagId();
            for (qsizetype i = 0; i < candidates.size(); ++i) {
                const HealthCheckResult result = co_await _checkUrl(candidates.at(i));
                // Only a missing status is put down to the lost connection: a 404 that came in
                // just before the device went offline is still recorded.
                if (!result.statusCode && offline()) {
                    AppLogger::log(QStringLiteral("Device went offline — health check batch stopped"), kLinkHealthServiceTag);
                    break;
                }
                co_await _applyResult(result, tagId);
                ++checked;
                // No pause after the last link: ten candidates have nine pauses, 18 s in all
                // besides the checks themselves.
                if (i + 1 < candidates.size()) {
                    co_await m_clock->delay(kPauseBetweenChecks);
                }
            }
            AppLogger::log(QStringLiteral("Health check batch complete: %1 checked").arg(checked), kLinkHealthServiceTag);
        }
    } catch (...) {
        // Kept for later so that success and failure both pass the line that clears the flag. Were
        // the flag left set, each later call would return 0 as already running.
        failure = std::current_exception();
    }
    m_running = false;
    if (failure) {
        AppLogger::error(QStringLiteral("Health check batch failed"), kLinkHealthServiceTag, failure);
        // Returns 0 even if some links were done: when the fourth check throws, the three before
        // it stay recorded but are not counted.
        co_return 0;
    }
    co_return checked;
}

QCoro::Task<HealthCheckResult> LinkHealthService::_checkUrl(HealthCheckCandidate candidate) {
    auto self = shared_from_this();
    // Starts as unhealthy without a status, and the early return below leaves it so. An address
    // that cannot be parsed is thus recorded and tagged like a dead link, provided the device is
    // online.
    HealthCheckResult result{candidate.linkId, std::nullopt, false};
    const std::optional<QUrl> url = tryParseWebUrl(candidate.url);
    QNetworkAccessManager* network = url ? m_network->manager() : nullptr;
    if (!url || !network) {
        AppLogger::log(QStringLiteral("ERROR — ") + candidate.url +
                           (url ? QStringLiteral(": No network access") : QStringLiteral(": Not a web address")),
                       kLinkHealthServiceTag);
        co_return result;
    }
    Exchange answer = co_await exchange(network, *url, true, m_clock);
    // Some servers refuse HEAD outright; their GET answer tells whether the page is there.
    if (answer.outcome == Outcome::answered && (answer.status == 405 || answer.status == 501)) {
        // The GET replaces the HEAD answer entirely: if HEAD gave 405 and the GET times out, the
        // result has no status rather than 405.
        answer = co_await exchange(m_network->manager(), *url, false, m_clock);
    }
    switch (answer.outcome) {
    case Outcome::answered:
        result.statusCode = answer.status;
        // 200 and 304 count as healthy, 404 and 503 do not.
        result.healthy = answer.status && *answer.status < 400;
        AppLogger::log((result.healthy ? QStringLiteral("OK ") : QStringLiteral("FAIL ")) + statusText(answer.status) +
                           QStringLiteral(" — ") + candidate.url,
                       kLinkHealthServiceTag);
        break;
    case Outcome::timeout:
        AppLogger::log(QStringLiteral("TIMEOUT — ") + candidate.url, kLinkHealthServiceTag);
        break;
    case Outcome::socket:
        AppLogger::log(QStringLiteral("SOCKET ERROR — ") + candidate.url + QStringLiteral(": ") + answer.error, kLinkHealthServiceTag);
        break;
    case Outcome::http:
        AppLogger::log(QStringLiteral("HTTP ERROR — ") + candidate.url + QStringLiteral(": ") + answer.error, kLinkHealthServiceTag);
        break;
    case Outcome::tls:
        AppLogger::log(QStringLiteral("TLS ERROR — ") + candidate.url + QStringLiteral(": ") + answer.error, kLinkHealthServiceTag);
        break;
    case Outcome::other:
        AppLogger::log(QStringLiteral("ERROR — ") + candidate.url + QStringLiteral(": ") + answer.error, kLinkHealthServiceTag);
        break;
    }
    co_return result;
}

QCoro::Task<> LinkHealthService::_applyResult(HealthCheckResult result, QString tagId) {
    auto self = shared_from_this();
    const LinkHealthCallbacks callbacks = m_callbacks;
    // Recorded before the tag is touched, so if a tag call fails the time and status of the check
    // have already been handed over.
    co_await callbacks.recordCheck(result.linkId, m_clock->now(), result.statusCode);
    const bool tagged = co_await callbacks.hasTag(result.linkId, tagId);
    // Writes only when the tag and the result disagree. A failing link that is tagged and a
    // healthy one that is not are left alone, so repeated checks with the same result cause no tag
    // writes.
    if (!result.healthy && !tagged) {
        co_await callbacks.addTag(result.linkId, tagId);
        AppLogger::log(QStringLiteral("Tagged %1 as invalid-link (status: %2)").arg(result.linkId, statusText(result.statusCode)),
                       kLinkHealthServiceTag);
    } else if (result.healthy && tagged) {
        co_await callbacks.removeTag(result.linkId, tagId);
        AppLogger::log(QStringLiteral("Removed invalid-link tag from %1 — link recovered").arg(result.linkId), kLinkHealthServiceTag);
    }
}

} // namespace qn
