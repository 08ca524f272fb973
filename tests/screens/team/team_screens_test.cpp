// The team screens over a real run: teams, members and invites live on the fake backend, the
// screens act through the real repositories and state, and what they did is read back from the
// backend and the state (the active workspace, the dissolve controller, the router).

#include "state/team/qr_scan_flow.h"
#include "services/repositories/workspace_repository_impl.h"
#include "shell/app_services.h"
#include "state/team/workspace_dissolve_controller.h"

#include "support/screen_harness.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace qn {
namespace {

using test::awaitTask;
using test::clickItem;
using test::typeText;
using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

const QString kAccept = QStringLiteral("POST /invites/{id}/accept");
// Route keys hold the pattern {id}, not a real id, so a count covers the requests for whichever
// team or invite was used.
const QString kCreateInvite = QStringLiteral("POST /teams/{id}/invites");

// Fixture for the team screens. It sets up two people, the signed-in kHarnessUser and user-2, and
// offers helpers that return only once the page or sheet is ready for input.
class TeamScreensTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        // The base set-up comes first, since the lines below already use its backend.
        test::ScreenHarness::SetUp();
        // The backend answers its health probe: the device is online (dissolving needs that).
        backend().http().setDefault("GET", QStringLiteral("/api/v1/health"),
                                    test::FakeResponse::json(200, Json{{"status", "ok"}}));
        backend().setUserProfile(kHarnessUser, QStringLiteral("Ada Owner"), QStringLiteral("ada@example.com"));
        backend().addUser(QStringLiteral("user-2"), QStringLiteral("token-2"), QStringLiteral("user-2"));
        backend().setUserProfile(QStringLiteral("user-2"), QStringLiteral("Bob Member"), QStringLiteral("bob@example.com"));
        // Records the link and the team name joined by a bar, so one string comparison covers
        // both. The lambda is no coroutine itself: it records during the call and returns a task
        // that already knows its answer.
        teamInviteChannels().share = [this](std::shared_ptr<ShareSheet>, QString link, QString teamName,
                                            const AppLocalizations*) -> QCoro::Task<bool> {
            shared << link + u'|' + teamName;
            return answer(shareWorks);
        };
        // Keeps only the link and reports success each time.
        teamInviteChannels().email = [this](QString link, QString, QString,
                                            const AppLocalizations*) -> QCoro::Task<bool> {
            emailed << link;
            return answer(true);
        };
    }
    void TearDown() override {
        // The switcher has only a visual parent, which does not own it, so it is deleted here
        // while the window still exists. If it is already gone the QPointer is null and the delete
        // does nothing.
        delete m_switcher.data();
        test::ScreenHarness::TearDown();
    }
    static QCoro::Task<bool> answer(bool value) { co_return value; }

    // The team list as the server has it, then the screen over the home page.
    void openTeamSettings(const QString& id, const QString& name) {
        // Tests add teams straight to the backend, so the local list has to be fetched before a
        // screen can find the team.
        awaitTask(services().workspaceRepository()->refreshFromRemote(true));
        // Home lies beneath the settings, so popping or leaving the team has a page to return to.
        open(QStringLiteral("/"));
        // The name goes into the query unescaped and pushAndWait compares the whole location, so
        // pass names that need no encoding.
        pushAndWait(QStringLiteral("/teams/%1?name=%2").arg(id, name));
    }
    // Waits twice: first for the router to arrive at exactly this location, then for the view to
    // stop being busy, because a click during the page change could miss its target. A failed
    // ASSERT ends only this helper, not the test that called it.
    void pushAndWait(const QString& location) {
        router().push(location);
        ASSERT_TRUE(waitUntil([&] { return router().current().location == location && !router().isNavigating(); }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return stack && !stack->property("busy").toBool();
        }));
    }
    // Sends real key presses, so the field's own limits and handlers apply. The keys add to what
    // the field already holds; clear it first where that matters.
    void typeInto(const QString& field, const QString& text) {
        QQuickItem* input = shown(field);
        ASSERT_NE(input, nullptr);
        input->forceActiveFocus();
        typeText(window(), text);
    }
    // Requires the item to be shown as well, so text that is set on a hidden item does not count.
    bool textIs(const QString& name, const QString& expected) {
        return waitUntil([&] { return isShown(item(name)) && textOf(name) == expected; });
    }
    QString activeWorkspaceId() { return state().activeWorkspace()->workspaceId(); }
    // The switcher as the home list opens it.
    QQuickItem* loadSwitcher() {
        // Takes the engine behind the harness window instead of a new one, so the switcher lives
        // among the same QML objects as the pages.
        QQmlComponent component(qmlEngine(window()->contentItem()));
        // The source is given inline; the URL only serves as its base address and nothing is
        // loaded from it.
        component.setData("import QtQuick\nimport Quorvelin\nWorkspaceSwitcher { anchors.fill: parent }",
                          QUrl(QStringLiteral("qrc:/tests/TeamSwitcherHost.qml")));
        auto* made = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        if (made) {
            // This sets the visual parent, which anchors.fill needs, but not the owner: the object
            // stays with the fixture until TearDown.
            made->setParentItem(window()->contentItem());
            m_switcher = made;
        }
        return made;
    }
    // Opens the switcher and waits until it has finished sliding in.
    void showSwitcher() {
        // One switcher serves the whole test; later calls only show it again.
        if (!m_switcher) {
            loadSwitcher();
        }
        QMetaObject::invokeMethod(m_switcher, "show");
        ASSERT_TRUE(waitUntil([&] {
            QObject* sheet = m_switcher->findChild<QObject*>(QStringLiteral("workspaceSwitcherSheet"));
            // A position of 1.0 means fully open. Clicking earlier would aim at rows that are
            // still moving.
            return sheet && sheet->property("position").toReal() >= 1.0;
        }));
    }
    // Runs what is due now, without letting time pass.
    static void settle() {
        // Handling one event may queue another, so a single pass is not enough. Tests call this
        // before checking that something did not happen, to give a wrong reaction the chance to
        // show.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Each entry has the form link|team name.
    QStringList shared;
    QStringList emailed;
    // Read at every share, so a test can make sharing fail halfway through.
    bool shareWorks = true;

private:
    // Clears itself when the item is destroyed elsewhere, which keeps showSwitcher and TearDown
    // from using a dead pointer.
    QPointer<QQuickItem> m_switcher;
};

