// The window's bottom sheets by keys alone: opened from the keyboard, a sheet puts the focus on its
// first row and shows it there, the arrows move the focus from row to row, Enter picks the focused
// row, and Escape closes the sheet without picking anything. The "Share as" sheet used to open with
// no row focused (Down, Tab and Enter did nothing), and the tag sheet started on its close button.

#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/workspace/active_workspace.h"
#include "state/filter/link_filter_notifier.h"

#include "support/screen_harness.h"
#include "support/workspace_tags.h"

#include <QImage>

#include <functional>
#include <vector>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

class SheetKeysTest : public test::ScreenHarness {
public:
    // For the cases' steps.
    using test::ScreenHarness::backend;
    using test::ScreenHarness::clipboard;
    using test::ScreenHarness::services;
    using test::ScreenHarness::state;

    QQuickItem* focused() { return window()->activeFocusItem(); }
    QString focusedName() { return focused() ? focused()->objectName() : QStringLiteral("nothing"); }
    // The open popup of that name, if any (popups are objects beside the items they show).
    bool sheetOpen(const QString& name) {
        for (QObject* popup : window()->contentItem()->findChildren<QObject*>(name)) {
            if (popup->property("opened").toBool()) {
                return true;
            }
        }
        // A sheet a page declares is the page's child, which the page stack holds.
        QQuickItem* stack = item(QStringLiteral("routerView"));
        QQuickItem* page = stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
        const QList<QObject*> inPage = page ? page->findChildren<QObject*>(name) : QList<QObject*>();
        return std::any_of(inPage.begin(), inPage.end(), [](QObject* p) { return p->property("opened").toBool(); });
    }
    QImage around(QQuickItem* item) {
        QQuickTest::qWaitForPolish(window());
        const QRect rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        return window()->grabWindow().copy(rect.adjusted(-3, -3, 3, 3));
    }
};

struct SheetStep {
    Qt::Key key;
    // The row that has the focus after it.
    const char* focused;
};

struct SheetCase {
    const char* name;
    // What the run holds before the screen opens, and the route.
    std::function<void(SheetKeysTest&)> seed;
    const char* route;
    // The control that opens the sheet with Space, and the sheet's objectName.
    const char* opener;
    const char* sheet;
    const char* firstRow;
    // The arrows (and Tab, which walks the same rows), then Enter (Return or the keypad's) on the
    // row they end on.
    std::vector<SheetStep> steps;
    Qt::Key enter;
    // Whether that row was picked (false after an Escape).
    std::function<bool(SheetKeysTest&)> picked;
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class SheetKeyTest : public SheetKeysTest, public ::testing::WithParamInterface<SheetCase> {
protected:
    // Starts the run, opens the route and the sheet from the keyboard, and waits for the sheet.
    void openSheet() {
        start();
        fill(2);
        GetParam().seed(*this);
        reach(QString::fromLatin1(GetParam().route));
        QQuickItem* opener = shown(QString::fromLatin1(GetParam().opener));
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return sheetOpen(QString::fromLatin1(GetParam().sheet)); }))
            << GetParam().sheet << " did not open";
    }
};

TEST_P(SheetKeyTest, TheFirstRowHasTheFocusTheArrowsMoveItAndEnterPicks) {
    const SheetCase& c = GetParam();
    openSheet();
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QString::fromLatin1(c.firstRow); }))
        << "focus: " << focusedName().toStdString();
    QQuickItem* first = focused();
    const QImage withFocus = around(first);
    screenshot(QStringLiteral("sheet-keys-%1").arg(QString::fromLatin1(c.name)));
    for (const SheetStep& step : c.steps) {
        press(step.key);
        ASSERT_EQ(focusedName().toStdString(), step.focused);
        if (focused() != first) {
            EXPECT_TRUE(waitUntil([&] { return around(first) != withFocus; }, 600))
                << "the first row showed no focus while it had it";
        }
    }
    EXPECT_FALSE(c.picked(*this)) << "picked before Enter";
    press(c.enter, c.enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(waitUntil([&] { return c.picked(*this); })) << "Enter did not pick " << focusedName().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(QString::fromLatin1(c.sheet)); })) << "the sheet stayed open";
}

