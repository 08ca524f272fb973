/*
 * Exercises the database through its public calls, from creation and reopening over writes,
 * transactions and change notices to indexes and stored defaults. Calls are queued on one database
 * worker and awaited, so their effects follow the order of the awaits; the burst and gate tests
 * leave tasks pending on purpose. The database opens on its first call, which is why several tests
 * start with a throwaway SELECT that keeps the creation out of what they measure. ChangeNotices
 * collects the tables a write reports, and the watch tests build on it to check how those notices
 * turn into new query runs.
 */
#include "db_test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace qn;
using namespace qn::test;
using qn::db::DbConnection;

namespace {

// Like any call, this opens the database if it is still unopened, so tests also use it with SELECT
// 1 just to force the opening and drop the result.
QVariant scalar(AppDatabase& db, const QString& sql, SqlArgs args = {}) {
    return awaitTask(db.customSelectValue(sql, std::move(args)));
}

// Holds the database worker inside one job until opened, so that what is queued meanwhile waits
// behind it. Opens at the latest when it goes, so a failing test cannot leave the worker stuck.
class WorkerGate {
public:
    explicit WorkerGate(AppDatabase& db) {
        // The job gets its own copy of the shared future. That keeps the shared state alive even
        // if the gate and its promise are destroyed while the worker is still waking up.
        std::shared_future<void> opened = m_gate.get_future().share();
        auto wait = [opened](DbConnection&) { opened.wait(); };
        // A QCoro task starts when it is created, so the holding job is queued here without an
        // await. The task is kept so that release can wait for its end.
        m_job.emplace(db.run(std::move(wait)));
    }
    ~WorkerGate() { open(); }
    void open() {
        // release opens the gate and the destructor opens it again. A second set_value would throw
        // std::future_error, and out of a destructor that ends the program, hence the flag.
        if (!m_open) {
            m_open = true;
            m_gate.set_value();
        }
    }
    // Opens the gate and waits until the held job has ended.
    void release() {
        open();
        // The task is moved out of m_job, so release may be called once per gate; the destructor's
        // later open then does nothing.
        awaitTask(std::move(*m_job));
    }

private:
    std::promise<void> m_gate;
    bool m_open = false;
    std::optional<QCoro::Task<>> m_job;
};

// The exception fn throws; fails the test when it throws none.
template <typename E, typename Fn>
E thrownBy(Fn&& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e;
    }
    // An exception of another type never gets here: it passes through to gtest, which fails the
    // test with it. This point is reached only when fn returned normally, and with no E to return
    // the function has to throw.
    ADD_FAILURE() << "nothing was thrown";
    throw std::logic_error("nothing was thrown");
}

// The 4 that starts the third group is the UUID version, and the 8, 9, a or b that starts the
// fourth is the variant. Upper-case digits do not match, so generated ids must be in lower case.
const QRegularExpression kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

} // namespace

// ---- opening and creation -----------------------------------------------------------------------------

TEST_F(DatabaseTest, NothingIsTouchedBeforeTheFirstCall) {
    // The fixture's database object already exists at this point, so this shows that constructing
    // it neither creates the file nor logs a line.
    EXPECT_FALSE(QFile::exists(dbPath()));
    EXPECT_TRUE(m_log->lines().isEmpty());
}

TEST_F(DatabaseTest, CreatesANewFileAtVersion22WithTheGuestWorkspace) {
    // This first statement is what opens the database and creates the tables; the file, table and
    // log checks that follow depend on it.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("PRAGMA user_version")).toInt(), AppDatabase::schemaVersion);
    EXPECT_TRUE(QFile::exists(dbPath()));

    const auto tables = await(m_db->customSelect(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")));
    QStringList names;
    for (const auto& r : tables) {
        names << *r.text(QStringLiteral("name"));
    }
    // The query sorts by rowid, so the names come in the order the tables were created and not by
    // alphabet. A new table has to be added here at its place in that order.
    EXPECT_EQ(names, (QStringList{"devices", "categories", "links", "tags", "link_tags", "link_locale_texts",
                                  "api_call_log", "sync_meta", "extracted_urls", "workspaces", "team_members",
                                  "link_read_toggles", "link_field_changes"}));
    // The name pattern leaves out the indexes SQLite makes by itself for primary keys and unique
    // constraints, whose names start with sqlite_autoindex. The 29 is also the length of the list
    // in numberedIndexes, so both change together.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")).toInt(), 29);

    const auto ws = await(m_db->selectRows<WorkspaceEntry>(QStringLiteral("SELECT * FROM workspaces")));
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].id, kGuestUserId);
    EXPECT_EQ(ws[0].ownerId, kGuestUserId);
    EXPECT_EQ(ws[0].kind, QStringLiteral("personal"));
    EXPECT_FALSE(ws[0].name.has_value());
    EXPECT_EQ(ws[0].maxTeamSize, 5);
    EXPECT_FALSE(ws[0].isDeleted);
    EXPECT_EQ(ws[0].version, 1);
    // Times are stored as whole Unix seconds, so this equality holds only while the fixture's
    // clock stands on a full second when the database is created.
    EXPECT_EQ(ws[0].createdAt, m_clock->now());
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), 0);

    EXPECT_TRUE(m_log->contains(QStringLiteral("Opening database at: ") + dbPath()));
    EXPECT_TRUE(m_log->contains(QStringLiteral("Database connection established")));
    EXPECT_TRUE(m_log->contains(QStringLiteral("DB onCreate — creating tables…")));
    EXPECT_TRUE(m_log->contains(QStringLiteral("DB onCreate complete")));
}

TEST_F(DatabaseTest, ReopeningAtVersion22RunsNoProcedure) {
    scalar(*m_db, QStringLiteral("SELECT 1"));
    m_db.reset();
    // The first opening created the file and logged that. Clearing the log after the first object
    // is gone leaves only the lines of the second opening for the checks.
    m_log->clear();
    m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
    scalar(*m_db, QStringLiteral("SELECT 1"));
    EXPECT_FALSE(m_log->contains(QStringLiteral("DB onCreate")));
    EXPECT_FALSE(m_log->contains(QStringLiteral("DB onUpgrade")));
}