// ---- create team ----

TEST_F(TeamScreensTest, CreatingATeamMakesItActiveAndItsSettingsTakeTheCreateScreensPlace) {
    start();
    open(QStringLiteral("/"));
    pushAndWait(QStringLiteral("/teams/new"));
    // Typed with spaces around it; the route's name further down is expected without them.
    typeInto(QStringLiteral("createTeamNameField"), QStringLiteral("  Product Team "));
    clickItem(shown(QStringLiteral("createTeamButton")));

    // The settings take the place of the create page instead of lying on top of it, which is why
    // two pages are expected below and not three.
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("team-settings"); }));
    ASSERT_TRUE(backend().hasTeam(QStringLiteral("team-1")));
    EXPECT_EQ(activeWorkspaceId(), QStringLiteral("team-1"));
    EXPECT_EQ(router().current().params.value(QStringLiteral("workspaceId")).toString(), QStringLiteral("team-1"));
    EXPECT_EQ(router().current().query.value(QStringLiteral("name")).toString(), QStringLiteral("Product Team"));
    // Back leads to where the create screen was opened from.
    ASSERT_EQ(router().pages().size(), 2);
    EXPECT_EQ(router().pages().first().name, QStringLiteral("home"));
    // The nudge waits until it is dismissed.
    ASSERT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Invite members to start collaborating."); }));
    EXPECT_EQ(messenger().actionLabel(), QStringLiteral("Invite Members to this Team"));
    // Thirty seconds of clock time must not take the message away, so it has no ordinary timeout.
    clock().advance(std::chrono::seconds(30));
    EXPECT_TRUE(messenger().visible());
    ASSERT_TRUE(textIs(QStringLiteral("teamMembersHeader"), QStringLiteral("Members (1/5)")));
}

// Covers both ends of the name's length: nothing but spaces is refused, and typing stops at the
// limit.
TEST_F(TeamScreensTest, ABlankNameCreatesNothingAndTheFieldKeeps64Characters) {
    start();
    open(QStringLiteral("/teams/new"));
    typeInto(QStringLiteral("createTeamNameField"), QStringLiteral("   "));
    clickItem(shown(QStringLiteral("createTeamButton")));
    ASSERT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Could not create team. Try again."); }));
    // No request at all was sent, so the message comes from a check on the device and not from a
    // refusal by the server.
    EXPECT_EQ(backend().count(QStringLiteral("POST /teams")), 0);
    EXPECT_EQ(router().current().name, QStringLiteral("team-create"));

    QQuickItem* field = shown(QStringLiteral("createTeamNameField"));
    // Removes the three spaces typed above, which would otherwise use up part of the 64 places.
    field->setProperty("text", QString());
    // Of the 70 typed characters the last 6 must be dropped.
    typeInto(QStringLiteral("createTeamNameField"), QString(70, u'n'));
    EXPECT_EQ(field->property("text").toString(), QString(64, u'n'));
}

// The user opened another page while the team was being made: its answer changes no page.
TEST_F(TeamScreensTest, ACreatedTeamLeavesAlonePagesTheUserOpenedMeanwhile) {
    // Cutting the base URL off the front of the API base leaves the bare path that the fake HTTP
    // server matches. With an API base of the base URL plus /api/v1, this gives /api/v1/teams.
    const QString teams = backend().apiBase().mid(backend().baseUrl().toString().size()) + QStringLiteral("/teams");
    // A held response keeps the request open until releaseHeld, and it has to be queued before the
    // click that sends the request.
    backend().http().enqueue("POST", teams, test::FakeResponse::held());
    start();
    open(QStringLiteral("/"));
    pushAndWait(QStringLiteral("/teams/new"));
    typeInto(QStringLiteral("createTeamNameField"), QStringLiteral("Late Team"));
    clickItem(shown(QStringLiteral("createTeamButton")));
    // A held count of 1 proves that the request has reached the server, so the user really leaves
    // while it is under way.
    ASSERT_TRUE(waitUntil([&] { return backend().http().heldCount() == 1; }));

    pushAndWait(QStringLiteral("/settings"));
    // The queued response bypasses the backend's own team creation, so the team is added by hand.
    // Its id and name must match the JSON below, or later fetches would contradict the answer.
    backend().addTeam(QStringLiteral("team-late"), QStringLiteral("Late Team"), kHarnessUser, {});
    backend().http().releaseHeld(test::FakeResponse::json(
        200, Json{{"data",
                   {{"id", "team-late"}, {"name", "Late Team"}, {"role", "owner"}, {"member_count", 1},
                    {"created_at", "2026-01-01T00:00:00Z"}, {"max_team_size", 5}}}}));
    // Waiting for the workspace to change proves that the answer was handled. Without this the
    // location check below could pass simply because nothing had happened yet.
    ASSERT_TRUE(waitUntil([&] { return activeWorkspaceId() == QStringLiteral("team-late"); }));
    settle();
    EXPECT_EQ(router().current().location, QStringLiteral("/settings"));
    // Home, the create page and the settings: the create page stays in its place beneath.
    ASSERT_EQ(router().pages().size(), 3);
    EXPECT_EQ(router().pages()[1].name, QStringLiteral("team-create"));
}

// ---- team settings ----

