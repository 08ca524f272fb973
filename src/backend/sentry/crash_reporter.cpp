/*
 * Turns logged errors into crash events and posts them to the report service one at a time. A
 * logged error is checked for noise, masked and built into an event, which captureEvent filters,
 * stamps and queues. pump then hands the oldest event to a background send, whose outcome comes
 * back through finished, and finished calls pump again until the queue is empty. The queue, the
 * sending flag and the pause time are the state these steps share. Events are taken only after
 * init has accepted an address, while breadcrumbs are kept even before that.
 */
#include "backend/sentry/crash_reporter.h"

#include "core/config/app_flavor.h"
#include "core/errors/log_safety.h"
#include "backend/network/http_client.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QUuid>

#include <cstdio>

namespace qn {

namespace {

Q_LOGGING_CATEGORY(lcCrashReports, "quorvelin.crashreports", QtWarningMsg)

constexpr std::chrono::milliseconds kCrashReporterConnectTimeout{10000};
constexpr std::chrono::milliseconds kCrashReporterTotalTimeout{30000};
// Pause after a 429 answer that names no usable waiting time.
constexpr int kDefaultRetryAfterSeconds = 60;

// Gives an empty text for an address without a scheme, because QUrl reads a bare host name as a
// path; fromFlavor skips such an entry.
QString hostOf(const QString& address) {
    return QUrl(address).host();
}

} // namespace

CrashReportOptions CrashReportOptions::fromFlavor(const AppFlavor& flavor) {
    CrashReportOptions options;
    options.buildEnabled = flavor.sentryEnabled();
    options.dsn = flavor.sentryDsn();
    options.environment = flavor.get(QStringLiteral("APP_ENV"), QStringLiteral("develop"));
    options.tracesSampleRate = flavor.isProduction() ? 0.2 : 1.0;
    // When both addresses name the same host it is listed once, with the production host first
    // otherwise.
    for (const QString& address : {flavor.productionApiUrl(), flavor.apiBaseUrl()}) {
        const QString host = hostOf(address);
        if (!host.isEmpty() && !options.tracePropagationTargets.contains(host)) {
            options.tracePropagationTargets << host;
        }
    }
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) {
        options.release = QStringLiteral("quorvelin@") + version;
    }
    return options;
}

// The reporter has to live in a shared_ptr, because pump calls weak_from_this; the private
// constructor, which std::make_shared could not reach, enforces that.
std::shared_ptr<CrashReporter> CrashReporter::create(CrashReportOptions options, std::shared_ptr<NetworkAccess> network,
                                                     std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks) {
    return std::shared_ptr<CrashReporter>(
        new CrashReporter(std::move(options), std::move(network), std::move(clock), std::move(tasks)));
}

CrashReporter::CrashReporter(CrashReportOptions options, std::shared_ptr<NetworkAccess> network,
                             std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks)
    : m_options(std::move(options)),
      m_network(std::move(network)),
      m_clock(requireClock(clock, "CrashReporter")),
      m_tasks(std::move(tasks)) {
    // Checks the members, since the parameters have already been moved from.
    if (!m_network || !m_tasks) {
        throw std::invalid_argument("CrashReporter needs the network access and a task scope");
    }
    m_context.environment = m_options.environment;
    m_context.release = m_options.release;
    m_context.sdkName = QStringLiteral("quorvelin.crash-reporter");
    m_context.sdkVersion = QStringLiteral("1.0");
}

CrashReporter::~CrashReporter() {
    // A running send holds its own pointer to the client, so releasing m_client here would not end
    // the client's life; hence the explicit close.
    if (m_client) {
        m_client->close(true);
    }
}

void CrashReporter::init() {
    // Cleared first so that each early return, and a throw from parse, leaves reporting off even
    // after an earlier successful init.
    m_dsn.reset();
    if (!m_options.buildEnabled || m_options.dsn.trimmed().isEmpty()) {
        return;
    }
    SentryDsn dsn = SentryDsn::parse(m_options.dsn);
    if (!m_client) {
        m_client = std::make_shared<HttpClient>(m_network, m_clock);
        m_client->setTimeouts(HttpClientTimeouts{kCrashReporterConnectTimeout, kCrashReporterTotalTimeout, kCrashReporterTotalTimeout, kCrashReporterTotalTimeout});
        // Of the answer just the status and the Retry-After header are used, so 64 KiB is ample
        // for a body nobody reads.
        m_client->setMaxBodyBytes(64 * 1024);
    }
    // Set last, because isEnabled looks at m_dsn alone: once it reports true, the client exists
    // too.
    m_dsn = std::move(dsn);
}