TEST_F(DatabaseTest, RepeatedCreationKeepsTheExistingGuestWorkspace) {
    {
        // A bare connection writes only the workspaces table. Nothing here sets user_version,
        // which is 0 in a new SQLite file, so the application database still runs its creation,
        // now over a file that already holds a guest row. The block closes this connection before
        // m_db opens the same file.
        DbConnection c(m_clock);
        c.open(dbPath());
        c.execute(WorkspaceEntry::tableInfo().createSql());
        c.execute(QStringLiteral("INSERT INTO workspaces (id, kind, name, owner_id, created_at, updated_at, version) "
                                 "VALUES (?, 'personal', 'Mine', ?, 5, 5, 7)"),
                  {kGuestUserId, kGuestUserId});
    }
    // The row was stored with version 7 and the name Mine, while creation writes version 1 and no
    // name. Either value would change if creation replaced the row instead of leaving it.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT version FROM workspaces WHERE id = ?"), {kGuestUserId}).toInt(), 7);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT name FROM workspaces")).toString(), QStringLiteral("Mine"));
}

TEST_F(DatabaseTest, AFailedOpenerFailsEveryCallOfTheRun) {
    QFile blocker(tempFile(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppDatabase db(tempFile(QStringLiteral("blocked")), m_clock); // a file where the folder should be
    EXPECT_THROW(scalar(db, QStringLiteral("SELECT 1")), AppException);
    // The second call has to fail like the first, so a failed opening does not leave later calls
    // working on a half-opened database.
    EXPECT_THROW(scalar(db, QStringLiteral("SELECT 1")), AppException);
}

TEST_F(DatabaseTest, CallsAfterCloseFail) {
    // Opens the database first, so that the failure below comes from the closing and not from a
    // database that was never open.
    scalar(*m_db, QStringLiteral("SELECT 1"));
    m_db->close();
    EXPECT_THROW(scalar(*m_db, QStringLiteral("SELECT 1")), DatabaseException);
}

// ---- the kinds of write -----------------------------------------------------------------------------------

TEST_F(DatabaseTest, InsertGivesClientAndSqlDefaults) {
    // The 900 milliseconds tell truncation from rounding: the stored time is expected to be
    // 12:00:00, while rounding would give 12:00:01.
    m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0, 900), Qt::UTC));
    LinksCompanion c;
    c.title = QStringLiteral("A");
    await(m_db->insert(c));
    const auto rows = await(m_db->selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links")));
    ASSERT_EQ(rows.size(), 1u);
    const LinkEntry& e = rows[0];
    EXPECT_TRUE(kUuidV4.match(e.id).hasMatch()) << e.id.toStdString();
    EXPECT_EQ(e.userId, kGuestUserId);
    EXPECT_EQ(e.sourceType, QStringLiteral("manual"));
    EXPECT_FALSE(e.isFavorite || e.isRead || e.isPrivate || e.isDeleted || e.contentEdited);
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.aiProcessingState, QStringLiteral("none"));
    EXPECT_EQ(e.createdAt, QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0), Qt::UTC));
    EXPECT_EQ(e.updatedAt, e.createdAt);
    // Each optional counts as true when it holds a value, so a single filled column among these is
    // enough to fail the check.
    EXPECT_FALSE(e.workspaceId || e.url || e.readAt || e.httpStatusCode || e.aiProcessingError);
}

TEST_F(DatabaseTest, InvalidWritesAreRefusedBeforeAnyStatement) {
    EXPECT_THROW(await(m_db->insert(LinksCompanion{})), db::InvalidDataException);
    LinksCompanion empty;
    // Assigning QString() makes the title present but empty, which is refused. Leaving it absent
    // is no error in an update, as UpdateWithoutPresentValuesWritesNothing shows.
    empty.title = QString();
    EXPECT_THROW(await(m_db->update(empty, QStringLiteral("1 = 1"))), db::InvalidDataException);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM links")).toInt(), 0);
}

// Partial rows are checked field by field; the refusals name the same fields, in column order, as the
// check over their column values, and nothing is written.
struct PartialRowRefusal {
    const char* name;
    std::function<QCoro::Task<qint64>(AppDatabase&)> insert;
    std::function<db::ColumnValues()> values;
    const db::TableInfo& (*table)();
    // Field names as the exception reports them, such as ownerId and not the column name owner_id.
    // Order matters, because the vectors are compared element by element.
    std::vector<QString> failingFields;
};

class PartialRowInsert : public DatabaseTest, public ::testing::WithParamInterface<PartialRowRefusal> {};

TEST_P(PartialRowInsert, RefusesWhatTheIntegrityCheckRefuses) {
    const auto& p = GetParam();
    const auto fieldsOf = [](const db::InvalidDataException& e) {
        std::vector<QString> fields;
        for (const auto& f : e.failures()) {
            fields.push_back(f.field);
        }
        return fields;
    };
    // The same partial row takes two routes: as column values through the integrity check, and as
    // a typed row through insert. Comparing fields and message keeps the two sets of rules from
    // drifting apart.
    const auto byCheck = thrownBy<db::InvalidDataException>([&] { db::validateIntegrity(p.table(), p.values(), true); });
    const auto byInsert = thrownBy<db::InvalidDataException>([&] { await(p.insert(*m_db)); });
    EXPECT_EQ(fieldsOf(byInsert), p.failingFields);
    EXPECT_EQ(fieldsOf(byCheck), p.failingFields);
    EXPECT_EQ(byInsert.message(), byCheck.message());
    const QString table = p.table().name;
    // Creation stores the guest workspace, so its id is left out of the count; otherwise the
    // workspaces case would find 1 row although the insert was refused.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id <> '%2'").arg(table, kGuestUserId)).toInt(), 0);
}

LinksCompanion titled(QString title) {
    LinksCompanion c;
    c.title = std::move(title);
    return c;
}

template <typename Companion>
PartialRowRefusal refusal(const char* name, Companion c, std::vector<QString> fields) {
    // Both lambdas own a copy of the companion, because the case is stored and used long after
    // this function has returned. RowType leads from the companion to its table, so a case cannot
    // be paired with the wrong table.
    return PartialRowRefusal{name, [c](AppDatabase& db) { return db.insert(c); }, [c] { return c.toColumns(); },
                             &Companion::RowType::tableInfo, std::move(fields)};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PartialRowInsert,
    ::testing::Values(refusal("LinkWithoutTitle", LinksCompanion{}, {"title"}),
                      refusal("LinkWithEmptyTitle", titled(QString()), {"title"}),
                      refusal("WorkspaceWithoutKindAndOwner", WorkspacesCompanion{}, {"kind", "ownerId"}),
                      refusal("TagWithEmptyName",
                              [] {
                                  TagsCompanion c;
                                  c.name = QString();
                                  return c;
                              }(),
                              {"name"})),
    [](const auto& info) { return std::string(info.param.name); });