TEST_P(SheetKeyTest, EscapeClosesItWithoutAPick) {
    const SheetCase& c = GetParam();
    openSheet();
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QString::fromLatin1(c.firstRow); }))
        << "focus: " << focusedName().toStdString();
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(QString::fromLatin1(c.sheet)); })) << "the sheet stayed open";
    ASSERT_TRUE(settled());
    EXPECT_EQ(router().current().location, QString::fromLatin1(c.route));
    EXPECT_FALSE(c.picked(*this));
}

// Two tags on the two entries, "alpha" before "beta" in the cloud.
void twoTags(SheetKeysTest& t) {
    test::saveWorkspaceTags(t.services(), kHarnessUser, kHarnessUser, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                            {"alpha", "beta"});
    test::awaitTask(t.services().tagRepository()->addTagToLink(QStringLiteral("link-0"), QStringLiteral("tag-alpha")));
    test::awaitTask(t.services().tagRepository()->addTagToLink(QStringLiteral("link-1"), QStringLiteral("tag-beta")));
}

// A team beside the personal list.
void oneTeam(SheetKeysTest& t) {
    t.backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {kHarnessUser});
    test::awaitTask(t.services().workspaceRepository()->refreshFromRemote(true));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetKeyTest,
    ::testing::Values(
        // Sharing an entry as a link by keys alone.
        SheetCase{"ShareAs", [](SheetKeysTest&) {}, "/link/link-1", "detailShare", "linkShareOptionsSheet",
                  "shareMode_linkWithTitle",
                  {{Qt::Key_Down, "shareMode_exportMarkdown"},
                   {Qt::Key_Tab, "shareMode_exportHtml"},
                   {Qt::Key_Up, "shareMode_exportMarkdown"},
                   {Qt::Key_Up, "shareMode_linkWithTitle"}},
                  Qt::Key_Return,
                  [](SheetKeysTest& t) {
                      return t.clipboard().text() == QStringLiteral("Entry 1\nhttps://site.example/page/1");
                  }},
        SheetCase{"Tags", twoTags, "/", "filterChipTags", "tagCloudSheet", "tagCloudChip_tag-alpha",
                  {{Qt::Key_Right, "tagCloudChip_tag-beta"},
                   {Qt::Key_Left, "tagCloudChip_tag-alpha"},
                   {Qt::Key_Tab, "tagCloudChip_tag-beta"}},
                  Qt::Key_Enter,
                  [](SheetKeysTest& t) {
                      return t.state().linkFilter()->tagIds() == QStringList{QStringLiteral("tag-beta")};
                  }},
        SheetCase{"Workspaces", oneTeam, "/", "workspaceFooterSwitch", "workspaceSwitcherSheet",
                  "workspaceRow_personal",
                  {{Qt::Key_Down, "workspaceRow_team-a"}},
                  Qt::Key_Enter,
                  [](SheetKeysTest& t) {
                      return t.state().activeWorkspace()->workspaceId() == QStringLiteral("team-a");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The diagnostics sheet has no rows: it opens on its text, whose arrows are its own (they scroll
// it), Tab goes on to Copy, which Enter presses; Escape closes it from the text.
TEST_F(SheetKeysTest, TheDiagnosticsSheetOpensOnItsTextAndTabReachesCopy) {
    start(false);
    reach(QStringLiteral("/account"));
    QQuickItem* opener = shown(QStringLiteral("accountHubDiagnostics"));
    ASSERT_NE(opener, nullptr);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        opener->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return sheetOpen(QStringLiteral("signInDiagnosticsSheet")); }));
        ASSERT_TRUE(waitUntil([&] { return focusedName() == u"signInDiagnosticsText"; }))
            << "focus: " << focusedName().toStdString();
        if (key == Qt::Key_Return) {
            press(Qt::Key_Tab);
            ASSERT_EQ(focusedName().toStdString(), "signInDiagnosticsCopy");
        }
        press(key);
        EXPECT_TRUE(waitUntil([&] { return !sheetOpen(QStringLiteral("signInDiagnosticsSheet")); }))
            << "the sheet stayed open";
        // Copy says so; Escape copies nothing.
        EXPECT_EQ(messenger().visible(), key == Qt::Key_Return);
        if (key == Qt::Key_Return) {
            EXPECT_EQ(messenger().text(), QStringLiteral("Diagnostics copied to clipboard"));
            messenger().dismiss();
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(router().current().location, u"/account");
    }
}

} // namespace
} // namespace qn