TEST_F(TeamScreensTest, TheOwnerSeesTheMembersAndSharesOneInviteUntilTheRoleChanges) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {QStringLiteral("user-2")});
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));

    // The owner counts too: the owner and user-2 make 2 of the 5 places.
    ASSERT_TRUE(textIs(QStringLiteral("teamMembersHeader"), QStringLiteral("Members (2/5)")));
    QQuickItem* bob = shown(QStringLiteral("memberRow_user-2"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(within(bob, QStringLiteral("memberName"))->property("text").toString(), QStringLiteral("Bob Member"));
    EXPECT_TRUE(isShown(within(bob, QStringLiteral("memberRemove"))));
    // The owner's own row offers no removal.
    EXPECT_FALSE(isShown(within(shown(QStringLiteral("memberRow_") + kHarnessUser), QStringLiteral("memberRemove"))));
    ASSERT_NE(shown(QStringLiteral("teamInviteSection")), nullptr);
    // The details line appears only once there is an invite, and nothing has created one yet.
    EXPECT_FALSE(isShown(item(QStringLiteral("inviteMeta"))));

    clickItem(shown(QStringLiteral("inviteShareButton")));
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 1; }));
    ASSERT_EQ(backend().createdInvites().size(), 1u);
    EXPECT_EQ(backend().createdInvites()[0]["role"], "member");
    // The token the backend made is compared with the links handed out, which ties share, e-mail
    // and QR code to the same invite.
    const QString token = QString::fromStdString(backend().createdInvites()[0]["token"].get<std::string>());
    EXPECT_TRUE(shared[0].endsWith(QStringLiteral("/join/") + token + QStringLiteral("|Alpha"))) << shared[0].toStdString();
    ASSERT_TRUE(textIs(QStringLiteral("inviteMeta"), QStringLiteral("Multi-use link · expires in 7 days · 0 of 20 uses")));

    // The same invite again, by e-mail and as a QR code.
    clickItem(shown(QStringLiteral("inviteEmailButton")));
    ASSERT_TRUE(waitUntil([&] { return emailed.size() == 1; }));
    EXPECT_TRUE(emailed[0].endsWith(token));
    clickItem(shown(QStringLiteral("inviteQrButton")));
    QQuickItem* code = shown(QStringLiteral("qrInviteCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->property("text").toString().endsWith(QStringLiteral("/join/") + token));
    // The smallest QR symbol has 21 modules on a side, so a count above 20 means that a code was
    // really built from the text.
    EXPECT_GT(code->property("moduleCount").toInt(), 20);
    QTest::keyClick(window(), Qt::Key_Escape);
    // The sheet has to be gone before the settings beneath it can be clicked again.
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("qrInviteCode"))); }));
    // Share, e-mail and QR code together caused one create request.
    EXPECT_EQ(backend().count(kCreateInvite), 1);

    // A co-owner invite is a new one.
    clickItem(shown(QStringLiteral("inviteAsCoOwnerSwitch")));
    // Changing the role drops the invite at hand and its details line with it. Waiting for that
    // makes sure the next share starts without an invite.
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("inviteMeta"))); }));
    shareWorks = false;
    clickItem(shown(QStringLiteral("inviteShareButton")));
    ASSERT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Could not share. Try again."); }));
    ASSERT_EQ(backend().createdInvites().size(), 2u);
    EXPECT_EQ(backend().createdInvites()[1]["role"], "owner");
}

// The run's own share sheet (no stand-in channel): the invite text lands on the clipboard and no
// failure shows.
// The QR sheet by keys: opened from the keyboard it puts the focus on its own back button (not the
// page's below it); Enter there closes it, and so does Escape, each time back to the settings.
TEST_F(TeamScreensTest, ByKeysTheQrSheetOpensOnItsBackButtonAndEnterOrEscapeCloseIt) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {QStringLiteral("user-2")});
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
    QQuickItem* opener = shown(QStringLiteral("inviteQrButton"));
    ASSERT_NE(opener, nullptr);
    // The page and the sheet each have a back button with the same object name, so the name alone
    // does not tell which one has the focus. This climbs from the QR code to the popup that holds
    // it, then from the focused item upwards, and answers true only if the two paths meet. Without
    // a popup the answer is false.
    const auto inSheet = [&](QQuickItem* focused) {
        QQuickItem* sheet = item(QStringLiteral("qrInviteCode"));
        // Qt hosts the content of a popup in an item of this internal class. Asking by class name
        // avoids including a private Qt header.
        while (sheet && !sheet->inherits("QQuickPopupItem")) {
            sheet = sheet->parentItem();
        }
        for (QQuickItem* i = focused; i && sheet; i = i->parentItem()) {
            if (i == sheet) {
                return true;
            }
        }
        return false;
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        // The tab reason marks the focus as coming from the keyboard, and Space then presses the
        // button as a user without a mouse would.
        opener->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("qrInviteCode"))); }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* focused = window()->activeFocusItem();
            return focused && focused->objectName() == QStringLiteral("teamFlowBack") && inSheet(focused);
        })) << "the sheet's back button did not take the focus";
        QTest::keyClick(window(), key);
        EXPECT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("qrInviteCode"))); })) << "the sheet stayed";
        // The key closed only the sheet; the page beneath did not react to it as well.
        EXPECT_EQ(router().current().name, QStringLiteral("team-settings"));
    }
}

TEST_F(TeamScreensTest, SharingTheInviteThroughTheRunsSheetCopiesTheInviteText) {
    // The run's own sheet: no stand-in.
    teamInviteChannels().share = nullptr;
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {});
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));

    clickItem(shown(QStringLiteral("inviteShareButton")));
    // The clipboard is the visible effect of this sheet, so it is waited for before anything else
    // is read.
    ASSERT_TRUE(waitUntil([&] { return !clipboard().texts.isEmpty(); }));
    ASSERT_EQ(backend().createdInvites().size(), 1u);
    const QString token = QString::fromStdString(backend().createdInvites()[0]["token"].get<std::string>());
    const QString text = clipboard().text();
    // The headline stands on the first line and the link ends the text, so a paste gives both.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Join Team Alpha with Quorvelin Professional Shared Library\n")) &&
                text.endsWith(QStringLiteral("/join/") + token))
        << text.toStdString();
    // Leaves room for a late failure message before checking that there is none.
    settle();
    EXPECT_NE(messenger().text(), QStringLiteral("Could not share. Try again."));
    EXPECT_TRUE(savePicker().suggestedNames.isEmpty()) << "a text needs no save dialog";
}

