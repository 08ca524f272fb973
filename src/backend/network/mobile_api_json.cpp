/*
 * Reads single fields out of parsed JSON answers and writes times and texts back as JSON. The
 * keyed readers go through field, which folds a missing key, a null value and a container that is
 * no object into nullptr, so a reader decides only what absence means. Required and strict readers
 * throw JsonTypeError on a wrong type, while the tolerant ones hand the value to the coercion
 * functions, with number errors of integers and times turned into JsonFormatError. No state is
 * shared; returned pointers and references point into the caller's document and live no longer
 * than it.
 */
#include "backend/network/mobile_api_json.h"

#include "core/utils/json_coercion.h"

#include <cmath>
#include <limits>

namespace qn {

JsonDecodeError::JsonDecodeError(const QString& message) : std::runtime_error(toStdString(message)) {}

namespace {

// nlohmann keeps non-negative integers as unsigned; one above the signed range is no 64-bit integer.
bool isInt64(const Json& value) {
    if (!value.is_number_integer()) {
        return false;
    }
    if (value.is_number_unsigned()) {
        // The comparison stays unsigned: 9223372036854775807 passes, while 9223372036854775808 is
        // refused instead of turning negative in a later signed read.
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return true;
}

// Whether a real number converts to a 64-bit integer without overflow (after rounding or cutting).
bool realFitsInt64(double value) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    // The caller must round or cut first, since the bounds have to hold for the value that is then
    // cast. -2^63 itself fits but 2^63 does not, hence the uneven comparisons; NaN and infinities
    // fail, as casting them would be undefined.
    return std::isfinite(value) && value >= -limit && value < limit;
}

QString typeName(const Json& value) {
    return QString::fromLatin1(value.type_name());
}

QString valueText(const Json& value) {
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>());
    }
    return mobile_json::elementText(value);
}

[[noreturn]] void failType(const char* key, const char* expected, const Json& value) {
    throw JsonTypeError(QStringLiteral("Expected %1 for \"%2\", got %3")
                            .arg(QLatin1String(expected), QLatin1String(key), typeName(value)));
}

// The tolerant readers fail only on numbers that no field can hold (not finite, or epoch
// milliseconds beyond the date-time range); those reach the caller as a decode failure like any
// other malformed answer, naming the key.
template <typename Read>
auto tolerant(const char* key, Read read) -> decltype(read()) {
    // The read has to run inside this try, so callers pass a lambda rather than a finished value.
    // Only the two standard number errors are translated; a JsonDecodeError derives from
    // std::runtime_error and passes through unchanged.
    try {
        return read();
    } catch (const std::invalid_argument& error) {
        throw JsonFormatError(QStringLiteral("Cannot read \"%1\": %2")
                                  .arg(QLatin1String(key), QString::fromUtf8(error.what())));
    } catch (const std::out_of_range& error) {
        throw JsonFormatError(QStringLiteral("Cannot read \"%1\": %2")
                                  .arg(QLatin1String(key), QString::fromUtf8(error.what())));
    }
}

// Days since 1970-01-01 to the proleptic Gregorian date with astronomical year numbering
// (year 0 is 1 BC), the numbering the time-text reader uses.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
    // The shift counts days from 0000-03-01, so a year starts in March and the leap day falls at
    // its end. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of
    // the year, mp 10, which gives 1 January 1970.
    days += 719468;
    // Division truncates toward zero, so a negative count is lowered first to get the floor: a
    // shifted day of -1 belongs to era -1, not 0, which keeps doe within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Taking out the leap days passed so far lets 365 divide evenly into years of the era, 0 to
    // 399. The last term keeps day 146096, the era's final leap day, in year 399 rather than 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

[[noreturn]] void failMissing(const char* key, const char* expected) {
    throw JsonTypeError(QStringLiteral("Expected %1 for \"%2\", got null")
                            .arg(QLatin1String(expected), QLatin1String(key)));
}

} // namespace

