/*
 * Checks that the category list watched through the repository shows the same entry counts as a
 * fresh SQL count after entries are moved, deleted, marked deleted or added. The fixture stores
 * three categories and six entries, and each case supplies the jobs to run one after another while
 * a listener keeps the latest list. After the jobs, and again after one further move, the
 * listener's counts are compared with counts queried from the table. The order matters: the first
 * list has to arrive before the jobs start, and a transaction opened by one job has to be ended by
 * a later job of the same case.
 */
#include "services/repositories/category_repository_impl.h"

#include "database/daos/categories_dao.h"
#include "services/repositories/repository_fixture.h"

#include <QMap>

namespace qn {
namespace {

const QString CategoryCountsTestU = QStringLiteral("user-1");

// A write of entries, as one or more database jobs.
struct CategoryCountsCase {
    const char* name;
    std::vector<std::function<void(db::DbConnection&)>> jobs;
};

// The statement goes in as raw SQL, so the job itself names "links" as changed once the statement
// has run. The SQL is captured by value because the job runs later, after this function has
// returned.
std::function<void(db::DbConnection&)> categoryCountsWrite(QString sql) {
    return [sql](db::DbConnection& c) {
        c.execute(sql);
        c.markChanged(QStringLiteral("links"));
    };
}

class CategoryCountsAfterWrites : public test::RepositoryTest, public ::testing::WithParamInterface<CategoryCountsCase> {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        repo = std::make_unique<CategoryRepositoryImpl>(db().categoriesDao());
        int order = 0;
        // The ids double as names, and order++ gives c1, c2 and c3 the sort orders 0, 1 and 2.
        for (const char* id : {"c1", "c2", "c3"}) {
            exec(QStringLiteral("INSERT INTO categories (id, user_id, name, sort_order, created_at, version) "
                                "VALUES (?, ?, ?, ?, 0, 1)"),
                 {QString::fromUtf8(id), CategoryCountsTestU, QString::fromUtf8(id), order++});
        }
        // c1 holds three entries, c2 two, c3 none; one more has no category.
        for (const auto& [id, category] : std::vector<std::pair<QString, QVariant>>{
                 {"a", "c1"}, {"b", "c1"}, {"c", "c1"}, {"d", "c2"}, {"e", "c2"}, {"f", QVariant()}}) {
            exec(QStringLiteral("INSERT INTO links (id, user_id, title, category_id, created_at, updated_at) "
                                "VALUES (?, ?, 'T', ?, 0, 0)"),
                 {id, CategoryCountsTestU, category});
        }
    }

    // What counting every category from scratch gives.
    QMap<QString, int> countedAfresh() {
        // A category without entries still gets a key with the value 0, so comparing whole maps
        // also catches a list that drops an empty category or keeps a stale count for it. For the
        // rows made in SetUp the result is c1=3, c2=2, c3=0; the entry "f" is in none of them.
        QMap<QString, int> counts;
        for (const char* id : {"c1", "c2", "c3"}) {
            counts.insert(QString::fromUtf8(id),
                          value(QStringLiteral("SELECT COUNT(*) FROM links WHERE category_id = ? AND user_id = ? AND "
                                               "is_deleted = 0"),
                                {QString::fromUtf8(id), CategoryCountsTestU})
                              .toInt());
        }
        return counts;
    }

    static QMap<QString, int> countsOf(const QList<CategoryEntity>& categories) {
        QMap<QString, int> counts;
        for (const CategoryEntity& category : categories) {
            counts.insert(category.id, category.linkCount);
        }
        return counts;
    }

