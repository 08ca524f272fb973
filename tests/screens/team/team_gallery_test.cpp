// The team screens' gallery: each screen, sheet and dialog of the team flows over a real run,
// light and dark, English and German, written as PNG files to QN_GALLERY_DIR (skipped without it).
// Under Xvfb (QN_TEST_QPA_PLATFORM=xcb) it shows the default renderer.

#include "services/repositories/workspace_repository_impl.h"

#include "support/screen_harness.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>

namespace qn {
namespace {

using test::awaitTask;
using test::clickItem;
using test::typeText;
using test::kHarnessUser;
using test::waitUntil;

// One language and brightness; the whole flow is played once for each.
struct Look {
    const char* language;
    bool dark;
};

// Fills the fake backend with two teams seen from both sides: the harness user owns team-a and is
// a plain member of team-b, so one run can show the owner's and the member's settings.
class GalleryTeamScreensTest : public test::ScreenHarness, public testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        // Checked before anything is set up; GTEST_SKIP returns from SetUp, and the test body
        // doesn't run.
        folder = qEnvironmentVariable("QN_GALLERY_DIR");
        if (folder.isEmpty()) {
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        test::ScreenHarness::SetUp();
        QDir().mkpath(folder);
        backend().http().setDefault("GET", QStringLiteral("/api/v1/health"),
                                    test::FakeResponse::json(200, Json{{"status", "ok"}}));
        setWindowSize(QSize(820, 640));
        backend().setUserProfile(kHarnessUser, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"));
        // The members are chosen for their rows: u2 has a long name with umlauts that strains the
        // layout, u3 has an empty name and only an address.
        backend().addUser(QStringLiteral("u2"), QStringLiteral("t2"), QStringLiteral("u2"));
        backend().setUserProfile(QStringLiteral("u2"), QStringLiteral("Bartholomäus Grünewald-Schwarzenberg"),
                                 QStringLiteral("bartholomaeus.gruenewald@example.com"));
        backend().addUser(QStringLiteral("u3"), QStringLiteral("t3"), QStringLiteral("u3"));
        backend().setUserProfile(QStringLiteral("u3"), QString(), QStringLiteral("chen@example.com"));
        backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Product Research"), kHarnessUser,
                          {QStringLiteral("u2"), QStringLiteral("u3")});
        backend().addTeam(QStringLiteral("team-b"), QStringLiteral("Reading Circle"), QStringLiteral("u2"), {kHarnessUser});
        // Kept for the join page's route. The expiry counts from the harness's clock, not the
        // system's.
        invite = backend().addInvite(QStringLiteral("team-b"), QStringLiteral("member"), 20, 2, clock().now().addDays(5));
        backend().setDissolvePlan(40, 7);
        // Sharing is answered with success at once, so the flow continues to the created invite
        // without opening a real sheet.
        teamInviteChannels().share = [](std::shared_ptr<ShareSheet>, QString, QString, const AppLocalizations*) {
            return answer();
        };
    }
    static QCoro::Task<bool> answer() { co_return true; }

    void shoot(const char* name) {
        QQuickTest::qWaitForPolish(window());
        // Let sheets and dialogs finish sliding in.
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(10);
        }
        // A shot named "qr-invite" in German and dark becomes "team-qr-invite-de-dark.png", so the
        // looks don't overwrite each other.
        const QString file = QStringLiteral("%1/team-%2-%3-%4.png")
                                 .arg(folder, QString::fromLatin1(name), QString::fromLatin1(GetParam().language),
                                      GetParam().dark ? QStringLiteral("dark") : QStringLiteral("light"));
        window()->grabWindow().save(file);
    }
    // Waits twice: for the router to settle on the location, query included, and then for the
    // view's transition to end, since items of both pages may exist while it runs.
    void go(const QString& location) {
        router().go(location);
        ASSERT_TRUE(waitUntil([&] { return router().current().location == location && !router().isNavigating(); }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return stack && !stack->property("busy").toBool();
        }));
    }
    // Builds an item from a line of QML, for components that are shown here without a page of
    // their own.
    QQuickItem* host(const char* qml) {
        QQmlComponent component(qmlEngine(window()->contentItem()));
        component.setData(QByteArray("import QtQuick\nimport Quorvelin\n") + qml,
                          QUrl(QStringLiteral("qrc:/tests/TeamGalleryHost.qml")));
        auto* made = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        if (made) {
            // The visual parent makes the item appear in the window; the QObject parent below it
            // makes the window's content own and delete it.
            made->setParentItem(window()->contentItem());
            made->setParent(window()->contentItem());
        }
        return made;
    }

    QString folder;
    QString invite;
};