// Inserts of one set of columns share one prepared statement: every row stores its own values,
// also after a refused row, an SQLite failure and a null where the row before had a text.
TEST_F(DatabaseTest, RepeatedInsertsStoreEachRowsOwnValues) {
    // The two failing inserts are caught inside the job, so no exception leaves it and the
    // transaction commits. SQLite undoes only the statement that broke a constraint and keeps the
    // transaction open, so rows a, b and c survive.
    auto rows = [](db::DbConnection& c) {
        const auto row = [](QString id, std::optional<QString> url, QString title) {
            LinksCompanion l = titled(std::move(title));
            l.id = std::move(id);
            l.url = std::move(url);
            return l;
        };
        c.insert(row(QStringLiteral("a"), QStringLiteral("https://a.example"), QStringLiteral("Title a")));
        EXPECT_THROW(c.insert(row(QStringLiteral("x"), QStringLiteral("https://x.example"), QString())),
                     db::InvalidDataException);
        // The repeated id gets past the field checks and fails in SQLite itself, after the values
        // of this row were bound to the statement.
        EXPECT_THROW(c.insert(row(QStringLiteral("a"), QStringLiteral("https://dup.example"), QStringLiteral("Dup"))),
                     db::SqliteException);
        c.insert(row(QStringLiteral("b"), std::nullopt, QStringLiteral("Title b")));
        c.insert(row(QStringLiteral("c"), QStringLiteral("https://c.example"), QStringLiteral("Title \u00e7 c")));
    };
    await(m_db->transaction(std::move(rows)));
    // quote turns a missing url into the text NULL. Joined directly, a null url would make the
    // whole line null, and row b could not be compared.
    const auto stored = await(m_db->customSelect(
        QStringLiteral("SELECT id || '|' || quote(url) || '|' || title AS v FROM links ORDER BY id")));
    QStringList values;
    for (const auto& r : stored) {
        values << *r.text(QStringLiteral("v"));
    }
    EXPECT_EQ(values, (QStringList{QStringLiteral("a|'https://a.example'|Title a"), QStringLiteral("b|NULL|Title b"),
                                   QStringLiteral("c|'https://c.example'|Title \u00e7 c")}));
}

TEST_F(DatabaseTest, SqliteRefusalsReachTheCaller) {
    LinksCompanion c;
    c.id = QStringLiteral("l1");
    c.title = QStringLiteral("A");
    await(m_db->insert(c));
    EXPECT_THROW(await(m_db->insert(c)), db::SqliteException);
    // A raw statement has no companion whose fields could be checked, so the refusal of 2 comes
    // from the table itself.
    EXPECT_THROW(await(m_db->customStatement(QStringLiteral("UPDATE links SET is_read = 2"))), db::SqliteException);

    TagsCompanion t;
    t.workspaceId = std::optional<QString>(QStringLiteral("w"));
    t.name = QStringLiteral("Work");
    await(m_db->insert(t));
    try {
        // The companion has no id, so each insert generates a new one. The clash therefore comes
        // from the workspace and name, not from the primary key.
        await(m_db->insert(t));
        FAIL() << "a second tag named alike in one workspace was stored";
    } catch (const db::SqliteException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("UNIQUE")));
    }
    // The comparison of names is case-sensitive: work is stored beside Work in the same workspace.
    t.name = QStringLiteral("work");
    EXPECT_NO_THROW(await(m_db->insert(t)));
    TagsCompanion legacy;
    legacy.name = QStringLiteral("Work");
    await(m_db->insert(legacy));
    EXPECT_NO_THROW(await(m_db->insert(legacy))); // NULL workspaces never clash
}

TEST_F(DatabaseTest, UpsertUpdatesOnlyTheGivenColumns) {
    TeamMembersCompanion m;
    m.workspaceId = QStringLiteral("w");
    m.userId = QStringLiteral("u");
    await(m_db->upsert(m));
    // Moving the clock makes a second default visible. If the upsert wrote joined_at again, it
    // would equal the new time; the expected value lies 3600 seconds before it.
    m_clock->advance(std::chrono::hours(1));
    m.role = QStringLiteral("owner");
    await(m_db->upsert(m));
    const auto rows = await(m_db->selectRows<TeamMemberEntry>(QStringLiteral("SELECT * FROM team_members")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].role, QStringLiteral("owner"));
    // The client default of joined_at took part in the insert only.
    EXPECT_EQ(rows[0].joinedAt, m_clock->now().addSecs(-3600));
}

TEST_F(DatabaseTest, UpdateWithoutPresentValuesWritesNothing) {
    EXPECT_EQ(await(m_db->update(LinksCompanion{}, QStringLiteral("1 = 1"))), 0);
}

// Replacing a row keeps every column the partial row leaves absent, so an edit never resets the
// version, the flags or the owner that a sync wrote.
TEST_F(DatabaseTest, ReplaceKeepsAbsentColumns) {
    // The stored values differ from the defaults on purpose: version 5 and not 1, a set favourite
    // flag, state completed and not none, user u1 and not the guest. A replace that filled absent
    // columns with defaults would show in the checks below.
    await(m_db->customStatement(
        QStringLiteral("INSERT INTO links (id, user_id, title, version, is_favorite, ai_processing_state, created_at, updated_at, "
                       "workspace_id, sync_blocked_reason) VALUES ('l1', 'u1', 'Old', 5, 1, 'completed', 10, 10, 'w1', 'blocked')")));
    LinksCompanion edit;
    edit.id = QStringLiteral("l1");
    edit.title = QStringLiteral("New");
    edit.description = std::optional<QString>(QStringLiteral("d"));
    EXPECT_TRUE(await(m_db->replace(edit)));
    const auto row = await(m_db->selectSingleRow<LinkEntry>(QStringLiteral("SELECT * FROM links")));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, QStringLiteral("New"));
    EXPECT_EQ(row->description, QStringLiteral("d"));
    EXPECT_EQ(row->version, 5);
    EXPECT_TRUE(row->isFavorite);
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(row->userId, QStringLiteral("u1"));
    EXPECT_EQ(row->workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(row->syncBlockedReason, QStringLiteral("blocked"));

    LinksCompanion missing = edit;
    // An id that matches no row is an ordinary outcome, told by the return value false and not by
    // an exception.
    missing.id = QStringLiteral("nope");
    EXPECT_FALSE(await(m_db->replace(missing)));
    LinksCompanion noTitle;
    noTitle.id = QStringLiteral("l1");
    // The row l1 exists and has a title, yet the replace is refused: required fields must be
    // present in the partial row itself and are not taken over from the stored one.
    EXPECT_THROW(await(m_db->replace(noTitle)), db::InvalidDataException);
}