// A text shared through the run's own sheet lands on the clipboard, and the user is told so.
enum class SharedText { teamInvite, app };

struct SharedTextCase {
    const char* name;
    SharedText kind;
};

// TeamScreensTest already brings the gtest base class. WithParamInterface adds only the parameter;
// TestWithParam would add that base a second time.
class SharedTextTest : public TeamScreensTest, public ::testing::WithParamInterface<SharedTextCase> {};

// Runs once for each way of sharing. A case starts the app itself, because the team has to be in
// the backend before start() while the app's own share needs none. Both end in the same checks on
// clipboard and message.
TEST_P(SharedTextTest, TheCopiedTextIsAnnounced) {
    // The run's own sheet: no stand-in.
    teamInviteChannels().share = nullptr;
    switch (GetParam().kind) {
    case SharedText::teamInvite:
        backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {});
        start();
        openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
        clickItem(shown(QStringLiteral("inviteShareButton")));
        break;
    case SharedText::app: {
        start();
        open(QStringLiteral("/settings"));
        QQuickItem* button = shown(QStringLiteral("shareAppButton"));
        // The button may lie below the visible part of the settings, where a click would not reach
        // it.
        test::scrollIntoView(button);
        clickItem(button);
        break;
    }
    }
    ASSERT_TRUE(waitUntil([&] { return !clipboard().texts.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Copied to clipboard"); }))
        << messenger().text().toStdString();
    // The announcement must be an ordinary message, not one styled as a failure.
    EXPECT_FALSE(messenger().error());
}

INSTANTIATE_TEST_SUITE_P(Shares, SharedTextTest,
                         ::testing::Values(SharedTextCase{"TeamInvite", SharedText::teamInvite},
                                           SharedTextCase{"App", SharedText::app}),
                         [](const ::testing::TestParamInfo<SharedTextCase>& info) {
                             // Ends the test name with the case's name, as in
                             // TheCopiedTextIsAnnounced/TeamInvite. gtest accepts only letters,
                             // digits and underscores here.
                             return std::string(info.param.name);
                         });

// Follows an invite through its lifetime: a listed one that is already over is displayed but not
// handed out, and a freshly created one is reused until its own hour has passed.
TEST_F(TeamScreensTest, AnExpiredInviteShowsZeroDaysAndIsNeverSharedAgain) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {});
    // Three of 20 uses are taken and the end was a day ago. The details line shows 0 days for it,
    // not a negative number.
    backend().addInvite(QStringLiteral("team-a"), QStringLiteral("member"), 20, 3, clock().now().addDays(-1));
    // Applies to invites created from now on; the one added above keeps its own date.
    backend().setInviteLifetime(std::chrono::hours(1));
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
    // The listed invite shows, with no days left.
    ASSERT_TRUE(textIs(QStringLiteral("inviteMeta"), QStringLiteral("Multi-use link · expires in 0 days · 3 of 20 uses")));

    clickItem(shown(QStringLiteral("inviteShareButton")));
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 1; }));
    // Uses were still free, so it was the expiry that led to a new invite.
    ASSERT_EQ(backend().createdInvites().size(), 1u);

    // The created invite is reused while it lasts, and replaced once it has expired.
    clickItem(shown(QStringLiteral("inviteShareButton")));
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 2; }));
    EXPECT_EQ(backend().createdInvites().size(), 1u);
    // One minute more than the hour set above, which is just enough to expire the created invite.
    clock().advance(std::chrono::minutes(61));
    clickItem(shown(QStringLiteral("inviteShareButton")));
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 3; }));
    ASSERT_EQ(backend().createdInvites().size(), 2u);
    const QString second = QString::fromStdString(backend().createdInvites()[1]["token"].get<std::string>());
    // The third share has to carry the second token; a count of two invites alone would not show
    // which one went out.
    EXPECT_TRUE(shared[2].contains(second));
    settle();
}

// Goes through the question twice, first cancelled and then confirmed, with the backend's member
// list as the judge both times.
TEST_F(TeamScreensTest, RemovingAMemberAsksFirst) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {QStringLiteral("user-2")});
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
    QQuickItem* bob = shown(QStringLiteral("memberRow_user-2"));
    ASSERT_NE(bob, nullptr);

    clickItem(within(bob, QStringLiteral("memberRemove")));
    clickItem(shown(QStringLiteral("confirmDialogCancel")));
    // Gives a wrongly sent removal time to arrive before the members are counted.
    settle();
    EXPECT_EQ(backend().teamMembers(QStringLiteral("team-a")).size(), 2);

    clickItem(within(bob, QStringLiteral("memberRemove")));
    ASSERT_TRUE(textIs(QStringLiteral("confirmDialogContent"),
                       QStringLiteral("This member will lose access to this team's shared links.")));
    clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    ASSERT_TRUE(waitUntil([&] { return backend().teamMembers(QStringLiteral("team-a")).size() == 1; }));
    // The row follows the store.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("memberRow_user-2")) == nullptr; }));
    settle();
}

// The signed-in user is a plain member of a team owned by user-2, so the controls reserved for the
// owner must be hidden, also on the other person's row.
TEST_F(TeamScreensTest, AMemberSeesNoInvitesAndLeavesTheTeam) {
    backend().addTeam(QStringLiteral("team-b"), QStringLiteral("Beta"), QStringLiteral("user-2"), {kHarnessUser});
    start();
    openTeamSettings(QStringLiteral("team-b"), QStringLiteral("Beta"));
    ASSERT_TRUE(textIs(QStringLiteral("teamMembersHeader"), QStringLiteral("Members (2/5)")));
    EXPECT_FALSE(isShown(item(QStringLiteral("teamInviteSection"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("dissolveButton"))));
    EXPECT_FALSE(isShown(within(shown(QStringLiteral("memberRow_user-2")), QStringLiteral("memberRemove"))));

    QQuickItem* leave = shown(QStringLiteral("leaveOrDeleteButton"));
    // One button serves both roles; the label tells that it leaves the team here and does not
    // delete it.
    EXPECT_EQ(leave->property("label").toString(), QStringLiteral("Leave team"));
    clickItem(leave);
    ASSERT_TRUE(textIs(QStringLiteral("confirmDialogContent"), QStringLiteral("You will lose access to this team's shared links.")));
    clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    // Leaving ends on the home page, since the settings of a team one is no longer in have nothing
    // to show.
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("home"); }));
    EXPECT_FALSE(backend().teamMembers(QStringLiteral("team-b")).contains(kHarnessUser));
}

