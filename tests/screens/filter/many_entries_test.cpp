// A large collection of a guest: 5,000 entries, 150 tags and 30 categories. The home list scrolls
// and opens an entry and comes back to the same place, Tab reaches every used tag in the tag sheet
// with the focused chip in sight, the search finds one entry among all, and the
// category list reaches its last tile by keys.

#include "database/daos/links_dao.h"

#include "support/quick_ui.h"

#include "browse_fixture.h"

#include <QElapsedTimer>
#include <QSet>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::isShown;
using test::waitUntil;

constexpr int kEntries = 5000;
constexpr int kTags = 150;
constexpr int kCategories = 30;

class ManyEntriesTest : public test::BrowseScreenTest {
protected:
    void SetUp() override {
        test::BrowseScreenTest::SetUp();
        start(false);
        for (int c = 0; c < kCategories; ++c) {
            addCategory(QStringLiteral("c-%1").arg(c), QStringLiteral("Kategorie mit langem Namen %1").arg(c));
        }
        fillEntries(kEntries, [](int i, LinksCompanion& link) {
            link.categoryId = std::optional<QString>(QStringLiteral("c-%1").arg(i % kCategories));
        });
        for (int t = 0; t < kTags; ++t) {
            addTag(QStringLiteral("t-%1").arg(t), QStringLiteral("Schlagwort%1").arg(t),
                   {QStringLiteral("e-%1").arg(t), QStringLiteral("e-%1").arg(t * 7 % kEntries)});
        }
        ASSERT_TRUE(listsSettled());
    }
    QQuickItem* focused() { return window()->activeFocusItem(); }
    void press(Qt::Key key) {
        QTest::keyClick(window(), key);
        QQuickTest::qWaitForPolish(window());
    }
    bool inSight(QQuickItem* item) {
        QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
            if (a->clip()) {
                rect = rect.intersected(a->mapRectToScene(QRectF(0, 0, a->width(), a->height())));
            }
        }
        rect = rect.intersected(QRectF(0, 0, window()->width(), window()->height()));
        return rect.height() >= item->height() - 1;
    }
    bool settled() {
        return waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return !router().isNavigating() && stack && !stack->property("busy").toBool();
        });
    }
};

TEST_F(ManyEntriesTest, TheHomeListOpensAnEntryFarDownAndComesBackToThePlace) {
    QElapsedTimer shown_;
    shown_.start();
    open(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == kEntries; }));
    QQuickItem* list = shown(QStringLiteral("linkList"));
    ASSERT_NE(list, nullptr);
    RecordProperty("homeShownMs", static_cast<int>(shown_.elapsed()));
    // Far down: the window of built cards widens as the list scrolls.
    // Entries beyond the first window are read as the list asks for them: each widening waits for them.
    // A loaded machine may take seconds to read the next rows: the list counts as widened as far as
    // it goes only after two full waits without a new row, or once every entry is built (a list at
    // its end asks for more rows by itself, so a read still on its way would otherwise land after
    // the place is taken).
    for (int step = 0, idle = 0; step < 200 && idle < 2; ++step) {
        const int before = list->property("builtCount").toInt();
        if (before >= kEntries) {
            break;
        }
        const bool widened = waitUntil([&] {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            return list->property("builtCount").toInt() > before;
        });
        idle = widened ? 0 : idle + 1;
    }
    ASSERT_TRUE(settled());
    QQuickTest::qWaitForPolish(window());
    const int built = list->property("builtCount").toInt();
    EXPECT_GT(built, 100);
    QQuickItem* card = nullptr;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (child->objectName().startsWith(u"linkCard_") && isShown(child) && inSight(child)) {
            card = child;
        }
    }
    ASSERT_NE(card, nullptr);
    const QString location = QStringLiteral("/link/") + card->objectName().mid(9);
    const qreal contentY = list->property("contentY").toReal();
    test::clickItem(card);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == location; })) << location.toStdString();
    ASSERT_TRUE(settled());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == u"/"; }));
    ASSERT_TRUE(settled());
    list = shown(QStringLiteral("linkList"));
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), contentY);
    EXPECT_EQ(list->property("builtCount").toInt(), built);
}

TEST_F(ManyEntriesTest, TheTagSheetReachesEveryTagAndKeepsTheFocusedChipInSight) {
    open(QStringLiteral("/"));
    QQuickItem* tags = shown(QStringLiteral("filterChipTags"));
    ASSERT_NE(tags, nullptr);
    tags->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    // Done sliding in, on its first chip.
    ASSERT_TRUE(waitUntil([&] {
        for (QObject* sheet : window()->findChildren<QObject*>(QStringLiteral("tagCloudSheet"))) {
            if (sheet->property("opened").toBool()) {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return focused() && focused()->objectName().startsWith(u"tagCloudChip_"); }));
    // The sheet makes the chips in sight as they come: Tab walks every used tag in turn, each
    // focused chip in sight.
    QSet<QString> reached{focused()->objectName()};
    for (int i = 0; i < kTags + 2; ++i) {
        press(Qt::Key_Tab);
        QQuickItem* chip = focused();
        ASSERT_NE(chip, nullptr);
        if (chip->objectName().startsWith(u"tagCloudChip_")) {
            ASSERT_TRUE(inSight(chip)) << chip->objectName().toStdString() << " is out of sight";
            reached.insert(chip->objectName());
        }
    }
    int chips = 0;
    for (int t = 0; t < kTags; ++t) {
        chips += reached.contains(QStringLiteral("tagCloudChip_t-%1").arg(t)) ? 1 : 0;
    }
    EXPECT_EQ(chips, kTags);
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("tagCloudSheet")) == nullptr; }));
}

TEST_F(ManyEntriesTest, TheSearchFindsOneEntryAmongAll) {
    openOverHome(QStringLiteral("/search"));
    QQuickItem* field = shown(QStringLiteral("searchField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    typeText(QStringLiteral("Entry 4321"));
    ASSERT_TRUE(clock().armed(300ms));
    clock().advance(300ms);
    ASSERT_NE(shown(QStringLiteral("searchResult_e-4321")), nullptr);
    EXPECT_TRUE(waitUntil([&] { return state().searchResults()->count() == 1; }));
}

TEST_F(ManyEntriesTest, TheCategoryListReachesItsLastTileByKeys) {
    openOverHome(QStringLiteral("/categories"));
    ASSERT_NE(shown(QStringLiteral("categoryTile_c-0")), nullptr);
    QQuickItem* last = nullptr;
    for (int i = 0; i < kCategories + 3; ++i) {
        press(Qt::Key_Tab);
        QQuickItem* tile = focused();
        ASSERT_NE(tile, nullptr);
        if (tile->objectName().startsWith(u"categoryTile_")) {
            EXPECT_TRUE(inSight(tile)) << tile->objectName().toStdString() << " is out of sight";
            last = tile;
        }
    }
    ASSERT_NE(last, nullptr);
}

} // namespace
} // namespace qn