void CrashReporter::report(const CrashReport& report) noexcept {
    reportErrorToSentry(report.message, report.error, report.feature, report.stackTrace);
}

void CrashReporter::reportErrorToSentry(const QString& message, const std::optional<QString>& error,
                                        const QString& feature, const std::optional<QString>& stackTrace) noexcept {
    if (!isEnabled()) {
        return;
    }
    try {
        const QString errorText = error.value_or(QString());
        // The three texts are judged together because a noise rule can span them:
        // "tags_sync_failed" in the message and "NetworkException" in the error match only as a
        // pair.
        if (isSentryConnectivityNoise(message + QLatin1Char(' ') + errorText + QLatin1Char(' ') + feature)) {
            return;
        }
        SentryEvent event;
        event.level = SentryLevel::error;
        event.message = maskedCredentials(QStringLiteral("[") + feature + QStringLiteral("] ") + message);
        // The exception, the stack trace and the feature tag go along only with an error text;
        // without one, a given stack trace is not used.
        if (error) {
            SentryException exception = sentryExceptionFromText(*error);
            exception.value = maskedCredentials(exception.value);
            event.exceptions.push_back(std::move(exception));
            if (stackTrace && !stackTrace->isEmpty()) {
                event.stackTrace = maskedCredentials(*stackTrace);
            }
            event.tags[QStringLiteral("qn.feature")] = feature;
        }
        captureEvent(std::move(event));
    } catch (...) {
        // Goes straight to stderr, as logging an error through the application would lead back
        // into this method. Nothing may escape the catch either, since an exception leaving a
        // noexcept function ends the process.
        std::fputs("[CrashReporter] a report could not be prepared\n", stderr);
    }
}

void CrashReporter::captureEvent(SentryEvent event) noexcept {
    if (!isEnabled()) {
        return;
    }
    try {
        // Reports from reportErrorToSentry were already checked for noise as raw text; this second
        // filter also covers callers that hand in an event directly.
        std::optional<SentryEvent> kept = filterSentryEvent(std::move(event));
        if (!kept) {
            return;
        }
        // An invalid time means no pause was ever set. The comparison is strict, so an event
        // arriving exactly at the end of the pause is accepted.
        if (m_pausedUntil.isValid() && m_clock->now() < m_pausedUntil) {
            return; // the service asked us to wait: events of the pause are dropped, not piled up
        }
        if (kept->eventId.isEmpty()) {
            // Id128 writes 32 hex digits without braces or dashes, the form the event id needs.
            kept->eventId = QUuid::createUuid().toString(QUuid::Id128);
        }
        if (!kept->timestamp.isValid()) {
            kept->timestamp = m_clock->now();
        }
        // Replaces whatever breadcrumbs the event brought with those held now, so ones added while
        // it waits in the queue do not appear in it.
        kept->breadcrumbs.assign(m_breadcrumbs.begin(), m_breadcrumbs.end());
        m_queue.push_back(std::move(*kept));
        // With a limit of 30, a 31st waiting event pushes out the oldest. A limit of zero or less
        // counts as one, so the event just added survives. The one being sent has left the queue
        // and is not counted.
        while (static_cast<int>(m_queue.size()) > std::max(1, m_options.maxQueuedEvents)) {
            m_queue.pop_front();
        }
        pump();
    } catch (...) {
        std::fputs("[CrashReporter] a report could not be queued\n", stderr);
    }
}

