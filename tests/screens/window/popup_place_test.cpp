// Every popup stays inside the window: drop-down lists and menus, as they open and when the window
// becomes smaller while they are open. (The language list, open above its field, kept the room it
// measured as it opened and reached past the window's top edge, its first entry cut off.)

#include "support/screen_harness.h"

namespace qn {
namespace {

using test::clickItem;
using test::waitUntil;

struct PopupPlaceCase {
    const char* name;
    const char* route;
    const char* opener;
    // The menu's objectName; empty for a drop-down, whose list is its own popup.
    const char* menu;
    // Where the opener is scrolled to, from the window's bottom edge (0: left where it is).
    int fromBottom;
};

void PrintTo(const PopupPlaceCase& c, std::ostream* os) { *os << c.name; }

class PopupPlaceTest : public test::ScreenHarness, public ::testing::WithParamInterface<PopupPlaceCase> {
protected:
    QObject* popupOf(QQuickItem* opener) {
        if (QString::fromLatin1(GetParam().menu).isEmpty()) {
            return opener->property("popup").value<QObject*>();
        }
        for (QObject* popup : window()->findChildren<QObject*>(QString::fromLatin1(GetParam().menu))) {
            if (popup->property("opened").toBool()) {
                return popup;
            }
        }
        return nullptr;
    }
    // Scrolls the opener's page so that its top stands `fromBottom` above the window's bottom edge.
    void scrollTo(QQuickItem* opener, int fromBottom) {
        QQuickItem* page = opener->parentItem();
        while (page && !page->inherits("QQuickFlickable")) {
            page = page->parentItem();
        }
        ASSERT_NE(page, nullptr);
        const qreal top = opener->mapToScene(QPointF(0, 0)).y();
        const qreal wanted = window()->height() - fromBottom;
        page->setProperty("contentY", page->property("contentY").toReal() + top - wanted);
        QQuickTest::qWaitForPolish(window());
        ASSERT_NEAR(opener->mapToScene(QPointF(0, 0)).y(), wanted, 1) << "the page does not scroll that far";
    }
    ::testing::AssertionResult inside(QObject* popup) {
        auto* frame = popup->property("background").value<QQuickItem*>();
        if (!frame) {
            return ::testing::AssertionFailure() << "no frame";
        }
        const QRectF at = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        if (at.top() < 0 || at.left() < 0 || at.bottom() > window()->height() || at.right() > window()->width()) {
            return ::testing::AssertionFailure() << "the popup spans (" << at.left() << ", " << at.top() << ") to ("
                                                 << at.right() << ", " << at.bottom() << ") in a window of "
                                                 << window()->width() << " by " << window()->height();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(PopupPlaceTest, StaysInsideTheWindowAsItOpensAndWhenTheWindowShrinks) {
    const PopupPlaceCase& c = GetParam();
    setWindowSize(QSize(900, 720));
    start();
    fill(1);
    reach(QString::fromLatin1(c.route));
    QQuickItem* opener = shown(QString::fromLatin1(c.opener));
    ASSERT_NE(opener, nullptr);
    if (c.fromBottom > 0) {
        scrollTo(opener, c.fromBottom);
    } else {
        test::scrollIntoView(opener);
        QQuickTest::qWaitForPolish(window());
    }
    clickItem(opener);
    QObject* popup = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popup = popupOf(opener);
        return popup && popup->property("opened").toBool();
    })) << "it did not open";
    QQuickTest::qWaitForPolish(window());
    EXPECT_TRUE(inside(popup));
    screenshot(QStringLiteral("popup-%1-open").arg(QString::fromLatin1(c.name)));

    window()->resize(700, 500);
    EXPECT_TRUE(waitUntil([&] { return popup->property("opened").toBool() && inside(popup); })) << inside(popup).message();
    QTest::qWait(50);
    screenshot(QStringLiteral("popup-%1-shrunk").arg(QString::fromLatin1(c.name)));
    QTest::keyClick(window(), Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(
    Popups, PopupPlaceTest,
    ::testing::Values(PopupPlaceCase{"LanguageListAboveItsField", "/settings", "languageTileBox", "", 120},
                      PopupPlaceCase{"LanguageListBelowItsField", "/settings", "languageTileBox", "", 600},
                      PopupPlaceCase{"SortList", "/settings", "sortTileBox", "", 0},
                      PopupPlaceCase{"HomeMenu", "/", "homeMoreButton", "homeMoreMenu", 0},
                      PopupPlaceCase{"DetailMenu", "/link/link-0", "detailMore", "detailMoreMenu", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
