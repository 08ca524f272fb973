// The keys a desktop page scrolls by, on every page that scrolls (an entry's detail with a long
// note, the settings, the account, both editors): Up and Down move about a line, Page Up and Page
// Down about a page, Home and End (also with Ctrl) to either end, also with the focus on a button,
// which has no use for them. A text field keeps the keys it moves its cursor with.

#include "services/repositories/link_repository_impl.h"
#include "state/editor/link_editor_controller.h"

#include "support/screen_harness.h"

#include <algorithm>
#include <ostream>

namespace qn {
namespace {

using test::kHarnessUser;
using test::waitUntil;

// Where the page stands when the key comes.
enum class From { top, end };
// Where the key takes it.
enum class Moves { lineDown, pageDown, toEnd, lineUp, pageUp, toStart, stays };

struct PageKeyCase {
    const char* name;
    const char* route;
    // An item the page shows whose nearest scrolling ancestor is the page.
    const char* onPage;
    // The item that has the focus when the key comes ("" for what the page opened with).
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    From from;
    Moves moves;
};

void PrintTo(const PageKeyCase& c, std::ostream* os) {
    *os << c.name;
}

// A note of about 100 KB: paragraphs of plain prose.
QString longNote() {
    QString note;
    for (int i = 0; note.size() < 100 * 1024; ++i) {
        note +=
            QStringLiteral(
                "Paragraph %1 of a long note. It goes on for a while, as notes copied from an article do, "
                "so that its lines wrap in the window.\n\n")
                .arg(i);
    }
    return note;
}

class PageKeysTest : public test::ScreenHarness, public ::testing::WithParamInterface<PageKeyCase> {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        // Small enough that every page scrolls.
        setWindowSize(QSize(800, 500));
    }

    void saveLongNote() {
        LinkEntity note;
        note.id = QStringLiteral("long-note");
        note.userId = kHarnessUser;
        note.workspaceId = kHarnessUser;
        note.title = QStringLiteral("A long note");
        note.sourceType = QStringLiteral("manual");
        note.description = longNote();
        note.aiProcessingState = QStringLiteral("completed");
        note.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        note.updatedAt = note.createdAt;
        ASSERT_GE(note.description->size(), 100 * 1024);
        test::awaitTask(services().linkRepository()->saveLink(note));
    }
    // The scrolling area around the item: the page.
    static QQuickItem* areaAround(QQuickItem* item) {
        QQuickItem* area = item;
        while (area && !area->inherits("QQuickFlickable")) {
            area = area->parentItem();
        }
        return area;
    }
    static double real(QQuickItem* item, const char* name) { return item->property(name).toDouble(); }
    static double least(QQuickItem* page) { return real(page, "originY") - real(page, "topMargin"); }
    static double most(QQuickItem* page) {
        return std::max(least(page), real(page, "originY") + real(page, "contentHeight") +
                                         real(page, "bottomMargin") - page->height());
    }
};

TEST_P(PageKeysTest, MoveThePageUnlessAFieldUsesTheKey) {
    const PageKeyCase c = GetParam();
    start();
    fill(1);
    saveLongNote();
    const QString route = QString::fromLatin1(c.route);
    reach(route);
    if (route.startsWith(QStringLiteral("/link/")) && route != u"/link/long-note") {
        // The editor focuses its first field once its first two frames have run.
        ASSERT_TRUE(editorSettled(true)) << "the editor did not settle";
    }
    QQuickItem* known = shown(QString::fromLatin1(c.onPage));
    ASSERT_NE(known, nullptr);
    QQuickItem* page = areaAround(known);
    ASSERT_NE(page, nullptr);
    if (route == u"/link/long-note") {
        // The note's first part shows (a long body shows a part at a time).
        ASSERT_TRUE(waitUntil([&] { return real(page, "contentHeight") > 10 * page->height(); }))
            << "the note did not show";
    }
    QQuickTest::qWaitForPolish(window());
    const double view = page->height() - real(page, "topMargin") - real(page, "bottomMargin");
    ASSERT_GT(most(page) - least(page), view / 2) << "the page does not scroll";

    if (c.focus[0] != '\0') {
        QQuickItem* focus = shown(QString::fromLatin1(c.focus));
        ASSERT_NE(focus, nullptr);
        focus->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return focus->hasActiveFocus(); }));
    }
    // The page where the case starts (the focus brought its item into sight first).
    page->setProperty("contentY", c.from == From::top ? least(page) : most(page));
    QQuickTest::qWaitForPolish(window());
    const double before = real(page, "contentY");

    press(c.key, c.modifiers);
    const double after = real(page, "contentY");
    const double down = after - before;
    switch (c.moves) {
    case Moves::lineDown:
        EXPECT_GT(down, 10);
        EXPECT_LT(down, 60) << "more than about a line";
        break;
    case Moves::lineUp:
        EXPECT_LT(down, -10);
        EXPECT_GT(down, -60) << "more than about a line";
        break;
    // About a page, less where the page ends first.
    case Moves::pageDown:
        EXPECT_GT(down, std::min(0.75 * view, most(page) - before - 0.5));
        EXPECT_LE(down, view) << "more than a page";
        break;
    case Moves::pageUp:
        EXPECT_LT(down, -std::min(0.75 * view, before - least(page) - 0.5));
        EXPECT_GE(down, -view) << "more than a page";
        break;
    case Moves::toEnd:
        EXPECT_NEAR(after, most(page), 0.5);
        break;
    case Moves::toStart:
        EXPECT_NEAR(after, least(page), 0.5);
        break;
    case Moves::stays:
        EXPECT_NEAR(after, before, 0.5);
        break;
    }
    screenshot(QStringLiteral("page-keys-") + QString::fromLatin1(c.name));
}

