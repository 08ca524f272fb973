#pragma once

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace qn {

enum class SentryLevel { debug, info, warning, error, fatal };

QString sentryLevelName(SentryLevel level);

// One exception of an event: its type and value (the error's text form split at "Type: ").
struct SentryException {
    QString type;
    QString value;
};

struct SentryBreadcrumb {
    QDateTime timestamp;
    SentryLevel level = SentryLevel::info;
    QString category;
    QString message;
};

// What the crash-report client sends for one report.
struct SentryEvent {
    QString eventId;        // 32 lower-case hex digits
    QDateTime timestamp;    // UTC
    SentryLevel level = SentryLevel::error;
    std::optional<QString> message;
    std::vector<SentryException> exceptions;
    std::optional<QString> stackTrace;
    std::map<QString, QString> tags;
    std::vector<SentryBreadcrumb> breadcrumbs;
};

// The exception of an error's text form: "NetworkException: Unknown network error" gives the type
// "NetworkException" and the value "Unknown network error"; "TransportError [receiveTimeout]: …"
// the type "TransportError"; a text without a leading type name the type "Error" and the whole text.
SentryException sentryExceptionFromText(const QString& errorText);

// True when the text is known connectivity or teardown noise: the ordinary failures of a device
// that is offline or on a poor network, and work called off at shutdown. Such errors are never
// reported.
bool isSentryConnectivityNoise(const QString& text);

// The before-send filter: the event, or nullopt to drop it (debug and info events, connectivity
// noise, the processing client's unknown network failure, time-outs of the HTTP layer).
std::optional<SentryEvent> filterSentryEvent(SentryEvent event);

// The before-breadcrumb filter: drops breadcrumbs of level debug or info.
std::optional<SentryBreadcrumb> filterSentryBreadcrumb(SentryBreadcrumb breadcrumb);

} // namespace qn
