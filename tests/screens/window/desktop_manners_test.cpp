// What a desktop user does with the keyboard around the editor and the window: the editor opens on
// its first field, Enter in a one-line field saves, Enter and Return press a focused button, Escape
// keeps typed input, tag suggestions are chosen with the arrows, the shortcuts (Ctrl+N, Ctrl+F,
// Ctrl+S, Ctrl+Enter, Alt+Left, Ctrl+Q) and the window's title, which names the screen.

#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "services/repositories/tag_repository_impl.h"
#include "state/editor/link_editor_controller.h"
#include "state/files/share_return_pending.h"
#include "screens/window/desktop_texts.h"
#include "services/share_intake/fake_share_host.h"

#include "support/screen_harness.h"
#include "support/workspace_tags.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

// ---- the window's title ---------------------------------------------------------------------------

struct TitleCase {
    const char* name;
    const char* appName;
    const char* screenTitle;
    const char* expected;
};

class WindowTitleRuleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleRuleTest, NamesTheScreenAfterTheApplication) {
    const TitleCase c = GetParam();
    EXPECT_EQ(DesktopTexts::windowTitle(QString::fromUtf8(c.appName), QString::fromUtf8(c.screenTitle)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTitleRuleTest,
    ::testing::Values(TitleCase{"AScreen", "Quorvelin", "Settings", "Quorvelin \u2014 Settings"},
                      TitleCase{"NoScreenName", "Quorvelin", "", "Quorvelin"},
                      TitleCase{"BlankScreenName", "Quorvelin", "  ", "Quorvelin"},
                      TitleCase{"AnEntryTitleOverLines", "Quorvelin", " Two\n lines ", "Quorvelin \u2014 Two lines"},
                      TitleCase{"TheStartScreenShowsTheAppsName", "Quorvelin", "Quorvelin", "Quorvelin"},
                      TitleCase{"NoAppName", "", "Settings", "Settings"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the screens ----------------------------------------------------------------------------------

class DesktopMannersTest : public test::ScreenHarness {
protected:
    bool at(const QString& location) {
        return waitUntil([&] { return router().current().location == location; }) && settled();
    }
    // The editor above home, once its first two frames have run.
    void reachEditor(const QString& route) {
        reach(route);
        ASSERT_TRUE(editorSettled()) << "the editor did not settle";
        QQuickTest::qWaitForPolish(window());
    }
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    QQuickItem* focused() { return window()->activeFocusItem(); }
    QString focusedName() { return focused() ? focused()->objectName() : QString(); }
    void type(const QString& text) { test::typeText(window(), text); }
    std::vector<SqlRow> rows() {
        return test::awaitTask(services().database()->customSelect(
            QStringLiteral("SELECT id, title, url FROM links WHERE deleted_at IS NULL ORDER BY created_at")));
    }
    int rowCount() { return static_cast<int>(rows().size()); }
    QString toolTipOf(QQuickItem* control) {
        return QQmlProperty(control, QStringLiteral("ToolTip.text"), qmlContext(control)).read().toString();
    }
};

// The editor opens on its first field, so typing starts at once.
struct FirstFieldCase {
    const char* name;
    const char* route;
    const char* field;
};

class EditorFirstFieldTest : public DesktopMannersTest, public ::testing::WithParamInterface<FirstFieldCase> {};

TEST_P(EditorFirstFieldTest, OpensWithItsFirstFieldFocused) {
    const FirstFieldCase c = GetParam();
    start();
    fill(1);
    reachEditor(QString::fromLatin1(c.route));
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QLatin1String(c.field); }))
        << "focus: " << focusedName().toStdString();
    // The first letter typed lands there.
    type(QStringLiteral("h"));
    EXPECT_TRUE(item(QString::fromLatin1(c.field))->property("text").toString().contains(u'h'));
}

INSTANTIATE_TEST_SUITE_P(Routes, EditorFirstFieldTest,
                         ::testing::Values(FirstFieldCase{"New", "/link/new", "editorUrlField"},
                                           FirstFieldCase{"Stored", "/link/link-0/edit", "editorUrlField"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Enter in a one-line field saves as the Save button does; Ctrl+S and Ctrl+Enter save from anywhere
// in the editor, the description included.
struct SaveKeyCase {
    const char* name;
    // The field the keys go to once the address is typed.
    const char* field;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class EditorSaveKeyTest : public DesktopMannersTest, public ::testing::WithParamInterface<SaveKeyCase> {};

TEST_P(EditorSaveKeyTest, SavesTheEntryAndClosesTheEditor) {
    const SaveKeyCase c = GetParam();
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    start();
    reachEditor(QStringLiteral("/link/new"));
    ASSERT_TRUE(waitUntil([&] { return focusedName() == u"editorUrlField"; }));
    type(QStringLiteral("https://example.com/read"));
    QQuickItem* field = shown(QString::fromLatin1(c.field));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    press(c.key, c.modifiers);
    ASSERT_TRUE(at(QStringLiteral("/"))) << "the editor stayed open";
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("url")).toString(), QStringLiteral("https://example.com/read"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditorSaveKeyTest,
    ::testing::Values(SaveKeyCase{"ReturnInTheAddress", "editorUrlField", Qt::Key_Return, Qt::NoModifier},
                      SaveKeyCase{"EnterInTheTitle", "editorTitleField", Qt::Key_Enter, Qt::KeypadModifier},
                      SaveKeyCase{"CtrlSInTheDescription", "editorDescriptionField", Qt::Key_S, Qt::ControlModifier},
                      SaveKeyCase{"CtrlReturnInTheDescription", "editorDescriptionField", Qt::Key_Return,
                                  Qt::ControlModifier}),
    [](const auto& info) { return std::string(info.param.name); });

// Return in the description is a new line, not a save.
TEST_F(DesktopMannersTest, ReturnInTheDescriptionIsANewLine) {
    start();
    reachEditor(QStringLiteral("/link/new"));
    QQuickItem* description = shown(QStringLiteral("editorDescriptionField"));
    ASSERT_NE(description, nullptr);
    description->forceActiveFocus();
    type(QStringLiteral("one"));
    press(Qt::Key_Return);
    type(QStringLiteral("two"));
    EXPECT_EQ(description->property("text").toString(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
    EXPECT_EQ(rowCount(), 0);
}

// Enter and Return press the focused button, as Space does: a filled button, an icon button.
struct ButtonKeyCase {
    const char* name;
    const char* route;
    const char* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class ButtonKeyTest : public DesktopMannersTest, public ::testing::WithParamInterface<ButtonKeyCase> {};

TEST_P(ButtonKeyTest, PressesTheFocusedButton) {
    const ButtonKeyCase c = GetParam();
    start();
    fill(1);
    reach(QString::fromLatin1(c.route));
    QQuickItem* button = shown(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return button->hasActiveFocus(); }));
    press(c.key, c.modifiers);
    EXPECT_TRUE(at(QStringLiteral("/"))) << "still on " << router().current().location.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonKeyTest,
    ::testing::Values(ButtonKeyCase{"CancelByReturn", "/link/new", "editorCancel", Qt::Key_Return, Qt::NoModifier},
                      ButtonKeyCase{"CancelByEnter", "/link/new", "editorCancel", Qt::Key_Enter, Qt::KeypadModifier},
                      ButtonKeyCase{"BackByReturn", "/settings", "appBarBack", Qt::Key_Return, Qt::NoModifier},
                      ButtonKeyCase{"BackByEnter", "/filter", "appBarBack", Qt::Key_Enter, Qt::KeypadModifier}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape leaves an editor nothing was typed into, and keeps one with input: the editor stays.
struct EscapeCase {
    const char* name;
    const char* route;
    // What is typed into the first field before Escape ("" for nothing).
    const char* typed;
    bool leaves;
};

class EditorEscapeTest : public DesktopMannersTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EditorEscapeTest, LeavesOnlyWithoutInput) {
    const EscapeCase c = GetParam();
    start();
    fill(1);
    reachEditor(QString::fromLatin1(c.route));
    ASSERT_TRUE(waitUntil([&] { return focusedName() == u"editorUrlField"; }));
    type(QString::fromUtf8(c.typed));
    press(Qt::Key_Escape);
    if (c.leaves) {
        EXPECT_TRUE(at(QStringLiteral("/")));
    } else {
        ASSERT_TRUE(settled());
        EXPECT_EQ(router().current().location, QString::fromLatin1(c.route));
        EXPECT_TRUE(isShown(item(QStringLiteral("linkEditorView"))));
        ASSERT_NE(editor(), nullptr);
        EXPECT_TRUE(editor()->isDirty());
    }
    EXPECT_EQ(rowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorEscapeTest,
                         ::testing::Values(EscapeCase{"NewUntouched", "/link/new", "", true},
                                           EscapeCase{"NewWithAnAddress", "/link/new", "https://a.example", false},
                                           EscapeCase{"StoredUntouched", "/link/link-0/edit", "", true},
                                           EscapeCase{"StoredEdited", "/link/link-0/edit", "x", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hand-over that opens the editor offers the way back to the sharing application on the home
// screen behind it. Dropped there (Escape on the untouched prefill) the share is gone and so is
// the offer; saved, the offer stays until it is used.
struct HandOverCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool saves;
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class HandOverReturnTest : public DesktopMannersTest, public ::testing::WithParamInterface<HandOverCase> {
protected:
    // The host program's hand-over: the run's share intake takes it as the program's does.
    std::shared_ptr<test::FakeShareHost> m_shareHost = std::make_shared<test::FakeShareHost>();
};

TEST_P(HandOverReturnTest, TheWayBackStaysOnlyForASavedShare) {
    const HandOverCase c = GetParam();
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    configure([host = m_shareHost](AppServicesConfig& config) { config.shareChannel = host; });
    start();
    reach(QStringLiteral("/"));
    // A loopback address: the editor's title fetch refuses it, so nothing leaves the machine.
    m_shareHost->emitBatch({test::sharedItem(SharedMediaType::url, QStringLiteral("http://127.0.0.1:9/shared"))});
    window()->update();
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return router().current().location == u"/link/new" && view && view->property("frameStep").toInt() == 2;
    })) << "the hand-over opened no editor";
    ASSERT_TRUE(settled());
    ASSERT_TRUE(services().shareReturnPending()->pending());
    ASSERT_TRUE(waitUntil([&] { return focusedName() == u"editorUrlField"; })) << focusedName().toStdString();

    press(c.key, c.modifiers);
    ASSERT_TRUE(at(QStringLiteral("/")));
    EXPECT_EQ(rowCount(), c.saves ? 1 : 0);
    QQuickItem* back = item(QStringLiteral("homeBack"));
    EXPECT_EQ(isShown(back), c.saves);
    EXPECT_EQ(services().shareReturnPending()->pending(), c.saves);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOverReturnTest,
                         ::testing::Values(HandOverCase{"DroppedByEscape", Qt::Key_Escape, Qt::NoModifier, false},
                                           HandOverCase{"Saved", Qt::Key_S, Qt::ControlModifier, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+F opens the home screen's search with the focus in it; Escape closes it and the list shows
// every entry again.
TEST_F(DesktopMannersTest, CtrlFOpensTheSearchAndEscapeClosesIt) {
    start();
    fill(3);
    reach(QStringLiteral("/"));
    press(Qt::Key_F, Qt::ControlModifier);
    QQuickItem* home = shown(QStringLiteral("homeScreen"));
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return home->property("searchOpen").toBool(); })) << "Ctrl+F opened no search";
    ASSERT_TRUE(waitUntil([&] { return focusedName() == u"homeSearchField"; })) << focusedName().toStdString();
    type(QStringLiteral("Entry 1"));
    ASSERT_TRUE(waitUntil([&] { return home->property("searchActive").toBool(); }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !home->property("searchOpen").toBool(); })) << "Escape left the search open";
    EXPECT_FALSE(home->property("searchActive").toBool());
    EXPECT_EQ(router().current().location, QStringLiteral("/"));
    // The tool tip of the search button names the shortcut.
    EXPECT_EQ(toolTipOf(shown(QStringLiteral("homeSearchButton"))),
              QStringLiteral("Search (") + DesktopTexts::search() + u')');
}

TEST_F(DesktopMannersTest, CtrlNOpensTheEditorForANewEntry) {
    start();
    reach(QStringLiteral("/"));
    // The add button's tool tip names the shortcut.
    EXPECT_TRUE(toolTipOf(shown(QStringLiteral("homeAddButton"))).endsWith(QStringLiteral(" (") + DesktopTexts::newEntry() + u')'));
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(at(QStringLiteral("/link/new")));
}

// Alt+Left and Escape go back from a screen; the back button's tool tip names Alt+Left.
struct BackKeyCase {
    const char* name;
    const char* route;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class BackKeyTest : public DesktopMannersTest, public ::testing::WithParamInterface<BackKeyCase> {};

TEST_P(BackKeyTest, GoesBackToHome) {
    const BackKeyCase c = GetParam();
    start();
    reach(QString::fromLatin1(c.route));
    EXPECT_EQ(toolTipOf(shown(QStringLiteral("appBarBack"))), QStringLiteral("Back (") + DesktopTexts::back() + u')');
    press(c.key, c.modifiers);
    EXPECT_TRUE(at(QStringLiteral("/")));
}

INSTANTIATE_TEST_SUITE_P(Keys, BackKeyTest,
                         ::testing::Values(BackKeyCase{"AltLeftFromSettings", "/settings", Qt::Key_Left, Qt::AltModifier},
                                           BackKeyCase{"EscapeFromSettings", "/settings", Qt::Key_Escape, Qt::NoModifier},
                                           BackKeyCase{"AltLeftFromSearch", "/search", Qt::Key_Left, Qt::AltModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopMannersTest, CtrlQClosesTheWindow) {
    start();
    reach(QStringLiteral("/settings"));
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !window()->isVisible(); })) << "the window stayed open";
}

// The window's title names the screen shown, in the catalogue's language.
struct ScreenTitleCase {
    const char* name;
    const char* route;
    const char* locale;
    const char* expected;
};

class WindowTitleTest : public DesktopMannersTest, public ::testing::WithParamInterface<ScreenTitleCase> {};

TEST_P(WindowTitleTest, NamesTheScreen) {
    const ScreenTitleCase c = GetParam();
    setLocale(QString::fromLatin1(c.locale));
    start();
    fill(1);
    reach(QString::fromLatin1(c.route));
    EXPECT_TRUE(waitUntil([&] { return window()->title() == QString::fromUtf8(c.expected); }))
        << window()->title().toStdString();
    // Back home, the title is the application's name again.
    router().go(QStringLiteral("/"));
    ASSERT_TRUE(at(QStringLiteral("/")));
    EXPECT_TRUE(waitUntil([&] { return window()->title() == u"Quorvelin"; })) << window()->title().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowTitleTest,
    ::testing::Values(ScreenTitleCase{"Settings", "/settings", "en", "Quorvelin \u2014 Settings"},
                      ScreenTitleCase{"SettingsInGerman", "/settings", "de", "Quorvelin \u2014 Einstellungen"},
                      ScreenTitleCase{"Filter", "/filter", "en", "Quorvelin \u2014 Filters"},
                      ScreenTitleCase{"NewEntry", "/link/new", "en", "Quorvelin \u2014 Add Link"},
                      ScreenTitleCase{"EditEntry", "/link/link-0/edit", "en", "Quorvelin \u2014 Edit Link"},
                      ScreenTitleCase{"EntryDetail", "/link/link-0", "en", "Quorvelin \u2014 Entry 0"},
                      ScreenTitleCase{"Account", "/account", "en", "Quorvelin \u2014 Account"},
                      ScreenTitleCase{"AccountInGerman", "/account", "de", "Quorvelin \u2014 Konto"},
                      ScreenTitleCase{"Profile", "/profile", "en", "Quorvelin \u2014 Profile"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tag suggestions: Down and Up move through them, Enter takes the highlighted one instead of the
// typed fragment; without a highlight Enter adds the fragment as typed.
struct TagKeyCase {
    const char* name;
    int downs;
    int ups;
    // The suggestion Enter takes (-1: none, the fragment "re" is added).
    int taken;
};

class TagSuggestionKeyTest : public DesktopMannersTest, public ::testing::WithParamInterface<TagKeyCase> {};

TEST_P(TagSuggestionKeyTest, EnterTakesTheHighlightedSuggestion) {
    const TagKeyCase c = GetParam();
    start();
    reachEditor(QStringLiteral("/link/new"));
    // The workspace's tags, in the workspace the new entry goes to.
    ASSERT_NE(editor(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !editor()->selectedWorkspaceId().isEmpty(); }));
    test::saveWorkspaceTags(services(), kHarnessUser, editor()->selectedWorkspaceId(), clock().now().toUTC(),
                            {"research", "reading"});
    // The editor knows both tags before the field is typed into.
    ASSERT_TRUE(waitUntil([&] { return editor()->tagSuggestions(QStringLiteral("re")).size() == 2; }));
    QQuickItem* input = shown(QStringLiteral("tagInput"));
    ASSERT_NE(input, nullptr);
    test::scrollIntoView(input);
    input->forceActiveFocus();
    type(QStringLiteral("re"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr) << "no suggestions for \"re\"";
    for (int i = 0; i < c.downs; ++i) {
        press(Qt::Key_Down);
    }
    for (int i = 0; i < c.ups; ++i) {
        press(Qt::Key_Up);
    }
    // The focus stays in the field while the arrows move the highlight.
    EXPECT_TRUE(input->hasActiveFocus());
    // In the order the field lists them (its rows are a model of which only those in sight are built).
    const QVariantList suggestions = editor()->tagSuggestions(QStringLiteral("re"));
    ASSERT_EQ(suggestions.size(), 2);
    const QString chosen =
        c.taken < 0 ? QStringLiteral("re") : suggestions[c.taken].toMap().value(QStringLiteral("name")).toString();
    press(Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 1; }));
    EXPECT_EQ(editor()->selectedTags()[0].toMap().value(QStringLiteral("name")).toString(), chosen);
    EXPECT_EQ(input->property("text").toString(), QString());
    // Still in the editor: Enter in the tag field adds a tag, it does not save.
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
}

INSTANTIATE_TEST_SUITE_P(Keys, TagSuggestionKeyTest,
                         ::testing::Values(TagKeyCase{"NoHighlightTakesTheFragment", 0, 0, -1},
                                           TagKeyCase{"DownTakesTheFirst", 1, 0, 0},
                                           TagKeyCase{"TwoDownsTakeTheSecond", 2, 0, 1},
                                           TagKeyCase{"DownsStopAtTheLast", 5, 0, 1},
                                           TagKeyCase{"UpGoesBack", 2, 1, 0},
                                           TagKeyCase{"UpPastTheFirstTakesTheFragment", 1, 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The About section's Share button shows its label whole: the text is laid out inside the button.
TEST_F(DesktopMannersTest, TheShareAppButtonShowsItsLabel) {
    start();
    reach(QStringLiteral("/settings"));
    QQuickItem* button = shown(QStringLiteral("shareAppButton"));
    ASSERT_NE(button, nullptr);
    test::scrollIntoView(button);
    auto* label = button->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr);
    // Laid out once the scrolled page has been polished.
    EXPECT_TRUE(test::waitUntil([&] { return label->width() > 40; })) << "the label has no room";
    EXPECT_GE(button->width() + 0.5, button->implicitWidth()) << "the button is narrower than its label";
}

// The language drop-down opens beside its field, never over it (the field's text stays readable):
// below it, as high as the window leaves room for, or above it where there is more room; in a
// short window too.
class DropDownPlaceTest : public DesktopMannersTest, public ::testing::WithParamInterface<int> {};

TEST_P(DropDownPlaceTest, TheListLeavesTheFieldInSight) {
    setWindowSize(QSize(900, GetParam()));
    start();
    reach(QStringLiteral("/settings"));
    QQuickItem* field = shown(QStringLiteral("languageTileBox"));
    ASSERT_NE(field, nullptr);
    test::scrollIntoView(field);
    QQuickTest::qWaitForPolish(window());
    field->forceActiveFocus();
    press(Qt::Key_Space);
    auto* popup = field->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    auto* frame = popup->property("background").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(frame, nullptr);
    const QRectF fieldRect = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    const QRectF listRect = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
    EXPECT_FALSE(fieldRect.intersects(listRect)) << "the list covers the field";
    EXPECT_GE(listRect.top(), 0);
    EXPECT_LE(listRect.bottom(), window()->height());
    EXPECT_GT(listRect.height(), 100);
    press(Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(WindowHeights, DropDownPlaceTest, ::testing::Values(600, 700, 900));

// Pictures of what changed in look (with QN_SCREENSHOT_DIR, under Xvfb): the language drop-down
// open, About, the editor's private switch, a card's tags.
struct LookCase {
    const char* name;
    bool dark;
    const char* locale;
};

class DesktopLooksTest : public DesktopMannersTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(DesktopLooksTest, Pictures) {
    if (qEnvironmentVariableIsEmpty("QN_SCREENSHOT_DIR")) {
        GTEST_SKIP() << "QN_SCREENSHOT_DIR is not set";
    }
    const LookCase c = GetParam();
    const QString tag = QString::fromLatin1(c.name);
    setWindowSize(QSize(900, 700));
    start();
    setLook(c.dark, QString::fromLatin1(c.locale));
    test::saveWorkspaceTags(services(), kHarnessUser, kHarnessUser, clock().now().toUTC(), {"research", "reading", "kitchen"});
    fill(3);
    test::awaitTask(services().tagRepository()->setTagsForLink(QStringLiteral("link-2"),
                                                               {QStringLiteral("tag-research"), QStringLiteral("tag-reading")}));
    reach(QStringLiteral("/"));
    QTest::qWait(400);
    screenshot(QStringLiteral("looks-home-") + tag);

    reach(QStringLiteral("/settings"));
    QQuickItem* language = shown(QStringLiteral("languageTileBox"));
    if (language) {
        test::scrollIntoView(language);
        language->forceActiveFocus();
        press(Qt::Key_Space);
        QTest::qWait(400);
        screenshot(QStringLiteral("looks-language-") + tag);
        press(Qt::Key_Escape);
    }
    if (QQuickItem* share = shown(QStringLiteral("shareAppButton"))) {
        test::scrollIntoView(share);
        QTest::qWait(300);
        screenshot(QStringLiteral("looks-about-") + tag);
    }

    reachEditor(QStringLiteral("/link/new"));
    if (QQuickItem* row = shown(QStringLiteral("privateSwitchRow"))) {
        test::scrollIntoView(row);
    }
    QTest::qWait(400);
    screenshot(QStringLiteral("looks-editor-") + tag);

}

INSTANTIATE_TEST_SUITE_P(Looks, DesktopLooksTest,
                         ::testing::Values(LookCase{"LightEnglish", false, "en"}, LookCase{"DarkEnglish", true, "en"},
                                           LookCase{"DarkGerman", true, "de"}, LookCase{"LightGerman", false, "de"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
