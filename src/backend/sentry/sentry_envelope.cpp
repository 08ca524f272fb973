/*
 * Writes crash events in the wire format of the report service and works out where to post them.
 * SentryDsn::parse splits the configured address into key, project and target URL, and authHeader
 * turns the key into the request's credential. sentryEnvelope serializes the event through
 * sentryEventPayload and puts two JSON header lines before it. No state is kept between calls.
 */
#include "backend/sentry/sentry_envelope.h"

#include "core/utils/json.h"

#include <stdexcept>

namespace qn {

namespace {

// The indent of -1 keeps the JSON on one line, which the line-based envelope relies on; line
// breaks inside texts are escaped. Invalid UTF-8 becomes the replacement character instead of
// making dump throw, so one bad byte does not cost the whole report.
QByteArray dumped(const Json& json) {
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SentryDsn SentryDsn::parse(const QString& dsn) {
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty() || url.userName().isEmpty()) {
        throw std::invalid_argument("The crash-report address is not a usable address");
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    // The last path segment is the project and what precedes it a prefix. "/base/42/" loses its
    // final slash and gives project "42", prefix "/base" and the path "/base/api/42/envelope/";
    // "/42" has its slash at 0, so the prefix is empty. An empty path has no project and is
    // refused below.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString projectId = path.mid(slash + 1);
    const QString prefix = slash > 0 ? path.left(slash) : QString();
    if (projectId.isEmpty()) {
        throw std::invalid_argument("The crash-report address names no project");
    }
    SentryDsn parsed;
    parsed.publicKey = url.userName();
    parsed.projectId = projectId;
    // Built up from parts instead of copied from the input, so that the user name and password
    // stay out of the request URL. A missing port reads as -1, which setPort takes as no port.
    QUrl envelope;
    envelope.setScheme(scheme);
    envelope.setHost(url.host());
    envelope.setPort(url.port());
    envelope.setPath(prefix + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    parsed.envelopeUrl = envelope;
    return parsed;
}

QByteArray SentryDsn::authHeader(const QString& clientName) const {
    return QByteArrayLiteral("Sentry sentry_version=7, sentry_client=") + clientName.toUtf8() +
           QByteArrayLiteral(", sentry_key=") + publicKey.toUtf8();
}

QString sentryTimestamp(const QDateTime& at) {
    // The Z in the format is literal text, so the conversion to UTC must come first: 14:00 at two
    // hours ahead of UTC is written as 12:00. An invalid time gives an empty text.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Optional parts are left out when empty rather than sent as empty values. The event id and
// timestamp are written as they are, so they must be filled in beforehand, as captureEvent does.
QByteArray sentryEventPayload(const SentryEvent& event, const SentryEventContext& context) {
    Json json = Json::object();
    json["event_id"] = toStdString(event.eventId);
    json["timestamp"] = toStdString(sentryTimestamp(event.timestamp));
    json["platform"] = "native";
    json["level"] = toStdString(sentryLevelName(event.level));
    if (!context.environment.isEmpty()) {
        json["environment"] = toStdString(context.environment);
    }
    if (!context.release.isEmpty()) {
        json["release"] = toStdString(context.release);
    }
    if (event.message) {
        json["message"] = Json{{"formatted", toStdString(*event.message)}};
    }
    if (!event.exceptions.empty()) {
        Json values = Json::array();
        for (const SentryException& exception : event.exceptions) {
            values.push_back(Json{{"type", toStdString(exception.type)},
                                  {"value", toStdString(exception.value)},
                                  {"mechanism", Json{{"type", "generic"}, {"handled", true}}}});
        }
        json["exception"] = Json{{"values", std::move(values)}};
    }
    if (!event.tags.empty()) {
        Json tags = Json::object();
        for (const auto& [key, value] : event.tags) {
            tags[toStdString(key)] = toStdString(value);
        }
        json["tags"] = std::move(tags);
    }
    if (event.stackTrace) {
        // Our errors carry their stack as text, not as frames: it travels as an extra value.
        json["extra"] = Json{{"stack_trace", toStdString(*event.stackTrace)}};
    }
    if (!event.breadcrumbs.empty()) {
        Json values = Json::array();
        for (const SentryBreadcrumb& crumb : event.breadcrumbs) {
            Json item = Json::object();
            item["timestamp"] = toStdString(sentryTimestamp(crumb.timestamp));
            item["level"] = toStdString(sentryLevelName(crumb.level));
            if (!crumb.category.isEmpty()) {
                item["category"] = toStdString(crumb.category);
            }
            if (!crumb.message.isEmpty()) {
                item["message"] = toStdString(crumb.message);
            }
            values.push_back(std::move(item));
        }
        json["breadcrumbs"] = Json{{"values", std::move(values)}};
    }
    json["sdk"] = Json{{"name", toStdString(context.sdkName)}, {"version", toStdString(context.sdkVersion)}};
    return dumped(json);
}

QByteArray sentryEnvelope(const SentryEvent& event, const SentryEventContext& context, const QDateTime& sentAt) {
    // The payload is made first because the item header states its length. That is the size in
    // UTF-8 bytes, not characters, and leaves out the closing line break: a payload of 812 bytes
    // is announced as 812.
    const QByteArray payload = sentryEventPayload(event, context);
    const Json header{{"event_id", toStdString(event.eventId)}, {"sent_at", toStdString(sentryTimestamp(sentAt))}};
    const Json item{{"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
    return dumped(header) + '\n' + dumped(item) + '\n' + payload + '\n';
}

} // namespace qn
