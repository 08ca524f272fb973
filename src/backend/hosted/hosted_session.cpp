/*
 * Turns the service's token answer, or a stored session, into a HostedSession and back, and builds
 * the failure text of HostedAuthException. fromJson and toJson form a round trip: reading is
 * strict about tokens and user id, and writing keeps what the next read needs. The end of a
 * session is held as a point in time, which expiresWithin compares with the caller's clock.
 */
#include "backend/hosted/hosted_session.h"

#include <stdexcept>

namespace qn {

namespace {
// A value of another type counts as missing, so get() is never called on a type it would throw
// for.
std::optional<QString> stringField(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    return toQString(it->get<std::string>());
}
} // namespace

HostedSession HostedSession::fromJson(const Json& json, const QDateTime& now) {
    if (!json.is_object()) {
        throw std::runtime_error("Session is not a JSON object");
    }
    HostedSession session;
    session.accessToken = stringField(json, "access_token").value_or(QString());
    session.refreshToken = stringField(json, "refresh_token").value_or(QString());
    session.tokenType = stringField(json, "token_type").value_or(QStringLiteral("bearer"));
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) {
        throw std::runtime_error("Session lacks its tokens");
    }
    // toJson stores only expires_at, so a restored session keeps its real end instead of counting
    // afresh. With expires_in 3600 read at 12:00:00, the end is 13:00:00; with neither number the
    // session has no end.
    if (const auto it = json.find("expires_at"); it != json.end() && it->is_number()) {
        session.expiresAt = QDateTime::fromSecsSinceEpoch(it->get<qint64>(), Qt::UTC);
    } else if (const auto in = json.find("expires_in"); in != json.end() && in->is_number()) {
        session.expiresAt = now.addSecs(in->get<qint64>());
    }
    const auto user = json.find("user");
    if (user == json.end() || !user->is_object()) {
        throw std::runtime_error("Session lacks its user");
    }
    session.user.id = stringField(*user, "id").value_or(QString());
    session.user.email = stringField(*user, "email");
    session.user.raw = *user;
    if (session.user.id.isEmpty()) {
        throw std::runtime_error("Session lacks its user id");
    }
    return session;
}

Json HostedSession::toJson() const {
    Json json = Json::object();
    json["access_token"] = toStdString(accessToken);
    json["token_type"] = toStdString(tokenType);
    json["refresh_token"] = toStdString(refreshToken);
    if (expiresAt) {
        json["expires_at"] = expiresAt->toSecsSinceEpoch();
    }
    // Without a raw object the id alone is written, which is enough for fromJson to accept it.
    json["user"] = user.raw.is_object() ? user.raw : Json{{"id", toStdString(user.id)}};
    return json;
}

bool HostedSession::expiresWithin(const QDateTime& now, qint64 marginSeconds) const {
    // With a margin of 60 and an end at 12:00:00 this is true from 11:59:00 on, and stays true
    // after the end.
    return expiresAt && now.addSecs(marginSeconds) >= *expiresAt;
}

HostedAuthException::HostedAuthException(QString message, std::optional<int> statusCode, std::optional<QString> code,
                                         bool retryable)
    : m_message(std::move(message)), m_statusCode(statusCode), m_code(std::move(code)), m_retryable(retryable) {
    // Built once here, so the pointer from what() lives as long as the exception; status 400 gives
    // "HostedAuthException(400): " and the message.
    m_what = "HostedAuthException";
    if (m_statusCode) {
        m_what += "(" + std::to_string(*m_statusCode) + ")";
    }
    m_what += ": " + m_message.toStdString();
}

} // namespace qn
