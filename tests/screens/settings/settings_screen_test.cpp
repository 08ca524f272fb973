// The settings screen over a real run: every row writes its preference through the run's state and,
// except the list sort (kept for the running session only), reads it back after a restart; and the
// screen's texts chosen by state, by table.

#include "screens/settings/settings_view.h"
#include "state/filter/link_filter_notifier.h"
#include "state/settings/preference_notifiers.h"
#include "state/settings/user_settings_notifier.h"

#include "core/config/build_settings.h"
#include "services/share/share_sheet.h"
#include "shell/app_services.h"

#include "support/screen_harness.h"

#include <QImage>

#include <cmath>
#include <functional>
#include <map>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;
using test::waitUntil;

// Drives the settings screen the way a user would, by finding controls by object name, then
// clicking or pressing keys, and checks the outcome in the run's state, its stored preferences or
// what its services recorded. The fixture supplies the moves: open the screen, scroll a row into
// view, step a drop-down, pick a segment, restart the run. A test prepares the backend, the locale
// and the services first, then calls start() and openSettings(). State changes arrive on the run's
// own time, so tests wait for a condition before they assert on it. The last tests check the
// view's static text functions without a run.
class SettingsScreenTest : public test::ScreenHarness {
public:
    // What the table's rows drive.
    using test::ScreenHarness::item;
    using test::ScreenHarness::shown;
    using test::ScreenHarness::window;

    // Needs a run already started. The screen counts as open once its root item is shown, not once
    // its sections have loaded, which is why row() waits again for each row.
    void openSettings() {
        open(QStringLiteral("/settings"));
        ASSERT_NE(shown(QStringLiteral("settingsScreen")), nullptr);
    }
    // Scrolls the row into view.
    QQuickItem* row(const QString& name) {
        // Rows of a section show once its facts have loaded, which the run does on its own time.
        QQuickItem* found = nullptr;
        // The lambda stores what it finds, so after a successful wait the pointer is ready to use.
        // A row that doesn't appear in time gives nullptr, which callers that go on to use the
        // item should check.
        if (!waitUntil([&] { return (found = item(name)) != nullptr; })) {
            return nullptr;
        }
        // Climbs from the row to the nearest Flickable around it. A row that sits in none is
        // returned as it is, without scrolling.
        QQuickItem* flick = found;
        while (flick && !flick->inherits("QQuickFlickable")) {
            flick = flick->parentItem();
        }
        if (flick) {
            // Measured against the Flickable's content item, the row's position doesn't depend on
            // how far the page is scrolled at the moment.
            const QPointF at = found->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
            const qreal height = flick->height();
            const qreal contentHeight = flick->property("contentHeight").toReal();
            // Leaves 80 px above the row where there is room, and clamps to the ends of the
            // content. With 1500 px of content in a 600 px view, a row at 1400 asks for 1320 and
            // gets 900; a row at 50 asks for -30 and gets 0. The inner max keeps the upper bound
            // at 0 when the content is shorter than the view.
            flick->setProperty("contentY", std::clamp(at.y() - 80, 0.0, std::max(0.0, contentHeight - height)));
            // The new scroll position has to be laid out before a caller clicks, or the click
            // could go to where the row was before.
            QQuickTest::qWaitForPolish(window());
        }
        return found;
    }
    // Moves a drop-down by steps with the arrow keys (each step chooses).
    void step(const QString& tile, int steps) {
        // The tile's name is the prefix of its control's name: the box of "sortTile" is
        // "sortTileBox".
        QQuickItem* box = row(tile + QStringLiteral("Box"));
        ASSERT_NE(box, nullptr) << tile.toStdString();
        // Key events go to the item with the active focus, so the box must have it before the
        // arrow keys are sent.
        box->forceActiveFocus();
        // Positive steps go down the list and negative ones up: -1 presses Up once, 2 presses Down
        // twice, 0 presses nothing.
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(window(), steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
    }
    // The index counts segments from 0, and the segment is looked up inside this tile's own
    // choice, because several tiles have segments with the same names.
    void segment(const QString& tile, int index) {
        QQuickItem* choice = row(tile + QStringLiteral("Choice"));
        ASSERT_NE(choice, nullptr) << tile.toStdString();
        clickItem(within(choice, QStringLiteral("segment") + QString::number(index)));
    }
    // Ends the run and begins a new one within the same test. What the second run knows of a
    // setting it must have read back, since the first run's state objects are gone.
    void restart() {
        stop();
        start();
        openSettings();
    }
};

// One row of the screen: how to use it, and how to tell from the state that it worked. The same
// predicate is asked three times, before the change, after it and after the restart.
struct RowCase {
    const char* name;
    std::function<void(SettingsScreenTest&)> change;
    // Whether the run's state holds the changed value.
    std::function<bool(AppState&)> changed;
    // False means that the restart must bring back the old value, so the case fails if such a
    // setting is stored after all.
    bool survivesRestart;
};

class SettingsRowTest : public SettingsScreenTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SettingsRowTest, TheRowWritesItsPreferenceAndARestartReadsItBack) {
    // The team has to exist before the run starts, so that the default workspace row has a second
    // choice to offer. The other rows don't depend on it.
    backend().addTeam(QStringLiteral("team-1"), QStringLiteral("Recipes"), test::kHarnessUser, {test::kHarnessUser});
    start();
    openSettings();
    const RowCase& c = GetParam();
    // A predicate that already holds would let a row that does nothing pass, so each case must
    // choose a value other than the one the run starts with.
    ASSERT_FALSE(c.changed(state())) << "already changed before the row was used";
    c.change(*this);
    // The write goes through the run's state asynchronously. Restarting before it has arrived
    // would test the timing and not the row.
    ASSERT_TRUE(waitUntil([&] { return c.changed(state()); })) << c.name;
    restart();
    // Several predicates read the account's settings, which load after the start. Asked too early,
    // they would see values not yet read back and blame the row.
    ASSERT_TRUE(waitUntil([&] { return state().userSettings() && !state().userSettings()->isLoading(); }));
    // Compares with the expectation instead of demanding true: a kept setting must still hold the
    // changed value, and the session-only sort must have lost it.
    EXPECT_EQ(c.changed(state()), c.survivesRestart) << c.name;
}