TEST_F(TeamScreensTest, ADissolveGoesOnToTheEndAfterTheScreenClosedHalfway) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {QStringLiteral("user-2")});
    // Five items, one moved by each answer. The first answer gives 1, the immediate repeat 2, and
    // three more repeats after their waits give 3, 4 and 5.
    backend().setDissolvePlan(5, 1);
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
    ASSERT_TRUE(textIs(QStringLiteral("teamMembersHeader"), QStringLiteral("Members (2/5)")));

    clickItem(shown(QStringLiteral("dissolveButton")));
    ASSERT_TRUE(textIs(QStringLiteral("dissolveMemberWarning"), QStringLiteral("2 members will permanently lose access.")));
    clickItem(shown(QStringLiteral("dissolveConfirmYes")));
    // The first answer, then the request repeated at once.
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("dissolveProgressDetail")).endsWith(QStringLiteral(" of 5 moved")); }));
    // Advancing by zero runs the timers that are due now without letting time pass, which fires
    // the first repeat and nothing after it.
    clock().advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(textIs(QStringLiteral("dissolveProgressDetail"), QStringLiteral("2 of 5 moved")));

    // Cancel leaves the screen open and the dissolve running; then the screen goes.
    clickItem(shown(QStringLiteral("dissolveProgressAction")));
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("dissolveProgressDetail"))); }));
    EXPECT_EQ(router().current().name, QStringLiteral("team-settings"));
    router().pop();
    // The screen object itself must be gone, so that whatever moves the dissolve on from here
    // cannot be the screen.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("teamSettingsScreen")) == nullptr; }));

    QObject owner;
    // Asked for with another owner, the state hands back the controller that is already running:
    // it stands at 2, where a new one would start from nothing.
    WorkspaceDissolveController* dissolve = state().workspaceDissolve(&owner, QStringLiteral("team-a"));
    ASSERT_NE(dissolve, nullptr);
    EXPECT_EQ(dissolve->done(), 2);
    // Each repeat after its wait: 600 ms, 1 s, 2 s.
    int done = 2;
    // Each step waits for the count before the clock moves again. The next repeat is scheduled
    // only after an answer, so advancing too early would spend the time before its timer exists.
    for (const int ms : {600, 1000, 2000}) {
        clock().advance(std::chrono::milliseconds(ms));
        ++done;
        ASSERT_TRUE(waitUntil([&] { return dissolve->done() == done; })) << "after " << ms << " ms";
    }
    // The stage is waited for separately, because the count reaching 5 and the end of the dissolve
    // need not fall in the same moment.
    ASSERT_TRUE(waitUntil([&] { return dissolve->stage() == WorkspaceDissolveStage::done; }));
    EXPECT_EQ(dissolve->done(), 5);
    EXPECT_FALSE(backend().hasTeam(QStringLiteral("team-a")));
}

// From the keyboard: Enter dissolves (the question's default button), Escape on the progress is
// its Cancel, which leaves the dissolve running and the screen open.
TEST_F(TeamScreensTest, EnterDissolvesAndEscapeLeavesTheProgress) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {});
    // Three steps are needed and this test never advances the clock, so the dissolve is still
    // under way when the progress is closed.
    backend().setDissolvePlan(3, 1);
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
    clickItem(shown(QStringLiteral("dissolveButton")));
    QQuickItem* yes = shown(QStringLiteral("dissolveConfirmYes"));
    ASSERT_NE(yes, nullptr);
    // A key press goes to whatever has the focus, so the test waits for the button to take it
    // before pressing Enter.
    ASSERT_TRUE(waitUntil([&] { return yes->hasActiveFocus(); }));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("dissolveProgressDetail")).endsWith(QStringLiteral(" of 3 moved")); }));
    QQuickItem* action = shown(QStringLiteral("dissolveProgressAction"));
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(waitUntil([&] { return action->hasActiveFocus(); }));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("dissolveProgressDetail"))); }));
    EXPECT_EQ(router().current().name, QStringLiteral("team-settings"));
    QObject owner;
    WorkspaceDissolveController* dissolve = state().workspaceDissolve(&owner, QStringLiteral("team-a"));
    ASSERT_NE(dissolve, nullptr);
    EXPECT_NE(dissolve->stage(), WorkspaceDissolveStage::done) << "the dissolve goes on";
}

// Unlike the cancelled runs, the progress stays open here until the end. Three items take the
// first answer, the repeat at 0 ms and one more after 600 ms; that last answer leads to the home
// page without a further click.
TEST_F(TeamScreensTest, TheProgressDialogClosesTheScreenWhenTheDissolveIsDone) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {});
    backend().setDissolvePlan(3, 1);
    start();
    openTeamSettings(QStringLiteral("team-a"), QStringLiteral("Alpha"));
    clickItem(shown(QStringLiteral("dissolveButton")));
    // One member: no warning.
    ASSERT_NE(shown(QStringLiteral("dissolveConfirmYes")), nullptr);
    EXPECT_FALSE(isShown(item(QStringLiteral("dissolveMemberWarning"))));
    clickItem(shown(QStringLiteral("dissolveConfirmYes")));
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("dissolveProgressDetail")).endsWith(QStringLiteral(" of 3 moved")); }));
    clock().advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(textIs(QStringLiteral("dissolveProgressDetail"), QStringLiteral("2 of 3 moved")));
    clock().advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("home"); }));
    EXPECT_FALSE(backend().hasTeam(QStringLiteral("team-a")));
}

// ---- invite acceptance ----