std::int64_t mobileApiJsonInt(const Json* value) {
    if (value == nullptr || value->is_null()) {
        return 0;
    }
    if (isInt64(*value)) {
        return value->get<std::int64_t>();
    }
    // Reals are rounded before the range test, so 2.5 gives 3 and -2.5 gives -3. NaN, 1e19 and an
    // unsigned integer above the signed range fall through to the error below, as do texts and
    // booleans.
    if (value->is_number_float()) {
        const double real = value->get<double>();
        const double rounded = std::round(real); // halves away from zero
        if (realFitsInt64(rounded)) {
            return static_cast<std::int64_t>(rounded);
        }
    }
    throw JsonFormatError(QStringLiteral("Expected int-compatible JSON value, got ") + valueText(*value));
}

QStringList localeTextIdList(const Json& value) {
    QStringList ids;
    if (!value.is_array()) {
        return ids;
    }
    for (const Json& element : value) {
        // Null elements come back as empty text and so are dropped with the empty strings;
        // positions in the result may therefore differ from those in the source array.
        QString text = mobile_json::elementText(element);
        if (!text.isEmpty()) {
            ids.append(std::move(text));
        }
    }
    return ids;
}

std::vector<Json> localeTextMaps(const Json& value) {
    std::vector<Json> maps;
    if (!value.is_array()) {
        return maps;
    }
    for (const Json& element : value) {
        if (element.is_object()) {
            maps.push_back(element);
        }
    }
    return maps;
}

namespace mobile_json {

const Json* field(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw JsonTypeError(QStringLiteral("Expected a JSON object for \"%1\", got %2")
                                .arg(QLatin1String(what), typeName(value)));
    }
    return value;
}

void validateCountMeta(const Json& body) {
    // A missing or null meta passes, and so does a meta without count. A meta that is a list, or a
    // count of "5" or 5.0, throws and fails the whole page.
    if (const Json* meta = strictObject(body, "meta"); meta != nullptr) {
        (void)strictInt(*meta, "count");
    }
}