// Each case moves away from the starting value, which shapes the predicates: new files start out
// private, so that row's check is negated, while new links start out not private. Drop-downs are
// moved relative to their current choice, so a changed default or a reordered list needs the step
// counts here changed too.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsRowTest,
    ::testing::Values(
        RowCase{"ShareBehaviour", [](SettingsScreenTest& t) { t.step(QStringLiteral("shareBehaviourTile"), -1); },
                [](AppState& s) { return s.shareBehaviour()->behaviour() == ShareBehaviour::directAdd; }, true},
        RowCase{"DefaultWorkspace",
                [](SettingsScreenTest& t) {
                    ASSERT_NE(t.shown(QStringLiteral("defaultWorkspaceTile")), nullptr);
                    // The list fills once the workspaces have loaded. Two entries mean that the
                    // team has arrived beside the one choice that is there without it; a step
                    // taken earlier would have nowhere to go.
                    ASSERT_TRUE(waitUntil([&] {
                        return t.item(QStringLiteral("defaultWorkspaceTileBox"))->property("count").toInt() == 2;
                    }));
                    t.step(QStringLiteral("defaultWorkspaceTile"), 1);
                },
                [](AppState& s) { return s.defaultSaveWorkspace()->workspaceIdText() == QStringLiteral("team-1"); },
                true},
        RowCase{"ViewMode", [](SettingsScreenTest& t) { t.segment(QStringLiteral("viewModeTile"), 2); },
                [](AppState& s) { return s.viewMode()->mode() == ViewMode::detailed; }, true},
        RowCase{"SortIsForThisSessionOnly", [](SettingsScreenTest& t) { t.step(QStringLiteral("sortTile"), 1); },
                [](AppState& s) {
                    // Both halves are checked because one choice in the list sets the field and
                    // the direction together.
                    return s.linkSort()->field() == LinkSortField::createdAt &&
                           s.linkSort()->direction() == SortDirection::ascending;
                },
                false},
        RowCase{"Theme", [](SettingsScreenTest& t) { t.segment(QStringLiteral("themeTile"), 2); },
                [](AppState& s) { return s.themeMode()->themeMode() == ThemeMode::dark; }, true},
        RowCase{"Language", [](SettingsScreenTest& t) { t.step(QStringLiteral("languageTile"), 1); },
                [](AppState& s) { return s.appLanguage()->language() == AppLanguage::en; }, true},
        RowCase{"ListTextMode", [](SettingsScreenTest& t) { clickItem(t.row(QStringLiteral("listTextModeTile"))); },
                [](AppState& s) { return s.userSettings()->listTextMode() == QStringLiteral("translated"); }, true},
        RowCase{"TextSize",
                [](SettingsScreenTest& t) {
                    QQuickItem* slider = t.row(QStringLiteral("fontSizeSlider"));
                    // The slider is moved by keyboard, which gives exactly one step per key, where
                    // a drag would depend on the slider's width in pixels.
                    slider->forceActiveFocus();
                    // One step to the right must end at 1.3. The predicate compares with
                    // qFuzzyCompare because tenths have no exact binary form, and a value reached
                    // by steps may differ in its last bits.
                    QTest::keyClick(t.window(), Qt::Key_Right);
                },
                [](AppState& s) { return qFuzzyCompare(s.fontSize()->fontSizeScale(), 1.3); }, true},
        RowCase{"NewLinksPrivate", [](SettingsScreenTest& t) { clickItem(t.row(QStringLiteral("linksPrivateSwitch"))); },
                [](AppState& s) { return s.userSettings()->defaultLinksPrivate(); }, true},
        RowCase{"NewFilesPrivate", [](SettingsScreenTest& t) { clickItem(t.row(QStringLiteral("filesPrivateSwitch"))); },
                [](AppState& s) { return !s.userSettings()->defaultFilesPrivate(); }, true},
        RowCase{"AiProcessingAfterConsent",
                [](SettingsScreenTest& t) {
                    // The first click only brings up the consent question; the setting changes
                    // once that is accepted. The predicate therefore asks for both the stored
                    // consent and the account's switch.
                    clickItem(t.row(QStringLiteral("aiProcessingSwitch")));
                    clickItem(t.shown(QStringLiteral("aiConsentAccept")));
                },
                [](AppState& s) { return s.aiConsent()->isGranted() && s.userSettings()->autoProcessEnabled(); },
                true}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// A refusal is an answer too: the status becomes "denied", the switch stays off although it was
// clicked, and the switch for private items, which depends on it, can't be used.
TEST_F(SettingsScreenTest, DecliningConsentLeavesAiOffAndThePrivateSwitchDisabled) {
    start();
    openSettings();
    clickItem(row(QStringLiteral("aiProcessingSwitch")));
    clickItem(shown(QStringLiteral("aiConsentDecline")));
    ASSERT_TRUE(waitUntil([&] { return state().aiConsent()->statusName() == QStringLiteral("denied"); }));
    EXPECT_FALSE(item(QStringLiteral("aiProcessingSwitch"))->property("value").toBool());
    EXPECT_FALSE(item(QStringLiteral("aiPrivateSwitch"))->isEnabled());
}

// The switch asks the run's one consent question, the editor's: a press outside leaves it open,
// Escape is a refusal that is stored, and switching on again after a refusal asks again.
TEST_F(SettingsScreenTest, TheAiSwitchAsksTheConsentQuestionThatOnlyAcceptGrants) {
    start();
    openSettings();
    clickItem(row(QStringLiteral("aiProcessingSwitch")));
    QQuickItem* accept = shown(QStringLiteral("aiConsentAccept"));
    ASSERT_NE(accept, nullptr);
    // A point in the window's corner, away from the question.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // Nothing is supposed to happen, so there is no condition to wait for. The fixed 50 ms gives a
    // wrongly closing question the time to close before the check.
    QTest::qWait(50);
    EXPECT_TRUE(isShown(item(QStringLiteral("aiConsentAccept")))) << "a press outside closed the question";
    // The key must be absent, not merely different from "granted": an unanswered question stores
    // nothing.
    EXPECT_FALSE(preferences().values.contains(QStringLiteral("ai_consent_status")));

    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return state().aiConsent()->statusName() == QStringLiteral("denied"); }));
    // Read from the preference store itself, since the state alone would look the same if the
    // refusal were held in memory only.
    EXPECT_EQ(preferences().values.value(QStringLiteral("ai_consent_status")), QStringLiteral("denied"));
    EXPECT_FALSE(item(QStringLiteral("aiProcessingSwitch"))->property("value").toBool());

    // The stored refusal must not silence the question: the accept button has to be shown again
    // for the next click to reach it.
    clickItem(row(QStringLiteral("aiProcessingSwitch")));
    clickItem(shown(QStringLiteral("aiConsentAccept")));
    ASSERT_TRUE(waitUntil([&] { return state().aiConsent()->isGranted() && state().userSettings()->autoProcessEnabled(); }));
    EXPECT_EQ(preferences().values.value(QStringLiteral("ai_consent_status")), QStringLiteral("granted"));
}

