#include "core/diagnostics/local_dev_diag_log.h"

#include "core/utils/app_logger.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

class LocalDevDiagLogTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // File ages are real: the clock starts at the real time so fresh files are not expired.
        clock->setNow(QDateTime::currentDateTimeUtc());
        folder = devDiagFolderIn(tempPath());
    }

    std::unique_ptr<LocalDevDiagLog> make(bool enabled = true) {
        return std::make_unique<LocalDevDiagLog>(enabled, folder, clock);
    }

    QString filePath() const { return QDir(folder).filePath("dev_diag.jsonl"); }

    QByteArray lineAt(qint64 secondsAgo, const QString& message) const {
        DevDiagEntry entry;
        entry.at = clock->now().addSecs(-secondsAgo).toLocalTime();
        entry.category = DevDiagCategory::sync;
        entry.tag = QStringLiteral("SyncEngine");
        entry.message = message;
        return entry.encode();
    }

    void writeFile(const QList<QByteArray>& lines) const {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QByteArray& line : lines) {
            file.write(line + '\n');
        }
    }

    QList<QByteArray> fileLines() const {
        QFile file(filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

    static QStringList messages(const LocalDevDiagLog& log) {
        QStringList out;
        for (const DevDiagEntry& entry : log.entries()) {
            out << entry.message;
        }
        return out;
    }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    QString folder;
};

TEST_F(LocalDevDiagLogTest, DisabledRecordsNothingAndLeavesTheFileAlone) {
    writeFile({lineAt(10, "kept on disk")});
    auto log = make(false);
    QSignalSpy changed(log.get(), &LocalDevDiagLog::changed);
    test::awaitTask(log->restore());
    log->add(DevDiagCategory::sync, "SyncEngine", "ignored");
    log->recordFromAppLogger(true, "ignored error", "Main");
    log->clear();
    test::awaitTask(log->flushed());
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(log->isPersisting());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fileLines().size(), 1);
}

struct CategoryCase {
    const char* name;
    bool isError;
    const char* tag;
    std::optional<DevDiagCategory> category; // none: not recorded
};

class DevDiagCategoryCases : public LocalDevDiagLogTest, public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(DevDiagCategoryCases, CategorisesTheLoggersLinesByTag) {
    const CategoryCase& c = GetParam();
    auto log = make();
    log->recordFromAppLogger(c.isError, "line", QString::fromLatin1(c.tag));
    const auto entries = log->entries();
    if (!c.category) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, *c.category);
    EXPECT_EQ(entries[0].isError, c.isError);
    EXPECT_EQ(entries[0].tag, QString::fromLatin1(c.tag));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, DevDiagCategoryCases,
    ::testing::Values(CategoryCase{"InfoProcessingQueue", false, "ProcessingQueue", std::nullopt},
                      CategoryCase{"InfoWorkspacePurge", false, "WorkspacePurge", std::nullopt},
                      CategoryCase{"InfoMobileSync", false, "MobileSync", std::nullopt},
                      CategoryCase{"ErrorProcessingQueue", true, "ProcessingQueue", DevDiagCategory::appError},
                      CategoryCase{"ErrorShareIntake", true, "ShareIntake", DevDiagCategory::share},
                      CategoryCase{"ErrorMobileSync", true, "MobileSync", DevDiagCategory::backendError},
                      CategoryCase{"ErrorRetryInterceptor", true, "RetryInterceptor", DevDiagCategory::backendError},
                      CategoryCase{"InfoSyncTrigger", false, "SyncTrigger", DevDiagCategory::timer},
                      CategoryCase{"InfoLinkHealth", false, "LinkHealthProvider", DevDiagCategory::timer},
                      CategoryCase{"InfoRetryInterceptor", false, "RetryInterceptor", DevDiagCategory::communication},
                      CategoryCase{"InfoSideloadApk", false, "SideloadApk", DevDiagCategory::appError},
                      CategoryCase{"InfoAppUpdate", false, "AppUpdateService", DevDiagCategory::appError},
                      CategoryCase{"InfoAddLinkSession", false, "AddLinkSession", DevDiagCategory::share},
                      CategoryCase{"InfoFullSync", false, "FullSync", DevDiagCategory::sync}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalDevDiagLogTest, ErrorDetailIsTheErrorAndTheStackTrimmed) {
    auto log = make();
    log->recordFromAppLogger(true, "both", "Main", QStringLiteral("Boom"), QStringLiteral("#0 main\n"));
    log->recordFromAppLogger(true, "stack only", "Main", std::nullopt, QStringLiteral("#0 main"));
    log->recordFromAppLogger(true, "nothing", "Main", QStringLiteral("  "), std::nullopt);
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].detail, QStringLiteral("Boom\n#0 main"));
    EXPECT_EQ(entries[1].detail, QStringLiteral("#0 main"));
    EXPECT_EQ(entries[2].detail, std::nullopt);
}