TEST_F(DatabaseTest, SingleRowReadFailsOnTwoRows) {
    TagsCompanion t;
    t.name = QStringLiteral("a");
    await(m_db->insert(t));
    // Neither id nor workspace is given, so both tags are stored under their own generated ids.
    // The single-row read then has two candidates and must throw instead of picking one.
    await(m_db->insert(t));
    EXPECT_THROW(await(m_db->selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags"))), DatabaseException);
}

TEST_F(DatabaseTest, TransactionRollsBackEverything) {
    auto failing = [](DbConnection& c) {
        c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t1")));
        // Repeats the pair from the line above and fails. The first insert had succeeded, so the
        // count of 0 shows that the rollback took it back as well.
        c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t1")));
    };
    EXPECT_THROW(await(m_db->transaction(failing)), db::SqliteException);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM link_tags")).toInt(), 0);
    auto ok = [](DbConnection& c) {
        c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t1")));
        // What the job returns comes back to the caller through transaction, here the result of
        // the last insert.
        return c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t2")));
    };
    EXPECT_GT(await(m_db->transaction(ok)), 0);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM link_tags")).toInt(), 2);
}

TEST_F(DatabaseTest, ATransactionInsideAPlainBeginNestsAsASavepoint) {
    // These calls share one connection, so the transaction opened here stays open from one awaited
    // call to the next until the COMMIT.
    await(m_db->customStatement(QStringLiteral("BEGIN")));
    await(m_db->customStatement(QStringLiteral("INSERT INTO link_tags (link_id, tag_id) VALUES (?, ?)"),
                                {QStringLiteral("l"), QStringLiteral("t0")}));
    auto failing = [](DbConnection& c) {
        c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t1")));
        c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t1")));
    };
    // Only the inner work goes; the outer transaction and its row stay.
    EXPECT_THROW(await(m_db->transaction(failing)), db::SqliteException);
    auto ok = [](DbConnection& c) { return c.insert(LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t2"))); };
    EXPECT_GT(await(m_db->transaction(ok)), 0);
    await(m_db->customStatement(QStringLiteral("COMMIT")));
    // Expected is t0 from the outer transaction and t2 from the second inner one; t1 went with its
    // savepoint. The subquery sorts the rows first so that the joined text has a fixed order.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT group_concat(tag_id) FROM (SELECT tag_id FROM link_tags ORDER BY tag_id)"))
                  .toString(),
              QStringLiteral("t0,t2"));
}

// ---- change propagation -------------------------------------------------------------------------------

class ChangeNotices : public DatabaseTest {
protected:
    QSet<QString> tablesReportedBy(const std::function<QCoro::Task<>()>& write) {
        // Forces the opening before the spy is attached, so whatever creation reports cannot be
        // mistaken for the effect of the write.
        scalar(*m_db, QStringLiteral("SELECT 1"));
        QSignalSpy spy(m_db.get(), &AppDatabase::tablesChanged);
        // The write is a coroutine lambda whose captures live in the lambda object and not in the
        // coroutine. Waiting here, while the parameter is still alive, keeps them valid until the
        // coroutine has ended.
        awaitTask(write());
        QSet<QString> all;
        for (const auto& args : spy) {
            // Merges all notices into one set, so these tests tell which tables were reported but
            // not in how many notices. A notice must have arrived by the time the write ends,
            // since nothing is pumped afterwards.
            all += args.at(0).value<QSet<QString>>();
        }
        return all;
    }
};

TEST_F(ChangeNotices, WritesReportTheirTables) {
    EXPECT_EQ(tablesReportedBy([this]() -> QCoro::Task<> {
                  LinksCompanion c;
                  c.title = QStringLiteral("x");
                  co_await m_db->insert(c);
              }),
              QSet<QString>{QStringLiteral("links")});
    // An update that changes nothing reports nothing.
    EXPECT_TRUE(tablesReportedBy([this]() -> QCoro::Task<> {
                    LinksCompanion c;
                    c.title = QStringLiteral("y");
                    co_await m_db->update(c, QStringLiteral("id = ?"), {QStringLiteral("none")});
                }).isEmpty());
    // A raw statement reports exactly the tables its caller names.
    EXPECT_EQ(tablesReportedBy([this]() -> QCoro::Task<> {
                  co_await m_db->customUpdate(QStringLiteral("UPDATE links SET is_read = 1"), {}, {QStringLiteral("links")});
              }),
              QSet<QString>{QStringLiteral("links")});
    // A rolled-back transaction reports nothing.
    EXPECT_TRUE(tablesReportedBy([this]() -> QCoro::Task<> {
                    auto failing = [](DbConnection& c) {
                        LinksCompanion l;
                        l.title = QStringLiteral("z");
                        c.insert(l);
                        throw DatabaseException(QStringLiteral("stop"));
                    };
                    // Caught within the coroutine, so the task ends normally and the helper goes
                    // on to read the spy.
                    try {
                        co_await m_db->transaction(failing);
                    } catch (const DatabaseException&) {
                    }
                }).isEmpty());
}

// Calls made between a caller's plain BEGIN and its end: their writes are not committed, so nothing is
// reported until the end, and then every table once, in one notice. A rollback is reported as well
// (a watch that ran meanwhile read this connection's uncommitted rows).
struct PlainTransactionEnd {
    const char* name;
    const char* statement;
    int linksAfter;
};

class ChangeNoticesOfAPlainBegin : public ChangeNotices, public ::testing::WithParamInterface<PlainTransactionEnd> {};

TEST_P(ChangeNoticesOfAPlainBegin, AreHeldUntilItEndsAndReportedOnce) {
    scalar(*m_db, QStringLiteral("SELECT 1"));
    auto watch = m_db->watch<int>({QStringLiteral("links")}, [](DbConnection& c) {
        return static_cast<int>(c.selectValue(QStringLiteral("SELECT COUNT(*) FROM links")).toLongLong());
    });
    EXPECT_EQ(await(watch->first()), 0);
    // Later checks compare with this number, so they do not depend on how many runs the first
    // result took.
    const int runsBefore = watch->runCount();
    QSignalSpy spy(m_db.get(), &AppDatabase::tablesChanged);

    await(m_db->customStatement(QStringLiteral("BEGIN")));
    for (int i = 0; i < 3; ++i) {
        LinksCompanion link;
        link.id = QStringLiteral("l%1").arg(i);
        link.title = QStringLiteral("t");
        await(m_db->insert(link));
        await(m_db->insert(LinkTagsCompanion::insert(link.id.value(), QStringLiteral("tag"))));
    }
    // A transaction of our own inside it nests and is held with the rest.
    auto nested = [](DbConnection& c) { c.insert(LinkTagsCompanion::insert(QStringLiteral("l0"), QStringLiteral("other"))); };
    await(m_db->transaction(nested));
    // Seven writes have been made by now, three links, three pairings and the nested one, and not
    // a single notice may have gone out.
    EXPECT_EQ(spy.count(), 0);

    await(m_db->customStatement(QString::fromLatin1(GetParam().statement)));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QSet<QString>>(), (QSet<QString>{QStringLiteral("links"), QStringLiteral("link_tags")}));
    // The new run goes through the worker and back, so it has to be pumped for. One notice that
    // names two tables must lead to exactly one run of this watch.
    ASSERT_TRUE(pumpUntil([&] { return watch->runCount() == runsBefore + 1; }));
    // After COMMIT the three links are there. After ROLLBACK the count is 0 again, and the run
    // still takes place.
    EXPECT_EQ(await(watch->first()), GetParam().linksAfter);
    EXPECT_EQ(watch->runCount(), runsBefore + 1);

    // Back in autocommit, every call reports its own writes again.
    LinksCompanion after;
    after.title = QStringLiteral("after");
    await(m_db->insert(after));
    EXPECT_EQ(spy.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ends, ChangeNoticesOfAPlainBegin,
                         ::testing::Values(PlainTransactionEnd{"Commit", "COMMIT", 3},
                                           PlainTransactionEnd{"Rollback", "ROLLBACK", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeNotices, AWorkspaceDeleteAlsoReportsTeamMembers) {
    EXPECT_EQ(tablesReportedBy([this]() -> QCoro::Task<> {
                  // No member row was ever stored in this test, so team_members is reported
                  // because of the deleted workspace and not because members were removed.
                  co_await m_db->deleteWhere(WorkspaceEntry::tableInfo(), QStringLiteral("id = ?"), {kGuestUserId});
              }),
              (QSet<QString>{QStringLiteral("workspaces"), QStringLiteral("team_members")}));
    EXPECT_TRUE(tablesReportedBy([this]() -> QCoro::Task<> {
                    co_await m_db->deleteWhere(WorkspaceEntry::tableInfo(), QStringLiteral("id = ?"), {QStringLiteral("none")});
                }).isEmpty());
}

TEST_F(ChangeNotices, WatchReRunsWhenItsTableChanges) {
    TeamMembersCompanion m;
    m.workspaceId = QStringLiteral("w");
    m.userId = QStringLiteral("u");
    await(m_db->insert(m));
    auto watch = m_db->watch<std::vector<TeamMemberEntry>>({QStringLiteral("team_members")}, [](DbConnection& c) {
        return c.selectRows<TeamMemberEntry>(QStringLiteral("SELECT * FROM team_members ORDER BY joined_at"));
    });
    EXPECT_EQ(await(watch->first()).size(), 1u);
    std::vector<size_t> seen;
    QObject receiver;
    watch->subscribe(&receiver, [&](const std::vector<TeamMemberEntry>& rows) { seen.push_back(rows.size()); });
    // subscribe hands over the existing result at once, within the call; nothing has been pumped
    // yet and seen already holds one entry.
    ASSERT_EQ(seen, std::vector<size_t>{1});

    // A change of another table leaves the watch alone.
    LinksCompanion l;
    l.title = QStringLiteral("x");
    await(m_db->insert(l));
    m.userId = QStringLiteral("u2");
    await(m_db->insert(m));
    // If the link insert had caused a delivery of its own, the second entry would hold 1 row, and
    // the check of the last value would fail.
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), 2u);

    // The workspace row going away re-runs the members list, although no member row was removed.
    const int runs = watch->runCount();
    await(m_db->deleteWhere(WorkspaceEntry::tableInfo(), QStringLiteral("id = ?"), {kGuestUserId}));
    ASSERT_TRUE(pumpUntil([&] { return watch->runCount() == runs + 1; }));
    // The re-run finds the same two members as before and is still delivered, so an unchanged
    // result counts as an update too.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ChangeNotices, WatchSharesItsResultAndLeavesAHandedOutOneAlone) {
    TeamMembersCompanion m;
    m.workspaceId = QStringLiteral("w");
    m.userId = QStringLiteral("u");
    await(m_db->insert(m));
    auto watch = m_db->watch<std::vector<TeamMemberEntry>>({QStringLiteral("team_members")}, [](DbConnection& c) {
        return c.selectRows<TeamMemberEntry>(QStringLiteral("SELECT * FROM team_members ORDER BY joined_at"));
    });
    const std::shared_ptr<const std::vector<TeamMemberEntry>> held = await(watch->firstShared());
    ASSERT_TRUE(held);
    // The pointers are equal, so the caller shares the watch's own result and no rows are copied.
    EXPECT_EQ(held.get(), watch->latest().get());
    // Neither form empties the result the watch keeps for later callers.
    EXPECT_EQ(await(watch->first()).size(), 1u);
    EXPECT_EQ(await(watch->first()).size(), 1u);
    EXPECT_EQ(await(watch->firstShared())->size(), 1u);
    EXPECT_EQ(watch->result().size(), 1u);

    // The next run makes a new result; the one handed out earlier still holds what it had.
    auto nextRun = watch->nextShared();
    m.userId = QStringLiteral("u2");
    await(m_db->insert(m));
    const auto newer = await(std::move(nextRun));
    EXPECT_EQ(newer->size(), 2u);
    EXPECT_EQ(newer.get(), watch->latest().get());
    EXPECT_EQ(held->size(), 1u);
    EXPECT_EQ(held->front().userId, QStringLiteral("u"));
}

TEST_F(ChangeNotices, AFailingWatchReportsAndKeepsListening) {
    auto watch = m_db->watch<qint64>({QStringLiteral("links")}, [](DbConnection& c) {
        const qint64 n = c.selectValue(QStringLiteral("SELECT COUNT(*) FROM links")).toLongLong();
        // The query succeeds with 0 links, fails with 1 and succeeds again with 2, which takes the
        // watch into the error state and out of it with two inserts.
        if (n == 1) {
            throw DatabaseException(QStringLiteral("boom"));
        }
        return n;
    });
    EXPECT_EQ(await(watch->first()), 0);
    LinksCompanion l;
    l.title = QStringLiteral("x");
    int runs = watch->runCount();
    await(m_db->insert(l));
    // A failed run is counted like a successful one, so the run count serves as the signal that
    // the error has been recorded.
    ASSERT_TRUE(pumpUntil([&] { return watch->runCount() == runs + 1; }));
    EXPECT_TRUE(watch->error());
    runs = watch->runCount();
    // The companion carries no id, so inserting it again stores a second link. The count reaches
    // 2, the query succeeds and the earlier error is cleared.
    await(m_db->insert(l));
    ASSERT_TRUE(pumpUntil([&] { return watch->runCount() == runs + 1; }));
    EXPECT_FALSE(watch->error());
    EXPECT_EQ(watch->result(), 2);
}

// The number of links, watched; queries counts the runs of its query. Its first run has ended.
class WatchRuns : public ChangeNotices {
protected:
    // The query holds its own reference to the counter, so the tests can read it after the watch
    // is gone. It is atomic because the query runs on the worker. Unlike runCount, it counts when
    // the query starts, whether or not a result is delivered.
    WatchPtr<qint64> countingWatch(std::shared_ptr<std::atomic<int>> queries) {
        auto watch = m_db->watch<qint64>({QStringLiteral("links")}, [queries](DbConnection& c) {
            ++*queries;
            return c.selectValue(QStringLiteral("SELECT COUNT(*) FROM links")).toLongLong();
        });
        // Waiting for the first result settles that run, so the counter stands at 1 when a test
        // receives the watch.
        EXPECT_EQ(await(watch->first()), 0);
        return watch;
    }
};

// A burst of writes is one change after another; the watch answers with at most one run for the
// changes that came while its run was in flight, and what it shows at the end is the last state.
TEST_F(WatchRuns, WritesInQuickSuccessionFoldIntoOneMoreRunThatSeesTheLastState) {
    auto queries = std::make_shared<std::atomic<int>>(0);
    auto watch = countingWatch(queries);
    std::vector<qint64> seen;
    QObject receiver;
    QObject::connect(watch.get(), &WatchBase::updated, &receiver, [&] { seen.push_back(watch->result()); });

    constexpr int kWrites = 20;
    std::vector<QCoro::Task<qint64>> writes;
    for (int i = 0; i < kWrites; ++i) {
        LinksCompanion l;
        l.title = QStringLiteral("x%1").arg(i);
        // The tasks start at once and are not awaited yet, so the 20 inserts queue up back to back
        // and their notices arrive while a run is pending.
        writes.push_back(m_db->insert(l));
    }
    for (auto& write : writes) {
        await(std::move(write));
    }
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back() == kWrites; }));
    // Whatever run is still due has been queued by now; two empty jobs later it has been delivered.
    await(m_db->run([](DbConnection&) {}));
    await(m_db->run([](DbConnection&) {}));
    // Two deliveries at most: the run started by an early notice, and one more for everything that
    // came meanwhile.
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), kWrites);
    // One query for the watch's first result plus the two allowed above.
    EXPECT_LE(queries->load(), 3);
}

