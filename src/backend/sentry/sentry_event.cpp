#include "backend/sentry/sentry_event.h"

#include <QRegularExpression>

namespace qn {

namespace {

// Texts of the failures of a device that is offline or on a poor network, and of work called off
// at shutdown, lower-case. The first entries are the classic socket-layer wordings; the others are
// how our own HTTP layer, API clients and clock word the same failures.
constexpr const char* kNoiseTexts[] = {
    "failed host lookup",
    "nodename nor servname",
    "connection errored",
    // The HTTP layer's socket failure and time-outs (TransportError's text form).
    "transporterror [connectionerror]",
    "connection timeout",
    "transporterror [connectiontimeout]",
    "receive timeout",
    "transporterror [receivetimeout]",
    // The API clients' wording of the same failures.
    "networkexception: connection failed",
    "networkexception: request timed out",
    // Work called off because its owner went away (the clock's delays and requests at shutdown).
    "the operation was cancelled",
    "fetch all tags failed",
};

} // namespace

QString sentryLevelName(SentryLevel level) {
    switch (level) {
    case SentryLevel::debug: return QStringLiteral("debug");
    case SentryLevel::info: return QStringLiteral("info");
    case SentryLevel::warning: return QStringLiteral("warning");
    case SentryLevel::error: return QStringLiteral("error");
    case SentryLevel::fatal: return QStringLiteral("fatal");
    }
    return QStringLiteral("error");
}

SentryException sentryExceptionFromText(const QString& errorText) {
    static const QRegularExpression typed(QStringLiteral("^([A-Za-z_][A-Za-z0-9_:]*)(?:: | (?=\\[))"));
    const QRegularExpressionMatch match = typed.match(errorText);
    if (match.hasMatch()) {
        return SentryException{match.captured(1), errorText.mid(match.capturedLength(0)).trimmed()};
    }
    return SentryException{QStringLiteral("Error"), errorText};
}

bool isSentryConnectivityNoise(const QString& text) {
    const QString lower = text.toLower();
    for (const char* noise : kNoiseTexts) {
        if (lower.contains(QLatin1String(noise))) {
            return true;
        }
    }
    // Our HTTP layer's wording of a failed host lookup.
    static const QRegularExpression hostNotFound(QStringLiteral("host \\S+ not found"));
    if (lower.contains(hostNotFound)) {
        return true;
    }
    return lower.contains(QLatin1String("_sync_failed")) && lower.contains(QLatin1String("networkexception"));
}

std::optional<SentryEvent> filterSentryEvent(SentryEvent event) {
    if (event.level == SentryLevel::debug || event.level == SentryLevel::info) {
        return std::nullopt;
    }
    QStringList parts{event.message.value_or(QString())};
    for (const SentryException& exception : event.exceptions) {
        parts << exception.type << exception.value;
    }
    if (isSentryConnectivityNoise(parts.join(QLatin1Char(' ')))) {
        return std::nullopt;
    }
    for (const SentryException& exception : event.exceptions) {
        const QString type = exception.type.toLower();
        const QString value = exception.value.toLower();
        if (type.contains(QLatin1String("networkexception")) && value.contains(QLatin1String("unknown network error"))) {
            return std::nullopt;
        }
        // The run time's time-out: the HTTP layer's time-out failures.
        if (type.contains(QLatin1String("transporterror")) && value.contains(QLatin1String("timeout"))) {
            return std::nullopt;
        }
    }
    return event;
}

std::optional<SentryBreadcrumb> filterSentryBreadcrumb(SentryBreadcrumb breadcrumb) {
    if (breadcrumb.level == SentryLevel::debug || breadcrumb.level == SentryLevel::info) {
        return std::nullopt;
    }
    return breadcrumb;
}

} // namespace qn
