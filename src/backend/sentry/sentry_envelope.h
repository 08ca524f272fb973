#pragma once

#include "backend/sentry/sentry_event.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qn {

// A crash-report address: "<scheme>://<public key>@<host>[:<port>]/[<path>/]<project id>". A
// legacy secret part after the key ("key:secret@") is accepted and never used.
struct SentryDsn {
    QString publicKey;
    QString projectId;
    // "<scheme>://<host>[:<port>]/[<path>/]api/<project id>/envelope/"
    QUrl envelopeUrl;

    // Throws std::invalid_argument (whose text never holds the address) when it is not usable.
    static SentryDsn parse(const QString& dsn);
    // The authentication header of a request to the service (public key only).
    QByteArray authHeader(const QString& clientName) const;
};

// What every event of the run carries besides its own content.
struct SentryEventContext {
    QString environment;
    QString release;            // left out when empty
    QString sdkName;
    QString sdkVersion;
};

// The event as the service's JSON payload.
QByteArray sentryEventPayload(const SentryEvent& event, const SentryEventContext& context);

// One envelope holding one event: the envelope header, the item header and the payload, each on
// its own line.
QByteArray sentryEnvelope(const SentryEvent& event, const SentryEventContext& context, const QDateTime& sentAt);

// "2026-01-01T12:00:00.000Z"
QString sentryTimestamp(const QDateTime& at);

} // namespace qn