TEST_F(LocalDevDiagLogTest, RestoreKeepsTheNewestValidRecentLinesAndRewritesTheFile) {
    QList<QByteArray> lines;
    QByteArray unknownCategory = lineAt(100, "bad");
    unknownCategory.replace("\"sync\"", "\"network\"");
    lines << lineAt(31 * 24 * 3600, "too old") << "not json" << unknownCategory;
    // Exactly at the cut-off stays.
    lines << lineAt(LocalDevDiagLog::kMaxAge.count(), "at the cut-off");
    for (int i = 0; i < 6000; ++i) {
        lines << lineAt(6000 - i, QStringLiteral("line %1").arg(i));
    }
    writeFile(lines);
    auto log = make();
    QSignalSpy changed(log.get(), &LocalDevDiagLog::changed);
    test::awaitTask(log->restore());
    test::awaitTask(log->flushed());
    EXPECT_TRUE(log->isPersisting());
    EXPECT_EQ(changed.count(), 1);
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_EQ(entries.front().message, QStringLiteral("line 1000"));
    EXPECT_EQ(entries.back().message, QStringLiteral("line 5999"));
    // Ids count the kept lines from 1 in file order, the newest 5000 of 6001.
    EXPECT_EQ(entries.front().id, 1002);
    EXPECT_EQ(entries.back().id, 6001);
    const QList<QByteArray> rewritten = fileLines();
    ASSERT_EQ(rewritten.size(), 5000);
    EXPECT_EQ(rewritten.front(), entries.front().encode());
}

TEST_F(LocalDevDiagLogTest, AnEntryExactlyAtTheCutOffStays) {
    const qint64 maxAge = LocalDevDiagLog::kMaxAge.count();
    QByteArray older = lineAt(maxAge, "just too old");
    DevDiagEntry entry = *DevDiagEntry::decode(older, 1);
    entry.at = entry.at.addMSecs(-1);
    writeFile({entry.encode(), lineAt(maxAge, "at the cut-off")});
    auto log = make();
    test::awaitTask(log->restore());
    EXPECT_EQ(messages(*log), QStringList{"at the cut-off"});
}

TEST_F(LocalDevDiagLogTest, RestoreDropsExpiredFilesOfTheFolder) {
    writeFile({lineAt(5, "recent")});
    const QString stale = QDir(folder).filePath("old.txt");
    {
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // a buffered write at close would touch the file again
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-31), QFileDevice::FileModificationTime));
    }
    auto log = make();
    test::awaitTask(log->restore());
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(messages(*log), QStringList{"recent"});
}

TEST_F(LocalDevDiagLogTest, WithoutAFileRestoreStartsEmptyAndAppendsFromThen) {
    auto log = make();
    log->add(DevDiagCategory::share, "ShareIntake", "memory only, replaced by the restore");
    test::awaitTask(log->restore());
    EXPECT_TRUE(log->entries().empty());
    log->add(DevDiagCategory::share, "ShareIntake", "first");
    log->add(DevDiagCategory::timer, "SyncTrigger", "second", QStringLiteral("why"), true);
    test::awaitTask(log->flushed());
    const QList<QByteArray> lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(DevDiagEntry::decode(lines[1], 2)->detail, QStringLiteral("why"));
    EXPECT_EQ(log->entries().back().id, 2);
}

