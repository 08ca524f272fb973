// Addresses that read as one address and open another: joiners, zero-width spaces and direction
// overrides. What the user is shown names exactly what the browser is handed.

#include "core/utils/host_display_rule.h"
#include "core/utils/link_title.h"
#include "core/utils/web_address_fit.h"
#include "core/utils/web_url_policy.h"

#include <gtest/gtest.h>

#include <unicode/uspoof.h>

namespace qn {
namespace {

struct AddressDisplayCase {
    const char* name;
    QString text;
    // What the card and the detail show.
    QString shown;
    // Whether the address can be opened at all.
    bool opens;
};

class WebAddressDisplayTest : public ::testing::TestWithParam<AddressDisplayCase> {};

TEST_P(WebAddressDisplayTest, ShowsTheAddressAsItWillBeOpened) {
    const AddressDisplayCase& c = GetParam();
    const QString shown = webAddressDisplayText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(hasHiddenAddressCharacters(shown)) << "nothing on screen is hidden";
    const std::optional<QUrl> opened = tryParseWebUrl(c.text);
    ASSERT_EQ(opened.has_value(), c.opens);
    if (opened && hasHiddenAddressCharacters(c.text)) {
        // The browser gets the address in its encoded form: the one on screen.
        EXPECT_EQ(QString::fromLatin1(opened->toEncoded()), shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddressDisplayTest,
    ::testing::Values(
        AddressDisplayCase{"JoinerInTheHost", QStringLiteral(u"https://example\u200D.com/login"),
                           QStringLiteral("https://xn--example-n06c.com/login"), true},
        AddressDisplayCase{"ZeroWidthSpaceInTheHost", QStringLiteral(u"https://ex\u200Bample.org/"),
                           QStringLiteral("https://example.org/"), true},
        AddressDisplayCase{"OverrideHidesTheRealHost", QStringLiteral(u"https://\u202Egro.knab.www@evil.example/"),
                           QStringLiteral("https://%E2%80%AEgro.knab.www@evil.example/"), true},
        AddressDisplayCase{"OverrideInThePath", QStringLiteral(u"https://evil.example/\u202Egnp.exe"),
                           QStringLiteral("https://evil.example/%E2%80%AEgnp.exe"), true},
        AddressDisplayCase{"IsolateInTheQuery", QStringLiteral(u"https://bank.org/a?q=\u2066x\u2069"),
                           QStringLiteral("https://bank.org/a?q=%E2%81%A6x%E2%81%A9"), true},
        AddressDisplayCase{"OverrideInTheHostOpensNothing", QStringLiteral(u"https://exa\u202Emple.com/"),
                           QStringLiteral("https://exa%E2%80%AEmple.com/"), false},
        AddressDisplayCase{"NoAddressStillShowsItsMarks", QStringLiteral(u"bank.org\u200F/login"),
                           QStringLiteral("bank.org%E2%80%8F/login"), false},
        AddressDisplayCase{"ByteOrderMarkInFront", QStringLiteral(u"https://shop.example/\uFEFFcart"),
                           QStringLiteral("https://shop.example/%EF%BB%BFcart"), true},
        // A control character inside an address makes it no address: it is shown escaped and
        // never opened, stored or fetched.
        AddressDisplayCase{"NulOpensNothing", QStringLiteral("https://example.org/a") + QChar(0) + QStringLiteral("b"),
                           QStringLiteral("https://example.org/a%00b"), false},
        AddressDisplayCase{"LineBreakInsideOpensNothing", QStringLiteral(u"https://example.org/a\nSet-Cookie:x"),
                           QStringLiteral("https://example.org/a%0ASet-Cookie:x"), false},
        AddressDisplayCase{"EscapeOpensNothing", QStringLiteral(u"https://example.org/\u001B[2J"),
                           QStringLiteral("https://example.org/%1B[2J"), false},
        AddressDisplayCase{"C1ControlOpensNothing", QStringLiteral(u"https://example.org/a\u009Bb"),
                           QStringLiteral("https://example.org/a%C2%9Bb"), false},
        AddressDisplayCase{"RunOfSpacesBeforeTheHost",
                           QStringLiteral("https://www.bank.example") + QString(200, u' ') + QStringLiteral("@evil.example/"),
                           QStringLiteral("https://www.bank.example") + QStringLiteral("%20").repeated(200) +
                               QStringLiteral("@evil.example/"),
                           true},
        // No address, yet a reader's linkifier may take it for one: escaped before the host too.
        AddressDisplayCase{"NoAddressEscapesBeforeTheHost", QStringLiteral(u"https://www.bank.example\u2215@evil.example/a\nb"),
                           QStringLiteral("https://www.bank.example%E2%88%95@evil.example/a%0Ab"), false},
        AddressDisplayCase{"IdnHostAfterALookAlike", QStringLiteral(u"https://login\u2215@b\u00FCcher.example/"),
                           QStringLiteral("https://login%E2%88%95@xn--bcher-kva.example/"), true},
        // Addresses without hidden characters read as they stand, letters of any script included.
        AddressDisplayCase{"PlainAddress", QStringLiteral("https://news.example/story?id=1"),
                           QStringLiteral("https://news.example/story?id=1"), true},
        AddressDisplayCase{"InternationalAddress", QStringLiteral(u"https://b\u00FCcher.example/stra\u00DFe"),
                           QStringLiteral(u"https://b\u00FCcher.example/stra\u00DFe"), true},
        AddressDisplayCase{"PlainUserInfo", QStringLiteral("https://reader:key@news.example/feed"),
                           QStringLiteral("https://reader:key@news.example/feed"), true},
        AddressDisplayCase{"InternationalHostWithPlainUserInfo", QStringLiteral(u"https://reader@b\u00FCcher.example/"),
                           QStringLiteral(u"https://reader@b\u00FCcher.example/"), true},
        AddressDisplayCase{"LookAlikeAfterTheHostStays", QStringLiteral(u"https://news.example/a\u2215b@c"),
                           QStringLiteral(u"https://news.example/a\u2215b@c"), true},
        AddressDisplayCase{"RightToLeftLettersAreNoMarks", QStringLiteral(u"https://example.com/\u05E9\u05DC\u05D5\u05DD"),
                           QStringLiteral(u"https://example.com/\u05E9\u05DC\u05D5\u05DD"), true}),
    [](const ::testing::TestParamInfo<AddressDisplayCase>& info) { return std::string(info.param.name); });

// Characters that break the line or read as something else, in the user info of an address whose
// real host follows the "@": on screen the host stands visible, escaped characters before it.
// Those that break the line make the text no address at all, as a line feed does.
struct HostHidingCase {
    const char* name;
    char16_t character;
    const char* escaped;
    bool opens;
};

void PrintTo(const HostHidingCase& c, std::ostream* os) { *os << c.name; }

class HostHidingCharacterTest : public ::testing::TestWithParam<HostHidingCase> {};

TEST_P(HostHidingCharacterTest, TheRealHostStandsVisible) {
    const HostHidingCase& c = GetParam();
    const QString text = QStringLiteral("https://www.bank.example") + QChar(c.character) +
                         QStringLiteral("@evil.example/");
    const QString shown = webAddressDisplayText(text);
    EXPECT_EQ(shown, QStringLiteral("https://www.bank.example") + QLatin1String(c.escaped) +
                         QStringLiteral("@evil.example/"));
    EXPECT_FALSE(hasHiddenAddressCharacters(shown));
    EXPECT_EQ(QUrl(shown).host(), QStringLiteral("evil.example"));
    const std::optional<QUrl> opened = tryParseWebUrl(text);
    ASSERT_EQ(opened.has_value(), c.opens);
    if (opened) {
        EXPECT_EQ(QString::fromLatin1(opened->toEncoded()), shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Characters, HostHidingCharacterTest,
    ::testing::Values(HostHidingCase{"LineSeparator", 0x2028, "%E2%80%A8", false},
                      HostHidingCase{"ParagraphSeparator", 0x2029, "%E2%80%A9", false},
                      HostHidingCase{"NextLine", 0x0085, "%C2%85", false},
                      HostHidingCase{"NoBreakSpace", 0x00A0, "%C2%A0", true},
                      HostHidingCase{"OghamSpaceMark", 0x1680, "%E1%9A%80", true},
                      HostHidingCase{"EnQuad", 0x2000, "%E2%80%80", true},
                      HostHidingCase{"FigureSpace", 0x2007, "%E2%80%87", true},
                      HostHidingCase{"HairSpace", 0x200A, "%E2%80%8A", true},
                      HostHidingCase{"NarrowNoBreakSpace", 0x202F, "%E2%80%AF", true},
                      HostHidingCase{"MediumMathematicalSpace", 0x205F, "%E2%81%9F", true},
                      HostHidingCase{"IdeographicSpace", 0x3000, "%E3%80%80", true},
                      HostHidingCase{"ZeroWidthSpace", 0x200B, "%E2%80%8B", true},
                      HostHidingCase{"ZeroWidthNonJoiner", 0x200C, "%E2%80%8C", true},
                      HostHidingCase{"ZeroWidthJoiner", 0x200D, "%E2%80%8D", true},
                      HostHidingCase{"WordJoiner", 0x2060, "%E2%81%A0", true},
                      HostHidingCase{"ByteOrderMark", 0xFEFF, "%EF%BB%BF", true},
                      HostHidingCase{"FullWidthSolidus", 0xFF0F, "%EF%BC%8F", true},
                      // No list of look-alikes is ever whole: before the host, everything that is
                      // not printable ASCII shows escaped, the plain space included.
                      HostHidingCase{"DivisionSlash", 0x2215, "%E2%88%95", true},
                      HostHidingCase{"FractionSlash", 0x2044, "%E2%81%84", true},
                      HostHidingCase{"BigSolidus", 0x29F8, "%E2%A7%B8", true},
                      HostHidingCase{"BoxDrawingsDiagonal", 0x2571, "%E2%95%B1", true},
                      HostHidingCase{"MathematicalRisingDiagonal", 0x27CB, "%E2%9F%8B", true},
                      HostHidingCase{"PhilippineSinglePunctuation", 0x1735, "%E1%9C%B5", true},
                      HostHidingCase{"BrailleBlank", 0x2800, "%E2%A0%80", true},
                      HostHidingCase{"PlainSpace", 0x0020, "%20", true},
                      HostHidingCase{"LetterOutsideAscii", 0x00E9, "%C3%A9", true}),
    [](const ::testing::TestParamInfo<HostHidingCase>& info) { return std::string(info.param.name); });

// A host whose labels do not read as the name they are: a character that reads as "/", ".", ":",
// "?" or "@" inside a label, a stroke drawn over a letter, letters of two scripts. The whole host
// shows in its ASCII form, the name Open looks up, on the address line and as the host alone; hosts
// of one script (or of a mix one language writes) read as written.
struct HostLabelCase {
    const char* name;
    QString address;
    // Whether the host shows as written; otherwise it shows in its ASCII form.
    bool asWritten;
};

void PrintTo(const HostLabelCase& c, std::ostream* os) { *os << c.name; }

class HostLabelDisplayTest : public ::testing::TestWithParam<HostLabelCase> {};

TEST_P(HostLabelDisplayTest, TheShownHostIsTheOneOpenReaches) {
    const HostLabelCase& c = GetParam();
    const std::optional<QUrl> opened = tryParseWebUrl(c.address);
    ASSERT_TRUE(opened) << "Qt takes it as a host";
    const QString ace = opened->host(QUrl::FullyEncoded);
    const QString shown = webAddressDisplayText(c.address);
    const std::optional<WebAddressHostSpan> span = webAddressHostSpan(shown);
    ASSERT_TRUE(span);
    const QString shownHost = shown.mid(span->hostStart, span->hostEnd - span->hostStart);
    EXPECT_EQ(QUrl(shown).host(QUrl::FullyEncoded), ace) << shown.toStdString();
    if (c.asWritten) {
        EXPECT_EQ(shown, c.address);
        EXPECT_EQ(webUrlDisplayHost(*opened), QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist));
        EXPECT_FALSE(webUrlDisplayHost(*opened).startsWith(QLatin1String("xn--")));
    } else {
        EXPECT_EQ(shownHost, ace) << shown.toStdString();
        EXPECT_EQ(shown.left(span->hostStart), c.address.left(span->hostStart)) << "only the host changes";
        EXPECT_EQ(webUrlDisplayHost(*opened), ace);
    }
    // A title made from the host and the host alone give the same answer as the address line.
    EXPECT_EQ(webHostDisplayText(opened->host()), webUrlDisplayHost(*opened));
    EXPECT_EQ(linkTitleOrFallback(std::nullopt, c.address), webUrlDisplayHost(*opened));
    EXPECT_EQ(titleDisplayText(opened->host(), c.address), webUrlDisplayHost(*opened));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostLabelDisplayTest,
    ::testing::Values(
        HostLabelCase{"DivisionSlash", QStringLiteral(u"https://www.bank.example\u2215login.evil.example/"), false},
        HostLabelCase{"DivisionSlashUnderCom", QStringLiteral(u"https://bank.com\u2215login.evil.com/"), false},
        HostLabelCase{"FractionSlash", QStringLiteral(u"https://www.bank.example\u2044login.evil.example/"), false},
        HostLabelCase{"BoxDiagonal", QStringLiteral(u"https://www.bank.example\u2571login.evil.example/"), false},
        HostLabelCase{"SetMinus", QStringLiteral(u"https://www.bank.example\u2216login.evil.example/"), false},
        HostLabelCase{"LongSolidusOverlay", QStringLiteral(u"https://www.bank.example\u0338login.evil.example/"), false},
        HostLabelCase{"ReverseSolidusOverlay", QStringLiteral(u"https://www.bank.example\u20E5login.evil.example/"),
                      false},
        HostLabelCase{"HyphenationPoint", QStringLiteral(u"https://www.bank\u2027example.evil.example/"), false},
        HostLabelCase{"ArmenianFullStop", QStringLiteral(u"https://www.bank.example\u0589443.evil.example/"), false},
        // Qt refuses the small and the full-width "@"; a circled "a" reads as one and is taken (as "a").
        HostLabelCase{"CircledLetterA", QStringLiteral(u"https://www.bank.example\u24D0evil.example/"), false},
        HostLabelCase{"ArmenianQuestionMark", QStringLiteral(u"https://www.bank.example\u055Eq.evil.example/"), false},
        HostLabelCase{"GlottalStopLetter", QStringLiteral(u"https://www.bank.example\u0294q.evil.example/"), false},
        HostLabelCase{"ClickLetterAsExclamation", QStringLiteral(u"https://www.bank\u01C3example.evil.example/"), false},
        HostLabelCase{"ModifierLetterColon", QStringLiteral(u"https://www.bank.example\u02D0443.evil.example/"), false},
        HostLabelCase{"CyrillicLetterAmongLatin", QStringLiteral(u"https://b\u0430nk.com/login"), false},
        HostLabelCase{"GreekLetterAmongLatin", QStringLiteral(u"https://g\u03BFogle.example/"), false},
        HostLabelCase{"ArabicDigitAmongLatin", QStringLiteral(u"https://bank\u0661.com/"), false},
        HostLabelCase{"HangulAmongCyrillic", QStringLiteral(u"https://\u043F\uD55C.example/"), false},
        HostLabelCase{"MathematicalLetters", QStringLiteral(u"https://\U0001D41B\U0001D41A\U0001D427\U0001D424.example.com/"),
                      false},
        // One script, or a mix one language writes, with its marks: as written.
        HostLabelCase{"LatinWithUmlaut", QStringLiteral(u"https://b\u00E4nk.de/konto"), true},
        HostLabelCase{"LatinWithCombiningDiaeresis", QStringLiteral(u"https://ba\u0308nk.example/"), true},
        HostLabelCase{"HanAndHiragana", QStringLiteral(u"https://\u4F8B\u3048.jp/"), true},
        HostLabelCase{"KatakanaWithProlongedSound", QStringLiteral(u"https://\u30B2\u30FC\u30E0.jp/"), true},
        HostLabelCase{"HanKanaAndLatin", QStringLiteral(u"https://abc\u65E5\u672C\u30C6\u30B9\u30C8.jp/"), true},
        HostLabelCase{"HanAndHangul", QStringLiteral(u"https://\uD55C\u570B\uC5B4.kr/"), true},
        HostLabelCase{"HanAndBopomofo", QStringLiteral(u"https://\u4E2D\u3105.tw/"), true},
        HostLabelCase{"Cyrillic", QStringLiteral(u"https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/"), true},
        HostLabelCase{"DevanagariWithMarks", QStringLiteral(u"https://\u0939\u093F\u0928\u094D\u0926\u0940.example/"),
                      true},
        HostLabelCase{"CyrillicLabelBesideLatinLabel", QStringLiteral(u"https://shop.\u043F\u0440\u0438\u043C\u0435\u0440.com/"),
                      true},
        // Japanese characters that read as a slash, an "l" or a dash among Latin letters.
        HostLabelCase{"StrokeKatakanaNoAsSlash", QStringLiteral(u"https://www.bank.com\u30CElogin.evil.example/"), false},
        HostLabelCase{"StrokeHanAsL", QStringLiteral(u"https://www.mai\u4E28.example/"), false},
        HostLabelCase{"StrokeHanOneAsHyphen", QStringLiteral(u"https://bank\u4E00login.com/"), false},
        HostLabelCase{"StrokeProlongedMarkAsHyphen", QStringLiteral(u"https://bank\u30FClogin.com/"), false},
        HostLabelCase{"StrokeHanSlashAlone", QStringLiteral(u"https://bank.\u4E3F.example/"), false},
        HostLabelCase{"StrokeIterationMarkAmongLatin", QStringLiteral(u"https://ab\u30FDc.example/"), false},
        HostLabelCase{"StrokeAmongKana", QStringLiteral(u"https://\u30CE\u30F3\u30BD.jp/"), true},
        HostLabelCase{"StrokeHanOneBeforeHan", QStringLiteral(u"https://\u4E00\u732B.com/"), true},
        // The prolonged sound mark lengthens kana only.
        HostLabelCase{"ProlongedMarkAfterHan", QStringLiteral(u"https://\u65E5\u672C\u30FC\u91CE\u7403.jp/"), false},
        HostLabelCase{"ProlongedMarkFirst", QStringLiteral(u"https://\u30FC\u65E5\u672C.jp/"), false},
        HostLabelCase{"ProlongedMarkAfterKana", QStringLiteral(u"https://\u30B3\u30DE\u30FC\u30B9.jp/"), true},
        // Digits of two systems read as one number.
        HostLabelCase{"DigitsArabicIndicAmongAscii", QStringLiteral(u"https://192\u0660168\u06600\u06601/"), false},
        HostLabelCase{"DigitsExtendedArabicAmongAscii", QStringLiteral(u"https://bank\u06F1\u06F2.example/"), false},
        HostLabelCase{"DigitsBengaliAmongAscii", QStringLiteral(u"https://12\u09E6.example/"), false},
        // Letters that each have an ASCII twin, under a top-level domain not of their script.
        HostLabelCase{"WholeScriptCyrillicUnderCom", QStringLiteral(u"https://www.\u0455\u0441\u043E\u0440\u0435.com/"),
                      false},
        HostLabelCase{"WholeScriptCyrillicApple", QStringLiteral(u"https://\u0430\u0440\u0440\u04CF\u0435.example/"), false},
        HostLabelCase{"WholeScriptCyrillicPaypal", QStringLiteral(u"https://\u0440\u0430\u0443\u0440\u0430\u04CF.com/"), false},
        HostLabelCase{"WholeScriptGreekUnderCom", QStringLiteral(u"https://\u03BF\u03BF\u03BF.com/"), false},
        HostLabelCase{"WholeScriptDotlessI", QStringLiteral(u"https://log\u0131n.example/"), false},
        HostLabelCase{"WholeScriptCyrillicUnderRf", QStringLiteral(u"https://\u0455\u0441\u043E\u0440\u0435.\u0440\u0444/"),
                      true},
        HostLabelCase{"WholeScriptCyrillicUnderRu", QStringLiteral(u"https://\u0455\u0441\u043E\u0440\u0435.ru/"), true},
        // Marks a reader does not see as marks.
        HostLabelCase{"MarkDotAboveOnI", QStringLiteral(u"https://pi\u0307xel.com/"), false},
        HostLabelCase{"MarkDotAboveOnJ", QStringLiteral(u"https://j\u0307ack.com/"), false},
        HostLabelCase{"MarkDotAboveOnL", QStringLiteral(u"https://l\u0307ace.com/"), false},
        HostLabelCase{"MarkOnDotlessI", QStringLiteral(u"https://p\u0131\u0300xel.com/"), false},
        HostLabelCase{"MarkRepeated", QStringLiteral(u"https://gruz\u0300\u0300ere.example/"), false},
        HostLabelCase{"MarkRepeatedApart", QStringLiteral(u"https://gruz\u0300\u0301\u0300ere.example/"), false},
        HostLabelCase{"MarkLatinOnHan", QStringLiteral(u"https://\u4E2D\u0300\u6587.example/"), false},
        HostLabelCase{"MarkLatinOnArabic", QStringLiteral(u"https://\u0628\u0301\u0627\u0628.example/"), false},
        HostLabelCase{"MarkVoicingOnKana", QStringLiteral(u"https://\u30C8\u309A.jp/"), true},
        // Scripts not in general use, and rare Latin letters that mimic others.
        HostLabelCase{"RareScriptCherokee", QStringLiteral(u"https://\u13E3\u13B3\u13A9.example/"), false},
        HostLabelCase{"RareScriptCanadianSyllabics", QStringLiteral(u"https://\u1401\u140A.example/"), false},
        HostLabelCase{"RareScriptTifinagh", QStringLiteral(u"https://\u2D30\u2D31.example/"), false},
        HostLabelCase{"RareScriptVai", QStringLiteral(u"https://\uA500\uA501.example/"), false},
        HostLabelCase{"RareScriptCoptic", QStringLiteral(u"https://\u2C81\u2C83.example/"), false},
        HostLabelCase{"RareLatinKra", QStringLiteral(u"https://\u0138ite.example/"), false},
        HostLabelCase{"RareLatinToneSix", QStringLiteral(u"https://\u0185ank.example/"), false},
        HostLabelCase{"RareLatinSmallCapital", QStringLiteral(u"https://\u1D00pple.example/"), false},
        HostLabelCase{"RareLatinScriptG", QStringLiteral(u"https://\u0261oogle.example/"), false},
        // Letters bound to their own top-level domain.
        HostLabelCase{"BoundThornUnderCom", QStringLiteral(u"https://\u00FE\u00F3r.com/"), false},
        HostLabelCase{"BoundEthUnderCom", QStringLiteral(u"https://ve\u00F0ur.com/"), false},
        HostLabelCase{"BoundThornUnderIs", QStringLiteral(u"https://\u00FE\u00F3r.is/"), true},
        // Controls: names of one language read as written.
        HostLabelCase{"ControlRamen", QStringLiteral(u"https://\u30E9\u30FC\u30E1\u30F3.jp/"), true},
        HostLabelCase{"ControlTokyo", QStringLiteral(u"https://\u6771\u4EAC.jp/"), true},
        HostLabelCase{"ControlBooksGerman", QStringLiteral(u"https://b\u00FCcher.de/"), true},
        HostLabelCase{"ControlGreek", QStringLiteral(u"https://\u03BF\u03C5\u03C4\u03BF\u03C0\u03AF\u03B1.gr/"), true},
        HostLabelCase{"ControlKorean", QStringLiteral(u"https://\uD55C\uAD6D\uC5B4.com/"), true},
        HostLabelCase{"ControlFrench", QStringLiteral(u"https://fran\u00E7ais.fr/"), true},
        HostLabelCase{"ControlFrenchSchool", QStringLiteral(u"https://\u00E9cole.example/"), true},
        HostLabelCase{"ControlHebrew", QStringLiteral(u"https://\u05E9\u05DC\u05D5\u05DD.co.il/"), true},
        // The kana sound marks on a letter that is no kana: a speck beside the name it copies.
        HostLabelCase{"SoundMarkAfterLatin", QStringLiteral(u"https://google\u3099.com/"), false},
        HostLabelCase{"SemiVoicedMarkAfterLatin", QStringLiteral(u"https://pay\u309Apal.com/"), false},
        HostLabelCase{"SoundMarkOnLatinUnderJp", QStringLiteral(u"https://amazon\u3099.jp/"), false},
        HostLabelCase{"SoundMarkOnHiragana", QStringLiteral(u"https://\u3066\u3099\u3093\u304D.jp/"), true},
        // Digits and characters that read as digits: a number that is not the one looked up.
        HostLabelCase{"DigitLookAlikeCyrillicZe", QStringLiteral(u"https://12\u04374567890.com/"), false},
        HostLabelCase{"DigitLookAlikeBengaliDigits", QStringLiteral(u"https://\u09E6\u09E8.com/"), false},
        HostLabelCase{"DigitLookAlikeGurmukhiDigits", QStringLiteral(u"https://\u0A68\u0A68\u0A68.com/"), false},
        HostLabelCase{"DigitLookAlikeDevanagariDigits", QStringLiteral(u"https://\u0968\u0966\u0968\u0966.com/"), false},
        HostLabelCase{"DigitLookAlikeArmenian", QStringLiteral(u"https://1\u0577\u0573.com/"), false},
        HostLabelCase{"DigitLookAlikeGeorgian", QStringLiteral(u"https://\u10D5\u10DE0.com/"), false},
        HostLabelCase{"DigitLookAlikeUnderOwnDomain", QStringLiteral(u"https://\u04371\u0437.ru/"), false},
        HostLabelCase{"DigitsThatReadAsTheirOwn", QStringLiteral(u"https://\u0968\u0966\u0968\u096A.in/"), true},
        // Han and Bopomofo characters drawn as a Latin letter or a dash, among Latin letters.
        HostLabelCase{"HanLookAlikeBopomofoDash", QStringLiteral(u"https://google\u3127com.com/"), false},
        HostLabelCase{"HanLookAlikeBopomofoInAddress", QStringLiteral(u"https://ip\u3127address.com/"), false},
        HostLabelCase{"HanLookAlikeTest", QStringLiteral(u"https://\u4E05est.net/"), false},
        HostLabelCase{"HanLookAlikeY", QStringLiteral(u"https://c\u4E2Bxe.com/"), false},
        HostLabelCase{"HanLookAlikeX", QStringLiteral(u"https://cy\u4E42e.com/"), false},
        HostLabelCase{"HanLookAlikeSeven", QStringLiteral(u"https://google\u4E03com.com/"), false},
        HostLabelCase{"HanLookAlikeWork", QStringLiteral(u"https://google\u5DE5com.com/"), false},
        HostLabelCase{"HanLookAlikeBesideHan", QStringLiteral(u"https://\u4E03\u5929.com/"), true},
        HostLabelCase{"HanLookAlikeBeforeDigits", QStringLiteral(u"https://www.\u4E00123.com/"), true},
        // Whole labels of one script that read as an ASCII word, under a domain not of that script.
        HostLabelCase{"WholeScriptCyrillicZoo", QStringLiteral(u"https://\u0437\u043E\u043E.com/"), false},
        HostLabelCase{"WholeScriptCyrillicOutsideIcu", QStringLiteral(u"https://\u0448\u043C\u043D\u0442\u044C.com/"), false},
        HostLabelCase{"WholeScriptGreekOpen", QStringLiteral(u"https://\u03BF\u03C1\u03B5\u03BD.com/"), false},
        HostLabelCase{"WholeScriptGreekLetters", QStringLiteral(u"https://\u03B9\u03BA\u03B1.com/"), false},
        HostLabelCase{"WholeScriptThai", QStringLiteral(u"https://\u0E1F\u0E23\u0E1F\u0E23.com/"), false},
        HostLabelCase{"WholeScriptLao", QStringLiteral(u"https://\u0E9E\u0E9A.com/"), false},
        HostLabelCase{"WholeScriptArmenian", QStringLiteral(u"https://\u0578\u057D\u0582\u0585.com/"), false},
        HostLabelCase{"WholeScriptGeorgian", QStringLiteral(u"https://\u10DD\u10E7\u10D8.com/"), false},
        HostLabelCase{"WholeScriptHebrew", QStringLiteral(u"https://\u05D7\u05E1\u05D3.com/"), false},
        HostLabelCase{"WholeScriptEthiopic", QStringLiteral(u"https://\u1230\u1290.com/"), false},
        HostLabelCase{"WholeScriptMyanmar", QStringLiteral(u"https://\u1002\u101D.com/"), false},
        HostLabelCase{"WholeScriptMalayalam", QStringLiteral(u"https://\u0D1F\u0D20\u0D27.com/"), false},
        HostLabelCase{"WholeScriptTamil", QStringLiteral(u"https://\u0B9F\u0BAA\u0B9F\u0BAA.com/"), false},
        HostLabelCase{"WholeScriptCyrillicZooUnderRu", QStringLiteral(u"https://\u0437\u043E\u043E.ru/"), true},
        HostLabelCase{"WholeScriptHebrewUnderIl", QStringLiteral(u"https://\u05D7\u05E1\u05D3.co.il/"), true},
        HostLabelCase{"ControlThai", QStringLiteral(u"https://\u0E44\u0E17\u0E22.th/"), true},
        HostLabelCase{"ControlArmenian", QStringLiteral(u"https://\u0540\u0561\u0575\u0561\u057D\u057F\u0561\u0576.am/"), true},
        HostLabelCase{"ControlGeorgian", QStringLiteral(u"https://\u10E5\u10D0\u10E0\u10D7\u10E3\u10DA\u10D8.ge/"), true},
        HostLabelCase{"ControlHebrewUnderCoIl", QStringLiteral(u"https://\u05E2\u05D1\u05E8\u05D9\u05EA.co.il/"), true},
        HostLabelCase{"ControlHindi", QStringLiteral(u"https://\u0939\u093F\u0928\u094D\u0926\u0940.in/"), true},
        // What Japanese and Catalan write: shown as written where a reader reads it so.
        HostLabelCase{"KatakanaBeforeLatin", QStringLiteral(u"https://\u30D3\u30BF\u30DF\u30F3b1.com/"), true},
        HostLabelCase{"StrokeAloneUnderJp", QStringLiteral(u"https://\u30CE.jp/"), true},
        HostLabelCase{"StrokeWithoutJapaneseNeighbour", QStringLiteral(u"https://ab\u30F3c.com/"), false},
        HostLabelCase{"KatakanaMiddleDotAmongHan", QStringLiteral(u"https://\u65E5\u672C\u30FB\u91CE\u7403.jp/"), true},
        HostLabelCase{"KatakanaMiddleDotFirst", QStringLiteral(u"https://\u30FB\u91CE.jp/"), true},
        HostLabelCase{"KatakanaMiddleDotUnderCom",
                      QStringLiteral(u"https://\u4E7E\u71E5\u808C\u30FB\u77F3\u3051\u3093.com/"), true},
        HostLabelCase{"KatakanaMiddleDotBesideLatin", QStringLiteral(u"https://bank\u30FBlogin.com/"), false},
        HostLabelCase{"KatakanaMiddleDotAlone", QStringLiteral(u"https://\u30FB.jp/"), false},
        HostLabelCase{"IterationMarkAfterHan", QStringLiteral(u"https://\u65E5\u30FD.jp/"), false},
        HostLabelCase{"CatalanMiddleDot", QStringLiteral(u"https://l\u00B7l.cat/"), true},
        HostLabelCase{"CatalanMiddleDotInAWord", QStringLiteral(u"https://col\u00B7legi.cat/"), true},
        HostLabelCase{"CatalanMiddleDotUnderCom", QStringLiteral(u"https://l\u00B7l.com/"), false},
        HostLabelCase{"CatalanMiddleDotNotBetweenLs", QStringLiteral(u"https://a\u00B7b.cat/"), false}),
    [](const ::testing::TestParamInfo<HostLabelCase>& info) { return std::string(info.param.name); });

// ICU opens its spoof checker from its data files; where they are missing or broken it cannot, and
// then no host is shown in Unicode, while the program carries on.
TEST(HostDisplayRuleTest, ACheckerThatCannotOpenShowsEveryHostInAscii) {
    const HostDisplayRule broken([](UErrorCode* status) -> USpoofChecker* {
        *status = U_INVALID_FORMAT_ERROR;
        return nullptr;
    });
    EXPECT_FALSE(broken.opened());
    for (const QString& host : {QStringLiteral(u"b\u00FCcher.de"), QStringLiteral(u"\u6771\u4EAC.jp"),
                                QStringLiteral(u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444")}) {
        EXPECT_FALSE(broken.showsInUnicode(host)) << host.toStdString();
    }
    EXPECT_TRUE(broken.showsInUnicode(QStringLiteral("news.example")));
    // A rule opened beside it is its own.
    const HostDisplayRule working(&uspoof_open);
    EXPECT_TRUE(working.opened());
    EXPECT_TRUE(working.showsInUnicode(QStringLiteral(u"b\u00FCcher.de")));
    EXPECT_TRUE(hostShowsInUnicode(QStringLiteral(u"b\u00FCcher.de")));
}

// A title made from the host of an entry that came without one names the host as it is shown.
TEST(LinkTitleTest, ATitleMadeFromTheHostNamesItAsShown) {
    EXPECT_EQ(linkTitleOrFallback(std::nullopt, QStringLiteral(u"https://www.bank.example\u2215login.evil.example/")),
              QString::fromLatin1(QUrl::toAce(QStringLiteral(u"www.bank.example\u2215login.evil.example"))));
    EXPECT_EQ(linkTitleOrFallback(QStringLiteral(" "), QStringLiteral(u"https://b\u0430nk.com/")),
              QString::fromLatin1(QUrl::toAce(QStringLiteral(u"b\u0430nk.com"))));
    EXPECT_EQ(linkTitleOrFallback(std::nullopt, QStringLiteral(u"https://b\u00E4nk.de/")), QStringLiteral(u"b\u00E4nk.de"));
    EXPECT_EQ(linkTitleOrFallback(QStringLiteral(" Bank "), QStringLiteral(u"https://b\u0430nk.com/")), QStringLiteral("Bank"));
}

TEST(WebUrlPolicyTest, LineSeparatorsAroundAnAddressAreTrimmedAndInsideRefused) {
    EXPECT_TRUE(isSafeWebUrl(QStringLiteral(u"\u2029https://example.org/a\u2028")));
    EXPECT_FALSE(isSafeWebUrl(QStringLiteral(u"https://example.org/a\u2028b")));
    EXPECT_FALSE(isSafeWebUrl(QStringLiteral(u"https://example.org/a?q=\u2029x")));
}

// Line breaks and tabs around an address are blanks, not part of it.
TEST(WebUrlPolicyTest, ControlCharactersAroundAnAddressAreTrimmed) {
    EXPECT_TRUE(isSafeWebUrl(QStringLiteral("\t https://example.org/a \r\n")));
    EXPECT_FALSE(isSafeWebUrl(QStringLiteral("https://example.org/a\r\nb")));
}

TEST(WebUrlDisplayHostTest, AHostWithHiddenCharactersShowsInAscii) {
    // A top-level domain whose hosts Qt shows in Unicode.
    const QUrl url(QStringLiteral(u"https://b\u00FCcher\u200D.de/"));
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(webUrlDisplayHost(url).startsWith(QLatin1String("xn--"))) << webUrlDisplayHost(url).toStdString();
    EXPECT_EQ(webUrlDisplayHost(QUrl(QStringLiteral(u"https://b\u00FCcher.de/"))), QStringLiteral(u"b\u00FCcher.de"));
}

} // namespace
} // namespace qn