class InviteAcceptanceTest : public TeamScreensTest {
protected:
    // Olga owns the team, so the signed-in user starts as an outsider who can only get in through
    // the invite. The invite itself is good: 20 uses, none taken, 7 days left.
    void SetUp() override {
        TeamScreensTest::SetUp();
        backend().addUser(QStringLiteral("olga"), QStringLiteral("token-olga"), QStringLiteral("olga"));
        backend().setUserProfile(QStringLiteral("olga"), QStringLiteral("Olga"), QString());
        backend().addTeam(QStringLiteral("team-c"), QStringLiteral("Gamma"), QStringLiteral("olga"), {});
        token = backend().addInvite(QStringLiteral("team-c"), QStringLiteral("member"), 20, 0,
                                    clock().now().addDays(7));
    }
    // The token of the invite made in SetUp; the tests build their join addresses from it.
    QString token;
};

TEST_F(InviteAcceptanceTest, ALinkAskingToJoinByItselfStillWaitsForTheUser) {
    start();
    // The workspace is known only some time after the start. Reading it too early would store an
    // empty id, and the later comparison would mean nothing.
    ASSERT_TRUE(waitUntil([&] { return !activeWorkspaceId().isEmpty(); }));
    const QString personal = activeWorkspaceId();
    open(QStringLiteral("/join/%1?auto=1").arg(token));
    ASSERT_TRUE(textIs(QStringLiteral("inviteHeading"), QStringLiteral("Join Gamma?")));
    EXPECT_EQ(textOf(QStringLiteral("inviteDescription")), QStringLiteral("Olga invited you to join Gamma on Quorvelin."));
    // Olga alone; the text keeps the plural form for one member as well.
    EXPECT_EQ(textOf(QStringLiteral("inviteMembers")), QStringLiteral("1 members"));
    EXPECT_FALSE(isShown(item(QStringLiteral("inviteFull"))));
    settle();
    // An automatic join could come at once or from a timer. Settling before and after five seconds
    // of clock time gives either one the chance to show up in the count.
    clock().advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(backend().count(kAccept), 0);
    EXPECT_EQ(activeWorkspaceId(), personal);

    // The same page and the same invite: only the click makes the difference between no accept
    // request and one.
    clickItem(shown(QStringLiteral("inviteAcceptButton")));
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("home"); }));
    EXPECT_EQ(backend().count(kAccept), 1);
    EXPECT_TRUE(backend().teamMembers(QStringLiteral("team-c")).contains(kHarnessUser));
    EXPECT_EQ(activeWorkspaceId(), QStringLiteral("team-c"));
    EXPECT_EQ(messenger().text(), QStringLiteral("You're now a member of the team."));
}

TEST_F(InviteAcceptanceTest, DecliningSendsNothingAndForgetsTheParkedInvite) {
    start();
    // Parking is awaited, so the token is stored before the page opens and there is something to
    // forget.
    awaitTask(state().pendingInvite()->park(token, false));
    open(QStringLiteral("/join/%1").arg(token));
    clickItem(shown(QStringLiteral("inviteDeclineButton")));
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("home"); }));
    // Clearing the parked invite may finish after the page has changed, so it gets a wait of its
    // own.
    ASSERT_TRUE(waitUntil([&] { return state().pendingInvite()->tokenText().isEmpty(); }));
    EXPECT_EQ(backend().count(kAccept), 0);
}

TEST_F(InviteAcceptanceTest, AFullTeamCannotBeJoined) {
    // Olga already fills the single place.
    backend().setMaxTeamSize(QStringLiteral("team-c"), 1);
    start();
    open(QStringLiteral("/join/%1?auto=1").arg(token));
    ASSERT_TRUE(textIs(QStringLiteral("inviteFull"), QStringLiteral("This team is full")));
    EXPECT_FALSE(shown(QStringLiteral("inviteAcceptButton"))->isEnabled());
    // The click on the disabled button is deliberate. Together with auto=1 in the address it shows
    // that neither way sends an accept.
    clickItem(shown(QStringLiteral("inviteAcceptButton")));
    settle();
    EXPECT_EQ(backend().count(kAccept), 0);
}

TEST_F(InviteAcceptanceTest, AFailedAcceptSaysSoAndLeavesTheParkedInvite) {
    start();
    awaitTask(state().pendingInvite()->park(token, false));
    // Only the next accept fails. The invite details still load, so the page itself appears
    // normally.
    backend().failNext(kAccept, test::FakeFault::withStatus(409, QStringLiteral("invite_unusable")));
    open(QStringLiteral("/join/%1").arg(token));
    clickItem(shown(QStringLiteral("inviteAcceptButton")));
    ASSERT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Could not accept invite. Try again."); }));
    EXPECT_EQ(router().current().name, QStringLiteral("join-invite"));
    // The token stays parked and the button works again, so the user can retry from here or come
    // back later.
    EXPECT_EQ(state().pendingInvite()->tokenText(), token);
    EXPECT_TRUE(shown(QStringLiteral("inviteAcceptButton"))->isEnabled());
}

// The user went on to another page while the invite was being accepted: nobody is sent home.
TEST_F(InviteAcceptanceTest, AnAcceptAnsweredAfterThePageWasLeftSendsNobodyHome) {
    // A queued response is matched by the real path with the token in it, unlike kAccept, which
    // names the route by its pattern.
    const QString accept = backend().apiBase().mid(backend().baseUrl().toString().size()) +
                           QStringLiteral("/invites/%1/accept").arg(token);
    backend().http().enqueue("POST", accept, test::FakeResponse::held());
    start();
    open(QStringLiteral("/join/%1").arg(token));
    clickItem(shown(QStringLiteral("inviteAcceptButton")));
    ASSERT_TRUE(waitUntil([&] { return backend().http().heldCount() == 1; }));

    open(QStringLiteral("/settings"));
    // The held answer bypasses the backend's own handling of the accept, so the membership is
    // entered by hand to agree with what the response says.
    backend().addMember(QStringLiteral("team-c"), kHarnessUser);
    backend().http().releaseHeld(test::FakeResponse::json(
        200, Json{{"workspace_id", "team-c"}, {"role", "member"}, {"already_member", false}}));
    // The join itself still takes effect and the team becomes active. Only the move to the home
    // page and the welcome message are left out.
    ASSERT_TRUE(waitUntil([&] { return activeWorkspaceId() == QStringLiteral("team-c"); }));
    settle();
    EXPECT_EQ(router().current().location, QStringLiteral("/settings"));
    EXPECT_NE(messenger().text(), QStringLiteral("You're now a member of the team."));
}