TEST_F(LocalDevDiagLogTest, AtTheCapTheOldestGoesAndTheFileIsCompactedRarely) {
    auto log = make();
    test::awaitTask(log->restore());
    for (int i = 0; i < 2 * LocalDevDiagLog::kMaxEntries; ++i) {
        log->add(DevDiagCategory::sync, "SyncEngine", QStringLiteral("m%1").arg(i));
    }
    test::awaitTask(log->flushed());
    ASSERT_EQ(log->count(), LocalDevDiagLog::kMaxEntries);
    EXPECT_EQ(log->entries().front().message, QStringLiteral("m5000"));
    // Every line so far was appended: nothing was rewritten yet.
    EXPECT_EQ(fileLines().size(), 2 * LocalDevDiagLog::kMaxEntries);

    log->add(DevDiagCategory::sync, "SyncEngine", "one more");
    test::awaitTask(log->flushed());
    EXPECT_EQ(log->entries().front().message, QStringLiteral("m5001"));
    const QList<QByteArray> compacted = fileLines();
    ASSERT_EQ(compacted.size(), LocalDevDiagLog::kMaxEntries + 1);
    EXPECT_TRUE(compacted.first().contains("\"m5000\""));
    EXPECT_TRUE(compacted.last().contains("\"one more\""));

    // A restart reads back exactly what memory held.
    auto again = make();
    test::awaitTask(again->restore());
    EXPECT_EQ(messages(*again), messages(*log));
}

TEST_F(LocalDevDiagLogTest, ClearEmptiesEntriesAndFileButNotTheIdCounter) {
    writeFile({lineAt(3, "a"), lineAt(2, "b")});
    auto log = make();
    test::awaitTask(log->restore());
    QSignalSpy changed(log.get(), &LocalDevDiagLog::changed);
    log->clear();
    test::awaitTask(log->flushed());
    EXPECT_TRUE(log->entries().empty());
    EXPECT_TRUE(QFile::exists(filePath()));
    EXPECT_TRUE(fileLines().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    log->add(DevDiagCategory::sync, "SyncEngine", "after clear");
    EXPECT_EQ(log->entries().front().id, 3);
}

TEST_F(LocalDevDiagLogTest, AFailedRestoreKeepsWorkingInMemory) {
    // The log's folder cannot be made: a plain file stands in its place.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto log = make();
    log->add(DevDiagCategory::sync, "SyncEngine", "before");
    test::awaitTask(log->restore());
    EXPECT_FALSE(log->isPersisting());
    log->add(DevDiagCategory::sync, "SyncEngine", "after");
    EXPECT_EQ(messages(*log), (QStringList{"before", "after"}));
}

TEST_F(LocalDevDiagLogTest, FileWriteFailuresNeverReachTheWriter) {
    auto log = make();
    test::awaitTask(log->restore());
    log->add(DevDiagCategory::sync, "SyncEngine", "written");
    test::awaitTask(log->flushed());
    // The file turns into a folder under the log's feet: appends and rewrites now fail.
    ASSERT_TRUE(QFile::remove(filePath()));
    ASSERT_TRUE(QDir().mkdir(filePath()));
    EXPECT_NO_THROW(log->add(DevDiagCategory::sync, "SyncEngine", "lost on disk"));
    EXPECT_NO_THROW(log->clear());
    EXPECT_NO_THROW(log->recordFromAppLogger(true, "kept in memory", "Main"));
    test::awaitTask(log->flushed());
    EXPECT_GE(log->failedWrites(), 2);
    EXPECT_EQ(messages(*log), QStringList{"kept in memory"});
}

TEST_F(LocalDevDiagLogTest, EntriesAddedWhileRestoringFollowTheRestoredOnes) {
    writeFile({lineAt(4, "from disk")});
    auto log = make();
    // The file is read on the log's own thread: the add lands while the restore waits for it.
    auto restoring = log->restore();
    log->add(DevDiagCategory::share, "ShareIntake", "during restore");
    test::awaitTask(std::move(restoring));
    test::awaitTask(log->flushed());
    EXPECT_EQ(messages(*log), (QStringList{"from disk", "during restore"}));
    EXPECT_EQ(log->entries().back().id, 2);
    EXPECT_EQ(fileLines().size(), 2);
}

TEST_F(LocalDevDiagLogTest, TheLoggersLinesArriveThroughItsSink) {
    auto log = make();
    AppLogger::setDiagnosticSink([&log](const LogRecord& record) { log->record(record); });
    AppLogger::error("Sync pass failed", "FullSync", AppLogger::ErrorArgs{QStringLiteral("NetworkException: x"), std::nullopt, std::nullopt});
    AppLogger::log("Starting", "FullSync");
    AppLogger::log("not recorded", "Main");
    AppLogger::setDiagnosticSink(nullptr);
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, DevDiagCategory::backendError);
    EXPECT_EQ(entries[0].detail, QStringLiteral("NetworkException: x"));
    EXPECT_EQ(entries[1].category, DevDiagCategory::sync);
}

} // namespace
} // namespace qn
