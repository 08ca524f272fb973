#include "core/errors/quorvelin_api_exception.h"

#include "core/utils/json.h"

namespace qn {

using json = nlohmann::ordered_json;

namespace {

const json* member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The text form of a JSON value as a message: texts as they are, others as JSON text.
QString plainText(const json& value) {
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    return toQString(value.dump());
}

struct WrongType {};

} // namespace

QuorvelinApiException::QuorvelinApiException(QString message, std::optional<int> statusCode,
                                             std::optional<QString> code, std::optional<QString> details,
                                             std::optional<std::vector<json>> blocked,
                                             std::optional<QString> existingLinkId)
    : m_message(std::move(message)), m_statusCode(statusCode), m_code(std::move(code)),
      m_details(std::move(details)), m_blocked(std::move(blocked)), m_existingLinkId(std::move(existingLinkId)) {}

std::optional<json> QuorvelinApiException::parseStructuredError(const json& body) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    if (const json* error = member(body, "error"); error && error->is_object()) {
        return *error;
    }
    if (const json* detail = member(body, "detail"); detail && detail->is_object()) {
        if (const json* inner = member(*detail, "error")) {
            if (inner->is_object()) {
                return *inner;
            }
            if (inner->is_string()) {
                json made = json::object();
                made["code"] = *inner;
                const json* message = member(*detail, "message");
                made["message"] = message ? *message : json(nullptr);
                return made;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> QuorvelinApiException::stringifyDetailsField(const json* value) {
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return toQString(value->get<std::string>());
    }
    try {
        return toQString(value->dump());
    } catch (...) {
        // dump() throws on invalid UTF-8 in a nested text; fall back to a lenient form.
        return toQString(value->dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

QuorvelinApiException QuorvelinApiException::fromTransportError(const TransportError& error) {
    std::optional<int> status;
    if (error.response()) {
        status = error.response()->statusCode;
    }
    QString message = error.message().value_or(QString());
    if (message.isEmpty()) {
        message = QStringLiteral("Network error");
    }
    std::optional<QString> code;
    std::optional<QString> details;
    std::optional<std::vector<json>> blocked;
    std::optional<QString> existingLinkId;

    if (error.response() && error.response()->body.is_object()) {
        const json& body = error.response()->body;
        try {
            if (auto structured = parseStructuredError(body)) {
                const json& e = *structured;
                if (const json* c = member(e, "code")) {
                    if (c->is_string()) {
                        code = toQString(c->get<std::string>());
                    } else if (!c->is_null()) {
                        throw WrongType{};
                    }
                }
                if (const json* m = member(e, "message")) {
                    if (m->is_string()) {
                        const QString text = toQString(m->get<std::string>());
                        if (!text.isEmpty()) {
                            message = text;
                        }
                    } else if (!m->is_null()) {
                        throw WrongType{};
                    }
                }
                details = stringifyDetailsField(member(e, "details"));
                if (const json* existing = member(e, "existing_link_id");
                    existing && existing->is_string() && !existing->get<std::string>().empty()) {
                    existingLinkId = toQString(existing->get<std::string>());
                }
                if (const json* b = member(e, "blocked"); b && b->is_array()) {
                    std::vector<json> items;
                    for (const json& item : *b) {
                        if (item.is_object()) {
                            items.push_back(item);
                        }
                    }
                    blocked = std::move(items);
                }
            } else if (const json* detail = member(body, "detail")) {
                if (detail->is_string()) {
                    const QString text = toQString(detail->get<std::string>());
                    if (!text.isEmpty()) {
                        message = text;
                    }
                } else if (detail->is_array()) {
                    for (const json& item : *detail) {
                        const json* msg = item.is_object() ? member(item, "msg") : nullptr;
                        if (msg && !msg->is_null()) {
                            const QString text = plainText(*msg);
                            if (!text.isEmpty()) {
                                message = text;
                                break;
                            }
                        }
                    }
                }
            }
        } catch (const WrongType&) {
            // Reading stops at the wrongly typed member; what was read before stays.
        } catch (const std::exception&) {
            // Never fails: a body of unexpected shape keeps the transport message.
        }
    }
    return QuorvelinApiException(message, status, code, details, blocked, existingLinkId);
}

QString QuorvelinApiException::toString() const {
    QString text = QStringLiteral("QuorvelinApiException(")
                   + (m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null"))
                   + QStringLiteral("): ") + m_message;
    if (m_code) {
        text += QStringLiteral(" [") + *m_code + QStringLiteral("]");
    }
    if (m_details) {
        text += QStringLiteral(" (") + *m_details + QStringLiteral(")");
    }
    return text;
}

const char* QuorvelinApiException::what() const noexcept {
    if (m_what.empty()) {
        try {
            m_what = toString().toStdString();
        } catch (...) {
            // what() must not throw: without memory for the text, the type's name stands in.
            return "QuorvelinApiException";
        }
    }
    return m_what.c_str();
}

} // namespace qn
