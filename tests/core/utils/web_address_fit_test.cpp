// A shown address cut to fit the room of a view: an ordinary address is cut at its end as it always
// was, a host stands whole when the view's lines hold it, and a host too long for them loses its
// leading labels, never its end. Widths here count one per character.

#include "core/utils/host_display_rule.h"
#include "core/utils/web_address_fit.h"
#include "core/utils/web_url_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace qn {
namespace {

double charactersWide(QStringView text) { return static_cast<double>(text.size()); }

struct FitCase {
    const char* name;
    QString shown;
    double width;
    QString fitted;
    // The host the address opens, which must stand whole in what is shown.
    QString host;
    // The lines the view gives a host wider than one line, wrapped anywhere.
    int lines = 6;
};

// Whether a text wrapped anywhere fits `lines` lines of `width` characters.
TextFits linesOf(double width, int lines) {
    return [width, lines](QStringView text) { return text.size() <= width * lines; };
}

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class WebAddressFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(WebAddressFitTest, CutsOutsideTheHost) {
    const FitCase& c = GetParam();
    const QString fitted = fitWebAddressText(c.shown, linesOf(c.width, 1), linesOf(c.width, c.lines));
    EXPECT_EQ(fitted, c.fitted);
    if (!c.host.isEmpty()) {
        EXPECT_TRUE(fitted.contains(c.host)) << fitted.toStdString();
    }
}

const QString kSpacedUserInfo = QStringLiteral("https://www.bank.example") + QStringLiteral("%20").repeated(200) +
                                QStringLiteral("@evil.example/");

INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddressFitTest,
    ::testing::Values(
        FitCase{"FitsWhole", QStringLiteral("https://news.example/story"), 26, QStringLiteral("https://news.example/story"),
                QStringLiteral("news.example")},
        FitCase{"OrdinaryAddressCutAtItsEnd", QStringLiteral("https://news.example/a/long/path"), 25,
                QStringLiteral(u"https://news.example/a/l\u2026"), QStringLiteral("news.example")},
        FitCase{"RunOfEscapedSpacesCutInTheUserInfo", kSpacedUserInfo, 40,
                QStringLiteral(u"https://www.bank.example\u2026@evil.example/"), QStringLiteral("@evil.example")},
        FitCase{"LongPathAfterAUserInfoCutToo",
                QStringLiteral("https://www.bank.example%E2%88%95@evil.example/") + QString(100, u'p'), 40,
                QStringLiteral(u"https://www.bank.example\u2026@evil.example\u2026"), QStringLiteral("@evil.example")},
        FitCase{"ShortUserInfoKeptThePathCut",
                QStringLiteral("https://www.bank.example%E2%88%95@evil.example/") + QString(100, u'p'), 60,
                QStringLiteral(u"https://www.bank.example%E2%88%95@evil.example/pppppppppppp\u2026"),
                QStringLiteral("@evil.example")},
        FitCase{"PortStaysWithTheHost", QStringLiteral("https://u%20@evil.example:8443/path"), 30,
                QStringLiteral(u"https://u\u2026@evil.example:8443\u2026"), QStringLiteral("evil.example:8443")},
        // Too narrow even for the host: it stays whole, for the view to wrap.
        FitCase{"HostWiderThanTheLine", QStringLiteral("https://") + QString(30, u'a') + QStringLiteral(".example/x"), 20,
                QStringLiteral("https://") + QString(30, u'a') + QStringLiteral(u".example\u2026"),
                QString(30, u'a') + QStringLiteral(".example")},
        FitCase{"UserInfoAndHostWiderThanTheLine", QStringLiteral("https://user%20name@evil.example"), 10,
                QStringLiteral(u"https://\u2026@evil.example"), QStringLiteral("@evil.example")},
        // Too long for the lines too: the leading labels give way, and the user info with them.
        FitCase{"HostLongerThanTheLinesLosesLeadingLabels",
                QStringLiteral("https://www.bank.example.l0000.l0001.l0002.evil.example/path"), 20,
                QStringLiteral(u"https://\u2026l0000.l0001.l0002.evil.example\u2026"), QStringLiteral("l0000.l0001.l0002.evil.example"), 2},
        FitCase{"OneLineHostLosesLeadingLabels", QStringLiteral("https://www.bank.example.l0000.evil.example"), 30,
                QStringLiteral(u"https://\u2026l0000.evil.example"), QStringLiteral("l0000.evil.example"), 1},
        FitCase{"UserInfoGoesWithTheLeadingLabels",
                QStringLiteral("https://www.bank.example@a.b.c.d.evil.example:8443/x"), 30,
                QStringLiteral(u"https://\u2026d.evil.example:8443\u2026"), QStringLiteral("d.evil.example:8443"), 1},
        // A last label longer than the room loses characters from its start.
        FitCase{"LastLabelLongerThanTheRoom", QStringLiteral("https://a.") + QString(40, u'x') + QStringLiteral("/p"), 20,
                QStringLiteral(u"https://\u2026") + QString(10, u'x') + QStringLiteral(u"\u2026"), QString(10, u'x'), 1},
        FitCase{"QueryAndFragmentEndTheHost", QStringLiteral("https://u@evil.example?q=1#x@y.example"), 23,
                QStringLiteral(u"https://u@evil.example\u2026"), QStringLiteral("@evil.example")},
        FitCase{"NoHostCutAtItsEnd", QStringLiteral("media/some/file.png"), 10, QStringLiteral(u"media/som\u2026"), QString()},
        FitCase{"SurrogatePairNeverSplit", QStringLiteral(u"https://a.example/\U0001F600\U0001F600\U0001F600"), 20,
                QStringLiteral(u"https://a.example/\u2026"), QStringLiteral("a.example")}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// What the views are given to cut: the shown address of every look-alike before the host.
TEST(WebAddressFitTest, TheShownAddressOfALookAlikeKeepsTheHostWhenCut) {
    for (const char16_t c : {u'\u2215', u'\u2044', u'\u29F8', u'\u2571', u'\u27CB', u'\u1735', u'\u2800', u' '}) {
        const QString text = QStringLiteral("https://www.bank.example") + QString(60, QChar(c)) +
                             QStringLiteral("@evil.example/path");
        const QString fitted = fitWebAddressText(webAddressDisplayText(text), 48, charactersWide);
        EXPECT_TRUE(fitted.contains(QStringLiteral("@evil.example/"))) << fitted.toStdString();
        EXPECT_LE(fitted.size(), 48) << fitted.toStdString();
    }
}

// A host of 200 to 250 characters whose leading labels read as another name: at any room, what
// shows of it ends with the registrable name and its suffix, after an ellipsis at a label's start.
QString longHost(int labels) {
    QString host = QStringLiteral("www.bank.example");
    for (int i = 0; i < labels; ++i) {
        host += QStringLiteral(".l%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    return host + QStringLiteral(".evil.example");
}

struct HostEndCase {
    const char* name;
    QString shown;
    // The length of the host the text begins with (a title of a host, a domain line), or -1 for an
    // address.
    qsizetype hostLength;
};

void PrintTo(const HostEndCase& c, std::ostream* os) { *os << c.name; }

class HostEndFitTest : public ::testing::TestWithParam<std::tuple<HostEndCase, int, int>> {};

TEST_P(HostEndFitTest, TheRegistrableEndAlwaysShows) {
    const auto& [c, width, lines] = GetParam();
    const QString fitted = c.hostLength >= 0 ? fitHostLedText(c.shown, c.hostLength, linesOf(width, lines))
                                             : fitWebAddressText(c.shown, linesOf(width, 1), linesOf(width, lines));
    EXPECT_LE(fitted.size(), width * lines) << fitted.toStdString();
    ASSERT_TRUE(fitted.contains(QStringLiteral("evil.example"))) << fitted.toStdString();
    // What shows of the host is its end, from the start of a label.
    const qsizetype end = fitted.indexOf(QStringLiteral("evil.example")) + 12;
    const qsizetype cut = fitted.lastIndexOf(QChar(0x2026), end - 1);
    if (cut >= 0 && fitted.at(cut + 1) != u'@') {
        const QString kept = fitted.mid(cut + 1, end - cut - 1);
        const QString label = u'.' + kept;
        EXPECT_TRUE(longHost(38).endsWith(label) || longHost(50).endsWith(label))
            << "not the host's end from a label's start: " << fitted.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    LongHosts, HostEndFitTest,
    ::testing::Combine(
        ::testing::Values(
            HostEndCase{"Address", QStringLiteral("https://") + longHost(38) + QStringLiteral("/login"), -1},
            HostEndCase{"AddressWithUserInfo",
                        QStringLiteral("https://www.bank.example%E2%88%95@") + longHost(38) + QStringLiteral("/"), -1},
            HostEndCase{"LongerAddress", QStringLiteral("http://") + longHost(50), -1},
            HostEndCase{"Host", longHost(38), longHost(38).size()},
            HostEndCase{"DomainLine", longHost(38).mid(4) + QStringLiteral(" \u00b7 Work \u00b7 banking"),
                        longHost(38).size() - 4}),
        ::testing::Values(24, 40, 60, 150), ::testing::Values(1, 2, 6)),
    [](const ::testing::TestParamInfo<std::tuple<HostEndCase, int, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "wide_" +
               std::to_string(std::get<2>(info.param)) + "lines";
    });

// The compact card's line: the domain first, then the category and a tag, which are cut first.
TEST(HostLedTextTest, TheDomainLosesItsLeadingLabelsOnlyOnceWhatFollowsIsGone) {
    const TextFits fits = linesOf(30, 1);
    EXPECT_EQ(fitHostLedText(QStringLiteral("news.example \u00b7 Work \u00b7 banking-and-more"), 12, fits),
              QStringLiteral(u"news.example \u00b7 Work \u00b7 banking\u2026"));
    EXPECT_EQ(fitHostLedText(QStringLiteral("a.b.c.d.e.f.g.h.i.j.k.evil.example \u00b7 Work"), 34, fits),
              QStringLiteral(u"\u2026d.e.f.g.h.i.j.k.evil.example\u2026"));
    EXPECT_EQ(fitHostLedText(QStringLiteral("a.b.c.d.e.f.g.h.i.j.k.evil.example"), 34, fits),
              QStringLiteral(u"\u2026d.e.f.g.h.i.j.k.evil.example"));
    // No host at the start: cut at its end as before.
    EXPECT_EQ(fitHostLedText(QString(40, u'n'), 0, fits), QString(29, u'n') + QChar(0x2026));
}

struct TitleCase {
    const char* name;
    QString title;
    QString url;
    // How it is shown, or empty when it is no title made from the address (shown as it stands).
    QString shown;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class AddressTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(AddressTitleTest, ATitleMadeFromTheAddressIsShownAsTheAddress) {
    const TitleCase& c = GetParam();
    const std::optional<AddressTitle> made = addressTitle(c.title, c.url);
    EXPECT_EQ(made.has_value(), !c.shown.isEmpty());
    EXPECT_EQ(titleDisplayText(c.title, c.url), c.shown.isEmpty() ? c.title : c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, AddressTitleTest,
    ::testing::Values(
        // An import without a title keeps the address as its title.
        TitleCase{"WholeAddress", QStringLiteral(u"https://www.bank.example\u2215@evil.example/"),
                  QStringLiteral(u"https://www.bank.example\u2215@evil.example/"),
                  QStringLiteral("https://www.bank.example%E2%88%95@evil.example/")},
        TitleCase{"WholeAddressWithBlanks", QStringLiteral(" https://news.example/a "), QStringLiteral("https://news.example/a"),
                  QStringLiteral("https://news.example/a")},
        // A second start's argument and a server copy without a title take the host.
        TitleCase{"Host", QStringLiteral("www.bank.example.l0000.evil.example"),
                  QStringLiteral("https://www.bank.example.l0000.evil.example/x"),
                  QStringLiteral("www.bank.example.l0000.evil.example")},
        TitleCase{"HostWithoutWww", QStringLiteral("bank.example"), QStringLiteral("https://www.bank.example/"),
                  QStringLiteral("bank.example")},
        TitleCase{"HostInOtherCase", QStringLiteral("News.Example"), QStringLiteral("https://news.example/"),
                  QStringLiteral("news.example")},
        TitleCase{"OrdinaryTitle", QStringLiteral("Bank"), QStringLiteral("https://www.bank.example/"), QString()},
        TitleCase{"AnotherAddress", QStringLiteral("https://www.bank.example/"), QStringLiteral("https://evil.example/"),
                  QString()},
        TitleCase{"NoAddress", QStringLiteral("Notes"), QString(), QString()}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(AddressTitleTest, ATitleMadeFromALongHostKeepsItsEnd) {
    const QString url = QStringLiteral("https://") + longHost(38) + QStringLiteral("/");
    for (const QString& title : {longHost(38), url}) {
        const QString fitted = fitTitleText(title, url, linesOf(40, 1), linesOf(40, 1));
        EXPECT_TRUE(fitted.endsWith(QStringLiteral("evil.example")) || fitted.endsWith(QStringLiteral(u"evil.example\u2026")))
            << fitted.toStdString();
        EXPECT_LE(fitted.size(), 40);
    }
    // Any other title is left for the line to elide.
    EXPECT_EQ(fitTitleText(QString(80, u't'), url, linesOf(40, 1), linesOf(40, 1)), QString(80, u't'));
}


// A host whose registrable name alone is wider than the room: the public suffix stands whole and
// the name keeps its end, cut from its start ("…kkkk.co.uk"); never the suffix alone ("…com").
struct RegistrableNameCase {
    const char* name;
    QString host;
    // The registrable name's label and the public suffix after it.
    QString label;
    QString suffix;
};

void PrintTo(const RegistrableNameCase& c, std::ostream* os) { *os << c.name; }

// What a surface makes of a host in room of `width` characters.
struct HostSurface {
    const char* name;
    std::function<QString(const QString& host, int width)> fit;
};

void PrintTo(const HostSurface& c, std::ostream* os) { *os << c.name; }

class RegistrableNameFitTest : public ::testing::TestWithParam<std::tuple<RegistrableNameCase, HostSurface, int>> {};

TEST_P(RegistrableNameFitTest, TheSuffixStandsWholeAfterTheEndOfTheName) {
    const auto& [c, surface, width] = GetParam();
    const QString fitted = surface.fit(c.host, width);
    const std::string text = fitted.toStdString();
    const qsizetype suffixAt = fitted.indexOf(c.suffix);
    ASSERT_GE(suffixAt, 0) << text;
    // Of the name, its end: at least its last character, and nothing but its characters.
    const qsizetype cut = fitted.lastIndexOf(QChar(0x2026), suffixAt);
    const qsizetype nameStart = cut >= 0 ? cut + 1 : suffixAt - c.label.size();
    const QString kept = fitted.mid(nameStart, suffixAt - nameStart);
    EXPECT_FALSE(kept.isEmpty()) << "the suffix alone: " << text;
    EXPECT_TRUE(c.label.endsWith(kept) || kept.endsWith(u'.' + c.label) || kept.endsWith(c.label))
        << "not the name's end: " << text;
    EXPECT_LE(fitted.size(), std::max<qsizetype>(width, c.suffix.size() + 2 + 8 + 2)) << text;
}

// Its start and its end differ, so that only a fit that keeps the name's end passes.
const QString kLongLabel = QStringLiteral("first") + QString(48, u'k') + QStringLiteral("last");
const QString kShortLabel = QStringLiteral("ab") + QString(21, u'k') + QStringLiteral("yz");

INSTANTIATE_TEST_SUITE_P(
    LongNames, RegistrableNameFitTest,
    ::testing::Combine(
        ::testing::Values(
            RegistrableNameCase{"UnderCom", QStringLiteral("www.") + kLongLabel + QStringLiteral(".com"), kLongLabel,
                                QStringLiteral(".com")},
            RegistrableNameCase{"UnderCoUk", QStringLiteral("shop.") + kLongLabel + QStringLiteral(".co.uk"), kLongLabel,
                                QStringLiteral(".co.uk")},
            RegistrableNameCase{"UnderAPrivateSuffix", kLongLabel + QStringLiteral(".github.io"), kLongLabel,
                                QStringLiteral(".github.io")},
            RegistrableNameCase{"OfTwentyFiveLetters", kShortLabel + QStringLiteral(".com"), kShortLabel,
                                QStringLiteral(".com")}),
        ::testing::Values(
            HostSurface{"Address",
                        [](const QString& host, int width) {
                            return fitWebAddressText(QStringLiteral("https://") + host + QStringLiteral("/login"),
                                                     linesOf(width, 1), linesOf(width, 1));
                        }},
            HostSurface{"Host", [](const QString& host, int width) { return fitHostLedText(host, host.size(), linesOf(width, 1)); }},
            HostSurface{"DomainLine",
                        [](const QString& host, int width) {
                            return fitHostLedText(host + QStringLiteral(" \u00b7 Work"), host.size(), linesOf(width, 1));
                        }},
            HostSurface{"TitleOfAnAddress",
                        [](const QString& host, int width) {
                            const QString url = QStringLiteral("https://") + host + QStringLiteral("/");
                            return fitTitleText(url, url, linesOf(width, 1), linesOf(width, 1));
                        }},
            HostSurface{"TitleOfAnAddressAfterBlanks",
                        [](const QString& host, int width) {
                            const QString url = QStringLiteral("https://www.bank.example") + QString(200, u' ') +
                                                QStringLiteral("@") + host + QStringLiteral("/");
                            return fitTitleText(url, url, linesOf(width, 1), linesOf(width, 1));
                        }},
            HostSurface{"TitleOfAnAddressAsShown",
                        [](const QString& host, int width) {
                            const QString url = QStringLiteral("https://www.bank.example") + QString(200, u' ') +
                                                QStringLiteral("@") + host + QStringLiteral("/");
                            return fitTitleText(webAddressDisplayText(url), url, linesOf(width, 1), linesOf(width, 1));
                        }},
            HostSurface{"TitleOfAHost",
                        [](const QString& host, int width) {
                            return fitTitleText(host, QStringLiteral("https://") + host + QStringLiteral("/"),
                                                linesOf(width, 1), linesOf(width, 1));
                        }}),
        ::testing::Values(8, 20, 32, 48)),
    [](const ::testing::TestParamInfo<std::tuple<RegistrableNameCase, HostSurface, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
               std::to_string(std::get<2>(info.param)) + "wide";
    });

// Hosts written with the ideographic full stop or its full-width forms, as a name may be typed:
// those split labels as the full stop does, for the registrable name and for the fit.
struct SeparatorCase {
    const char* name;
    QString host;
    qsizetype start;
    qsizetype suffixStart;
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }

class RegistrableNameSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(RegistrableNameSeparatorTest, EveryFullStopSplitsLabels) {
    const SeparatorCase& c = GetParam();
    const RegistrableName found = registrableName(c.host);
    EXPECT_EQ(found.start, c.start);
    EXPECT_EQ(found.suffixStart, c.suffixStart);
    EXPECT_TRUE(found.suffixListed);
    // A long host keeps the name's end and its suffix when cut.
    const QString longHost = QStringLiteral("www.") + kLongLabel + u'.' + c.host;
    const QString fitted = fitHostLedText(longHost, longHost.size(), linesOf(24, 1));
    const QString owner = c.host.mid(c.start);
    EXPECT_TRUE(fitted.endsWith(owner)) << fitted.toStdString();
    EXPECT_LE(fitted.size(), 24) << fitted.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Separators, RegistrableNameSeparatorTest,
    ::testing::Values(SeparatorCase{"FullStops", QStringLiteral("www.bank.com"), 4, 8},
                      SeparatorCase{"IdeographicFullStops", QStringLiteral(u"www\u3002bank\u3002com"), 4, 8},
                      SeparatorCase{"FullWidthFullStops", QStringLiteral(u"shop\uFF0Ebank\uFF0Eco\uFF0Euk"), 5, 9},
                      SeparatorCase{"HalfWidthIdeographicFullStops", QStringLiteral(u"a\uFF61bank\uFF61org"), 2, 6},
                      SeparatorCase{"MixedFullStops", QStringLiteral(u"www.bank\u3002co.uk"), 4, 8},
                      SeparatorCase{"TrailingIdeographicFullStop", QStringLiteral(u"bank\u3002com\u3002"), 0, 4}),
    [](const ::testing::TestParamInfo<SeparatorCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
