#pragma once

#include "backend/sentry/crash_report_options.h"
#include "backend/sentry/sentry_envelope.h"
#include "backend/sentry/sentry_event.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class HttpClient;
class NetworkAccess;
class TaskScope;
struct CrashReport;

// Our small client of the crash-report service: it forwards the errors the application logs, as
// message or exception events in the service's envelope format, over the run's network access.
// Reports go through the noise filters first (ordinary offline failures never become reports),
// are queued, and are sent one at a time in the background; reporting never throws into the
// caller and never waits. A rate-limit answer (429) pauses sending for the time it names.
//
// Nothing secret leaves with a report: no headers, tokens or bodies are collected, bearer and
// signed tokens in texts are masked, and the address's key is only ever sent as the service's own
// authentication header. The client's own failures go to the developer log as warnings, never
// through the application's logger (whose errors come back here).
class CrashReporter : public std::enable_shared_from_this<CrashReporter> {
public:
    static constexpr const char* kClientName = "quorvelin.crash-reporter/1.0";

    static std::shared_ptr<CrashReporter> create(CrashReportOptions options, std::shared_ptr<NetworkAccess> network,
                                                 std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Sets the client up from the options. Without an address (or built without crash reporting)
    // it stays off and this does nothing. Throws std::invalid_argument, and stays off, when the
    // address is not usable.
    void init();
    // Set up and sending.
    bool isEnabled() const { return m_dsn.has_value(); }
    const CrashReportOptions& options() const { return m_options; }

    // One logged error (the logger's crash sink): dropped when off or when it is connectivity
    // noise; else the text "[<feature>] <message>" goes as a message event of level error, or,
    // with an error, as an exception event carrying that text and the tag "qn.feature".
    void reportErrorToSentry(const QString& message, const std::optional<QString>& error, const QString& feature,
                             const std::optional<QString>& stackTrace = std::nullopt) noexcept;
    void report(const CrashReport& report) noexcept;

    // Passes the event through the before-send filter, adds the breadcrumbs and queues it.
    void captureEvent(SentryEvent event) noexcept;
    // Keeps the breadcrumb (the newest maxBreadcrumbs) unless the filter drops it.
    void addBreadcrumb(SentryBreadcrumb breadcrumb) noexcept;
    std::vector<SentryBreadcrumb> breadcrumbs() const;

    // Events waiting or being sent.
    int pendingCount() const { return static_cast<int>(m_queue.size()) + (m_sending ? 1 : 0); }

private:
    CrashReporter(CrashReportOptions options, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                  std::shared_ptr<TaskScope> tasks);
    void pump();
    void finished(int status, const std::optional<int>& retryAfterSeconds);
    static QCoro::Task<> send(std::weak_ptr<CrashReporter> self, std::shared_ptr<HttpClient> client, QUrl url,
                              QByteArray auth, QByteArray envelope);

    CrashReportOptions m_options;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::optional<SentryDsn> m_dsn;
    SentryEventContext m_context;
    std::shared_ptr<HttpClient> m_client;
    std::deque<SentryEvent> m_queue;
    std::deque<SentryBreadcrumb> m_breadcrumbs;
    bool m_sending = false;
    QDateTime m_pausedUntil;
    bool m_warned = false;
};

} // namespace qn