// Turns both switches on first, since the second depends on the first, then turns the first off.
// That one click must undo three things: processing, processing of private items, and the consent,
// which becomes "denied" without a question being answered.
TEST_F(SettingsScreenTest, SwitchingAiOffAlsoSwitchesAiOnPrivateItemsOff) {
    start();
    openSettings();
    clickItem(row(QStringLiteral("aiProcessingSwitch")));
    clickItem(shown(QStringLiteral("aiConsentAccept")));
    // The private switch stays disabled until processing is on, and a click on a disabled switch
    // would be lost.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("aiPrivateSwitch"))->isEnabled(); }));
    clickItem(row(QStringLiteral("aiPrivateSwitch")));
    ASSERT_TRUE(waitUntil([&] { return state().userSettings()->processPrivateEnabled(); }));
    clickItem(row(QStringLiteral("aiProcessingSwitch")));
    ASSERT_TRUE(waitUntil([&] { return !state().userSettings()->processPrivateEnabled(); }));
    EXPECT_EQ(state().aiConsent()->statusName(), QStringLiteral("denied"));
    EXPECT_FALSE(state().userSettings()->autoProcessEnabled());
}

TEST_F(SettingsScreenTest, AGuestSeesNoDefaultWorkspaceRowAndTheEnvironmentFollowsTheConfiguration) {
    // Starts the run without a signed-in user.
    start(false);
    openSettings();
    // The environment text is filled in after the screen opens. Waiting for it also means that the
    // missing workspace row isn't just a page that has yet to load.
    ASSERT_TRUE(waitUntil([&] { return !textOf(QStringLiteral("environmentText")).isEmpty(); }));
    EXPECT_FALSE(isShown(item(QStringLiteral("defaultWorkspaceTile"))));
    // No APP_ENV: the program's own default, which is the development environment.
    EXPECT_EQ(textOf(QStringLiteral("environmentText")), QStringLiteral("DEVELOP"));
    EXPECT_EQ(textOf(QStringLiteral("versionText")), QStringLiteral("Version 1.2.45"));
}