// Letting a watch go stops it at once, not when its deferred deletion comes round: a run that
// waits in the worker's queue is skipped, later changes start none, and nothing is delivered.
TEST_F(WatchRuns, AReleasedWatchSkipsItsQueuedRunAndStartsNoOther) {
    auto queries = std::make_shared<std::atomic<int>>(0);
    auto watch = countingWatch(queries);
    int delivered = 0;
    QObject receiver;
    QObject::connect(watch.get(), &WatchBase::updated, &receiver, [&] { ++delivered; });
    QObject::connect(watch.get(), &WatchBase::failed, &receiver, [&] { ++delivered; });

    // With the worker held, the run requested next stays in the queue, so the watch is certain to
    // be released before its query could start.
    WorkerGate gate(*m_db);
    // Announces a change without writing. A real write could not end here, since the worker is
    // held.
    m_db->notifyTablesChanged({QStringLiteral("links")});
    watch.reset();
    gate.release();
    LinksCompanion l;
    l.title = QStringLiteral("x");
    await(m_db->insert(l));
    // An empty job behind the insert gives a run wrongly started by its notice time to show itself
    // in the counter.
    await(m_db->run([](DbConnection&) {}));
    // The one query is the first run made by countingWatch; neither the queued run nor the later
    // insert added another.
    EXPECT_EQ(queries->load(), 1);
    EXPECT_EQ(delivered, 0);
}

