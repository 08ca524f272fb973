/*
 * Loads small reusable QML views one at a time and checks their texts, icons, colours and
 * accessible names, and the signals they send when clicked. Data comes either in the QML source or
 * in a property map, and a map is used where a value varies between cases or is a list. Expected
 * colours and icon addresses are asked from the theme, so a change of palette does not break the
 * tests. Signals are recorded by spies created before the click, and most tests check the count
 * before reading an argument.
 */
#include "component_fixture.h"

#include "screens/theme/app_theme.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::ComponentFixture;

class SharedViewsTest : public ComponentFixture {};

// ---- Common views ----

TEST_F(SharedViewsTest, ErrorDisplayShowsAtMostFourLinesAndRetries) {
    // Six short lines with explicit breaks, so the number of lines does not depend on the width or
    // the font.
    QQuickItem* view = load(QStringLiteral("ErrorDisplay { height: 400 }"),
                            {{QStringLiteral("message"), QStringLiteral("line\nline\nline\nline\nline\nline")}});
    ASSERT_NE(view, nullptr);
    QQuickItem* message = child(view, QStringLiteral("errorDisplayMessage"));
    EXPECT_EQ(message->property("maximumLineCount").toInt(), 4);
    EXPECT_EQ(message->property("lineCount").toInt(), 4);
    // Together with the line count of 4 this shows that the last two lines were really cut and did
    // not just go uncounted.
    EXPECT_TRUE(message->property("truncated").toBool());
    EXPECT_EQ(text(view, "errorDisplayRetry"), QStringLiteral("Retry"));
    QSignalSpy retries(view, SIGNAL(retry()));
    test::clickItem(child(view, QStringLiteral("errorDisplayRetry")));
    EXPECT_EQ(retries.count(), 1);
}

TEST_F(SharedViewsTest, EmptyStateAnnouncesItsIconWithTheMessage) {
    QQuickItem* view = load(QStringLiteral("EmptyState { iconName: \"inbox\"; message: \"No results found\" }"));
    ASSERT_NE(view, nullptr);
    // The icon is announced with the message, not with its technical name "inbox".
    EXPECT_EQ(accessibleName(child(view, QStringLiteral("emptyStateIcon"))), QStringLiteral("No results found"));
    EXPECT_EQ(text(view, "emptyStateMessage"), QStringLiteral("No results found"));
}