namespace {
// Each drop-down on the screen by name, with the choice it shows.
std::map<std::string, int> dropDownChoices(QQuickItem* root) {
    // Keyed by object name, so two drop-downs with the same name, or with none, would share one
    // entry and the last one visited would win.
    std::map<std::string, int> choices;
    // Held in a std::function because the lambda has to call itself, which it can't do through an
    // auto variable still being initialised.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->inherits("QQuickComboBox")) {
            choices[item->objectName().toStdString()] = item->property("currentIndex").toInt();
        }
        // Follows the visual children, so it covers what is laid out on the screen, however deeply
        // nested.
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(root);
    return choices;
}
}  // namespace

// Choosing another language renames every drop-down's choices; each must go on showing the value
// its setting holds, not the first of the renamed list.
TEST_F(SettingsScreenTest, ChangingTheLanguageKeepsWhatEveryDropDownShows) {
    start();
    openSettings();
    // Choices noted while the settings are still loading could change by themselves and look like
    // an effect of the language.
    ASSERT_TRUE(waitUntil([&] { return state().userSettings() && !state().userSettings()->isLoading(); }));
    ASSERT_EQ(state().shareBehaviour()->behaviour(), ShareBehaviour::showDialog);
    std::map<std::string, int> before = dropDownChoices(shown(QStringLiteral("settingsScreen")));
    // Makes the test meaningful: the share drop-down stands on its second entry, so falling back
    // to the first would show as 0 instead of 1.
    ASSERT_EQ(before.at("shareBehaviourTileBox"), 1);
    // System, English, Deutsch.
    step(QStringLiteral("languageTile"), 2);
    ASSERT_TRUE(waitUntil([&] { return state().appLanguage()->language() == AppLanguage::de; }));
    // The drop-downs show the German names.
    ASSERT_TRUE(waitUntil([&] {
        // The new names may reach the box later than the language reaches the state. The wait ends
        // only when the text is neither empty nor one of the English choices, which begin with
        // "Open" or "Direct"; comparing earlier could miss a reset caused by the renaming.
        const QString shown = item(QStringLiteral("shareBehaviourTileBox"))->property("displayText").toString();
        return !shown.isEmpty() && !shown.startsWith(QStringLiteral("Open")) && !shown.startsWith(QStringLiteral("Direct"));
    }));
    std::map<std::string, int> after = dropDownChoices(shown(QStringLiteral("settingsScreen")));
    // The language drop-down is the one that was moved, from 0 to 2, so it is left out on both
    // sides.
    before.erase("languageTileBox");
    after.erase("languageTileBox");
    // Comparing whole maps also catches a drop-down that has vanished or appeared, not just one
    // that shows another choice.
    EXPECT_EQ(after, before);
    // The index alone could be right while the renaming had written another value into the
    // setting, so the stored value is checked as well.
    EXPECT_EQ(state().shareBehaviour()->behaviour(), ShareBehaviour::showDialog);
}

