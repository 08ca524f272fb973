#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qn {

// Tolerant readers of one decoded JSON value. The backend is loose about types (numbers as texts,
// flags as 0/1 or "true", times as texts or epoch milliseconds, keys left out), so the API records
// read their loose fields through these instead of nlohmann's strict get<>().
//
// Every reader takes the value either as a pointer (nullptr = the key is missing) or as a
// reference; a missing key and a JSON null give the same result everywhere.
//
// Two inputs have no sensible result and throw (the caller sees them like a decode failure):
// a non-finite real number read as an integer or a date-time (std::invalid_argument), and epoch
// milliseconds outside the range a date-time can hold (std::out_of_range).

// 1970-01-01T00:00:00 UTC; the fallback of coerceDateTime.
const QDateTime& jsonEpoch();

// The value under key in object; nullptr when object is not an object or has no such key.
const Json* jsonField(const Json& object, std::string_view key);

// The text form a scalar gets when a text is wanted: integers as their digits, real numbers as the
// shortest text that reads back to the same value and always looks like a real (1.0, 0.5, 1e+21,
// 1e-7, NaN, Infinity), booleans as true/false. nullopt for null, lists and objects.
std::optional<QString> coerceStringOrNull(const Json* value);
std::optional<QString> coerceStringOrNull(const Json& value);
QString coerceString(const Json* value, const QString& fallback = QString());
QString coerceString(const Json& value, const QString& fallback = QString());
// coerceStringOrNull trimmed; the fallback when that leaves nothing.
QString coerceNonBlankString(const Json* value, const QString& fallback);
QString coerceNonBlankString(const Json& value, const QString& fallback);

std::optional<std::int64_t> coerceIntOrNull(const Json* value);
std::optional<std::int64_t> coerceIntOrNull(const Json& value);
std::int64_t coerceInt(const Json* value, std::int64_t fallback = 0);
std::int64_t coerceInt(const Json& value, std::int64_t fallback = 0);

std::optional<bool> coerceBoolOrNull(const Json* value);
std::optional<bool> coerceBoolOrNull(const Json& value);
bool coerceBool(const Json* value, bool fallback = false);
bool coerceBool(const Json& value, bool fallback = false);

// Results are always in UTC.
std::optional<QDateTime> coerceDateTimeOrNull(const Json* value);
std::optional<QDateTime> coerceDateTimeOrNull(const Json& value);
// A date-time the caller already has, converted to UTC (an invalid one gives nullopt).
std::optional<QDateTime> coerceDateTimeOrNull(const QDateTime& value);
QDateTime coerceDateTime(const Json* value);
QDateTime coerceDateTime(const Json& value);

// The rules above on their own, for callers that hold a raw text or number rather than a JSON value.
// A real number in the text form described above.
QString formatJsonDouble(double value);
// Trimmed, optional sign, decimal digits or 0x-hex; nullopt otherwise or when out of range.
std::optional<std::int64_t> parseJsonIntText(const QString& text);
// An ISO 8601 date or date-time as the backend writes them (a four-digit year, or a signed one of
// four to six digits; digits alone only as the basic form of a real calendar date, 20240301);
// nullopt when not of that form.
std::optional<QDateTime> parseJsonDateTimeText(const QString& text);

} // namespace qn
