/*
 * Turns loosely typed JSON values into texts, integers, booleans and UTC date-times. The pointer
 * readers that return an optional give nullopt for a missing or null value, then switch on the
 * type the value really has; integer and date strings go on to the text parsers. The reference
 * overloads forward to the pointer ones, and the versions with a fallback wrap the optional ones,
 * so a conversion rule lives in one place. Date texts try a fixed-layout reader first and a
 * general pattern second, and both rest on the same day-count arithmetic.
 */
#include "core/utils/json_coercion.h"

#include <QTimeZone>

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace qn {

namespace {

// The representable range of a date-time: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxEpochMs = 8'640'000'000'000'000LL;

// A discarded value is what nlohmann's parser returns for bad input when its exceptions are off;
// it is read like a missing key. The null pointer test has to come first, since the other two
// dereference.
bool isAbsent(const Json* value) {
    return value == nullptr || value->is_null() || value->is_discarded();
}

// Cuts toward zero; values beyond the 64-bit range saturate rather than overflow.
std::int64_t truncateToInt(double value) {
    // NaN fails both saturation tests below and would reach the cast, which is undefined for it.
    // Infinity is refused here as well rather than saturated.
    if (!std::isfinite(value)) {
        throw std::invalid_argument("Cannot convert a non-finite number to an integer");
    }
    const double cut = std::trunc(value);
    // The bound is 2^63, which a double holds exactly, while the largest int64, 2^63 - 1, would
    // round up to it. Hence >= here: casting 2^63 or more is undefined.
    if (cut >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Strictly less, because -2^63 is itself a valid int64 and may go through the cast.
    if (cut < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(cut);
}

// Both ends are inclusive: 8640000000000000 is accepted, one more throws.
QDateTime fromEpochMs(std::int64_t ms) {
    if (ms > kMaxEpochMs || ms < -kMaxEpochMs) {
        throw std::out_of_range("Epoch milliseconds outside the range of a date-time");
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1-12).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. Division cuts toward zero, so negative years are
    // shifted by 399 to round down: year -1 gives era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since 1 March. With March as month 0, (153 * month + 2) / 5 is the running total of
    // month lengths: April is month 1 and gives 155 / 5 = 31, the length of March.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the year becomes
    // 1969, era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Rounds down rather than toward zero, which matters when month - 1 is negative: month 00 gives
// floorDiv(-1, 12) = -1 and so December of the year before, where plain division would give 0. b
// must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

} // namespace

// Built on first use, which the language guarantees to happen once even with several threads.
const QDateTime& jsonEpoch() {
    static const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return epoch;
}

// The pointer refers into object, so it must not outlive it. A key that holds null still gives a
// pointer, to that null; it is the readers that treat both cases alike.
const Json* jsonField(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString formatJsonDouble(double value) {
    // NaN and the infinities have to leave early: to_chars writes them as words without an
    // exponent, and the layout below relies on finding an 'e'.
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (value == 0) {
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    }
    // The shortest round-trip digits in scientific form ("-1.2345e+02"), then laid out by hand:
    // plain notation for 1e-6 <= |x| < 1e21, exponent notation otherwise.
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double,
    // whatever the locale. The buffer is ample for at most 17 digits, a sign, a point and an
    // exponent, so the error code is not looked at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    const size_t ePos = sci.find('e');
    std::string digits;
    // Keeps the bare digits without sign and point: "-1.2345e+02" leaves "12345" and exponent 2,
    // so k is 5 and n is 3.
    for (size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (sci[i] != '.') {
            digits.push_back(sci[i]);
        }
    }
    const int exponent = std::stoi(std::string(sci.substr(ePos + 1)));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // position of the decimal point relative to the digits

    std::string out;
    if (negative) {
        out.push_back('-');
    }
    // 1e-6 has n = -5 and is written 0.000001; 1e-7 has n = -6 and takes the exponent form.
    if (n > -6 && n <= 21) {
        // The digits all lie left of the point: zeros fill the gap, and ".0" keeps the text
        // looking like a real number. 1500 has digits "15" and n = 4, giving "1500.0".
        if (k <= n) {
            out += digits;
            out.append(static_cast<size_t>(n - k), '0');
            out += ".0";
        } else if (n > 0) {
            // The point falls inside the digits: "12345" with n = 3 becomes "123.45".
            out += digits.substr(0, static_cast<size_t>(n));
            out.push_back('.');
            out += digits.substr(static_cast<size_t>(n));
        } else {
            // Below 1, -n zeros follow the point: 0.00123 has digits "123" and n = -2.
            out += "0.";
            out.append(static_cast<size_t>(-n), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        // The exponent is written again from its number, which drops the padding of the scientific
        // form: 1.5e-07 becomes "1.5e-7".
        const int e = n - 1;
        out.push_back('e');
        out.push_back(e >= 0 ? '+' : '-');
        out += std::to_string(e >= 0 ? e : -e);
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<std::int64_t> parseJsonIntText(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    // Empty text and a lone sign both end here.
    if (i >= t.size()) {
        return std::nullopt;
    }
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        i += 2;
        if (i >= t.size()) {
            return std::nullopt;
        }
        // Hex texts are read as 64-bit patterns, so 0xFFFFFFFFFFFFFFFF is -1.
        std::uint64_t acc = 0;
        int significant = 0;
        for (; i < t.size(); ++i) {
            const char16_t c = t[i].unicode();
            int digit;
            if (c >= u'0' && c <= u'9') {
                digit = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                digit = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                digit = c - u'A' + 10;
            } else {
                return std::nullopt;
            }
            if (acc != 0 || digit != 0) {
                // Leading zeros are not counted, so the limit is the 16 significant digits that
                // fill 64 bits. Beyond that the shift below would silently push out the upper
                // bits.
                if (++significant > 16) {
                    return std::nullopt;
                }
            }
            acc = (acc << 4) | static_cast<std::uint64_t>(digit);
        }
        // Negating in unsigned arithmetic cannot overflow: -0x1 gives all bits set, which is -1.
        const std::uint64_t bits = negative ? (~acc + 1) : acc;
        return static_cast<std::int64_t>(bits);
    }
    // The negative side of int64 reaches one further than the positive side.
    const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    std::uint64_t acc = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - u'0');
        // Tested before multiplying, so acc never wraps: acc * 10 + digit fits exactly when acc <=
        // (limit - digit) / 10. For a positive number, 922337203685477580 may still take a 7 but
        // not an 8.
        if (acc > (limit - digit) / 10) {
            return std::nullopt;
        }
        acc = acc * 10 + digit;
    }
    if (negative) {
        // A magnitude of 2^63 has no positive int64 to negate, so the minimum is returned
        // directly.
        return acc == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(acc);
    }
    return static_cast<std::int64_t>(acc);
}

namespace {

// The form the backend and this client write, 2024-05-01T10:20:30.000Z (or without the fraction),
// read without the general pattern: a large sync reads tens of thousands of them. The arithmetic is
// the general path's. False when the text is not of that form.
bool parseCanonicalUtc(const QString& t, std::optional<QDateTime>& out) {
    const qsizetype n = t.size();
    // The length test comes first and keeps the indexed reads below in bounds: 20 characters
    // without a fraction, 24 with a point and three digits.
    if ((n != 20 && n != 24) || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':' ||
        t[n - 1] != u'Z' || (n == 24 && t[19] != u'.')) {
        return false;
    }
    bool ok = true;
    // A bad character is noted in ok rather than ending the function at once; the single test
    // after the reads then hands the text to the general pattern.
    const auto digits = [&](qsizetype from, qsizetype count) {
        std::int64_t value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9') {
                ok = false;
                return std::int64_t{0};
            }
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    std::int64_t year = digits(0, 4);
    std::int64_t month = digits(5, 2);
    const std::int64_t day = digits(8, 2);
    const std::int64_t hour = digits(11, 2);
    const std::int64_t minute = digits(14, 2);
    const std::int64_t second = digits(17, 2);
    const std::int64_t millis = n == 24 ? digits(20, 3) : 0;
    if (!ok) {
        return false;
    }
    // Month, day and time are not checked against the calendar but roll over: 2024-02-30 is 29
    // days after 1 February and becomes 1 March.
    year += floorDiv(month - 1, 12);
    month = (month - 1) - floorDiv(month - 1, 12) * 12 + 1;
    const std::int64_t days = daysFromCivil(year, month, 1) + (day - 1);
    const std::int64_t totalMs = days * 86'400'000LL + ((hour * 60 + minute) * 60 + second) * 1000 + millis;
    out = totalMs > kMaxEpochMs || totalMs < -kMaxEpochMs ? std::nullopt
                                                          : std::optional<QDateTime>(
                                                                QDateTime::fromMSecsSinceEpoch(totalMs, Qt::UTC));
    return true;
}

bool isLeapYearForJsonDate(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYYMMDD, or a signed year of four to six digits followed by MMDD, naming a day that exists.
bool isBasicCalendarDate(const QString& t) {
    static const QRegularExpression basic(QStringLiteral("^([+-][0-9]{4,6}|[0-9]{4})([0-9]{2})([0-9]{2})$"));
    const QRegularExpressionMatch m = basic.match(t);
    if (!m.hasMatch()) {
        return false;
    }
    const std::int64_t year = m.capturedView(1).toLongLong();
    const int month = m.capturedView(2).toInt();
    const int day = m.capturedView(3).toInt();
    // The month must be known to be 1 to 12 before it indexes the table below. 20240229 passes,
    // 20230229 does not.
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = month == 2 && isLeapYearForJsonDate(year) ? 29 : kDaysInMonth[month - 1];
    return day <= last;
}

} // namespace

std::optional<QDateTime> parseJsonDateTimeText(const QString& text) {
    // True means the layout was recognised, so its result is final even when it is empty for being
    // out of range.
    if (std::optional<QDateTime> canonical; parseCanonicalUtc(text, canonical)) {
        return canonical;
    }
    // A year has four digits unless it is signed (then four to six): otherwise any long run of
    // digits, such as epoch seconds written as text, would read as a date thousands of years ahead.
    // A run of digits alone is a date only as the basic form of a calendar date (20240301), with a
    // real month and day: a number that merely has the right length is no date.
    static const QRegularExpression digitsOnly(QStringLiteral("^[+-]?[0-9]+$"));
    // Without this test "+1714558830" would match the pattern below as year 171455, month 88, day
    // 30. 20240301 passes.
    if (digitsOnly.match(text).hasMatch() && !isBasicCalendarDate(text)) {
        return std::nullopt;
    }
    // Separators are optional, the time may stop after the hours or minutes, and a zone is
    // accepted only after a time. Group 7 is the fraction, 8 the whole zone, and 9 to 11 its sign,
    // hours and minutes.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-][0-9]{4,6}|[0-9]{4})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    // A group that took no part reads as 0, so "2024-05-01T10" means 10:00:00 and a zone of "+02"
    // has no minutes.
    const auto number = [&m](int group) -> std::int64_t {
        const QStringView captured = m.capturedView(group);
        return captured.isEmpty() ? 0 : captured.toLongLong();
    };
    std::int64_t year = number(1);
    std::int64_t month = number(2);
    const std::int64_t day = number(3);
    const std::int64_t hour = number(4);
    const std::int64_t minute = number(5);
    const std::int64_t second = number(6);
    std::int64_t millis = 0;
    if (m.capturedLength(7) > 0) {
        // Digits past the millisecond are dropped, not rounded.
        QString fraction = m.captured(7).left(3);
        // Padding goes on the right because these are decimal places: ".5" is 500 ms, not 5.
        while (fraction.size() < 3) {
            fraction.append(u'0');
        }
        millis = fraction.toLongLong();
    }
    // Out-of-range parts roll over into the next larger one (month 13 is January of the next year).
    year += floorDiv(month - 1, 12);
    month = (month - 1) - floorDiv(month - 1, 12) * 12 + 1;
    const std::int64_t days = daysFromCivil(year, month, 1) + (day - 1);
    const std::int64_t timeMs = ((hour * 60 + minute) * 60 + second) * 1000 + millis;
    // A rough cut at twice the representable range, which a six-digit year can exceed. The exact
    // test waits until the zone offset has been applied.
    if (days > 200'000'000 || days < -200'000'000) {
        return std::nullopt;
    }
    std::int64_t totalMs = days * 86'400'000LL + timeMs;

    const bool hasZone = m.capturedLength(8) > 0;
    if (hasZone) {
        if (m.capturedLength(9) > 0) {
            // An offset says how far the written time is ahead of UTC, so it is taken off:
            // 10:20+05:30 loses 330 minutes and becomes 04:50 UTC. A plain "Z" leaves group 9
            // empty and shifts nothing.
            const std::int64_t sign = m.capturedView(9) == u"-" ? -1 : 1;
            totalMs -= sign * (number(10) * 60 + number(11)) * 60'000LL;
        }
        if (totalMs > kMaxEpochMs || totalMs < -kMaxEpochMs) {
            return std::nullopt;
        }
        return QDateTime::fromMSecsSinceEpoch(totalMs, Qt::UTC);
    }
    if (totalMs > kMaxEpochMs || totalMs < -kMaxEpochMs) {
        return std::nullopt;
    }
    // No zone: the wall-clock time is the device's local time.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(totalMs, Qt::UTC);
    // wall only carries the calendar fields; its UTC label means nothing. The same date and time
    // are read again here as local time.
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    QDateTime utc;
    if (local.isValid()) {
        utc = local.toUTC();
    } else {
        // A time inside the hour the clocks skip (spring forward) exists on no clock: read it with
        // the offset in force before the gap, as a local time conversion does, which lands on the
        // same distance past the gap's end (02:30 in a 02:00-03:00 gap becomes 03:30).
        const QDateTime before = QDateTime::fromMSecsSinceEpoch(totalMs - 86'400'000LL, Qt::UTC);
        // A full day back is before the gap whatever the zone, even though the wall time is
        // treated as UTC for the lookup. With an offset of +1 hour, 02:30 becomes 01:30 UTC, which
        // the clocks show as 03:30.
        const int offsetBefore = QTimeZone::systemTimeZone().offsetFromUtc(before);
        utc = QDateTime::fromMSecsSinceEpoch(totalMs - offsetBefore * 1000LL, Qt::UTC);
        if (!utc.isValid()) {
            return std::nullopt;
        }
    }
    // Checked again because the step from local time to UTC can carry a time near the edge across
    // it.
    if (utc.toMSecsSinceEpoch() > kMaxEpochMs || utc.toMSecsSinceEpoch() < -kMaxEpochMs) {
        return std::nullopt;
    }
    return utc;
}

std::optional<QString> coerceStringOrNull(const Json* value) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    switch (value->type()) {
    case Json::value_t::string:
        return toQString(value->get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(value->get<std::int64_t>());
    // nlohmann's parser stores non-negative integers as unsigned, so ordinary numbers arrive here;
    // reading them as uint64 keeps values above the int64 maximum intact.
    case Json::value_t::number_unsigned:
        return QString::number(value->get<std::uint64_t>());
    case Json::value_t::number_float:
        return formatJsonDouble(value->get<double>());
    case Json::value_t::boolean:
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

std::optional<QString> coerceStringOrNull(const Json& value) {
    return coerceStringOrNull(&value);
}

// The fallback replaces only nullopt: an empty or blank string is returned as it is, unlike in
// coerceNonBlankString.
QString coerceString(const Json* value, const QString& fallback) {
    auto text = coerceStringOrNull(value);
    return text ? *std::move(text) : fallback;
}

QString coerceString(const Json& value, const QString& fallback) {
    return coerceString(&value, fallback);
}

QString coerceNonBlankString(const Json* value, const QString& fallback) {
    const auto text = coerceStringOrNull(value);
    if (!text) {
        return fallback;
    }
    QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString coerceNonBlankString(const Json& value, const QString& fallback) {
    return coerceNonBlankString(&value, fallback);
}

std::optional<std::int64_t> coerceIntOrNull(const Json* value) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    switch (value->type()) {
    case Json::value_t::number_integer:
        return value->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = value->get<std::uint64_t>();
        // Saturates as truncateToInt does. The same oversized number written as text gives nullopt
        // instead, because parseJsonIntText rejects it.
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float:
        return truncateToInt(value->get<double>());
    case Json::value_t::string:
        return parseJsonIntText(toQString(value->get_ref<const std::string&>()));
    // Booleans end here too, so true is not read as 1, although coerceBoolOrNull does read numbers
    // as flags.
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> coerceIntOrNull(const Json& value) {
    return coerceIntOrNull(&value);
}

// The fallback covers nullopt only; the exception for a non-finite number still reaches the
// caller.
std::int64_t coerceInt(const Json* value, std::int64_t fallback) {
    return coerceIntOrNull(value).value_or(fallback);
}

std::int64_t coerceInt(const Json& value, std::int64_t fallback) {
    return coerceInt(&value, fallback);
}

std::optional<bool> coerceBoolOrNull(const Json* value) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    switch (value->type()) {
    case Json::value_t::boolean:
        return value->get<bool>();
    case Json::value_t::number_integer:
        return value->get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value->get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value->get<double>() != 0.0; // NaN compares unequal, so it reads as true
    case Json::value_t::string: {
        const QString t = toQString(value->get_ref<const std::string&>()).trimmed().toLower();
        // Just these four texts are understood, in any letter case: the text "2" gives nullopt
        // while the number 2 gives true.
        if (t == u"true" || t == u"1") {
            return true;
        }
        if (t == u"false" || t == u"0") {
            return false;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> coerceBoolOrNull(const Json& value) {
    return coerceBoolOrNull(&value);
}

bool coerceBool(const Json* value, bool fallback) {
    return coerceBoolOrNull(value).value_or(fallback);
}

bool coerceBool(const Json& value, bool fallback) {
    return coerceBool(&value, fallback);
}

std::optional<QDateTime> coerceDateTimeOrNull(const Json* value) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    switch (value->type()) {
    case Json::value_t::number_integer:
        return fromEpochMs(value->get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto u = value->get<std::uint64_t>();
        // Compared while still unsigned: past the int64 maximum the cast below would turn the
        // value negative.
        if (u > static_cast<std::uint64_t>(kMaxEpochMs)) {
            throw std::out_of_range("Epoch milliseconds outside the range of a date-time");
        }
        return fromEpochMs(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float: {
        const double d = value->get<double>();
        if (!std::isfinite(d)) {
            throw std::invalid_argument("Cannot convert a non-finite number to a date-time");
        }
        const double cut = std::trunc(d);
        // The limit lies below 2^53, so it is exact as a double, and whatever passes this test
        // fits the cast.
        if (cut > static_cast<double>(kMaxEpochMs) || cut < -static_cast<double>(kMaxEpochMs)) {
            throw std::out_of_range("Epoch milliseconds outside the range of a date-time");
        }
        return fromEpochMs(static_cast<std::int64_t>(cut));
    }
    case Json::value_t::string: {
        // Trimming has to happen here, because the date patterns are anchored at the start and
        // allow no leading blank.
        const QString t = toQString(value->get_ref<const std::string&>()).trimmed();
        if (t.isEmpty()) {
            return std::nullopt;
        }
        return parseJsonDateTimeText(t);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> coerceDateTimeOrNull(const Json& value) {
    return coerceDateTimeOrNull(&value);
}

std::optional<QDateTime> coerceDateTimeOrNull(const QDateTime& value) {
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toUTC();
}

// Missing, null and unreadable values all become the epoch; a caller that must tell them from a
// real 1970-01-01 needs the optional reader. Out-of-range numbers still throw.
QDateTime coerceDateTime(const Json* value) {
    auto result = coerceDateTimeOrNull(value);
    return result ? *std::move(result) : jsonEpoch();
}

QDateTime coerceDateTime(const Json& value) {
    return coerceDateTime(&value);
}

} // namespace qn