TEST_F(SettingsScreenTest, CategoriesOpensOnTopOfTheSettings) {
    start();
    openSettings();
    clickItem(row(QStringLiteral("categoriesRow")));
    ASSERT_TRUE(waitUntil([&] { return router().current().location == QStringLiteral("/categories"); }));
    // The page must be pushed onto the settings and not replace them, or there would be no way
    // back.
    EXPECT_TRUE(router().canPop());
}

// The share row goes through the run's share sheet: the invitation text, with the page in the
// interface's language, lands on the clipboard.
TEST_F(SettingsScreenTest, SharingTheAppPutsTheInvitationOnTheClipboard) {
    start();
    openSettings();
    clickItem(row(QStringLiteral("shareAppButton")));
    ASSERT_TRUE(waitUntil([&] { return !clipboard().texts.isEmpty(); }));
    const QString text = clipboard().text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("If you like our app, invite your friends to use it.")) &&
                text.endsWith(QStringLiteral("/en/apps")))
        << text.toStdString();
    // The invitation is text, so no file name may have been proposed for saving.
    EXPECT_TRUE(savePicker().suggestedNames.isEmpty());
}

// The share sheet that keeps what it was handed.
class SettingsRecordingShareSheet final : public ShareSheet {
public:
    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> text, QList<ShareSheetFile> files) override {
        Q_UNUSED(files)
        texts.append(text.value_or(QString()));
        // A call without a subject or an anchor still adds an entry to each list, so that one
        // index means the same call in all three.
        subjects.append(QString());
        anchors.append(std::nullopt);
        // Reports success at once, so the code that awaits the sheet continues without any user
        // action.
        co_return ShareSheetOutcome::shared;
    }
    QCoro::Task<ShareSheetOutcome> shareText(QString text, QString subject, std::optional<QRectF> anchor) override {
        texts.append(text);
        subjects.append(subject);
        anchors.append(anchor);
        co_return ShareSheetOutcome::shared;
    }
    QStringList texts;
    QStringList subjects;
    QList<std::optional<QRectF>> anchors;
};

// The invitation goes to the sheet under its subject, the sheet opened beside the button.
TEST_F(SettingsScreenTest, SharingTheAppNamesItsSubjectAndOpensBesideTheButton) {
    // Shared between the test and the run's configuration, so the test can read what was recorded
    // while the run uses the same object.
    auto sheet = std::make_shared<SettingsRecordingShareSheet>();
    // The services are put together when the run starts, so the sheet has to be in the
    // configuration before start().
    configure([sheet](AppServicesConfig& config) { config.shareSheet = sheet; });
    start();
    openSettings();
    QQuickItem* button = row(QStringLiteral("shareAppButton"));
    ASSERT_NE(button, nullptr);
    clickItem(button);
    ASSERT_TRUE(waitUntil([&] { return !sheet->texts.isEmpty(); }));
    EXPECT_TRUE(sheet->texts.first().endsWith(QStringLiteral("/en/apps"))) << sheet->texts.first().toStdString();
    EXPECT_EQ(sheet->subjects.first(), QStringLiteral("If you like our app, invite your friends to use it"));
    // An ASSERT, because the anchor is dereferenced below.
    ASSERT_TRUE(sheet->anchors.first().has_value()) << "the sheet was handed no anchor";
    // The anchor is expected in global screen coordinates, so the button's corner is mapped to
    // global and not to the window.
    const QPointF origin = button->mapToGlobal(QPointF(0, 0));
    EXPECT_EQ(*sheet->anchors.first(), QRectF(origin, QSizeF(button->width(), button->height())));
}

