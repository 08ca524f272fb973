// A shown address cut to fit one line: the host it opens always stands whole, and an ordinary
// address is cut at its end as it always was. Widths here count one per character.

#include "core/utils/web_address_fit.h"
#include "core/utils/web_url_policy.h"

#include <gtest/gtest.h>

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
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class WebAddressFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(WebAddressFitTest, CutsOutsideTheHost) {
    const FitCase& c = GetParam();
    const QString fitted = fitWebAddressText(c.shown, c.width, charactersWide);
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

} // namespace
} // namespace qn
