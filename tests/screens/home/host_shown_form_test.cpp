// An entry whose title is its host, for hosts a reader would take for another name (a kana sound
// mark on a Latin letter, letters that read as digits, a Han character that reads as a Latin
// letter, a Cyrillic or Greek word that reads as an ASCII one) and for names of one language (a
// katakana word before Latin letters, the katakana and the Catalan middle dots): at the window's
// smallest width the card's title and the detail's title show the first kind in its ASCII form
// and the second as written.

#include "core/domain/entities/link_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "core/utils/web_url_policy.h"
#include "services/repositories/link_repository_impl.h"
#include "state/settings/preference_notifiers.h"

#include "support/screen_harness.h"

#include <QUrl>

namespace qn {
namespace {

using test::kHarnessUser;

struct HostForm {
    const char* name;
    QString host;
    // Whether it shows as written; otherwise in its ASCII form.
    bool asWritten;
};

void PrintTo(const HostForm& c, std::ostream* os) { *os << c.name; }

class HostShownFormTest : public test::ScreenHarness, public ::testing::WithParamInterface<HostForm> {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        setWindowSize(QSize(360, 700));
        start();
        LinkEntity link;
        link.id = QStringLiteral("host-form");
        link.userId = kHarnessUser;
        link.workspaceId = kHarnessUser;
        link.url = address();
        // The title a shared address without one takes: its host.
        link.title = QUrl(address()).host();
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("completed");
        link.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        link.updatedAt = link.createdAt;
        test::awaitTask(services().linkRepository()->saveLink(link));
    }

    QString address() const { return QStringLiteral("https://") + GetParam().host + QStringLiteral("/"); }
    QString expected() const {
        return GetParam().asWritten ? GetParam().host : QString::fromLatin1(QUrl::toAce(GetParam().host));
    }

    QString textWithin(const QString& parentName, const QString& objectName) {
        QQuickItem* parent = shown(parentName);
        if (!parent) {
            ADD_FAILURE() << parentName.toStdString() << " does not show";
            return {};
        }
        QQuickItem* view = nullptr;
        test::waitUntil([&] {
            view = within(parent, objectName);
            return view && !view->property("text").toString().isEmpty();
        });
        QQuickTest::qWaitForPolish(window());
        return view ? view->property("text").toString() : QString();
    }
};

TEST_P(HostShownFormTest, TheCardAndTheDetailNameTheHostInTheFormItReads) {
    const HostForm& c = GetParam();
    open(QStringLiteral("/"));
    EXPECT_EQ(textWithin(QStringLiteral("linkCard_host-form"), QStringLiteral("linkCardTitle")), expected());
    screenshot(QStringLiteral("host-form-card-") + QString::fromLatin1(c.name));

    open(QStringLiteral("/link/host-form"));
    EXPECT_EQ(textWithin(QStringLiteral("linkDetailScreen"), QStringLiteral("detailTitle")), expected());
    // The picture once the loading page has faded out.
    test::waitUntil([&] {
        QQuickItem* loading = item(QStringLiteral("detail-loading"));
        return !loading || !loading->isVisible();
    });
    screenshot(QStringLiteral("host-form-detail-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostShownFormTest,
    ::testing::Values(HostForm{"SoundMarkOnLatin", QStringLiteral(u"google\u3099.com"), false},
                      HostForm{"DigitLookAlike", QStringLiteral(u"12\u04374567890.com"), false},
                      HostForm{"HanLookAlike", QStringLiteral(u"\u4E05est.net"), false},
                      HostForm{"CyrillicReadsAsDigits", QStringLiteral(u"\u0437\u043E\u043E.com"), false},
                      HostForm{"GreekReadsAsWord", QStringLiteral(u"\u03BF\u03C1\u03B5\u03BD.com"), false},
                      HostForm{"KatakanaBeforeLatin", QStringLiteral(u"\u30D3\u30BF\u30DF\u30F3b1.com"), true},
                      HostForm{"KatakanaMiddleDot", QStringLiteral(u"\u65E5\u672C\u30FB\u91CE\u7403.jp"), true},
                      HostForm{"CatalanMiddleDot", QStringLiteral(u"l\u00B7l.cat"), true},
                      HostForm{"ControlRamen", QStringLiteral(u"\u30E9\u30FC\u30E1\u30F3.jp"), true},
                      HostForm{"ControlCyrillic", QStringLiteral(u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"), true}),
    [](const ::testing::TestParamInfo<HostForm>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
