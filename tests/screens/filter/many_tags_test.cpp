// A guest with 10,000 tags in use, each on one of 20 entries. The filter bar's tag sheet and the
// Filters screen make chips only for the lines in sight, however many tags there are, and still
// reach every tag: by the keys (End, the arrows) and by typing on the screen. They used to make a
// chip for every tag, which held the window for seconds and walked all of them at every arrow.

#include "database/daos/tags_dao.h"
#include "screens/filter/tag_cloud_model.h"

#include "browse_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace qn {
namespace {

using test::isShown;
using test::waitUntil;

constexpr int kSheetTags = 10'000;
constexpr int kSheetEntries = 20;
// Far more than a window of lines holds, far fewer than the tags.
constexpr int kSheetMostChips = 600;

QString sheetTagId(int i) { return QStringLiteral("t-%1").arg(i); }

class ManyTagsTest : public test::BrowseScreenTest {
protected:
    void SetUp() override {
        test::BrowseScreenTest::SetUp();
        start(false);
        fillEntries(kSheetEntries);
        auto work = [](db::DbConnection& c) {
            for (int i = 0; i < kSheetTags; ++i) {
                TagsCompanion tag;
                tag.id = sheetTagId(i);
                tag.userId = kGuestUserId;
                tag.name = QStringLiteral("topic %1").arg(i, 5, 10, QLatin1Char('0'));
                TagsDao::insertTag(c, tag);
                TagsDao::addTagToLink(c, QStringLiteral("e-%1").arg(i % kSheetEntries), sheetTagId(i));
            }
        };
        test::awaitTask(services().database()->transaction(std::move(work)));
        ASSERT_TRUE(waitUntil([&] {
            return state().tagList()->count() == kSheetTags && !state().tagList()->isLoading();
        }, 60'000));
    }

    QString focusedName() {
        QQuickItem* focused = window()->activeFocusItem();
        return focused ? focused->objectName() : QStringLiteral("nothing");
    }
    // The chips made under `root` whose names start so.
    int chipsMade(QQuickItem* root, const QString& prefix) {
        int made = 0;
        for (QQuickItem* child : root->childItems()) {
            made += (child->objectName().startsWith(prefix) ? 1 : 0) + chipsMade(child, prefix);
        }
        return made;
    }
    bool sheetOpen() {
        const QList<QObject*> sheets = window()->findChildren<QObject*>(QStringLiteral("tagCloudSheet"));
        return std::any_of(sheets.begin(), sheets.end(), [](QObject* s) { return s->property("opened").toBool(); });
    }
    // The sheet opened from the keyboard on the bar's Tags chip.
    void openSheet() {
        open(QStringLiteral("/"));
        QQuickItem* tags = shown(QStringLiteral("filterChipTags"));
        ASSERT_NE(tags, nullptr);
        tags->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
        ASSERT_TRUE(waitUntil([&] { return focusedName() == u"tagCloudChip_t-0"; })) << focusedName().toStdString();
    }
};

TEST_F(ManyTagsTest, TheSheetMakesTheChipsInSightAndItsKeysReachEveryTag) {
    openSheet();
    QQuickItem* first = window()->activeFocusItem();
    EXPECT_TRUE(first->property("visualFocus").toBool()) << "the first chip shows no focus ring";
    EXPECT_LE(chipsMade(window()->contentItem(), QStringLiteral("tagCloudChip_")), kSheetMostChips);
    screenshot(QStringLiteral("tag-sheet-many-tags"));
    setLook(true, QStringLiteral("en"));
    screenshot(QStringLiteral("tag-sheet-many-tags-dark"));
    setLook(false, QStringLiteral("en"));

    // The arrows step to the next and the previous chip.
    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), u"tagCloudChip_t-1");
    press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), u"tagCloudChip_t-2");
    press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), u"tagCloudChip_t-1");
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), u"tagCloudChip_t-2");

    // End reaches the last tag, which shows; the chips made stay as few.
    press(Qt::Key_End);
    ASSERT_EQ(focusedName(), QStringLiteral("tagCloudChip_") + sheetTagId(kSheetTags - 1));
    EXPECT_TRUE(isShown(window()->activeFocusItem()));
    EXPECT_TRUE(window()->activeFocusItem()->property("visualFocus").toBool());
    EXPECT_LE(chipsMade(window()->contentItem(), QStringLiteral("tagCloudChip_")), kSheetMostChips);
    press(Qt::Key_Up);
    EXPECT_EQ(focusedName(), QStringLiteral("tagCloudChip_") + sheetTagId(kSheetTags - 2));
    press(Qt::Key_Home);
    EXPECT_EQ(focusedName(), u"tagCloudChip_t-0");
    press(Qt::Key_PageDown);
    EXPECT_NE(focusedName(), u"tagCloudChip_t-0");
    EXPECT_TRUE(focusedName().startsWith(u"tagCloudChip_t-")) << focusedName().toStdString();
    press(Qt::Key_End);
    press(Qt::Key_Left);

    // Enter picks the focused tag; the list shows its entry alone.
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    EXPECT_EQ(state().linkFilter()->tagIds(), QStringList{sheetTagId(kSheetTags - 2)});
    EXPECT_TRUE(waitUntil([&] {
        LinkListModel* list = state().linkList();
        return !list->isLoading() && list->ids() == QStringList{QStringLiteral("e-%1").arg((kSheetTags - 2) % kSheetEntries)};
    }));
    EXPECT_EQ(textOf(QStringLiteral("filterChipTags")), QStringLiteral("topic 09998"));

    // Opened again, the chosen chip shows chosen.
    QQuickItem* tags = shown(QStringLiteral("filterChipTags"));
    tags->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    press(Qt::Key_End);
    press(Qt::Key_Left);
    ASSERT_EQ(focusedName(), QStringLiteral("tagCloudChip_") + sheetTagId(kSheetTags - 2));
    EXPECT_TRUE(window()->activeFocusItem()->property("selected").toBool());
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }));
}

