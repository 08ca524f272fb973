#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qn {

// Keeps key order and tells 1 from 1.0, which the exact texts of the API depend on.
using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string toStdString(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
inline Json toJson(const QString& s) { return Json(toStdString(s)); }
inline Json toJson(const std::optional<QString>& s) { return s ? Json(toStdString(*s)) : Json(nullptr); }

// The deepest nesting of lists and objects any JSON text may have here. Reading, copying and
// writing a JSON value recurse once per level, so a body of a few thousand nested lists would run
// the stack out; nothing the services send comes near this.
inline constexpr int kMaxJsonDepth = 256;

// True when the text nests lists and objects deeper than the limit (strings are skipped, escapes
// included). A linear scan, made before anything is parsed or copied.
inline bool jsonNestedTooDeep(const char* begin, const char* end, int limit = kMaxJsonDepth) {
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end) {
                    break;
                }
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

inline bool jsonNestedTooDeep(const QByteArray& bytes, int limit = kMaxJsonDepth) {
    return jsonNestedTooDeep(bytes.constBegin(), bytes.constEnd(), limit);
}

// Parses JSON text; nullopt when it is not valid JSON or nests deeper than kMaxJsonDepth.
inline std::optional<Json> parseJson(const QByteArray& bytes) {
    if (jsonNestedTooDeep(bytes)) {
        return std::nullopt;
    }
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

inline QByteArray dumpJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace qn