void CrashReporter::addBreadcrumb(SentryBreadcrumb breadcrumb) noexcept {
    try {
        std::optional<SentryBreadcrumb> kept = filterSentryBreadcrumb(std::move(breadcrumb));
        // Unlike the event queue, a limit of zero or less here turns breadcrumbs off altogether.
        if (!kept || m_options.maxBreadcrumbs <= 0) {
            return;
        }
        if (!kept->timestamp.isValid()) {
            kept->timestamp = m_clock->now();
        }
        kept->message = maskedCredentials(kept->message);
        m_breadcrumbs.push_back(std::move(*kept));
        while (static_cast<int>(m_breadcrumbs.size()) > m_options.maxBreadcrumbs) {
            m_breadcrumbs.pop_front();
        }
    } catch (...) {
        std::fputs("[CrashReporter] a breadcrumb could not be kept\n", stderr);
    }
}

std::vector<SentryBreadcrumb> CrashReporter::breadcrumbs() const {
    return std::vector<SentryBreadcrumb>(m_breadcrumbs.begin(), m_breadcrumbs.end());
}

void CrashReporter::pump() {
    // Nothing new goes out once the run is shutting down.
    if (m_sending || m_queue.empty() || !m_dsn || !m_client || m_tasks->stopRequested()) {
        return;
    }
    SentryEvent event = std::move(m_queue.front());
    m_queue.pop_front();
    // Set before send is called, because a QCoro task starts at once and may end without
    // suspending. finished would then run inside the call below and clear the flag; setting it
    // afterwards would block all later sends.
    m_sending = true;
    const QDateTime now = m_clock->now();
    // Passes a weak pointer, so a request under way does not keep the reporter alive, and copies
    // of the address data, so a later init cannot change this request.
    m_tasks->spawn(send(weak_from_this(), m_client, m_dsn->envelopeUrl,
                        m_dsn->authHeader(QString::fromLatin1(kClientName)), sentryEnvelope(event, m_context, now)),
                   QStringLiteral("CrashReporter"), QStringLiteral("sending a crash report"));
}

// Static and with by-value parameters: they live in the coroutine's frame and stay valid across
// the co_await even when the reporter is destroyed meanwhile.
QCoro::Task<> CrashReporter::send(std::weak_ptr<CrashReporter> self, std::shared_ptr<HttpClient> client, QUrl url,
                                  QByteArray auth, QByteArray envelope) {
    int status = 0;
    std::optional<int> retryAfter;
    try {
        TransportRequest request;
        request.method = "POST";
        request.url = url;
        request.path = url.toString();
        request.headers = {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", auth}};
        HttpCallOptions options;
        options.acceptAnyStatus = true;
        const TransportResponse response = co_await client->send(std::move(request), std::move(envelope), options);
        status = response.statusCode;
        if (status == 429) {
            for (const auto& [name, value] : response.headers) {
                if (name.compare("retry-after", Qt::CaseInsensitive) == 0) {
                    bool ok = false;
                    const int seconds = value.trimmed().toInt(&ok);
                    // A value of "120" gives 120 seconds; a date, zero or a negative number leaves
                    // retryAfter unset, and finished falls back to its default.
                    if (ok && seconds > 0) {
                        retryAfter = seconds;
                    }
                }
            }
        }
    } catch (...) {
        status = 0; // no answer: the report is lost, the next one is tried
    }
    if (auto strong = self.lock()) {
        strong->finished(status, retryAfter);
    }
}

// Closes one send and starts the next. A 429 at 12:00:00 with 120 seconds sets the pause to
// 12:02:00 and empties the queue, so the pump below finds nothing. With another failure, including
// status 0 for no answer, that one event is lost without a retry and the next goes out. The
// warning appears once in the reporter's lifetime.
void CrashReporter::finished(int status, const std::optional<int>& retryAfterSeconds) {
    m_sending = false;
    if (status == 429) {
        m_pausedUntil = m_clock->now().addSecs(retryAfterSeconds.value_or(kDefaultRetryAfterSeconds));
        m_queue.clear();
    } else if ((status < 200 || status > 299) && !m_warned) {
        m_warned = true;
        // Warnings and above only, and never through the application's logger, whose errors come
        // back here. The address is not named: it carries the project's key.
        qCWarning(lcCrashReports).noquote()
            << QStringLiteral("A crash report was not accepted (%1); further failures are not reported")
                   .arg(status ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("no answer"));
    }
    pump();
}

} // namespace qn