TEST_F(ManyTagsTest, TheFiltersScreenMakesTheChipsInSightAndFindsAnyTagByTyping) {
    openOverHome(QStringLiteral("/filter"));
    QQuickItem* screen = shown(QStringLiteral("filterScreen"));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(shown(QStringLiteral("filterTagChip_t-0")), nullptr);
    auto* lines = qobject_cast<QAbstractItemModel*>(
        shown(QStringLiteral("filterTagCloud"))->property("chips").value<QObject*>());
    ASSERT_NE(lines, nullptr);
    QAbstractItemModelTester tester(lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_LE(chipsMade(screen, QStringLiteral("filterTagChip_")), kSheetMostChips);

    // The keys walk the cloud to its end.
    shown(QStringLiteral("filterTagChip_t-0"))->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), u"filterTagChip_t-1");
    press(Qt::Key_End);
    EXPECT_EQ(focusedName(), QStringLiteral("filterTagChip_") + sheetTagId(kSheetTags - 1));
    EXPECT_LE(chipsMade(screen, QStringLiteral("filterTagChip_")), kSheetMostChips);
    // One Tab stop: Tab goes on past the cloud.
    press(Qt::Key_Tab);
    EXPECT_FALSE(focusedName().startsWith(u"filterTagChip_")) << focusedName().toStdString();

    // Typing narrows the cloud to the matching tags; a click picks one.
    QQuickItem* search = shown(QStringLiteral("filterTagSearch"));
    ASSERT_NE(search, nullptr);
    search->forceActiveFocus();
    typeText(QStringLiteral("09998"));
    ASSERT_TRUE(waitUntil([&] { return chipsMade(screen, QStringLiteral("filterTagChip_")) == 1; }));
    QQuickItem* chip = shown(QStringLiteral("filterTagChip_") + sheetTagId(kSheetTags - 2));
    ASSERT_NE(chip, nullptr);
    // Choosing remakes no line: the chip stays the one clicked and shows chosen.
    QSignalSpy resets(lines, &QAbstractItemModel::modelReset);
    QSignalSpy changes(lines, &QAbstractItemModel::dataChanged);
    test::clickItem(chip);
    EXPECT_EQ(state().linkFilter()->tagIds(), QStringList{sheetTagId(kSheetTags - 2)});
    EXPECT_TRUE(waitUntil([&] { return chip->property("selected").toBool(); }));
    EXPECT_EQ(shown(QStringLiteral("filterTagChip_") + sheetTagId(kSheetTags - 2)), chip);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    screenshot(QStringLiteral("filter-screen-many-tags"));
    setLook(true, QStringLiteral("en"));
    screenshot(QStringLiteral("filter-screen-many-tags-dark"));
}

// The cloud reads the tags where the tag list keeps them: it used to copy every record (and keep an
// index of every id) at each opening, a stretch of the window over a hundred thousand tags. A new
// list that changes nothing shown keeps the lines and is read from then on, the former one left to
// be freed with the tag list's.
TEST_F(ManyTagsTest, TheCloudReadsTheTagListsRecordsWithoutCopyingThem) {
    openOverHome(QStringLiteral("/filter"));
    ASSERT_NE(shown(QStringLiteral("filterTagChip_t-0")), nullptr);
    auto* cloud = qobject_cast<TagCloudModel*>(
        shown(QStringLiteral("filterTagCloud"))->property("chips").value<QObject*>());
    ASSERT_NE(cloud, nullptr);
    TagListModel* list = state().tagList();
    EXPECT_EQ(cloud->chipCount(), kSheetTags);
    EXPECT_TRUE(cloud->source().isSharedWith(list->items()));

    // A tag moves to another entry: every count stays, the list comes anew.
    QSignalSpy resets(cloud, &QAbstractItemModel::modelReset);
    const QList<TagEntity> before = list->items();
    auto move = [](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("DELETE FROM link_tags WHERE link_id = 'e-0' AND tag_id = 't-0'"), {},
                        {QStringLiteral("link_tags")});
        TagsDao::addTagToLink(c, QStringLiteral("e-1"), sheetTagId(0));
    };
    test::awaitTask(services().database()->transaction(std::move(move)));
    ASSERT_TRUE(waitUntil([&] { return !list->items().isSharedWith(before) && !list->isLoading(); }, 60'000));
    EXPECT_TRUE(cloud->source().isSharedWith(list->items()));
    EXPECT_FALSE(cloud->source().isSharedWith(before));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(cloud->chipCount(), kSheetTags);
    EXPECT_EQ(cloud->indexOf(sheetTagId(kSheetTags - 1)), kSheetTags - 1);
    EXPECT_EQ(cloud->indexOf(QStringLiteral("no-such-tag")), -1);
}

} // namespace
} // namespace qn
