// Reading rows straight from a statement (selectRows) must answer exactly what the SqlRow path
// answers, also where it shares a repeated text with the previous row or reserves room from an
// earlier run of the same statement.

#include "database/db_connection.h"
#include "database/tables.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace qn;
using qn::db::DbConnection;

namespace {

const QString kAllTags = QStringLiteral("SELECT * FROM tags ORDER BY created_at");

class StatementReading : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_conn = std::make_unique<DbConnection>(std::make_shared<test::FakeClock>());
        m_conn->open(tempFile(QStringLiteral("reader.db")));
        m_conn->execute(Tag::tableInfo().createSql());
    }

    void addTag(int n, const QVariant& workspace, const QVariant& device, const QString& name) {
        m_conn->execute(QStringLiteral("INSERT INTO tags (id, user_id, workspace_id, name, created_at, created_by_device_id) "
                                       "VALUES (?, 'u1', ?, ?, ?, ?)"),
                        {QStringLiteral("t%1").arg(n), workspace, name, n, device});
    }

    // Every row read both ways must agree field by field.
    std::vector<Tag> readAndCompare() {
        const std::vector<Tag> direct = m_conn->selectRows<Tag>(kAllTags);
        const std::vector<Tag> viaRows = db::mapRows<Tag>(m_conn->select(kAllTags));
        EXPECT_EQ(direct.size(), viaRows.size());
        for (size_t i = 0; i < std::min(direct.size(), viaRows.size()); ++i) {
            EXPECT_EQ(direct[i], viaRows[i]) << i << ": " << direct[i].toString().toStdString() << " vs "
                                             << viaRows[i].toString().toStdString();
        }
        return direct;
    }

    std::unique_ptr<DbConnection> m_conn;
};

} // namespace

TEST_F(StatementReading, RepeatedChangedNullAndEmptyTextsReadAsStored) {
    const QVariant null;
    const QString ws = QStringLiteral("ws-1");
    // Workspace repeats, breaks off with nulls, another text of the same length and a stored integer,
    // then comes back; names change on every row (past the rows where a column is tried for repeats);
    // the device column mixes empty texts, nulls and texts.
    for (int n = 0; n < 40; ++n) {
        QVariant workspace = ws;
        if (n >= 10 && n < 12) {
            workspace = null;
        } else if (n == 12) {
            workspace = QStringLiteral("ws-2");
        } else if (n == 13) {
            workspace = QVariant(qint64(7));
        }
        const QVariant device = n % 3 == 0 ? QVariant(QStringLiteral("")) : n % 3 == 1 ? null : QVariant(QStringLiteral("dev"));
        addTag(n, workspace, device, QStringLiteral("name-%1").arg(n, 2, 10, QLatin1Char('0')));
    }
    const std::vector<Tag> rows = readAndCompare();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[9].workspaceId, ws);
    EXPECT_FALSE(rows[10].workspaceId.has_value());
    EXPECT_EQ(rows[12].workspaceId, QStringLiteral("ws-2"));
    EXPECT_EQ(rows[13].workspaceId, QStringLiteral("7"));
    EXPECT_EQ(rows[14].workspaceId, ws);
    EXPECT_EQ(rows[39].workspaceId, ws);
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(rows[static_cast<size_t>(n)].name, QStringLiteral("name-%1").arg(n, 2, 10, QLatin1Char('0')));
    }
    ASSERT_TRUE(rows[3].createdByDeviceId.has_value());
    EXPECT_TRUE(rows[3].createdByDeviceId->isEmpty());
    EXPECT_FALSE(rows[4].createdByDeviceId.has_value());
    EXPECT_EQ(rows[5].createdByDeviceId, QStringLiteral("dev"));
    EXPECT_EQ(rows[6].createdAt, QDateTime::fromSecsSinceEpoch(6, Qt::UTC));
    EXPECT_EQ(rows[6].createdAt.timeSpec(), Qt::UTC);
}

TEST_F(StatementReading, RerunsAnswerTheCurrentRowsWhenTheResultShrinksOrGrows) {
    for (int n = 0; n < 40; ++n) {
        addTag(n, QStringLiteral("ws-1"), QVariant(), QStringLiteral("tag %1").arg(n));
    }
    EXPECT_EQ(readAndCompare().size(), 40u);
    m_conn->execute(QStringLiteral("DELETE FROM tags WHERE created_at >= 10"));
    const std::vector<Tag> fewer = readAndCompare();
    ASSERT_EQ(fewer.size(), 10u);
    EXPECT_EQ(fewer.back().id, QStringLiteral("t9"));
    for (int n = 100; n < 150; ++n) {
        addTag(n, QStringLiteral("ws-2"), QVariant(), QStringLiteral("tag %1").arg(n));
    }
    const std::vector<Tag> more = readAndCompare();
    ASSERT_EQ(more.size(), 60u);
    EXPECT_EQ(more.back().id, QStringLiteral("t149"));
    EXPECT_EQ(more.back().workspaceId, QStringLiteral("ws-2"));
    m_conn->execute(QStringLiteral("DELETE FROM tags"));
    EXPECT_TRUE(m_conn->selectRows<Tag>(kAllTags).empty());
}

class StoredDateTimes : public ::testing::TestWithParam<qint64> {};

// Stored seconds read back as the UTC value QDateTime itself makes of them, out-of-range ones included.
TEST_P(StoredDateTimes, ReadBackAsFromSecsSinceEpochInUtc) {
    const qint64 seconds = GetParam();
    const QDateTime expected = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDateTime read = db::dateTimeFromStored(seconds);
    ASSERT_EQ(read.isValid(), expected.isValid());
    EXPECT_EQ(read.timeSpec(), expected.timeSpec());
    if (expected.isValid()) {
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }
}

INSTANTIATE_TEST_SUITE_P(Seconds, StoredDateTimes,
                         ::testing::Values(qint64(0), qint64(1), qint64(-1), qint64(1'700'000'000), qint64(-62'135'596'800),
                                           qint64(253'402'300'799), std::numeric_limits<qint64>::max() / 1000,
                                           std::numeric_limits<qint64>::max() / 1000 + 1,
                                           std::numeric_limits<qint64>::min() / 1000 - 1,
                                           std::numeric_limits<qint64>::min()));