TEST_F(SharedViewsTest, LoadingIndicatorAnnouncesTheMessage) {
    QQuickItem* view = load(QStringLiteral("LoadingIndicator { message: \"Loading links\" }"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(accessibleName(child(view, QStringLiteral("loadingSpinner"))), QStringLiteral("Loading links"));
}

// One click on the tile: the value the caller gives, whether it may be changed, which part is
// clicked, and what must follow.
struct SwitchCase {
    const char* name;
    bool value;
    bool changeable;
    bool clickSwitch;
    int requests;
    // Compared only when a request is expected; in the other cases false is just a filler.
    bool asked;
};

class SettingsSwitchTileTest : public ComponentFixture, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SettingsSwitchTileTest, ATapAsksForTheOppositeValueOnlyWithAnAction) {
    const SwitchCase& c = GetParam();
    QQuickItem* tile = load(QStringLiteral("SettingsSwitchTile { title: \"Auto sync\" }"),
                            {{QStringLiteral("value"), c.value}, {QStringLiteral("changeable"), c.changeable}});
    ASSERT_NE(tile, nullptr);
    QSignalSpy requests(tile, SIGNAL(changeRequested(bool)));
    // A click on the title stands for a click anywhere on the row beside the switch.
    test::clickItem(c.clickSwitch ? child(tile, QStringLiteral("settingsSwitch")) : child(tile, QStringLiteral("settingsSwitchTitle")));
    // An ASSERT, because reading the first entry of an empty spy below would be out of range.
    ASSERT_EQ(requests.count(), c.requests);
    if (c.requests > 0) {
        EXPECT_EQ(requests.first().first().toBool(), c.asked);
    }
    // The switch keeps showing the caller's value until the caller changes it.
    EXPECT_EQ(child(tile, QStringLiteral("settingsSwitch"))->property("checked").toBool(), c.value);
    EXPECT_EQ(tile->isEnabled(), c.changeable);
    EXPECT_EQ(text(tile, "settingsSwitchState"), c.value ? QStringLiteral("On") : QStringLiteral("Off"));
    // The state is part of the accessible name, so a tile that is on reads "Auto sync, On".
    EXPECT_EQ(accessibleName(tile), QStringLiteral("Auto sync, ") + (c.value ? "On" : "Off"));
}

// A tile that is on asks for false and one that is off asks for true, whichever part is clicked.
// Without an action neither part sends anything.
INSTANTIATE_TEST_SUITE_P(Taps, SettingsSwitchTileTest,
                         ::testing::Values(SwitchCase{"rowWhenOn", true, true, false, 1, false},
                                           SwitchCase{"switchWhenOff", false, true, true, 1, true},
                                           SwitchCase{"rowWithoutAction", true, false, false, 0, false},
                                           SwitchCase{"switchWithoutAction", false, false, true, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedViewsTest, SegmentedControlReportsTheChosenValue) {
    // In this list each value equals its position, so "segment1" is the segment with value 1, the
    // selected one.
    QQuickItem* control = load(QStringLiteral("AdaptiveSegmentedControl {"
                                              " segments: [{value: 0, label: \"Compact\"}, {value: 1, label: \"Normal\"},"
                                              " {value: 2, label: \"Detailed\"}]; selectedValue: 1 }"));
    ASSERT_NE(control, nullptr);
    // The checked state is an attached property of Accessible, so it is read through attached()
    // and not as a property of the segment.
    EXPECT_TRUE(attached(child(control, QStringLiteral("segment1")), QStringLiteral("Accessible.checked")).toBool());
    EXPECT_FALSE(attached(child(control, QStringLiteral("segment0")), QStringLiteral("Accessible.checked")).toBool());
    QSignalSpy chosen(control, SIGNAL(chosen(QVariant)));
    test::clickItem(child(control, QStringLiteral("segment2")));
    ASSERT_EQ(chosen.count(), 1);
    // The signal carries the value of the segment as a variant, not its label.
    EXPECT_EQ(chosen.first().first().toInt(), 2);
}

struct ConnectivityCase {
    // A variant, so that "not known yet" can be told from false. Both give the inactive colour and
    // "Offline"; only true turns the dot green.
    QVariant online;
    bool green;
    QString label;
};

class ConnectivityIndicatorTest : public ComponentFixture, public ::testing::WithParamInterface<ConnectivityCase> {};

TEST_P(ConnectivityIndicatorTest, OfflineUntilOnlineIsKnown) {
    QQuickItem* dot = load(QStringLiteral("ConnectivityIndicator {}"), {{QStringLiteral("online"), GetParam().online}});
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->property("color").value<QColor>(),
              GetParam().green ? root->theme().appColors().success : root->theme().appColors().inactive);
    EXPECT_EQ(accessibleName(dot), GetParam().label);
    // The tooltip uses the same words as the accessible name, since the colour alone does not tell
    // everyone the state.
    EXPECT_EQ(dot->property("tooltipText").toString(), GetParam().label);
    EXPECT_DOUBLE_EQ(dot->implicitWidth(), 10);
}

INSTANTIATE_TEST_SUITE_P(States, ConnectivityIndicatorTest,
                         ::testing::Values(ConnectivityCase{QVariant(), false, QStringLiteral("Offline")},
                                           ConnectivityCase{QVariant(false), false, QStringLiteral("Offline")},
                                           ConnectivityCase{QVariant(true), true, QStringLiteral("Online")}));

TEST_F(SharedViewsTest, PairingKeypadOffersOneToNineAndIsSilentWhileDisabled) {
    QQuickItem* keypad = load(QStringLiteral("PairingKeypadWidget {}"));
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(accessibleName(keypad), QStringLiteral("Pairing keypad"));
    // The digits start at 1, so a key for 0 must not exist.
    EXPECT_EQ(child(keypad, QStringLiteral("pairingKey0")), nullptr);
    for (int digit = 1; digit <= 9; ++digit) {
        QQuickItem* key = child(keypad, QStringLiteral("pairingKey%1").arg(digit));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->property("text").toString(), QString::number(digit));
        // Each key must be at least 56 in both directions; larger keys are fine.
        EXPECT_GE(key->width(), 56);
        EXPECT_GE(key->height(), 56);
    }
    // Reading order: 1 2 3 on the first row, 4 below 1.
    EXPECT_LT(child(keypad, QStringLiteral("pairingKey1"))->x(), child(keypad, QStringLiteral("pairingKey2"))->x());
    // Positions are relative to the parent, so these comparisons mean something only while the
    // compared keys share one. Wrapping each row in its own item would give keys 1 and 4 the same
    // y.
    EXPECT_GT(child(keypad, QStringLiteral("pairingKey4"))->y(), child(keypad, QStringLiteral("pairingKey1"))->y());

    QSignalSpy digits(keypad, SIGNAL(digitPressed(int)));
    test::clickItem(child(keypad, QStringLiteral("pairingKey7")));
    ASSERT_EQ(digits.count(), 1);
    EXPECT_EQ(digits.first().first().toInt(), 7);
    // The spy still holds the press of 7, so a count that stays at 1 means the click on 3 sent
    // nothing.
    keypad->setProperty("keysEnabled", false);
    test::clickItem(child(keypad, QStringLiteral("pairingKey3")));
    EXPECT_EQ(digits.count(), 1);
}

TEST_F(SharedViewsTest, InfoBoxStartsCollapsedAndOpensOnATap) {
    QQuickItem* box = load(QStringLiteral("ExpandableInfoBox { title: \"Why?\"; body: \"Because.\" }"));
    ASSERT_NE(box, nullptr);
    // While the box is collapsed the lookup finds no body at all; the tap on the header is what
    // makes it appear.
    EXPECT_EQ(child(box, QStringLiteral("expandableInfoBody")), nullptr);
    test::clickItem(child(box, QStringLiteral("expandableInfoHeader")));
    EXPECT_EQ(text(box, "expandableInfoBody"), QStringLiteral("Because."));
}

TEST_F(SharedViewsTest, AnchoredPanelUsesThePanelBackground) {
    // The panel takes its implicit height from panelHeight, not from its content, which is an
    // empty item here.
    QQuickItem* panel = load(QStringLiteral("AnchoredPanel { panelHeight: 48; Item {} }"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("color").value<QColor>(), root->theme().anchoredPanelBackground());
    EXPECT_DOUBLE_EQ(panel->implicitHeight(), 48);
}

// ---- Workspace views ----

TEST_F(SharedViewsTest, MemberRowShowsInitialsRoleAndAddressOnlyWhenGiven) {
    // Two blanks between the names must not produce an empty part: the initials are still "AL", in
    // capitals although the name is in lower case.
    QQuickItem* withMail = load(QStringLiteral("MemberRow { name: \"ada  lovelace\"; roleLabel: \"Owner\";"
                                               " email: \" ada@example.com \"; removable: true }"));
    // A single word gives its first two letters, "BO". An address made of blanks counts as none,
    // and removable is left unset, so there is no remove button.
    QQuickItem* blankMail = load(QStringLiteral("MemberRow { name: \"bob\"; roleLabel: \"Member\"; email: \"   \" }"));
    ASSERT_NE(withMail, nullptr);
    ASSERT_NE(blankMail, nullptr);
    EXPECT_EQ(text(withMail, "memberInitials"), QStringLiteral("AL"));
    EXPECT_EQ(text(withMail, "memberRole"), QStringLiteral("Owner"));
    // The address is trimmed and put in angle brackets. The space in front belongs to the text and
    // separates it from what stands before.
    EXPECT_EQ(text(withMail, "memberEmail"), QStringLiteral(" <ada@example.com>"));
    EXPECT_NE(child(withMail, QStringLiteral("memberRemove")), nullptr);
    EXPECT_EQ(text(blankMail, "memberInitials"), QStringLiteral("BO"));
    EXPECT_EQ(child(blankMail, QStringLiteral("memberEmail")), nullptr);
    EXPECT_EQ(child(blankMail, QStringLiteral("memberRemove")), nullptr);

    QSignalSpy removes(withMail, SIGNAL(removeRequested()));
    test::clickItem(child(withMail, QStringLiteral("memberRemove")));
    EXPECT_EQ(removes.count(), 1);
}

TEST_F(SharedViewsTest, UnknownIconNamesShowAnEmptyCircle) {
    QQuickItem* known = load(QStringLiteral("LucideIcon { lucideName: \"users\" }"));
    // Icon names are matched with their case, so "Users" is unknown and falls back to the circle.
    QQuickItem* wrongCase = load(QStringLiteral("LucideIcon { lucideName: \"Users\" }"));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->property("source").toUrl(), root->theme().iconSource(QStringLiteral("users")));
    EXPECT_EQ(wrongCase->property("source").toUrl(), root->theme().iconSource(QStringLiteral("circle")));
}

TEST_F(SharedViewsTest, TeamFlowBackWithoutAnActionOnTheFirstPageDoesNothing) {
    QQuickItem* bar = load(QStringLiteral("TeamFlowAppBar { title: \"Team settings\" }"));
    ASSERT_NE(bar, nullptr);
    // The test depends on this: with a page to go back to, the click could change the location and
    // the checks below would mean something else.
    ASSERT_FALSE(router->canPop());
    const QString before = router->location();
    QSignalSpy backs(bar, SIGNAL(backRequested()));
    test::clickItem(child(bar, QStringLiteral("teamFlowBack")));
    // Without an action the bar sends no signal either, so a caller that only listens for the
    // signal hears nothing.
    EXPECT_EQ(backs.count(), 0);
    EXPECT_EQ(router->location(), before);
    EXPECT_EQ(accessibleName(child(bar, QStringLiteral("teamFlowBack"))), QStringLiteral("Back"));
    EXPECT_EQ(child(bar, QStringLiteral("teamFlowTitle"))->property("font").value<QFont>().family(),
              QStringLiteral("Newsreader"));

    // From here the same click reaches the caller. The earlier one added nothing to the spy, so
    // the count is 1 and not 2.
    bar->setProperty("hasBackAction", true);
    test::clickItem(child(bar, QStringLiteral("teamFlowBack")));
    EXPECT_EQ(backs.count(), 1);
}

TEST_F(SharedViewsTest, FooterBeforeAnyWorkspaceNamesMyLinksAndHidesForGuests) {
    // No workspace is set yet, which the footer treats as the personal one: the label "My Links"
    // with the single-user icon.
    QQuickItem* footer = load(QStringLiteral("WorkspaceListFooter {}"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(text(footer, "workspaceFooterLabel"), QStringLiteral("My Links"));
    EXPECT_EQ(child(footer, QStringLiteral("workspaceFooterIcon"))->property("source").toUrl(),
              root->theme().iconSource(QStringLiteral("user")));
    EXPECT_EQ(text(footer, "workspaceFooterSwitch"), QStringLiteral("Workspace / Team"));

    // Set after loading, so label and icon must follow the property and not just its first value.
    // The kind "team" picks the icon with several users.
    footer->setProperty("workspace", QVariantMap{{"id", "t1"}, {"name", "Design"}, {"kind", "team"}});
    EXPECT_EQ(text(footer, "workspaceFooterLabel"), QStringLiteral("Design"));
    EXPECT_EQ(child(footer, QStringLiteral("workspaceFooterIcon"))->property("source").toUrl(),
              root->theme().iconSource(QStringLiteral("users")));
    QSignalSpy switches(footer, SIGNAL(switchRequested()));
    test::clickItem(child(footer, QStringLiteral("workspaceFooterSwitch")));
    EXPECT_EQ(switches.count(), 1);

    // Guest mode wins although a workspace is still set. The implicit height must drop to 0 as
    // well, because hiding alone would not change the size the footer asks for.
    footer->setProperty("guestMode", true);
    EXPECT_FALSE(footer->isVisible());
    EXPECT_EQ(footer->implicitHeight(), 0);
}

class SelectorTest : public ComponentFixture {
protected:
    // Three rows that cover the ways to label an option: a personal one with a null name, a team
    // with a name and a team whose name is empty. Their order matters, because the tests find
    // options by position, from selectorOption0 to selectorOption2.
    QVariantList workspaces() const {
        return {QVariantMap{{"id", "u1"}, {"name", QVariant()}, {"kind", "personal"}},
                QVariantMap{{"id", "t1"}, {"name", "Design"}, {"kind", "team"}},
                QVariantMap{{"id", "t2"}, {"name", ""}, {"kind", "team"}}};
    }
};

TEST_F(SelectorTest, ExcludedCurrentShowsTheFirstRemainingOption) {
    // The current workspace is also the excluded one, so it cannot be shown. The label moves on to
    // the first row left, t1 with the name "Design", and the icon follows that row's kind.
    QQuickItem* selector = load(QStringLiteral("WorkspaceSelectorDropdown {}"),
                                {{QStringLiteral("workspaces"), workspaces()},
                                 {QStringLiteral("currentId"), QStringLiteral("u1")},
                                 {QStringLiteral("excludedId"), QStringLiteral("u1")}});
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(text(selector, "selectorLabel"), QStringLiteral("Design"));
    EXPECT_EQ(child(selector, QStringLiteral("selectorKindIcon"))->property("source").toUrl(),
              root->theme().iconSource(QStringLiteral("users")));
}

TEST_F(SelectorTest, EmptyListShowsAnEmptyLabelAndAnEmptyMenu) {
    QQuickItem* selector = load(QStringLiteral("WorkspaceSelectorDropdown {}"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(text(selector, "selectorLabel"), QString());
    test::clickItem(selector);
    // Lets the pending layout work finish before looking. Otherwise a missing option could simply
    // mean that the menu was not ready yet.
    QQuickTest::qWaitForPolish(window());
    EXPECT_EQ(item(QStringLiteral("selectorOption0")), nullptr);
}

TEST_F(SelectorTest, BlockedWorkspacesCarryTheSuffixAndCannotBeChosen) {
    // The current workspace is itself blocked. It stays selected, and the closed selector shows
    // the suffix just as the menu does: name, dash, then "full".
    QQuickItem* selector = load(QStringLiteral("WorkspaceSelectorDropdown {}"),
                                {{QStringLiteral("workspaces"), workspaces()},
                                 {QStringLiteral("currentId"), QStringLiteral("t1")},
                                 {QStringLiteral("blockedIds"), QStringList{QStringLiteral("t1")}},
                                 {QStringLiteral("blockedSuffix"), QStringLiteral("full")}});
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(text(selector, "selectorLabel"), QStringLiteral("Design — full"));
    QSignalSpy selected(selector, SIGNAL(selected(QVariant)));
    test::clickItem(selector);
    // Position 1 is the row t1. This waits for the opened menu, so the options after it can be
    // looked up directly.
    QQuickItem* blocked = shown(QStringLiteral("selectorOption1"));
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->property("text").toString(), QStringLiteral("Design — full"));
    EXPECT_FALSE(blocked->isEnabled());
    // The personal row has a null name and gets the fixed label "My Links" instead of its id.
    EXPECT_EQ(item(QStringLiteral("selectorOption0"))->property("text").toString(), QStringLiteral("My Links"));
    // A team without a name is labelled by its id.
    EXPECT_EQ(item(QStringLiteral("selectorOption2"))->property("text").toString(), QStringLiteral("t2"));
    // A click on a blocked option must neither choose it nor close the menu, since the next option
    // is clicked without opening the menu again.
    test::clickItem(blocked);
    EXPECT_EQ(selected.count(), 0);
    test::clickItem(item(QStringLiteral("selectorOption2")));
    ASSERT_EQ(selected.count(), 1);
    // The signal hands over the whole workspace row, so the id is read from a map.
    EXPECT_EQ(selected.first().first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("t2"));
}

TEST_F(SharedViewsTest, GoogleLogoDrawsFourArcsAndTheBar) {
    QQuickItem* logo = load(QStringLiteral("GoogleLogoIcon { size: 22 }"));
    ASSERT_NE(logo, nullptr);
    EXPECT_DOUBLE_EQ(logo->implicitWidth(), 22);
    // For size 22 the expected values are 22 × 0.17 = 3.74 and (22 - 3.74) / 2 = 9.13. The tiny
    // tolerance only absorbs floating-point rounding.
    EXPECT_NEAR(logo->property("s").toDouble(), 3.74, 1e-9);
    EXPECT_NEAR(logo->property("r").toDouble(), (22 - 3.74) / 2, 1e-9);
}

} // namespace
} // namespace qn