QString timeText(const QDateTime& time) {
    // Written by hand: Qt gives an empty text for years outside 0 to 9999, which the decoders
    // accept (epoch milliseconds reach year 275760). Such years take the expanded form, a sign and
    // six digits, so every written time reads back as the same instant.
    if (!time.isValid()) {
        return QString();
    }
    const std::int64_t ms = time.toMSecsSinceEpoch();
    constexpr std::int64_t msPerDay = 86'400'000;
    std::int64_t days = ms / msPerDay;
    std::int64_t msOfDay = ms % msPerDay;
    // The remainder of a negative time is negative, so one day is borrowed: -1 ms becomes day -1
    // with 86399999 ms, written 1969-12-31T23:59:59.999Z. civilFromDays needs this floored day.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (year >= 0 && year <= 9999) {
        // Digit by digit: a large sync writes tens of thousands of these, and the argument chain
        // below costs many times more.
        char text[24];
        // Fills width digits from the right with leading zeros, so value must be non-negative and
        // fit the width; higher digits would be lost. put(5, 3, 2) writes 03 at positions 5 and 6.
        const auto put = [&text](int at, std::int64_t value, int width) {
            for (int i = width - 1; i >= 0; --i) {
                text[at + i] = static_cast<char>('0' + value % 10);
                value /= 10;
            }
        };
        put(0, year, 4);
        text[4] = '-';
        put(5, month, 2);
        text[7] = '-';
        put(8, day, 2);
        text[10] = 'T';
        put(11, msOfDay / 3'600'000, 2);
        text[13] = ':';
        put(14, msOfDay / 60'000 % 60, 2);
        text[16] = ':';
        put(17, msOfDay / 1'000 % 60, 2);
        text[19] = '.';
        put(20, msOfDay % 1'000, 3);
        text[23] = 'Z';
        // The length is passed because the buffer is filled exactly and has no terminating zero.
        return QString::fromLatin1(text, 24);
    }
    const QString yearText = year >= 0 && year <= 9999
                                 ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'))
                                 : QStringLiteral("%1%2").arg(year < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                       .arg(year < 0 ? -year : year, 6, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(yearText)
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(msOfDay / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(msOfDay / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(msOfDay / 1'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(msOfDay % 1'000, 3, 10, QLatin1Char('0'));
}

Json timeJson(const QDateTime& time) {
    return toJson(timeText(time));
}

Json timeJson(const std::optional<QDateTime>& time) {
    // No value is written as JSON null; a present but invalid time takes the other overload and
    // its empty text.
    return time ? timeJson(*time) : Json(nullptr);
}

Json textJson(const std::optional<QString>& text) {
    return toJson(text);
}

QString requiredText(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        failMissing(key, "a JSON text");
    }
    if (!value->is_string()) {
        failType(key, "a JSON text", *value);
    }
    return toQString(value->get_ref<const std::string&>());
}

std::optional<QString> strictText(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        failType(key, "a JSON text", *value);
    }
    return toQString(value->get_ref<const std::string&>());
}

QString strictText(const Json& object, const char* key, const QString& fallback) {
    // The fallback stands in for absence only: an empty text is returned as it is, and a wrong
    // type still throws.
    return strictText(object, key).value_or(fallback);
}

std::optional<QString> strictNonEmptyText(const Json& object, const char* key) {
    std::optional<QString> text = strictText(object, key);
    if (text && text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::int64_t requiredInt(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        failMissing(key, "a JSON integer");
    }
    // A real such as 5.0 fails too, as does an integer outside the signed 64-bit range.
    if (!isInt64(*value)) {
        failType(key, "a JSON integer", *value);
    }
    return value->get<std::int64_t>();
}

std::optional<std::int64_t> strictInt(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!isInt64(*value)) {
        failType(key, "a JSON integer", *value);
    }
    return value->get<std::int64_t>();
}

std::int64_t strictInt(const Json& object, const char* key, std::int64_t fallback) {
    return strictInt(object, key).value_or(fallback);
}

std::int64_t strictNumber(const Json& object, const char* key, std::int64_t fallback) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (isInt64(*value)) {
        return value->get<std::int64_t>();
    }
    // Integers were taken above because a double loses digits beyond 2^53. Here 2.9 gives 2 and
    // -2.9 gives -2; a real or an unsigned integer outside the signed range drops to failType.
    if (value->is_number()) {
        const double real = std::trunc(value->get<double>());
        if (realFitsInt64(real)) {
            return static_cast<std::int64_t>(real);
        }
    }
    failType(key, "a JSON number", *value);
}

const Json* strictList(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value != nullptr && !value->is_array()) {
        failType(key, "a JSON array", *value);
    }
    return value;
}

const Json* strictObject(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value != nullptr && !value->is_object()) {
        failType(key, "a JSON object", *value);
    }
    return value;
}

QString coerceStringAt(const Json& object, const char* key, const QString& fallback) {
    return coerceString(field(object, key), fallback);
}

std::optional<QString> coerceStringOrNullAt(const Json& object, const char* key) {
    return coerceStringOrNull(field(object, key));
}

std::int64_t coerceIntAt(const Json& object, const char* key, std::int64_t fallback) {
    return tolerant(key, [&] { return coerceInt(field(object, key), fallback); });
}

std::optional<std::int64_t> coerceIntOrNullAt(const Json& object, const char* key) {
    return tolerant(key, [&] { return coerceIntOrNull(field(object, key)); });
}

bool coerceBoolAt(const Json& object, const char* key, bool fallback) {
    return coerceBool(field(object, key), fallback);
}

std::optional<bool> coerceBoolOrNullAt(const Json& object, const char* key) {
    return coerceBoolOrNull(field(object, key));
}

QDateTime coerceDateTimeAt(const Json& object, const char* key) {
    return tolerant(key, [&] { return coerceDateTime(field(object, key)); });
}

std::optional<QDateTime> coerceDateTimeOrNullAt(const Json& object, const char* key) {
    return tolerant(key, [&] { return coerceDateTimeOrNull(field(object, key)); });
}

QString elementText(const Json& value) {
    if (value.is_null()) {
        return QString();
    }
    if (value.is_array() || value.is_object()) {
        // Without an indent argument dump gives one line: a list of 1 and 2 becomes [1,2]. Texts
        // nested inside keep their quotes.
        return toQString(value.dump());
    }
    return coerceString(&value);
}

} // namespace mobile_json
} // namespace qn
