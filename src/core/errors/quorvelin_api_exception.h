#pragma once

#include "core/errors/transport_error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qn {

// An error answer (or failed exchange) of the own backend, in structured form so callers can
// branch on the HTTP status and the backend's error code. Not an AppException.
class QuorvelinApiException : public std::exception {
public:
    explicit QuorvelinApiException(QString message, std::optional<int> statusCode = std::nullopt,
                                   std::optional<QString> code = std::nullopt,
                                   std::optional<QString> details = std::nullopt,
                                   std::optional<std::vector<nlohmann::ordered_json>> blocked = std::nullopt,
                                   std::optional<QString> existingLinkId = std::nullopt);

    static QuorvelinApiException fromTransportError(const TransportError& error);

    const QString& message() const noexcept { return m_message; }
    const std::optional<int>& statusCode() const noexcept { return m_statusCode; }
    const std::optional<QString>& code() const noexcept { return m_code; }
    const std::optional<QString>& details() const noexcept { return m_details; }
    const std::optional<std::vector<nlohmann::ordered_json>>& blocked() const noexcept { return m_blocked; }
    const std::optional<QString>& existingLinkId() const noexcept { return m_existingLinkId; }

    // "QuorvelinApiException(<status|null>): <message>[ [<code>]][ (<details>)]"
    QString toString() const;
    const char* what() const noexcept override;

    // Exposed for tests of the body forms.
    static std::optional<nlohmann::ordered_json> parseStructuredError(const nlohmann::ordered_json& body);
    static std::optional<QString> stringifyDetailsField(const nlohmann::ordered_json* value);

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::optional<QString> m_code;
    std::optional<QString> m_details;
    std::optional<std::vector<nlohmann::ordered_json>> m_blocked;
    std::optional<QString> m_existingLinkId;
    mutable std::string m_what;
};

} // namespace qn