constexpr auto kPlainKey = Qt::NoModifier;
constexpr auto kCtrlKey = Qt::ControlModifier;

INSTANTIATE_TEST_SUITE_P(
    Pages, PageKeysTest,
    ::testing::Values(
        // An entry's detail with a note of 100 KB.
        PageKeyCase{"DetailPageDown", "/link/long-note", "detail-data", "", Qt::Key_PageDown, kPlainKey,
                    From::top, Moves::pageDown},
        PageKeyCase{"DetailDown", "/link/long-note", "detail-data", "", Qt::Key_Down, kPlainKey, From::top,
                    Moves::lineDown},
        PageKeyCase{"DetailEnd", "/link/long-note", "detail-data", "", Qt::Key_End, kPlainKey, From::top,
                    Moves::toEnd},
        PageKeyCase{"DetailCtrlEnd", "/link/long-note", "detail-data", "", Qt::Key_End, kCtrlKey, From::top,
                    Moves::toEnd},
        PageKeyCase{"DetailPageUp", "/link/long-note", "detail-data", "", Qt::Key_PageUp, kPlainKey,
                    From::end, Moves::pageUp},
        PageKeyCase{"DetailUp", "/link/long-note", "detail-data", "", Qt::Key_Up, kPlainKey, From::end,
                    Moves::lineUp},
        PageKeyCase{"DetailHome", "/link/long-note", "detail-data", "", Qt::Key_Home, kPlainKey, From::end,
                    Moves::toStart},
        PageKeyCase{"DetailCtrlHome", "/link/long-note", "detail-data", "", Qt::Key_Home, kCtrlKey, From::end,
                    Moves::toStart},
        PageKeyCase{"DetailPageDownOnEdit", "/link/long-note", "detail-data", "detailEdit", Qt::Key_PageDown,
                    kPlainKey, From::top, Moves::pageDown},
        PageKeyCase{"DetailEndOnEdit", "/link/long-note", "detail-data", "detailEdit", Qt::Key_End, kPlainKey,
                    From::top, Moves::toEnd},
        PageKeyCase{"DetailDownOnDelete", "/link/long-note", "detail-data", "detailDelete", Qt::Key_Down,
                    kPlainKey, From::top, Moves::lineDown},
        PageKeyCase{"DetailCtrlEndOnDelete", "/link/long-note", "detail-data", "detailDelete", Qt::Key_End,
                    kCtrlKey, From::top, Moves::toEnd},
        PageKeyCase{"DetailPageUpOnEdit", "/link/long-note", "detail-data", "detailEdit", Qt::Key_PageUp,
                    kPlainKey, From::end, Moves::pageUp},
        // The settings.
        PageKeyCase{"SettingsPageDown", "/settings", "themeTile", "", Qt::Key_PageDown, kPlainKey, From::top,
                    Moves::pageDown},
        PageKeyCase{"SettingsEnd", "/settings", "themeTile", "", Qt::Key_End, kPlainKey, From::top,
                    Moves::toEnd},
        PageKeyCase{"SettingsUpOnCategories", "/settings", "themeTile", "categoriesRow", Qt::Key_Up,
                    kPlainKey, From::end, Moves::lineUp},
        PageKeyCase{"SettingsHomeOnCategories", "/settings", "themeTile", "categoriesRow", Qt::Key_Home,
                    kPlainKey, From::end, Moves::toStart},
        // The account.
        PageKeyCase{"AccountPageDown", "/account", "profileName", "", Qt::Key_PageDown, kPlainKey, From::top,
                    Moves::pageDown},
        PageKeyCase{"AccountEnd", "/account", "profileName", "", Qt::Key_End, kPlainKey, From::top,
                    Moves::toEnd},
        PageKeyCase{"AccountPageUp", "/account", "profileName", "", Qt::Key_PageUp, kPlainKey, From::end,
                    Moves::pageUp},
        PageKeyCase{"AccountPageDownOnEditName", "/account", "profileName", "profileEditName",
                    Qt::Key_PageDown, kPlainKey, From::top, Moves::pageDown},
        // The editors: a one-line field has no use for the arrows and the page keys, but keeps
        // Home and End; the content field keeps them all.
        PageKeyCase{"NewEditorPageDownInTheAddress", "/link/new", "linkEditorForm", "editorUrlField",
                    Qt::Key_PageDown, kPlainKey, From::top, Moves::pageDown},
        PageKeyCase{"NewEditorDownInTheAddress", "/link/new", "linkEditorForm", "editorUrlField",
                    Qt::Key_Down, kPlainKey, From::top, Moves::lineDown},
        PageKeyCase{"NewEditorEndInTheAddress", "/link/new", "linkEditorForm", "editorUrlField", Qt::Key_End,
                    kPlainKey, From::top, Moves::stays},
        PageKeyCase{"NewEditorCtrlHomeInTheTitle", "/link/new", "linkEditorForm", "editorTitleField",
                    Qt::Key_Home, kCtrlKey, From::end, Moves::stays},
        PageKeyCase{"NewEditorPageDownInTheContent", "/link/new", "linkEditorForm", "editorDescriptionField",
                    Qt::Key_PageDown, kPlainKey, From::top, Moves::stays},
        PageKeyCase{"NewEditorUpInTheContent", "/link/new", "linkEditorForm", "editorDescriptionField",
                    Qt::Key_Up, kPlainKey, From::end, Moves::stays},
        PageKeyCase{"NewEditorEndOnCancel", "/link/new", "linkEditorForm", "editorCancel", Qt::Key_End,
                    kPlainKey, From::top, Moves::toEnd},
        PageKeyCase{"StoredEditorPageDownOnSave", "/link/link-0/edit", "linkEditorForm", "editorSave",
                    Qt::Key_PageDown, kPlainKey, From::top, Moves::pageDown},
        PageKeyCase{"StoredEditorCtrlHomeOnSave", "/link/link-0/edit", "linkEditorForm", "editorSave",
                    Qt::Key_Home, kCtrlKey, From::end, Moves::toStart}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
