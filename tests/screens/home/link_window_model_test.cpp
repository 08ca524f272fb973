// The window of built cards over a list of entries: a new list reaches the views as changed data of
// the cards already built plus the rows inserted or removed at the end, never as a reset (a view
// would make every card again), and a different list is announced so the view shows it from the
// top; a list with the same identity keeps its window.

#include "screens/home/home_rules.h"
#include "screens/home/link_window_model.h"

#include "support/model_checks.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qn {
namespace {

// A list of entries whose rows the test sets.
class RowsSource : public LinkRowsModel {
public:
    void show(const QList<LinkEntity>& links) {
        std::vector<int> rows(static_cast<size_t>(links.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i] = static_cast<int>(i);
        }
        showRows(links, std::move(rows));
    }
};

// A list of which only the first entries have arrived; it records what it is asked to read.
class PartlyReadSource : public LinkRowsModel {
public:
    void show(const QList<LinkEntity>& links, int read) {
        QStringList ids;
        for (const LinkEntity& link : links) {
            ids.append(link.id);
        }
        storeEntities(links.mid(0, read));
        showIds(ids, nullptr);
    }
    void loadUpTo(int rows) override { firstRows.append(rows); }
    void loadRows(int first, int last) override { asked.append({first, last}); }

    QList<int> firstRows;
    QList<std::pair<int, int>> asked;
};

// `count` entries named by `prefix`, the first `prefix0`.
QList<LinkEntity> entries(const QString& prefix, int count) {
    QList<LinkEntity> out;
    for (int i = 0; i < count; ++i) {
        LinkEntity link;
        link.id = prefix + QString::number(i);
        link.title = QStringLiteral("Entry ") + link.id;
        out.append(link);
    }
    return out;
}

struct LinkWindowModelTestWindowCase {
    const char* name;
    int before;
    int after;
    // Rows the views are told about.
    int removed;
    int inserted;
    int changed;
    int builtAfter;
};

class LinkWindowModelChangeTest : public ::testing::TestWithParam<LinkWindowModelTestWindowCase> {};

TEST_P(LinkWindowModelChangeTest, ANewListChangesTheBuiltRowsInPlace) {
    const LinkWindowModelTestWindowCase& c = GetParam();
    RowsSource source;
    source.show(entries(QStringLiteral("old-"), c.before));
    LinkWindowModel window;
    auto tester = test::checkModel(&window);
    window.setSource(&source);
    ASSERT_EQ(window.rowCount(), LinkListWindow::built(LinkListWindow::kStep, c.before));

    QSignalSpy resets(&window, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&window, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&window, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);
    QSignalSpy replaced(&window, &LinkWindowModel::listReplaced);
    source.show(entries(QStringLiteral("new-"), c.after));

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(window.rowCount(), c.builtAfter);
    const auto span = [](const QSignalSpy& spy) {
        if (spy.isEmpty()) {
            return 0;
        }
        const int first = spy.at(0).at(1).toInt();
        const int last = spy.at(0).at(2).toInt();
        return last - first + 1;
    };
    EXPECT_EQ(span(removed), c.removed);
    EXPECT_EQ(span(inserted), c.inserted);
    ASSERT_EQ(changed.count(), c.changed > 0 ? 1 : 0);
    if (c.changed > 0) {
        EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
        EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), c.changed - 1);
    }
    if (c.builtAfter > 0) {
        EXPECT_EQ(window.data(window.index(0), LinkRowsModel::IdRole).toString(), QStringLiteral("new-0"));
        EXPECT_EQ(window.data(window.index(c.builtAfter - 1), LinkRowsModel::IdRole).toString(),
                  QStringLiteral("new-") + QString::number(c.builtAfter - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LinkWindowModelChangeTest,
    ::testing::Values(LinkWindowModelTestWindowCase{"sameLength", 120, 120, 0, 0, 50, 50}, LinkWindowModelTestWindowCase{"shorter", 120, 30, 20, 0, 30, 30},
                      LinkWindowModelTestWindowCase{"longer", 30, 120, 0, 20, 30, 50}, LinkWindowModelTestWindowCase{"fromEmpty", 0, 10, 0, 10, 0, 10},
                      LinkWindowModelTestWindowCase{"toEmpty", 10, 0, 10, 0, 0, 0}, LinkWindowModelTestWindowCase{"bothShort", 12, 7, 5, 0, 7, 7}),
    [](const ::testing::TestParamInfo<LinkWindowModelTestWindowCase>& info) { return std::string(info.param.name); });

TEST(LinkWindowModelTest, AListWithTheSameIdentityKeepsItsWidenedWindowAndIsNotReplaced) {
    RowsSource source;
    QList<LinkEntity> links = entries(QStringLiteral("e-"), 120);
    source.show(links);
    LinkWindowModel window;
    auto tester = test::checkModel(&window);
    window.setSource(&source);
    window.scrolled(5000, 5000);
    ASSERT_EQ(window.rowCount(), 100);

    // Two entries in the middle trade places: same length, same first and last entry.
    links.swapItemsAt(10, 11);
    QSignalSpy resets(&window, &QAbstractItemModel::modelReset);
    QSignalSpy replaced(&window, &LinkWindowModel::listReplaced);
    QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);
    source.show(links);

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(replaced.count(), 0);
    EXPECT_EQ(window.rowCount(), 100);
    EXPECT_EQ(window.window(), 100);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(window.data(window.index(10), LinkRowsModel::IdRole).toString(), QStringLiteral("e-11"));
    EXPECT_EQ(window.data(window.index(11), LinkRowsModel::IdRole).toString(), QStringLiteral("e-10"));
}

// The view's current entry deleted from its page (others perhaps with it, nothing else changed):
// the list stays the same one, its window too, and the row of the entry that took its place is
// announced; a delete that spares the current entry is a different list, as before. So is a
// removal of the current entry the list was not told of (a sync's, or a filter's that hides it with
// others in one run).
struct RemovalCase {
    const char* name;
    int current;
    QList<int> deleted;
    // The row announced, -1 for a replaced list.
    int successor;
    // The list was told that the current entry is being deleted from its page.
    bool deletedOnItsPage = true;
};
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class LinkWindowModelRemovalTest : public ::testing::TestWithParam<RemovalCase> {};

QList<int> linkWindowRowsFrom(int first, int end) {
    QList<int> rows;
    for (int row = first; row < end; ++row) {
        rows.append(row);
    }
    return rows;
}

TEST_P(LinkWindowModelRemovalTest, TheCurrentEntryDeletedKeepsTheListAndNamesItsSuccessor) {
    const RemovalCase& c = GetParam();
    RowsSource source;
    QList<LinkEntity> links = entries(QStringLiteral("e-"), 120);
    source.show(links);
    LinkWindowModel window;
    auto tester = test::checkModel(&window);
    window.setSource(&source);
    window.widenTo(120);
    ASSERT_EQ(window.rowCount(), 120);
    window.setCurrentRow(c.current);
    if (c.deletedOnItsPage) {
        window.keepPlaceOnRemoval(QStringLiteral("e-%1").arg(c.current));
    }

    QSignalSpy replaced(&window, &LinkWindowModel::listReplaced);
    QSignalSpy removed(&window, &LinkWindowModel::currentEntryRemoved);
    QList<LinkEntity> later;
    for (int i = 0; i < links.size(); ++i) {
        if (!c.deleted.contains(i)) {
            later.append(links.at(i));
        }
    }
    source.show(later);

    if (c.successor < 0) {
        EXPECT_EQ(replaced.count(), 1);
        EXPECT_EQ(removed.count(), 0);
        EXPECT_EQ(window.window(), LinkListWindow::kStep);
        return;
    }
    EXPECT_EQ(replaced.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), c.successor);
    EXPECT_EQ(removed.at(0).at(1).toString(), QStringLiteral("e-%1").arg(c.current));
    EXPECT_EQ(window.window(), 120);
    EXPECT_EQ(window.rowCount(), later.size());
    EXPECT_EQ(window.data(window.index(c.successor), LinkRowsModel::IdRole).toString(),
              later.at(c.successor).id);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, LinkWindowModelRemovalTest,
    ::testing::Values(RemovalCase{"TheCurrentOne", 70, {70}, 70},
                      RemovalCase{"TheCurrentAndOnesAbove", 70, {10, 11, 70}, 68},
                      RemovalCase{"TheCurrentAndTheNext", 70, {70, 71}, 70},
                      RemovalCase{"TheLast", 119, {119}, 118},
                      RemovalCase{"AnotherOne", 70, {60}, -1},
                      RemovalCase{"TheCurrentOneBySync", 70, {70}, -1, false},
                      RemovalCase{"TheCurrentOneHiddenByAFilterWithTheRest", 70, linkWindowRowsFrom(40, 120), -1, false}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// Cards built far down (the scroll bar dragged there, End) cost no reads of the rows passed over:
// the rows a view reads without their entries are asked for, together, once per turn of the event
// loop, and a row far from the others starts the ask again.
TEST(LinkWindowModelTest, AsksForTheEntriesOfTheRowsAViewReadsOnly) {
    PartlyReadSource source;
    source.show(entries(QStringLiteral("e-"), 5000), 100);
    LinkWindowModel window;
    window.setSource(&source);
    ASSERT_EQ(window.rowCount(), LinkListWindow::kStep);
    window.widenTo(3000);
    EXPECT_EQ(window.rowCount(), 3000);
    for (int rows : std::as_const(source.firstRows)) {
        EXPECT_LE(rows, LinkListWindow::kStep);
    }

    EXPECT_EQ(window.data(window.index(10), LinkRowsModel::TitleRole).toString(), QStringLiteral("Entry e-10"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(source.asked.isEmpty());

    EXPECT_FALSE(window.data(window.index(2500), LinkRowsModel::TitleRole).isValid());
    EXPECT_EQ(window.data(window.index(2504), LinkRowsModel::IdRole).toString(), QStringLiteral("e-2504"));
    EXPECT_TRUE(source.asked.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(source.asked, (QList<std::pair<int, int>>{{2500, 2504}}));

    source.asked.clear();
    (void)window.data(window.index(1200), LinkRowsModel::TitleRole);
    (void)window.data(window.index(2900), LinkRowsModel::TitleRole);
    (void)window.data(window.index(2903), LinkRowsModel::TitleRole);
    QCoreApplication::processEvents();
    EXPECT_EQ(source.asked, (QList<std::pair<int, int>>{{2900, 2903}}));
}

} // namespace
} // namespace qn