// A failed load leaves no accept button, so an invite that nobody could read cannot be accepted.
TEST_F(InviteAcceptanceTest, AnUnknownInviteSaysItCouldNotBeLoaded) {
    start();
    open(QStringLiteral("/join/unknownToken123"));
    ASSERT_TRUE(textIs(QStringLiteral("inviteLoadFailed"), QStringLiteral("Could not load invite details.")));
    EXPECT_FALSE(isShown(item(QStringLiteral("inviteAcceptButton"))));
}

// ---- workspace switcher, join dialog, QR scan ----

TEST_F(TeamScreensTest, TheSwitcherMarksTheActiveWorkspaceSwitchesAndManagesTheTeam) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {QStringLiteral("user-2")});
    start();
    awaitTask(services().workspaceRepository()->refreshFromRemote(true));
    open(QStringLiteral("/"));
    // The list was refreshed before this, so the team's row is there as soon as the switcher
    // opens.
    showSwitcher();

    QQuickItem* personal = shown(QStringLiteral("workspaceRow_personal"));
    QQuickItem* team = shown(QStringLiteral("workspaceRow_team-a"));
    ASSERT_NE(personal, nullptr);
    ASSERT_NE(team, nullptr);
    EXPECT_TRUE(personal->property("selected").toBool());
    EXPECT_FALSE(team->property("selected").toBool());
    // A personal workspace has no members to count and shows a dash; the team shows the owner and
    // user-2.
    EXPECT_EQ(within(personal, QStringLiteral("workspaceRowMembers"))->property("text").toString(), QStringLiteral("–"));
    EXPECT_EQ(within(team, QStringLiteral("workspaceRowMembers"))->property("text").toString(), QStringLiteral("2"));
    // The entry count arrives after the rows. The row is looked up anew on every try, because a
    // pointer kept from before may belong to a row that has been replaced.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* row = item(QStringLiteral("workspaceRow_team-a"));
        QQuickItem* entries = row ? within(row, QStringLiteral("workspaceRowEntries")) : nullptr;
        return entries && entries->property("text").toString() == QStringLiteral("0");
    }));
    // The personal workspace is active, so there is no team to manage yet.
    EXPECT_FALSE(shown(QStringLiteral("switcherManageTeam"))->isEnabled());

    // The rows may have been made again while the counts arrived: click the row shown now.
    clickItem(shown(QStringLiteral("workspaceRow_team-a")));
    ASSERT_TRUE(waitUntil([&] { return activeWorkspaceId() == QStringLiteral("team-a"); }));
    // Choosing a row closes the switcher. It has to be fully gone before it is shown again below.
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("workspaceSwitcherTitle"))); }));

    showSwitcher();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("switcherManageTeam"))->isEnabled(); }));
    EXPECT_TRUE(shown(QStringLiteral("workspaceRow_team-a"))->property("selected").toBool());
    clickItem(shown(QStringLiteral("switcherManageTeam")));
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("team-settings"); }));
    EXPECT_EQ(router().current().location, QStringLiteral("/teams/team-a?name=Alpha"));
}

// A pasted address only leads to the invite page. Bad input stays in the dialog with an error, and
// the auto=1 of a good link is dropped on the way.
TEST_F(TeamScreensTest, JoiningByAPastedLinkOpensTheInviteWithoutJoining) {
    start();
    open(QStringLiteral("/"));
    showSwitcher();
    clickItem(shown(QStringLiteral("switcherJoinTeam")));
    ASSERT_NE(shown(QStringLiteral("joinTeamField")), nullptr);
    // The switcher slides away while the join sheet comes up.
    EXPECT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("workspaceSwitcherTitle"))); }));

    // Too short for a token and not a link either, so the dialog refuses it without changing the
    // page.
    typeInto(QStringLiteral("joinTeamField"), QStringLiteral("short"));
    clickItem(shown(QStringLiteral("joinTeamContinue")));
    ASSERT_TRUE(textIs(QStringLiteral("joinTeamError"), QStringLiteral("Enter a valid invite link or token.")));
    // Typing clears the error.
    shown(QStringLiteral("joinTeamField"))->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("joinTeamError"))); }));

    // After the Backspace the field still holds "shor", which would end up in front of the link.
    shown(QStringLiteral("joinTeamField"))->setProperty("text", QString());
    typeInto(QStringLiteral("joinTeamField"), QStringLiteral("https://quorvelin.example/join/Tok12345xyz?auto=1"));
    // Enter in the field does the same as the Continue button.
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("join-invite"); }));
    EXPECT_EQ(router().current().location, QStringLiteral("/join/Tok12345xyz"));
    EXPECT_FALSE(isShown(item(QStringLiteral("joinTeamField"))));
}

// No scanner factory is configured here, unlike in the tests below. The sheet still opens and
// points the user to pasting the link.
TEST_F(TeamScreensTest, WithoutACameraTheScanSheetSaysTheCodeCannotBeRead) {
    start();
    open(QStringLiteral("/"));
    showSwitcher();
    clickItem(shown(QStringLiteral("switcherJoinTeam")));
    clickItem(shown(QStringLiteral("joinTeamScanButton")));
    ASSERT_TRUE(textIs(QStringLiteral("qrScanUnavailable"),
                       QStringLiteral("Could not read that QR code. Try again or paste the link.")));
}

