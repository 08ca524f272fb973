#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qn {

// A decode of an API answer failed. The API client does not wrap these: they reach its caller as
// they are, so a malformed answer is never mistaken for a transport or backend error.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A strictly read field held a value of the wrong type (or a required one was missing).
class JsonTypeError : public JsonDecodeError {
public:
    using JsonDecodeError::JsonDecodeError;
};

// A value could not be read as the wanted kind of number.
class JsonFormatError : public JsonDecodeError {
public:
    using JsonDecodeError::JsonDecodeError;
};

// The integer reader of the account-side records: absent (missing or null) gives 0, a JSON integer
// itself, a real number rounded half away from zero; anything else fails with JsonFormatError
// "Expected int-compatible JSON value, got <value>".
std::int64_t mobileApiJsonInt(const Json* value);

// The translated-text readers of a links page. A value that is not an array gives an empty list.
// Ids: each element as text (null as the empty text), empty ones dropped.
QStringList localeTextIdList(const Json& value);
// Objects: every object element, in order; other elements are skipped.
std::vector<Json> localeTextMaps(const Json& value);

// The read rules shared by all API record decoders. "Absent" means a missing key or a null value.
namespace mobile_json {

// The key's value, or nullptr when the key is missing or holds null.
const Json* field(const Json& object, const char* key);

// Fails with JsonTypeError unless the value is a JSON object; `what` names it in the message.
const Json& requireObject(const Json& value, const char* what);

// A text of the form 2024-05-01T10:20:30.000Z (UTC, milliseconds); years outside 0 to 9999 in the
// expanded form +010000-01-01T00:00:00.000Z. An invalid time gives the empty text.
QString timeText(const QDateTime& time);
Json timeJson(const QDateTime& time);
Json timeJson(const std::optional<QDateTime>& time);
Json textJson(const std::optional<QString>& text);

// Required text: a JSON text, else (also when absent) JsonTypeError.
QString requiredText(const Json& object, const char* key);
// Strict text: a JSON text or absent (no value), else JsonTypeError.
std::optional<QString> strictText(const Json& object, const char* key);
QString strictText(const Json& object, const char* key, const QString& fallback);
// Strict text where an empty text counts as absent.
std::optional<QString> strictNonEmptyText(const Json& object, const char* key);
// Required integer: a JSON number written without fraction or exponent, else JsonTypeError.
std::int64_t requiredInt(const Json& object, const char* key);
// Strict integer: such an integer or absent, else JsonTypeError.
std::optional<std::int64_t> strictInt(const Json& object, const char* key);
std::int64_t strictInt(const Json& object, const char* key, std::int64_t fallback);
// Strict number: any JSON number (a real number cut toward zero) or absent, else JsonTypeError.
std::int64_t strictNumber(const Json& object, const char* key, std::int64_t fallback);
// Strict list / object: the value, nullptr when absent, JsonTypeError for another type.
const Json* strictList(const Json& object, const char* key);
const Json* strictObject(const Json& object, const char* key);

// The tolerant readers, over one key of an object. A number no field can hold (not finite, or epoch
// milliseconds beyond the date-time range) fails with JsonFormatError naming the key.
QString coerceStringAt(const Json& object, const char* key, const QString& fallback = QString());
std::optional<QString> coerceStringOrNullAt(const Json& object, const char* key);
std::int64_t coerceIntAt(const Json& object, const char* key, std::int64_t fallback = 0);
std::optional<std::int64_t> coerceIntOrNullAt(const Json& object, const char* key);
bool coerceBoolAt(const Json& object, const char* key, bool fallback = false);
std::optional<bool> coerceBoolOrNullAt(const Json& object, const char* key);
QDateTime coerceDateTimeAt(const Json& object, const char* key);
std::optional<QDateTime> coerceDateTimeOrNullAt(const Json& object, const char* key);

// The text form of any element of a tolerant text list: null gives the empty text, a scalar its
// coercion text form, a list or an object its compact JSON text.
QString elementText(const Json& value);

// A list page's "meta", when present, must be an object whose "count" is a strict integer; the
// value itself is not kept.
void validateCountMeta(const Json& body);

// A strict list whose every element must be an object, each decoded with Record::fromJson.
template <typename Record>
std::vector<Record> recordList(const Json& object, const char* key) {
    std::vector<Record> records;
    const Json* list = strictList(object, key);
    if (list == nullptr) {
        return records;
    }
    records.reserve(list->size());
    for (const Json& element : *list) {
        records.push_back(Record::fromJson(requireObject(element, key)));
    }
    return records;
}

} // namespace mobile_json
} // namespace qn