// One continuous flow, so the order matters: team-a has to be photographed before it is dissolved,
// and each dialog is closed before the next control beneath it is clicked.
TEST_P(GalleryTeamScreensTest, RendersTheTeamFlows) {
    start();
    setLook(GetParam().dark, QString::fromLatin1(GetParam().language));
    // Loads the teams from the backend before a page that needs them is opened.
    awaitTask(services().workspaceRepository()->refreshFromRemote(true));

    go(QStringLiteral("/teams/new"));
    shown(QStringLiteral("createTeamNameField"))->forceActiveFocus();
    typeText(window(), QStringLiteral("Marketing"));
    shoot("create");

    go(QStringLiteral("/teams/team-a?name=Product%20Research"));
    ASSERT_TRUE(waitUntil([&] { return test::isShown(item(QStringLiteral("memberRow_u3"))); }));
    clickItem(shown(QStringLiteral("inviteShareButton")));
    // The invite's details appear only once it has been created, which the share button triggers.
    ASSERT_TRUE(waitUntil([&] { return test::isShown(item(QStringLiteral("inviteMeta"))); }));
    shoot("settings-owner");
    clickItem(shown(QStringLiteral("inviteQrButton")));
    ASSERT_NE(shown(QStringLiteral("qrInviteCode")), nullptr);
    shoot("qr-invite");
    // The QR dialog must be gone before the dissolve button can take the click.
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !test::isShown(item(QStringLiteral("qrInviteCode"))); }));
    clickItem(shown(QStringLiteral("dissolveButton")));
    ASSERT_NE(shown(QStringLiteral("dissolveConfirmYes")), nullptr);
    shoot("dissolve-confirm");
    clickItem(shown(QStringLiteral("dissolveConfirmYes")));
    ASSERT_NE(shown(QStringLiteral("dissolveProgressDetail")), nullptr);
    shoot("dissolve-progress");
    clickItem(shown(QStringLiteral("dissolveProgressAction")));

    // Here the user isn't the owner, so the same page appears in its member form.
    go(QStringLiteral("/teams/team-b?name=Reading%20Circle"));
    ASSERT_TRUE(waitUntil([&] { return test::isShown(item(QStringLiteral("memberRow_u2"))); }));
    shoot("settings-member");

    go(QStringLiteral("/join/") + invite);
    ASSERT_NE(shown(QStringLiteral("inviteHeading")), nullptr);
    shoot("invite");

    go(QStringLiteral("/"));
    QQuickItem* switcher = host("WorkspaceSwitcher { anchors.fill: parent }");
    ASSERT_NE(switcher, nullptr);
    // Called by name because the switcher is known here only as a QQuickItem.
    QMetaObject::invokeMethod(switcher, "show");
    ASSERT_NE(shown(QStringLiteral("workspaceRow_team-b")), nullptr);
    shoot("switcher");
    clickItem(shown(QStringLiteral("switcherJoinTeam")));
    shown(QStringLiteral("joinTeamField"))->forceActiveFocus();
    // Not a usable invite, so that the dialog shows its error.
    typeText(window(), QStringLiteral("nope"));
    clickItem(shown(QStringLiteral("joinTeamContinue")));
    ASSERT_NE(shown(QStringLiteral("joinTeamError")), nullptr);
    shoot("join");
    clickItem(shown(QStringLiteral("joinTeamScanButton")));
    // The shot shows the scanner's unavailable state, which is what this environment is expected
    // to give.
    ASSERT_NE(shown(QStringLiteral("qrScanUnavailable")), nullptr);
    shoot("scan");
}

INSTANTIATE_TEST_SUITE_P(GalleryTeam, GalleryTeamScreensTest,
                         testing::Values(Look{"en", false}, Look{"en", true}, Look{"de", false}, Look{"de", true}),
                         [](const testing::TestParamInfo<Look>& info) {
                             // Gives names such as "enLight" and "deDark", as test names allow
                             // letters and digits but no spaces or dashes.
                             return std::string(info.param.language) + (info.param.dark ? "Dark" : "Light");
                         });

} // namespace
} // namespace qn
