// Imports a 10,000-link export document (about 4 MB, written by this program) as a guest into a
// fresh database: the file is read and decoded, every address hashed, and the new entries saved in
// one transaction through the link repository. Beside it, in the same run, plain sqlite3 inserts
// the same rows in one transaction into a second fresh database with the same schema. Prints both
// times per round and their ratio (import / sqlite3), then the median.
// Run by hand from a Release build: ./import [links] [rounds]
//
// The entries are saved through the application's own link repository.

#include "bench_repository.h"
#include "bench_support.h"
#include "core/utils/clock.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/db_connection.h"
#include "services/links_export/links_export_builder.h"
#include "services/links_export/links_export_file_io.h"
#include "services/links_export/links_import_guest_applier.h"
#include "core/utils/task_scope.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace qn;

namespace {

using bench::BenchClock;
using bench::makeLinkRepository;
using bench::median;
using bench::msSince;
using bench::runSync;
using bench::runSyncVoid;

const QString kGuest = QStringLiteral("00000000-0000-4000-a000-000000000001");


LinksExportDocument makeDocument(int count) {
    LinksExportBuildInput in;
    in.appVersion = QStringLiteral("1.0.0");
    in.exportedAt = QDateTime::currentDateTimeUtc();
    in.includePrivate = true;
    in.userName = QStringLiteral("Bench");
    in.workspaces = {{QStringLiteral("ws-personal"), QStringLiteral("Personal")}};
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        LinkEntity link;
        link.id = QStringLiteral("src-%1").arg(i);
        link.url = QStringLiteral("https://site%1.example.org/articles/2024/%2/a-reasonably-long-slug-for-entry-%2?ref=feed")
                       .arg(i % 113)
                       .arg(i);
        link.title = QStringLiteral("Article %1: notes on a topic worth keeping, with a title of typical length for "
                                    "saved pages on the web (%2)")
                         .arg(i)
                         .arg(i % 17);
        link.isFavorite = i % 7 == 0;
        link.isPrivate = i % 11 == 0;
        link.createdAt = base.addSecs(i);
        link.updatedAt = base.addSecs(i + 60);
        link.contentHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
        link.workspaceId = QStringLiteral("ws-personal");
        in.links.append(link);
    }
    return LinksExportBuilder::build(in);
}

// The rows the import writes, inserted by plain sqlite3 into a database with the application's schema.
double sqliteInsert(const QString& folder, const QList<LinkEntity>& rows) {
    {
        AppDatabase schema(folder, makeSystemClock());
        runSync(schema.linksDao().countLinksInWorkspace(QStringLiteral("none"), false, kGuest));
        schema.close();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("/quorvelin.db")).toUtf8().constData(), &db) != SQLITE_OK) {
        throw std::runtime_error("sqlite3_open failed");
    }
    // Bare sqlite3 as it comes: a rollback journal, whatever the database layer chose for its file.
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    const auto start = BenchClock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO links (id, user_id, workspace_id, url, title, source_type, is_favorite, is_private, "
                       "is_read, created_at, updated_at, ai_processing_state, content_hash) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    for (const LinkEntity& link : rows) {
        const QByteArray id = link.id.toUtf8(), user = link.userId.toUtf8(), ws = link.workspaceId->toUtf8(),
                         url = link.url->toUtf8(), title = link.title.toUtf8(), source = link.sourceType.toUtf8(),
                         state = link.aiProcessingState.toUtf8(), hash = link.contentHash->toUtf8();
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, ws.constData(), int(ws.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 6, source.constData(), int(source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 7, link.isFavorite ? 1 : 0);
        sqlite3_bind_int(stmt, 8, link.isPrivate ? 1 : 0);
        sqlite3_bind_int64(stmt, 9, link.createdAt.toSecsSinceEpoch());
        sqlite3_bind_int64(stmt, 10, link.updatedAt.toSecsSinceEpoch());
        sqlite3_bind_text(stmt, 11, state.constData(), int(state.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 12, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(start);
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::shared_ptr<Clock> clock = makeSystemClock();
    const auto tasks = std::make_shared<TaskScope>();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir work;
    const QString documentPath = work.filePath(QStringLiteral("export.json"));
    runSyncVoid(LinksExportFileIo().writeFile(documentPath, makeDocument(count)));
    std::printf("document: %d links, %lld bytes\n", count, static_cast<long long>(QFileInfo(documentPath).size()));

    std::vector<double> importMs, sqliteMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        const QString importFolder = work.filePath(QStringLiteral("import-%1").arg(round));
        const QString sqliteFolder = work.filePath(QStringLiteral("sqlite-%1").arg(round));
        QDir().mkpath(importFolder);
        QDir().mkpath(sqliteFolder);

        AppDatabase database(importFolder, clock);
        runSync(database.linksDao().countLinksInWorkspace(QStringLiteral("none"), false, kGuest)); // open + schema
        auto store = makeLinkRepository(database, importFolder, clock, tasks);
        QList<LinkEntity> written;
        auto recording = std::make_shared<LinksImportGuestApplier>(store);

        const auto start = BenchClock::now();
        const LinksExportDocument document = runSync(LinksExportFileIo().readFile(documentPath));
        const double readMs = msSince(start);
        const LinksImportSummary summary =
            runSync(recording->apply(document, QStringLiteral("ws-personal"), kGuest));
        const double ms = msSince(start);
        std::printf("  read and decode %.1f ms, hash and save %.1f ms\n", readMs, ms - readMs);
        if (summary.imported != count) {
            std::fprintf(stderr, "imported %d of %d\n", summary.imported, count);
            return 1;
        }
        const auto rows = runSync(database.linksDao().getLinkIdsForWorkspace(QStringLiteral("ws-personal")));
        database.close();

        // The same rows for sqlite3, built from the document as the import builds them.
        for (const LinksExportLinkRecord& record : document.links) {
            LinkEntity link;
            link.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            link.userId = kGuest;
            link.workspaceId = QStringLiteral("ws-personal");
            link.url = record.url;
            link.title = record.title;
            link.sourceType = QStringLiteral("manual");
            link.isFavorite = record.isFavorite;
            link.isPrivate = record.isPrivate;
            link.createdAt = record.createdAt;
            link.updatedAt = record.updatedAt;
            link.aiProcessingState = QStringLiteral("none");
            link.contentHash = record.contentHash;
            written.append(link);
        }
        const double baseline = sqliteInsert(sqliteFolder, written);
        importMs.push_back(ms);
        sqliteMs.push_back(baseline);
        ratios.push_back(ms / baseline);
        std::printf("round %d: import %.1f ms (%lld rows), sqlite3 %.1f ms, ratio %.2f\n", round + 1, ms,
                    static_cast<long long>(rows.size()), baseline, ms / baseline);
    }
    std::printf("median: import %.1f ms, sqlite3 %.1f ms, ratio %.2f\n", median(importMs), median(sqliteMs),
                median(ratios));
    return 0;
}