// The version row and the home screen's update banner open one page: the release notes in the
// interface's language where the site has them, else in English.
struct ReleaseNotesCase {
    const char* locale;
    // The path below the site's address, compared together with the site as one string.
    const char* page;
};

class ReleaseNotesTest : public SettingsScreenTest, public ::testing::WithParamInterface<ReleaseNotesCase> {};

TEST_P(ReleaseNotesTest, TheVersionRowOpensThePageTheUpdateBannerOpens) {
    // Without a newer version on offer the home screen would have no banner to click. The answer
    // is set before the run starts, so that it is there whenever the run asks.
    backend().http().setDefault("GET", QStringLiteral("/api/v1/releases/version-check"),
                                test::FakeResponse::json(200, Json{{"updateAvailable", true}, {"latestVersion", "9.1.0"}}));
    setLocale(QString::fromLatin1(GetParam().locale));
    start();
    QString site = BuildSettings::compiled().webSiteUrl;
    // The configured address may end in slashes while the expected paths begin with one. Each
    // trailing slash goes, so a site ending in "//" loses both and the joined address has exactly
    // one.
    while (site.endsWith(u'/')) {
        site.chop(1);
    }
    const QString page = site + QString::fromLatin1(GetParam().page);

    openSettings();
    QQuickItem* version = row(QStringLiteral("versionRow"));
    ASSERT_NE(version, nullptr);
    clickItem(version);
    // Exactly one page: a click that opened the address twice would go past 1 and fail the wait or
    // the count of 2 below.
    ASSERT_TRUE(waitUntil([&] { return launcher().opened.size() == 1; }));
    EXPECT_EQ(launcher().opened.last().toString(), page);

    open(QStringLiteral("/"));
    clickItem(shown(QStringLiteral("updateBannerReleaseNotes")));
    ASSERT_TRUE(waitUntil([&] { return launcher().opened.size() == 2; }));
    EXPECT_EQ(launcher().opened.last().toString(), page);
}

// Thai stands for the languages that have no release notes on the site: its case expects the
// English path.
INSTANTIATE_TEST_SUITE_P(Languages, ReleaseNotesTest,
                         ::testing::Values(ReleaseNotesCase{"en", "/en/journal/release-notes"},
                                           ReleaseNotesCase{"de", "/de/journal/release-notes"},
                                           ReleaseNotesCase{"th", "/en/journal/release-notes"}),
                         [](const auto& info) { return std::string(info.param.locale); });

// ---- texts by table ----

struct ScaleCase {
    double scale;
    const char* label;
};

class FontScaleLabelTest : public ::testing::TestWithParam<ScaleCase> {};

// The label is cut off, not rounded: 1.257 gives "125%", where rounding would give "126%". The sum
// 0.8 + 0.1 * 3 is a value reached by steps instead of written out, and it must still read "110%".
TEST_P(FontScaleLabelTest, IsAWholeTruncatedPercentage) {
    EXPECT_EQ(SettingsView::fontScaleLabel(GetParam().scale), QString::fromLatin1(GetParam().label));
}

INSTANTIATE_TEST_SUITE_P(Positions, FontScaleLabelTest,
                         ::testing::Values(ScaleCase{0.8, "80%"}, ScaleCase{0.9, "90%"}, ScaleCase{1.0, "100%"},
                                           ScaleCase{0.8 + 0.1 * 3, "110%"}, ScaleCase{1.2, "120%"},
                                           ScaleCase{1.3, "130%"}, ScaleCase{1.4, "140%"},
                                           ScaleCase{1.5, "150%"}, ScaleCase{1.6, "160%"},
                                           ScaleCase{1.257, "125%"}));

// A segment that takes the keyboard focus shows the focus ring the other controls show. Its ring was
// drawn in the hover fill, at that fill's 6 %: a faint wash and no ring, unseen in dark mode above
// all.
struct SegmentFocusCase {
    const char* name;
    // The prefix of the tile's name; the test appends "Choice" to reach its row of segments.
    const char* tile;
    bool dark;
};

// GoogleTest finds this by argument-dependent lookup and names the case with it in messages,
// instead of printing the struct's bytes. It therefore has to stay in the struct's namespace.
void PrintTo(const SegmentFocusCase& c, std::ostream* os) { *os << c.name; }

class SegmentFocusTest : public SettingsScreenTest, public ::testing::WithParamInterface<SegmentFocusCase> {};

