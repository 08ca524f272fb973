#include "core/utils/json_coercion.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qn {
namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// ---- text form ------------------------------------------------------------------------------

struct StringCase {
    const char* name;
    Json input;
    std::optional<QString> expected;
};

class CoerceStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(CoerceStringTest, ReadsTextForm) {
    const auto& c = GetParam();
    EXPECT_EQ(coerceStringOrNull(c.input), c.expected);
    EXPECT_EQ(coerceString(c.input, QStringLiteral("fb")), c.expected.value_or(QStringLiteral("fb")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoerceStringTest,
    ::testing::Values(StringCase{"Null", Json(nullptr), std::nullopt},
                      StringCase{"TextKeepsBlanks", Json("  a b  "), QStringLiteral("  a b  ")},
                      StringCase{"NonAscii", Json("Grüße"), QStringLiteral("Grüße")},
                      StringCase{"Integer", Json(12), QStringLiteral("12")},
                      StringCase{"NegativeInteger", Json(-7), QStringLiteral("-7")},
                      StringCase{"Unsigned", Json(18446744073709551615ULL),
                                 QStringLiteral("18446744073709551615")},
                      StringCase{"WholeReal", Json(1.0), QStringLiteral("1.0")},
                      StringCase{"NegativeWholeReal", Json(-3.0), QStringLiteral("-3.0")},
                      StringCase{"Fraction", Json(0.25), QStringLiteral("0.25")},
                      StringCase{"ShortestRoundTrip", Json(0.1), QStringLiteral("0.1")},
                      StringCase{"Big", Json(1e21), QStringLiteral("1e+21")},
                      StringCase{"JustBelowExponent", Json(1e20), QStringLiteral("100000000000000000000.0")},
                      StringCase{"Small", Json(1e-7), QStringLiteral("1e-7")},
                      StringCase{"SmallestPlain", Json(1e-6), QStringLiteral("0.000001")},
                      StringCase{"MantissaWithExponent", Json(1.5e-7), QStringLiteral("1.5e-7")},
                      StringCase{"True", Json(true), QStringLiteral("true")},
                      StringCase{"False", Json(false), QStringLiteral("false")},
                      StringCase{"List", Json::array({1}), std::nullopt},
                      StringCase{"Object", Json::object({{"a", 1}}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatJsonDoubleTest, SpecialValues) {
    EXPECT_EQ(formatJsonDouble(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(formatJsonDouble(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(formatJsonDouble(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(formatJsonDouble(0.0), "0.0");
    EXPECT_EQ(formatJsonDouble(-0.0), "-0.0");
    EXPECT_EQ(formatJsonDouble(123.456), "123.456");
    EXPECT_EQ(formatJsonDouble(-1.2345e25), "-1.2345e+25");
}

TEST(CoerceStringTest, MissingKeyAndNullAreAlike) {
    const Json object = {{"n", nullptr}};
    EXPECT_EQ(jsonField(object, "missing"), nullptr);
    EXPECT_EQ(coerceString(jsonField(object, "missing")), QString());
    EXPECT_EQ(coerceString(jsonField(object, "n")), QString());
    EXPECT_EQ(coerceString(jsonField(Json::array(), "n"), QStringLiteral("x")), "x");
}

TEST(CoerceNonBlankStringTest, TrimsAndFallsBackOnBlank) {
    const QString x = QStringLiteral("x");
    EXPECT_EQ(coerceNonBlankString(Json("  a  "), x), "a");
    EXPECT_EQ(coerceNonBlankString(Json("   "), x), "x");
    EXPECT_EQ(coerceNonBlankString(Json(nullptr), x), "x");
    EXPECT_EQ(coerceNonBlankString(nullptr, x), "x");
    EXPECT_EQ(coerceNonBlankString(Json(7), x), "7");
    EXPECT_EQ(coerceNonBlankString(Json::array(), x), "x");
}

// ---- integers -------------------------------------------------------------------------------

struct IntCase {
    const char* name;
    Json input;
    std::optional<std::int64_t> expected;
};

class CoerceIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(CoerceIntTest, ReadsInteger) {
    const auto& c = GetParam();
    EXPECT_EQ(coerceIntOrNull(c.input), c.expected);
    EXPECT_EQ(coerceInt(c.input, 99), c.expected.value_or(99));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoerceIntTest,
    ::testing::Values(
        IntCase{"Null", Json(nullptr), std::nullopt}, IntCase{"Integer", Json(5), 5},
        IntCase{"TextWithBlanks", Json(" 42 "), 42}, IntCase{"NegativeText", Json("-3"), -3},
        IntCase{"PlusText", Json("+8"), 8}, IntCase{"HexText", Json("0x1F"), 31},
        IntCase{"HexUpperX", Json("0X1f"), 31}, IntCase{"NegativeHex", Json("-0x10"), -16},
        IntCase{"HexWithoutDigits", Json("0x"), std::nullopt},
        IntCase{"DecimalPointText", Json("4.5"), std::nullopt},
        IntCase{"ExponentText", Json("1e3"), std::nullopt}, IntCase{"EmptyText", Json(""), std::nullopt},
        IntCase{"SignOnly", Json("-"), std::nullopt}, IntCase{"Word", Json("ten"), std::nullopt},
        IntCase{"MaxText", Json("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
        IntCase{"MinText", Json("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
        IntCase{"OverflowText", Json("9223372036854775808"), std::nullopt},
        IntCase{"RealCutTowardZero", Json(4.9), 4}, IntCase{"NegativeRealCutTowardZero", Json(-4.9), -4},
        IntCase{"HugeRealSaturates", Json(1e300), std::numeric_limits<std::int64_t>::max()},
        IntCase{"Boolean", Json(true), std::nullopt}, IntCase{"List", Json::array({1}), std::nullopt},
        IntCase{"Object", Json::object(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoerceIntTest, MissingKeyGivesFallback) {
    EXPECT_EQ(coerceInt(nullptr, 1), 1);
    EXPECT_EQ(coerceIntOrNull(nullptr), std::nullopt);
}

TEST(CoerceIntTest, NonFiniteRealFailsLikeADecodeError) {
    EXPECT_THROW(coerceInt(Json(std::numeric_limits<double>::infinity())), std::invalid_argument);
    EXPECT_THROW(coerceIntOrNull(Json(std::numeric_limits<double>::quiet_NaN())), std::invalid_argument);
}

// ---- booleans -------------------------------------------------------------------------------

struct BoolCase {
    const char* name;
    Json input;
    std::optional<bool> expected;
};

class CoerceBoolTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(CoerceBoolTest, ReadsBoolean) {
    const auto& c = GetParam();
    EXPECT_EQ(coerceBoolOrNull(c.input), c.expected);
    // Both fallbacks, so a nullopt is told apart from either boolean.
    EXPECT_EQ(coerceBool(c.input, false), c.expected.value_or(false));
    EXPECT_EQ(coerceBool(c.input, true), c.expected.value_or(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoerceBoolTest,
    ::testing::Values(BoolCase{"Null", Json(nullptr), std::nullopt}, BoolCase{"True", Json(true), true},
                      BoolCase{"False", Json(false), false}, BoolCase{"UpperTrueText", Json("TRUE"), true},
                      BoolCase{"OneTextWithBlanks", Json(" 1 "), true},
                      BoolCase{"MixedFalseText", Json("False"), false},
                      BoolCase{"ZeroText", Json("0"), false}, BoolCase{"Yes", Json("yes"), std::nullopt},
                      BoolCase{"No", Json("no"), std::nullopt}, BoolCase{"Two", Json(2), true},
                      BoolCase{"Zero", Json(0), false}, BoolCase{"RealZero", Json(0.0), false},
                      BoolCase{"NegativeRealZero", Json(-0.0), false}, BoolCase{"Half", Json(0.5), true},
                      BoolCase{"NaN", Json(std::numeric_limits<double>::quiet_NaN()), true},
                      BoolCase{"List", Json::array(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- date-times -----------------------------------------------------------------------------

struct DateCase {
    const char* name;
    Json input;
    std::optional<QDateTime> expected;
};

class CoerceDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(CoerceDateTimeTest, ReadsDateTimeInUtc) {
    const auto& c = GetParam();
    const auto result = coerceDateTimeOrNull(c.input);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
        EXPECT_EQ(result->timeSpec(), Qt::UTC);
        EXPECT_EQ(result->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch())
            << result->toString(Qt::ISODateWithMs).toStdString();
    }
    EXPECT_EQ(coerceDateTime(c.input), c.expected.value_or(jsonEpoch()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoerceDateTimeTest,
    ::testing::Values(
        DateCase{"Null", Json(nullptr), std::nullopt}, DateCase{"Zero", Json(0), utc(1970, 1, 1)},
        DateCase{"OneDay", Json(86400000), utc(1970, 1, 2)},
        DateCase{"NegativeMs", Json(-1000), utc(1969, 12, 31, 23, 59, 59)},
        DateCase{"RealMsCut", Json(1500.9), utc(1970, 1, 1, 0, 0, 1, 500)},
        DateCase{"OffsetPlus", Json("2024-03-01T10:00:00+02:00"), utc(2024, 3, 1, 8)},
        DateCase{"Zulu", Json("2024-03-01T10:00:00Z"), utc(2024, 3, 1, 10)},
        DateCase{"LowerZuluAndBlank", Json(" 2024-03-01 10:00:00 z "), utc(2024, 3, 1, 10)},
        DateCase{"OffsetWithoutColon", Json("2024-03-01T10:00:00-0530"), utc(2024, 3, 1, 15, 30)},
        DateCase{"OffsetHoursOnly", Json("2024-03-01T10:00+01"), utc(2024, 3, 1, 9)},
        DateCase{"CompactForm", Json("20240301T100000Z"), utc(2024, 3, 1, 10)},
        DateCase{"FractionBeyondMillis", Json("2024-03-01T10:00:00.123999Z"), utc(2024, 3, 1, 10, 0, 0, 123)},
        DateCase{"CommaFraction", Json("2024-03-01T10:00:00,5Z"), utc(2024, 3, 1, 10, 0, 0, 500)},
        DateCase{"DateAloneWithZoneIsNotAllowed", Json("2024-03-01Z"), std::nullopt},
        DateCase{"Empty", Json(""), std::nullopt}, DateCase{"Blank", Json("   "), std::nullopt},
        DateCase{"Word", Json("yesterday"), std::nullopt},
        DateCase{"SlashDate", Json("2024/03/01"), std::nullopt},
        DateCase{"EpochSecondsAsText", Json("1714555800"), std::nullopt},
        DateCase{"EpochMillisAsText", Json("1714555800000"), std::nullopt},
        DateCase{"EightDigitsThatAreNoDay", Json("20241301"), std::nullopt},
        DateCase{"FiveDigitYearUnsigned", Json("17145-05-01T00:00:00Z"), std::nullopt},
        DateCase{"SixDigitYearUnsigned", Json("171455-05-01T00:00:00Z"), std::nullopt},
        DateCase{"SignedSixDigitYear", Json("+002024-03-01T10:00:00Z"), utc(2024, 3, 1, 10)},
        DateCase{"Boolean", Json(true), std::nullopt}, DateCase{"List", Json::array(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoerceDateTimeTest, TextWithoutZoneIsLocalTime) {
    const QDateTime expected = QDateTime(QDate(2024, 7, 15), QTime(12, 30), Qt::LocalTime).toUTC();
    EXPECT_EQ(coerceDateTimeOrNull(Json("2024-07-15T12:30:00")), expected);
    const QDateTime midnight = QDateTime(QDate(2024, 7, 15), QTime(0, 0), Qt::LocalTime).toUTC();
    EXPECT_EQ(coerceDateTimeOrNull(Json("2024-07-15")), midnight);
}

struct GapCase {
    const char* name;
    const char* text;
    QDateTime expected;
};

class LocalTimeGapTest : public ::testing::TestWithParam<GapCase> {};

// A wall time inside the hour the clocks skip gives the instant as far past the gap's end as it
// lies past its start, instead of no value (which the tolerant reader would turn into 1970).
TEST_P(LocalTimeGapTest, ResolvesToAValidInstant) {
    const test::ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(coerceDateTimeOrNull(Json(GetParam().text)), GetParam().expected);
    EXPECT_EQ(coerceDateTime(Json(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Berlin, LocalTimeGapTest,
    ::testing::Values(GapCase{"InsideTheGap", "2024-03-31T02:30:00", utc(2024, 3, 31, 1, 30)},
                      GapCase{"GapStart", "2024-03-31T02:00:00", utc(2024, 3, 31, 1)},
                      GapCase{"BeforeTheGap", "2024-03-31T01:59:00", utc(2024, 3, 31, 0, 59)},
                      GapCase{"AfterTheGap", "2024-03-31T03:00:00", utc(2024, 3, 31, 1)},
                      GapCase{"RepeatedHourInAutumn", "2024-10-27T02:30:00", utc(2024, 10, 27, 0, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

// The basic and extended forms of dates and date-times, read in a zone away from UTC so that a
// local reading and a UTC reading differ; runs of digits that are no calendar date stay no date.
enum class IsoReading { none, utc, local };

struct IsoFormCase {
    const char* name;
    const char* text;
    IsoReading reading;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

class IsoFormDateTest : public ::testing::TestWithParam<IsoFormCase> {};

TEST_P(IsoFormDateTest, ReadsBasicAndExtendedForms) {
    const test::ScopedTimeZone newYork("America/New_York");
    const IsoFormCase& c = GetParam();
    const QDate date(c.year, c.month, c.day);
    const QTime time(c.hour, c.minute);
    std::optional<QDateTime> expected;
    if (c.reading == IsoReading::utc) {
        expected = QDateTime(date, time, Qt::UTC);
    } else if (c.reading == IsoReading::local) {
        expected = QDateTime(date, time, Qt::LocalTime).toUTC();
    }
    const std::optional<QDateTime> read = coerceDateTimeOrNull(Json(c.text));
    ASSERT_EQ(read.has_value(), expected.has_value()) << (read ? read->toString(Qt::ISODate).toStdString() : "none");
    if (read) {
        EXPECT_EQ(read->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch())
            << read->toString(Qt::ISODate).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsoFormDateTest,
    ::testing::Values(
        IsoFormCase{"BasicDate", "20240301", IsoReading::local, 2024, 3, 1},
        IsoFormCase{"ExtendedDate", "2024-03-01", IsoReading::local, 2024, 3, 1},
        IsoFormCase{"BasicLeapDay", "20240229", IsoReading::local, 2024, 2, 29},
        IsoFormCase{"BasicDateWithBlanks", " 20240301 ", IsoReading::local, 2024, 3, 1},
        IsoFormCase{"SignedBasicDate", "+20240301", IsoReading::local, 2024, 3, 1},
        IsoFormCase{"SignedSixDigitYearBasicDate", "+0020240301", IsoReading::local, 2024, 3, 1},
        IsoFormCase{"BasicDateTimeZulu", "20240301T120000Z", IsoReading::utc, 2024, 3, 1, 12},
        IsoFormCase{"BasicDateTimeMinutesZulu", "20240301T1230Z", IsoReading::utc, 2024, 3, 1, 12, 30},
        IsoFormCase{"BasicDateTimeOffset", "20240301T120000+0100", IsoReading::utc, 2024, 3, 1, 11},
        IsoFormCase{"BasicDateTimeLocal", "20240301T120000", IsoReading::local, 2024, 3, 1, 12},
        IsoFormCase{"ExtendedDateTimeZulu", "2024-03-01T12:00:00Z", IsoReading::utc, 2024, 3, 1, 12},
        IsoFormCase{"ExtendedDateTimeLocal", "2024-03-01T12:00", IsoReading::local, 2024, 3, 1, 12},
        IsoFormCase{"SignedFiveDigitYear", "+17145-05-01T00:00:00Z", IsoReading::utc, 17145, 5, 1},
        IsoFormCase{"EpochSecondsText", "1714555800", IsoReading::none},
        IsoFormCase{"SignedEpochSecondsText", "+1714555800", IsoReading::none},
        IsoFormCase{"NegativeEpochSecondsText", "-1714555800", IsoReading::none},
        IsoFormCase{"EpochMillisText", "1714555800000", IsoReading::none},
        IsoFormCase{"EightDigitsWithoutSuchMonth", "20241301", IsoReading::none},
        IsoFormCase{"EightDigitsWithoutSuchDay", "20240230", IsoReading::none},
        IsoFormCase{"LeapDayOfACommonYear", "20230229", IsoReading::none},
        IsoFormCase{"EightDigitsWithDayZero", "20240300", IsoReading::none},
        IsoFormCase{"YearAndMonthOnly", "202403", IsoReading::none},
        IsoFormCase{"SevenDigits", "2024031", IsoReading::none},
        IsoFormCase{"UnsignedFiveDigitYearBasic", "171450501", IsoReading::none},
        IsoFormCase{"UnsignedFiveDigitYearExtended", "17145-05-01", IsoReading::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoerceDateTimeTest, OutOfRangePartsRollOver) {
    EXPECT_EQ(coerceDateTimeOrNull(Json("2020-01-42T00:00:00Z")), utc(2020, 2, 11));
    EXPECT_EQ(coerceDateTimeOrNull(Json("2020-13-01T00:00:00Z")), utc(2021, 1, 1));
}

TEST(CoerceDateTimeTest, AcceptsABuiltDateTimeAndConvertsToUtc) {
    const QDateTime offset(QDate(2024, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600);
    const auto result = coerceDateTimeOrNull(offset);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->timeSpec(), Qt::UTC);
    EXPECT_EQ(*result, utc(2024, 3, 1, 9));
}

TEST(CoerceDateTimeTest, MissingKeyGivesEpoch) {
    EXPECT_EQ(coerceDateTime(nullptr), utc(1970, 1, 1));
    EXPECT_EQ(coerceDateTimeOrNull(jsonField(Json::object(), "t")), std::nullopt);
}

TEST(CoerceDateTimeTest, NumbersBeyondTheDateRangeFail) {
    EXPECT_NO_THROW(coerceDateTime(Json(8'640'000'000'000'000LL)));
    EXPECT_THROW(coerceDateTime(Json(8'640'000'000'000'001LL)), std::out_of_range);
    EXPECT_THROW(coerceDateTime(Json(-8.7e15)), std::out_of_range);
    EXPECT_THROW(coerceDateTime(Json(std::numeric_limits<double>::infinity())), std::invalid_argument);
    // A text beyond the range is simply not a date-time.
    EXPECT_EQ(coerceDateTimeOrNull(Json("+999999-01-01T00:00:00Z")), std::nullopt);
}

} // namespace
} // namespace qn