    std::unique_ptr<CategoryRepositoryImpl> repo;
};

// The list keeps its counts right whatever entries a write moves, deletes or adds, while it counts
// again only the categories a write's rows left or entered.
TEST_P(CategoryCountsAfterWrites, MatchCountingEveryCategoryAfresh) {
    QMap<QString, int> shown;
    int emissions = 0;
    // The callback writes to locals of the test, so the subscription is held in the same scope and
    // declared after them: it is destroyed first.
    StreamSubscription listening = repo->watchAll(CategoryCountsTestU).listen([&](const QList<CategoryEntity>& list) {
        shown = countsOf(list);
        ++emissions;
    });
    // Waiting for the first list makes sure that the jobs below change counts the list already
    // holds, not counts it has yet to load.
    ASSERT_TRUE(test::pumpUntil([&] { return emissions > 0; }));
    ASSERT_EQ(shown, countedAfresh());

    for (const auto& job : GetParam().jobs) {
        test::awaitTask(db().run(job));
    }
    // Taken after the last job has finished, so a case of several jobs is judged by its final
    // state and not by what lay between.
    const QMap<QString, int> expected = countedAfresh();
    // A write that leaves the counts as they were may not be delivered at all.
    test::pumpUntil([&] { return shown == expected; });
    EXPECT_EQ(shown, expected);
    // A later write of one entry is counted on top of what the list holds.
    test::awaitTask(db().run(categoryCountsWrite(QStringLiteral("UPDATE links SET category_id = 'c3' WHERE id = 'b'"))));
    const QMap<QString, int> after = countedAfresh();
    test::pumpUntil([&] { return shown == after; });
    EXPECT_EQ(shown, after);
}

// Leaves the transaction open when the job returns. A case that starts with this job has to finish
// with categoryCountsTransactionEnd, or the later jobs and reads would stay inside the
// transaction.
std::function<void(db::DbConnection&)> categoryCountsTransactionStart() {
    return [](db::DbConnection& c) { c.execute(QStringLiteral("BEGIN")); };
}

// The last write, the COMMIT and the change mark belong to one job, in that order, so the table is
// named as changed only once the rows are committed.
std::function<void(db::DbConnection&)> categoryCountsTransactionEnd(QString sql) {
    return [sql](db::DbConnection& c) {
        c.execute(sql);
        c.execute(QStringLiteral("COMMIT"));
        c.markChanged(QStringLiteral("links"));
    };
}

// More categories in one write than the change tracking follows by key.
std::function<void(db::DbConnection&)> categoryCountsPastTheLimit() {
    return [](db::DbConnection& c) {
        c.transaction([](db::DbConnection& tx) {
            // The "<=" makes kMaxKeys + 1 rows, each with a category id of its own, which is one
            // key more than the limit. None of these categories is in the list, so the only counts
            // that move are those of the update below: c1 goes from 3 to 2, c2 from 2 to 1 and c3
            // from 0 to 2.
            for (int i = 0; i <= ChangeKeys::kMaxKeys; ++i) {
                tx.execute(QStringLiteral("INSERT INTO links (id, user_id, title, category_id, created_at, updated_at) "
                                          "VALUES (?, ?, 'T', ?, 0, 0)"),
                           {QStringLiteral("many-%1").arg(i), CategoryCountsTestU, QStringLiteral("elsewhere-%1").arg(i)});
            }
            tx.execute(QStringLiteral("UPDATE links SET category_id = 'c3' WHERE id IN ('a', 'd')"));
        });
        c.markChanged(QStringLiteral("links"));
    };
}

// Each case starts from c1=3, c2=2, c3=0. In the case that spans three jobs, "a" goes from c1 to
// c2 and "e" from c2 to c3, which gives 2, 2 and 1; the test's own move of "b" to c3 then gives 1,
// 2 and 2.
INSTANTIATE_TEST_SUITE_P(
    Writes, CategoryCountsAfterWrites,
    ::testing::Values(
        CategoryCountsCase{"MoveToAnother", {categoryCountsWrite("UPDATE links SET category_id = 'c2' WHERE id = 'a'")}},
        CategoryCountsCase{"MoveIntoAnEmptyOne", {categoryCountsWrite("UPDATE links SET category_id = 'c3' WHERE id = 'd'")}},
        CategoryCountsCase{"LeaveEveryCategory", {categoryCountsWrite("UPDATE links SET category_id = NULL WHERE id = 'a'")}},
        CategoryCountsCase{"EnterFromNone", {categoryCountsWrite("UPDATE links SET category_id = 'c3' WHERE id = 'f'")}},
        CategoryCountsCase{"MarkDeleted", {categoryCountsWrite("UPDATE links SET is_deleted = 1 WHERE id IN ('a', 'd')")}},
        CategoryCountsCase{"DeleteTheRow", {categoryCountsWrite("DELETE FROM links WHERE id = 'e'")}},
        CategoryCountsCase{"Add", {categoryCountsWrite("INSERT INTO links (id, user_id, title, category_id, created_at, "
                                                       "updated_at) VALUES ('g', 'user-1', 'T', 'c3', 0, 0)")}},
        CategoryCountsCase{"AnUncategorisedOneOnly", {categoryCountsWrite("UPDATE links SET title = 'U' WHERE id = 'f'")}},
        CategoryCountsCase{"PastTheTrackingLimit", {categoryCountsPastTheLimit()}},
        // A transaction that spans jobs reports its writes with the job that ends it.
        CategoryCountsCase{"AcrossJobsOfOneTransaction",
                           {categoryCountsTransactionStart(),
                            categoryCountsWrite("UPDATE links SET category_id = 'c2' WHERE id = 'a'"),
                            categoryCountsTransactionEnd("UPDATE links SET category_id = 'c3' WHERE id = 'e'")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