// A coroutine still waiting for the next run of a watch that was let go wakes with an error.
TEST_F(WatchRuns, WaitingForTheNextRunOfAReleasedWatchFails) {
    auto watch = countingWatch(std::make_shared<std::atomic<int>>(0));
    WorkerGate gate(*m_db);
    m_db->notifyTablesChanged({QStringLiteral("links")});
    // Has to be created before the reset, since the pointer is null afterwards. The task starts at
    // once, so it is already waiting when the watch goes.
    QCoro::Task<qint64> next = watch->next();
    watch.reset();
    gate.release();
    // The waiting task must end with an exception; without a wake-up it would hang, because no
    // further run will ever finish it.
    EXPECT_THROW(await(std::move(next)), DatabaseException);
}

// ---- the 29 indexes ---------------------------------------------------------------------------------------

struct IndexCase {
    const char* name;
    const char* table;
    const char* column;
};

class CreatedIndex : public DatabaseTest, public ::testing::WithParamInterface<std::pair<int, IndexCase>> {};

// Each index sits on its own table and column, plain (not unique), and is issued at its own position.
TEST_P(CreatedIndex, IsAPlainIndexOnItsColumnInIssueOrder) {
    const auto& [position, index] = GetParam();
    const auto rows = await(m_db->customSelect(QStringLiteral(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY rowid")));
    // Fatal on purpose: the next line uses the position as a subscript, which would run past the
    // end if fewer indexes existed.
    ASSERT_EQ(rows.size(), 29u);
    const auto& row = rows[static_cast<size_t>(position)];
    EXPECT_EQ(*row.text(QStringLiteral("name")), QString::fromLatin1(index.name));
    EXPECT_EQ(*row.text(QStringLiteral("tbl_name")), QString::fromLatin1(index.table));
    const auto columns = await(m_db->customSelect(QStringLiteral("SELECT name FROM pragma_index_info(?)"),
                                                  {QString::fromLatin1(index.name)}));
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(*columns[0].text(QStringLiteral("name")), QString::fromLatin1(index.column));
    // unique is an SQL keyword, so the column name has to be quoted. The value is 0 for an index
    // that allows duplicates.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?"),
                     {QString::fromLatin1(index.table), QString::fromLatin1(index.name)})
                  .toInt(),
              0);
}

namespace {
// The order of this list is part of the test: each entry is paired with its zero-based place,
// which must match the creation order. idx_links_user_id, for example, gets 3. An index inserted
// in the middle shifts all that follow it.
std::vector<std::pair<int, IndexCase>> numberedIndexes() {
    const std::vector<IndexCase> all{
        {"idx_links_created_at", "links", "created_at"},
        {"idx_links_category_id", "links", "category_id"},
        {"idx_links_is_favorite", "links", "is_favorite"},
        {"idx_links_user_id", "links", "user_id"},
        {"idx_categories_sort_order", "categories", "sort_order"},
        {"idx_categories_user_id", "categories", "user_id"},
        {"idx_tags_user_id", "tags", "user_id"},
        {"idx_link_tags_link_id", "link_tags", "link_id"},
        {"idx_link_tags_tag_id", "link_tags", "tag_id"},
        {"idx_extracted_urls_link_id", "extracted_urls", "link_id"},
        {"idx_api_call_log_link_id", "api_call_log", "link_id"},
        {"idx_api_call_log_transaction_id", "api_call_log", "transaction_id"},
        {"idx_api_call_log_created_at", "api_call_log", "created_at"},
        {"idx_api_call_log_state", "api_call_log", "state"},
        {"idx_links_content_hash", "links", "content_hash"},
        {"idx_links_updated_at", "links", "updated_at"},
        {"idx_links_is_deleted", "links", "is_deleted"},
        {"idx_categories_updated_at", "categories", "updated_at"},
        {"idx_tags_updated_at", "tags", "updated_at"},
        {"idx_devices_user_id", "devices", "user_id"},
        {"idx_devices_last_sync_at", "devices", "last_sync_at"},
        {"idx_links_created_by_device_id", "links", "created_by_device_id"},
        {"idx_categories_created_by_device_id", "categories", "created_by_device_id"},
        {"idx_tags_created_by_device_id", "tags", "created_by_device_id"},
        {"idx_links_workspace_id", "links", "workspace_id"},
        {"idx_categories_workspace_id", "categories", "workspace_id"},
        {"idx_tags_workspace_id", "tags", "workspace_id"},
        {"idx_workspaces_owner_id", "workspaces", "owner_id"},
        {"idx_team_members_user_id", "team_members", "user_id"},
    };
    std::vector<std::pair<int, IndexCase>> out;
    for (size_t i = 0; i < all.size(); ++i) {
        out.emplace_back(static_cast<int>(i), all[i]);
    }
    return out;
}
} // namespace

// The index name becomes the test's name. gtest requires such names to be unique and made of
// letters, digits and underscores, which these satisfy.
INSTANTIATE_TEST_SUITE_P(AllIndexes, CreatedIndex, ::testing::ValuesIn(numberedIndexes()),
                         [](const auto& info) { return std::string(info.param.second.name); });

// ---- what a minimal insert stores in each table -------------------------------------------------------------

struct MinimalInsertCase {
    const char* name;
    const char* table;
    std::function<QCoro::Task<qint64>(AppDatabase&)> insert;
    // The stored columns as quote(column) joined by "|"; NOW stands for the insert's Unix second and
    // GUEST for the quoted guest user id.
    const char* columns;
    // Values stand in the same order as the names in columns. Text carries quotes and numbers do
    // not, so '0' and 0 would be told apart.
    const char* expected;
    // True where the table fills in its own id. Such an id changes with each run, so it stays out
    // of columns and is only matched against the UUID pattern.
    bool hasGeneratedId;
};

class MinimalInsert : public DatabaseTest, public ::testing::WithParamInterface<MinimalInsertCase> {};

TEST_P(MinimalInsert, StoresTheDefaultsOfEveryColumnNotGiven) {
    const auto& p = GetParam();
    // A fraction of a second is dropped from the client-default times.
    m_clock->setNow(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 700), Qt::UTC));
    // Open first, so the guest workspace row is not counted among the rows of the insert.
    scalar(*m_db, QStringLiteral("SELECT 1"));
    await(p.insert(*m_db));
    const QStringList columns = QString::fromLatin1(p.columns).split(QLatin1Char(','));
    QStringList quoted;
    for (const auto& c : columns) {
        // Quoting each column keeps a NULL from swallowing the joined line. For kind,name the
        // query selects quote(kind) || '|' || quote(name), which gives 'team'|NULL.
        quoted << QStringLiteral("quote(%1)").arg(c);
    }
    // Creation has already stored the guest workspace, so without this condition the workspaces
    // case would find two rows instead of one.
    const QString where = QString::fromLatin1(p.table) == QStringLiteral("workspaces")
                              ? QStringLiteral(" WHERE id <> '%1'").arg(kGuestUserId)
                              : QString();
    const auto rows = await(m_db->customSelect(QStringLiteral("SELECT %1 AS v FROM %2%3")
                                                   .arg(quoted.join(QStringLiteral(" || '|' || ")),
                                                        QString::fromLatin1(p.table), where)));
    ASSERT_EQ(rows.size(), 1u);
    QString expected = QString::fromLatin1(p.expected);
    // The placeholders are replaced as plain text wherever they occur, so NOW and GUEST must not
    // appear inside another expected value. The number inserted is that of 08:30:15, without the
    // 700 milliseconds of the clock.
    expected.replace(QStringLiteral("NOW"), QString::number(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15), Qt::UTC).toSecsSinceEpoch()));
    expected.replace(QStringLiteral("GUEST"), QStringLiteral("'%1'").arg(kGuestUserId));
    EXPECT_EQ(*rows[0].text(QStringLiteral("v")), expected);
    if (p.hasGeneratedId) {
        const QString id = scalar(*m_db, QStringLiteral("SELECT id FROM %1%2").arg(QString::fromLatin1(p.table), where)).toString();
        EXPECT_TRUE(kUuidV4.match(id).hasMatch()) << id.toStdString();
    }
}