TEST_P(SegmentFocusTest, AFocusedSegmentShowsTheRing) {
    const SegmentFocusCase& c = GetParam();
    start();
    setLook(c.dark, QStringLiteral("en"));
    openSettings();
    QQuickItem* choice = row(QString::fromLatin1(c.tile) + QStringLiteral("Choice"));
    ASSERT_NE(choice, nullptr);
    // A segment that is not the chosen one (those are filled whole).
    QQuickItem* segment = nullptr;
    // Takes the first of the three segments that isn't selected: if segment 0 is the chosen one,
    // the loop stops at segment 1.
    for (int i = 0; i < 3 && !segment; ++i) {
        QQuickItem* candidate = within(choice, QStringLiteral("segment") + QString::number(i));
        if (candidate && !candidate->property("selected").toBool()) {
            segment = candidate;
        }
    }
    ASSERT_NE(segment, nullptr);
    // Counts the pixels in the segment's rectangle that have the theme's primary colour. It grabs
    // the window anew on each call, so the same lambda measures before and after the focus.
    const auto ringPixels = [&] {
        QQuickTest::qWaitForPolish(window());
        // The rectangle is in scene units and is used directly as pixels of the grabbed picture,
        // which requires one pixel per unit.
        const QRect rect = segment->mapRectToScene(QRectF(0, 0, segment->width(), segment->height())).toAlignedRect();
        const QImage picture = window()->grabWindow().copy(rect);
        const QColor ring = theme().colors().primary;
        int found = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // The differences of the three channels are added up and must stay below 24, which
                // allows for slight blending: 7 + 8 + 8 = 23 still counts, 8 + 8 + 8 = 24 doesn't.
                found += std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green()) +
                                 std::abs(pixel.blue() - ring.blue()) <
                             24
                             ? 1
                             : 0;
            }
        }
        return found;
    };
    // The baseline: without focus the segment has next to none of the ring's colour, so the pixels
    // counted later come from the ring.
    EXPECT_LT(ringPixels(), 10) << "a ring before the segment had the focus";
    // The reason matters: controls can tell focus by keyboard from focus by mouse, and the ring
    // belongs to the former.
    segment->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(segment->hasActiveFocus());
    // Around the segment: a 2-pixel ring along its edge.
    EXPECT_GT(ringPixels(), int(segment->width() + segment->height())) << "no ring on the focused segment";
    screenshot(QStringLiteral("segment-focus-%1").arg(QLatin1String(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Looks, SegmentFocusTest,
                         ::testing::Values(SegmentFocusCase{"themeLight", "themeTile", false},
                                           SegmentFocusCase{"themeDark", "themeTile", true},
                                           SegmentFocusCase{"viewModeLight", "viewModeTile", false},
                                           SegmentFocusCase{"viewModeDark", "viewModeTile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The functions take the position of a choice as an int, so the enum values are cast. The codes
// have a fixed spelling, such as "zh_HK" with its capitals, and don't depend on the interface's
// language.
TEST(SettingsCodesTest, LanguagesThemesAndViewModesGoToTheAccountAsTheirCodes) {
    EXPECT_EQ(SettingsView::languageCode(static_cast<int>(AppLanguage::system)), QStringLiteral("system"));
    EXPECT_EQ(SettingsView::languageCode(static_cast<int>(AppLanguage::zhHk)), QStringLiteral("zh_HK"));
    EXPECT_EQ(SettingsView::languageCode(static_cast<int>(AppLanguage::de)), QStringLiteral("de"));
    EXPECT_EQ(SettingsView::themeModeCode(2), QStringLiteral("dark"));
    EXPECT_EQ(SettingsView::viewModeCode(0), QStringLiteral("compact"));
}

// The language code is matched without regard to case, so "IT" gives "it", and a language without
// a page of its own, such as "th", falls back to "en". The site's trailing slash must not be
// doubled.
TEST(SettingsCodesTest, TheSharedPageUsesKnownLanguagesOnly) {
    const QString site = QStringLiteral("https://quorvelin.example/");
    EXPECT_EQ(SettingsView::shareAppPageUri(site, QStringLiteral("IT")), QStringLiteral("https://quorvelin.example/it/apps"));
    EXPECT_EQ(SettingsView::shareAppPageUri(site, QStringLiteral("th")), QStringLiteral("https://quorvelin.example/en/apps"));
}

} // namespace
} // namespace qn