// The scan sheet by keys: opened from the keyboard it puts the focus on its back button; Enter there
// closes it, and so does Escape, each time back to the join question.
TEST_F(TeamScreensTest, ByKeysTheScanSheetOpensOnItsBackButtonAndEnterOrEscapeCloseIt) {
    start();
    open(QStringLiteral("/"));
    showSwitcher();
    clickItem(shown(QStringLiteral("switcherJoinTeam")));
    QQuickItem* scan = shown(QStringLiteral("joinTeamScanButton"));
    ASSERT_NE(scan, nullptr);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        scan->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Space);
        // The preview area serves as the sign that the sheet is open, and it is there even though
        // this run has no scanner.
        ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("qrScanPreview"))); }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* focused = window()->activeFocusItem();
            return focused && focused->objectName() == QStringLiteral("teamFlowBack");
        })) << "the back button did not take the focus";
        QTest::keyClick(window(), key);
        EXPECT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("qrScanPreview"))); })) << "the sheet stayed";
        // The key closed the top sheet only; the join dialog beneath is ready for the next round
        // of the loop.
        EXPECT_TRUE(isShown(item(QStringLiteral("joinTeamField"))));
    }
}

// Adds nothing but a type that can be created. Tests play the camera by emitting its detected
// signal, which takes all the codes seen in one look.
class FakeQrScanner : public QrCodeScanner {
public:
    using QrCodeScanner::QrCodeScanner;
};

// Feeds the sheet one look without an invite, then one that mixes an empty code, a foreign address
// and an invite.
TEST_F(TeamScreensTest, AScannedInviteCodeOpensTheInviteAndOtherCodesSayTheyCannotBeRead) {
    QPointer<FakeQrScanner> scanner;
    // The factory has to be in place before start(). It runs only when the scan sheet opens, and
    // the parent it receives owns the scanner, so the QPointer turns null when that parent goes.
    configure([&scanner](AppServicesConfig& config) {
        config.qrCodeScanners = [&scanner](QObject* parent) {
            auto* made = new FakeQrScanner(parent);
            scanner = made;
            return made;
        };
    });
    start();
    open(QStringLiteral("/"));
    showSwitcher();
    clickItem(shown(QStringLiteral("switcherJoinTeam")));
    clickItem(shown(QStringLiteral("joinTeamScanButton")));
    ASSERT_TRUE(waitUntil([&] { return !scanner.isNull(); }));
    EXPECT_FALSE(isShown(item(QStringLiteral("qrScanUnavailable"))));

    // A readable code that is no invite shows the error but does not end the scan: the next emit
    // is still heard.
    emit scanner->detected({QStringLiteral("https://example.com/menu")});
    ASSERT_TRUE(textIs(QStringLiteral("qrScanError"), QStringLiteral("Could not read that QR code. Try again or paste the link.")));
    // The whole list is searched, so the invite in third place is found behind the two codes that
    // are of no use.
    emit scanner->detected({QString(), QStringLiteral("https://example.com/x"),
                            QStringLiteral("https://quorvelin.example/join/Scanned123")});
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("join-invite"); }));
    EXPECT_EQ(router().current().location, QStringLiteral("/join/Scanned123"));
    // The sheet and its scanner are gone with the dialog.
    ASSERT_TRUE(waitUntil([&] { return scanner.isNull(); }));
    EXPECT_FALSE(isShown(item(QStringLiteral("joinTeamField"))));
}

// A sheet opened a second time scans anew: a fresh scanner, no failure text from the first
// opening, and its code is delivered although the first opening had already seen codes.
TEST_F(TeamScreensTest, TheScanSheetOpenedAgainStartsAFreshScan) {
    // Counts the scanners made, since the QPointer follows only the newest one and could not tell
    // a reused scanner from a new one.
    int made = 0;
    QPointer<FakeQrScanner> scanner;
    configure([&](AppServicesConfig& config) {
        config.qrCodeScanners = [&](QObject* parent) {
            auto* fresh = new FakeQrScanner(parent);
            scanner = fresh;
            ++made;
            return fresh;
        };
    });
    start();
    open(QStringLiteral("/"));
    showSwitcher();
    clickItem(shown(QStringLiteral("switcherJoinTeam")));
    clickItem(shown(QStringLiteral("joinTeamScanButton")));
    ASSERT_TRUE(waitUntil([&] { return !scanner.isNull(); }));
    emit scanner->detected({QStringLiteral("https://example.com/menu")});
    ASSERT_TRUE(textIs(QStringLiteral("qrScanError"), QStringLiteral("Could not read that QR code. Try again or paste the link.")));

    // Back to the join dialog: the first scanner stops.
    QQuickItem* sheetContent = shown(QStringLiteral("qrScanPreview"))->parentItem();
    // Looked up inside the sheet's own content, so that a back button of the same name elsewhere
    // is not clicked by mistake.
    clickItem(within(sheetContent, QStringLiteral("teamFlowBack")));
    // Both conditions matter: the sheet must be out of sight and the scanner destroyed, or the
    // wait for a new scanner below would be met by the old one.
    ASSERT_TRUE(waitUntil([&] { return scanner.isNull() && !isShown(item(QStringLiteral("qrScanPreview"))); }));

    clickItem(shown(QStringLiteral("joinTeamScanButton")));
    ASSERT_TRUE(waitUntil([&] { return !scanner.isNull(); })) << "the second opening started no scanner";
    EXPECT_EQ(made, 2);
    // An old error could also reappear shortly after opening, so pending work runs before the
    // sheet is checked for it.
    settle();
    EXPECT_FALSE(isShown(item(QStringLiteral("qrScanError")))) << "the first opening's failure still shows";
    EXPECT_FALSE(isShown(item(QStringLiteral("qrScanUnavailable"))));
    // The first opening had already reported a code. This one must still get through, which shows
    // that nothing of the earlier scan blocks it.
    emit scanner->detected({QStringLiteral("https://quorvelin.example/join/Second123")});
    ASSERT_TRUE(waitUntil([&] { return router().current().name == QStringLiteral("join-invite"); }));
    EXPECT_EQ(router().current().location, QStringLiteral("/join/Second123"));
}

} // namespace
} // namespace qn