// A column missing from a case's list is not compared, so a column added to a table needs an entry
// in both strings to be covered.
INSTANTIATE_TEST_SUITE_P(
    Tables, MinimalInsert,
    ::testing::Values(
        MinimalInsertCase{"TagWithOnlyAName", "tags",
                          [](AppDatabase& db) {
                              TagsCompanion c;
                              c.name = QStringLiteral("Work");
                              return db.insert(c);
                          },
                          "user_id,workspace_id,name,updated_at,is_deleted,deleted_at,version,created_at,created_by_device_id",
                          "GUEST|NULL|'Work'|NULL|0|NULL|1|NOW|NULL", true},
        MinimalInsertCase{"CategoryWithOnlyAName", "categories",
                          [](AppDatabase& db) {
                              CategoriesCompanion c;
                              c.name = QStringLiteral("Work");
                              return db.insert(c);
                          },
                          "user_id,workspace_id,name,color,icon,sort_order,updated_at,is_deleted,deleted_at,version,created_at,"
                          "created_by_device_id",
                          "GUEST|NULL|'Work'|NULL|NULL|0|NULL|0|NULL|1|NOW|NULL", true},
        MinimalInsertCase{"TeamWorkspaceWithKindAndOwner", "workspaces",
                          [](AppDatabase& db) { return db.insert(WorkspacesCompanion::insert(QStringLiteral("team"), QStringLiteral("o"))); },
                          "kind,name,owner_id,max_team_size,is_deleted,deleted_at,created_at,updated_at,version",
                          "'team'|NULL|'o'|5|0|NULL|NOW|NOW|1", true},
        MinimalInsertCase{"TeamMemberWithOnlyItsKey", "team_members",
                          [](AppDatabase& db) {
                              TeamMembersCompanion c;
                              c.workspaceId = QStringLiteral("w");
                              c.userId = QStringLiteral("u");
                              return db.insert(c);
                          },
                          "workspace_id,user_id,role,joined_at", "'w'|'u'|'member'|NOW", false},
        MinimalInsertCase{"DeviceWithOnlyAnId", "devices",
                          [](AppDatabase& db) {
                              DevicesCompanion c;
                              c.id = QStringLiteral("d1");
                              return db.insert(c);
                          },
                          "id,user_id,device_name,platform,alias,last_seen_at,last_sync_at,created_at,updated_at",
                          "'d1'|GUEST|NULL|NULL|NULL|NULL|NULL|NOW|NOW", false},
        MinimalInsertCase{"ExtractedUrlWithoutType", "extracted_urls",
                          [](AppDatabase& db) {
                              ExtractedUrlsCompanion c;
                              c.linkId = QStringLiteral("l");
                              c.url = QStringLiteral("https://a.example");
                              return db.insert(c);
                          },
                          "link_id,url,description,url_type,created_at", "'l'|'https://a.example'|NULL|'url'|NOW", true},
        MinimalInsertCase{"SyncMetaWithOnlyItsKey", "sync_meta",
                          [](AppDatabase& db) {
                              SyncMetaCompanion c;
                              c.deviceId = QStringLiteral("d");
                              c.userId = QStringLiteral("u");
                              c.workspaceId = QStringLiteral("w");
                              return db.insert(c);
                          },
                          "device_id,user_id,workspace_id,last_sync_at,last_full_sync_at,last_sync_status,last_sync_run_at",
                          "'d'|'u'|'w'|NULL|NULL|'none'|NULL", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- link_tags, link_locale_texts and api_call_log ----------------------------------------------------------

TEST_F(DatabaseTest, LinkTagPairsAreUniqueAndOutliveTheirRows) {
    // Neither this link nor its tags are ever stored, yet the inserts succeed, so link_tags does
    // not demand that its ids exist elsewhere.
    await(m_db->insert(LinkTagsCompanion::insert(QStringLiteral("l1"), QStringLiteral("t1"))));
    await(m_db->insert(LinkTagsCompanion::insert(QStringLiteral("l1"), QStringLiteral("t2"))));
    // Only the pair must be unique: l1 with t2 was accepted above, while l1 with t1 a second time
    // is refused.
    EXPECT_THROW(await(m_db->insert(LinkTagsCompanion::insert(QStringLiteral("l1"), QStringLiteral("t1")))), db::SqliteException);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM link_tags")).toInt(), 2);
    // No stored tag t1: the pairing still reads back.
    const auto pairs = await(m_db->selectRows<LinkTag>(QStringLiteral("SELECT * FROM link_tags WHERE tag_id = 't1'")));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].linkId, QStringLiteral("l1"));
}

TEST_F(DatabaseTest, LocaleTextUpsertReplacesTheRowOfItsLocale) {
    LinkLocaleTextsCompanion c;
    c.linkId = QStringLiteral("l1");
    c.locale = QStringLiteral("de");
    c.bodyHash = QStringLiteral("h1");
    c.title = std::optional<QString>(QStringLiteral("Titel"));
    // An empty optional assigned to a field makes it present with the value NULL, which differs
    // from leaving the field absent.
    c.contentSummary = std::optional<QString>();
    c.description = std::optional<QString>();
    c.sourceLanguage = std::optional<QString>(QStringLiteral("en"));
    await(m_db->upsert(c));
    c.bodyHash = QStringLiteral("h2");
    // Present and null, so the second upsert overwrites Titel with NULL. Had the field been
    // absent, the upsert would have kept the old title.
    c.title = std::optional<QString>();
    await(m_db->upsert(c));
    const auto rows = await(m_db->selectRows<LinkLocaleText>(QStringLiteral("SELECT * FROM link_locale_texts")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bodyHash, QStringLiteral("h2"));
    EXPECT_FALSE(rows[0].title.has_value());

    // Removing the link leaves its translated texts.
    LinksCompanion link;
    link.id = QStringLiteral("l1");
    link.title = QStringLiteral("A");
    await(m_db->insert(link));
    // The result is the number of deleted rows. The 1 proves that the link was really removed
    // before its remaining text is counted.
    EXPECT_EQ(await(m_db->deleteWhere(LinkEntry::tableInfo(), QStringLiteral("id = ?"), {QStringLiteral("l1")})), 1);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM link_locale_texts")).toInt(), 1);
}

TEST_F(DatabaseTest, ApiCallLogRowWithEmptyCompletionReadsBackEmpty) {
    // completed_at and duration_ms are left out of the raw insert, so they are stored as NULL and
    // must read back as empty optionals, not as zero or the epoch.
    await(m_db->customStatement(QStringLiteral(
        "INSERT INTO api_call_log (id, link_id, transaction_id, call_type, state, created_at) VALUES ('a', 'l', 't', 'c', 's', 5)")));
    const auto rows = await(m_db->selectRows<ApiCallLogEntry>(QStringLiteral("SELECT * FROM api_call_log")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].completedAt.has_value());
    EXPECT_FALSE(rows[0].durationMs.has_value());
    // The raw 5 is a count of Unix seconds, so it reads back as 00:00:05 UTC on 1 January 1970.
    EXPECT_EQ(rows[0].createdAt, QDateTime::fromSecsSinceEpoch(5, Qt::UTC));
}
