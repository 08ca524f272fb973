// Inserts 100,000 links with tags through the access objects into a fresh database (once as one
// transaction of worker-side writes, once as one queued call per row inside a BEGIN/COMMIT), then times the
// newest-first watched list of one workspace, a title/URL search and the tag counts. Beside each, in
// the same run, plain sqlite3 does the same work on a second file with the same schema (inserts in one
// transaction, the same SELECTs read into memory). Prints both times and their ratio.
// The inserts run [insert rounds] times into fresh files, the forms in rotating order, and report the
// median time and the median of the per-round ratios; the reads report the best of [rounds].
// Run by hand from a Release build: ./db_links [links] [rounds] [insert rounds]

#include "bench_support.h"
#include "core/utils/clock.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

using namespace qn;

namespace {

using bench::BenchClock;
using bench::msSince;
using bench::runSync;
using bench::runSyncVoid;

const QString kUser = QStringLiteral("bench-user");
constexpr int kWorkspaces = 4;
constexpr int kTagsPerWorkspace = 50;
constexpr int kTagsPerLink = 2;
constexpr qint64 kBaseSeconds = 1'700'000'000;
const QString kSearch = QStringLiteral("topic-7");

QString workspaceOf(int i) { return QStringLiteral("ws-%1").arg(i % kWorkspaces); }
QString tagId(int workspace, int n) { return QStringLiteral("tag-%1-%2").arg(workspace).arg(n); }

struct LinkData {
    QString id, workspace, url, title, description;
    qint64 created;
    QStringList tags;
};

LinkData makeLink(int i) {
    LinkData d;
    d.id = QStringLiteral("link-%1").arg(i, 6, 10, QLatin1Char('0'));
    d.workspace = workspaceOf(i);
    d.url = QStringLiteral("https://site%1.example/articles/%2").arg(i % 97).arg(i);
    d.title = QStringLiteral("Article %1 on topic-%2").arg(i).arg(i % 13);
    d.description = QStringLiteral("A saved page about subject %1, kept for later reading.").arg(i % 31);
    d.created = kBaseSeconds + i;
    const int ws = i % kWorkspaces;
    for (int t = 0; t < kTagsPerLink; ++t) {
        d.tags << tagId(ws, (i + t * 7) % kTagsPerWorkspace);
    }
    return d;
}


// ---- plain sqlite3 ----------------------------------------------------------------------------------

using Cell = std::variant<std::monostate, sqlite3_int64, double, std::string>;
using PlainRow = std::vector<Cell>;

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void bindText(sqlite3_stmt* s, int pos, const QString& v) {
    const QByteArray b = v.toUtf8();
    sqlite3_bind_text(s, pos, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// The same SELECT with the same bound values, every column read into memory.
std::vector<PlainRow> plainSelect(sqlite3* db, const char* sql, const std::vector<std::string>& args) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, "prepare");
    for (size_t i = 0; i < args.size(); ++i) {
        sqlite3_bind_text(s, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    std::vector<PlainRow> rows;
    const int n = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        PlainRow row;
        row.reserve(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(sqlite3_column_int64(s, c));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(s, c));
                break;
            case SQLITE_TEXT:
                row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                             static_cast<size_t>(sqlite3_column_bytes(s, c))));
                break;
            default:
                row.emplace_back(std::monostate{});
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return rows;
}

struct Timing {
    double dao = 0;
    double plain = 0;
    size_t daoRows = 0;
    size_t plainRows = 0;
    double ratio = 0; // the median of per-round ratios, where there were rounds
};

void report(const char* what, const Timing& t) {
    std::printf("%-34s dao %9.1f ms (%zu)   sqlite3 %9.1f ms (%zu)   ratio %.2fx\n", what, t.dao, t.daoRows, t.plain,
                t.plainRows, t.ratio > 0 ? t.ratio : t.plain > 0 ? t.dao / t.plain : 0.0);
}

// fn answers what it read; the timer stops before that is released, and the release (with any
// deferred deletion it queued, such as a watch's) runs before the next round starts, so no round pays
// for tearing down another's data. Both sides are timed the same way.
template <typename Fn>
double best(int rounds, Fn fn) {
    double out = 1e300;
    for (int r = 0; r < rounds; ++r) {
        std::optional<std::invoke_result_t<Fn&>> held;
        const auto start = BenchClock::now();
        held.emplace(fn());
        out = std::min(out, msSince(start));
        held.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return out;
}


TagsCompanion tagRow(int workspace, int n) {
    TagsCompanion c;
    c.id = tagId(workspace, n);
    c.userId = kUser;
    c.workspaceId = std::optional<QString>(QStringLiteral("ws-%1").arg(workspace));
    c.name = QStringLiteral("tag %1").arg(n);
    return c;
}

LinksCompanion linkRow(const LinkData& d) {
    LinksCompanion c;
    c.id = d.id;
    c.userId = kUser;
    c.workspaceId = std::optional<QString>(d.workspace);
    c.url = std::optional<QString>(d.url);
    c.title = d.title;
    c.description = std::optional<QString>(d.description);
    c.createdAt = QDateTime::fromSecsSinceEpoch(d.created, Qt::UTC);
    c.updatedAt = QDateTime::fromSecsSinceEpoch(d.created, Qt::UTC);
    return c;
}

// The rows and their tags in one call: the access objects' worker-side writes inside one
// AppDatabase::transaction. Answers the time taken.
double insertInOneCall(AppDatabase& database, const std::vector<LinkData>& data) {
    const auto start = BenchClock::now();
    auto work = [&data](db::DbConnection& c) {
        for (int w = 0; w < kWorkspaces; ++w) {
            for (int t = 0; t < kTagsPerWorkspace; ++t) {
                TagsDao::insertTag(c, tagRow(w, t));
            }
        }
        for (const LinkData& d : data) {
            LinksDao::insertLink(c, linkRow(d));
            for (const auto& tag : d.tags) {
                TagsDao::addTagToLink(c, d.id, tag);
            }
        }
    };
    runSyncVoid(database.transaction(std::move(work)));
    return msSince(start);
}

// The same rows as one queued call per row (and per tag pair) inside a BEGIN/COMMIT.
double insertPerRow(AppDatabase& database, const std::vector<LinkData>& data) {
    LinksDao& links = database.linksDao();
    TagsDao& tags = database.tagsDao();
    const int count = static_cast<int>(data.size());
    const auto start = BenchClock::now();
    runSyncVoid(database.customStatement(QStringLiteral("BEGIN")));
    for (int w = 0; w < kWorkspaces; ++w) {
        for (int t = 0; t < kTagsPerWorkspace; ++t) {
            runSync(tags.insertTag(tagRow(w, t)));
        }
    }
    // Calls are queued to the worker in order without waiting for each answer, in batches.
    constexpr int kBatch = 2000;
    for (int from = 0; from < count; from += kBatch) {
        std::vector<QCoro::Task<qint64>> pending;
        const int to = std::min(count, from + kBatch);
        for (int i = from; i < to; ++i) {
            const LinkData& d = data[static_cast<size_t>(i)];
            pending.push_back(links.insertLink(linkRow(d)));
            for (const auto& tag : d.tags) {
                pending.push_back(tags.addTagToLink(d.id, tag));
            }
        }
        for (auto& task : pending) {
            runSync(std::move(task));
        }
    }
    runSyncVoid(database.customStatement(QStringLiteral("COMMIT")));
    return msSince(start);
}

// The same rows with plain sqlite3, prepared statements in one transaction.
double insertPlain(sqlite3* plain, const std::vector<LinkData>& data) {
    const auto start = BenchClock::now();
    check(sqlite3_exec(plain, "BEGIN", nullptr, nullptr, nullptr), plain, "begin");
    sqlite3_stmt* tagStmt = nullptr;
    check(sqlite3_prepare_v2(plain, "INSERT INTO tags (id, user_id, workspace_id, name, created_at) VALUES (?, ?, ?, ?, ?)",
                             -1, &tagStmt, nullptr),
          plain, "prepare tags");
    for (int w = 0; w < kWorkspaces; ++w) {
        for (int t = 0; t < kTagsPerWorkspace; ++t) {
            bindText(tagStmt, 1, tagId(w, t));
            bindText(tagStmt, 2, kUser);
            bindText(tagStmt, 3, QStringLiteral("ws-%1").arg(w));
            bindText(tagStmt, 4, QStringLiteral("tag %1").arg(t));
            sqlite3_bind_int64(tagStmt, 5, kBaseSeconds);
            check(sqlite3_step(tagStmt), plain, "insert tag");
            sqlite3_reset(tagStmt);
        }
    }
    sqlite3_finalize(tagStmt);
    sqlite3_stmt* linkStmt = nullptr;
    check(sqlite3_prepare_v2(plain,
                             "INSERT INTO links (id, user_id, workspace_id, url, title, description, created_at, "
                             "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &linkStmt, nullptr),
          plain, "prepare links");
    sqlite3_stmt* pairStmt = nullptr;
    check(sqlite3_prepare_v2(plain, "INSERT INTO link_tags (link_id, tag_id) VALUES (?, ?) ON CONFLICT (link_id, tag_id) DO NOTHING",
                             -1, &pairStmt, nullptr),
          plain, "prepare link_tags");
    for (const auto& d : data) {
        bindText(linkStmt, 1, d.id);
        bindText(linkStmt, 2, kUser);
        bindText(linkStmt, 3, d.workspace);
        bindText(linkStmt, 4, d.url);
        bindText(linkStmt, 5, d.title);
        bindText(linkStmt, 6, d.description);
        sqlite3_bind_int64(linkStmt, 7, d.created);
        sqlite3_bind_int64(linkStmt, 8, d.created);
        check(sqlite3_step(linkStmt), plain, "insert link");
        sqlite3_reset(linkStmt);
        for (const auto& tag : d.tags) {
            bindText(pairStmt, 1, d.id);
            bindText(pairStmt, 2, tag);
            check(sqlite3_step(pairStmt), plain, "insert pair");
            sqlite3_reset(pairStmt);
        }
    }
    sqlite3_finalize(linkStmt);
    sqlite3_finalize(pairStmt);
    check(sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr), plain, "commit");
    return msSince(start);
}

// A fresh file with the application's schema, opened by plain sqlite3 as it comes (a rollback
// journal, whatever the database layer chose for its own file).
sqlite3* openPlain(const QString& folder) {
    {
        AppDatabase schemaOnly(folder, makeSystemClock());
        runSync(schemaOnly.customSelectValue(QStringLiteral("SELECT 1")));
        schemaOnly.close();
    }
    sqlite3* plain = nullptr;
    const QByteArray path = QDir(folder).filePath(QStringLiteral("quorvelin.db")).toUtf8();
    check(sqlite3_open(path.constData(), &plain), plain, "open");
    check(sqlite3_exec(plain, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), plain, "journal");
    return plain;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int insertRounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    QTemporaryDir daoDir;
    QTemporaryDir plainDir;

    std::vector<LinkData> data;
    data.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        data.push_back(makeLink(i));
    }

    AppDatabase database(daoDir.path(), makeSystemClock());
    LinksDao& links = database.linksDao();
    TagsDao& tags = database.tagsDao();
    runSync(database.customSelectValue(QStringLiteral("SELECT 1"))); // opening and creation, untimed

    // Where an awaited call's time goes, one empty call at a time: from the call until the worker
    // starts it (queuing and waking the worker), and from there until the caller has resumed (handing
    // it back, waking this thread's loop, resuming the coroutine). Then the same calls queued in
    // batches, as a burst of writes queues them, per call.
    {
        constexpr int kCalls = 2000;
        std::vector<double> toWorker, back, whole;
        for (int i = 0; i < kCalls; ++i) {
            BenchClock::time_point started;
            auto probe = [&started](db::DbConnection&) { started = BenchClock::now(); };
            const auto called = BenchClock::now();
            runSyncVoid(database.run(std::move(probe)));
            const auto resumed = BenchClock::now();
            toWorker.push_back(std::chrono::duration<double, std::micro>(started - called).count());
            back.push_back(std::chrono::duration<double, std::micro>(resumed - started).count());
            whole.push_back(std::chrono::duration<double, std::micro>(resumed - called).count());
        }
        const auto start = BenchClock::now();
        for (int from = 0; from < kCalls * 10; from += 2000) {
            std::vector<QCoro::Task<>> pending;
            for (int i = 0; i < 2000; ++i) {
                auto empty = [](db::DbConnection&) {};
                pending.push_back(database.run(std::move(empty)));
            }
            for (auto& task : pending) {
                runSyncVoid(std::move(task));
            }
        }
        const double queuedUs = msSince(start) * 1000.0 / (kCalls * 10);
        std::printf("awaited empty call (median of %d): to the worker %.1f us, back and resumed %.1f us, whole %.1f us; "
                    "queued in batches %.2f us per call\n",
                    kCalls, bench::median(toWorker), bench::median(back), bench::median(whole), queuedUs);
    }

    // The inserts, round after round into fresh files, the three forms in turn (the order rotates, so
    // a change of load in the middle of a round does not favour one form); the first round's files
    // serve the reads below. Ratios per round against that round's sqlite3, then their median.
    QTemporaryDir batchDir;
    std::vector<double> batchRatios, perRowRatios, batchMs, perRowMs, plainMs;
    std::vector<std::unique_ptr<QTemporaryDir>> roundDirs;
    sqlite3* plain = nullptr;
    for (int round = 0; round < insertRounds; ++round) {
        AppDatabase* perRowDb = &database;
        std::unique_ptr<AppDatabase> roundDb;
        QString batchFolder = batchDir.path();
        QString plainFolder = plainDir.path();
        if (round > 0) {
            for (int k = 0; k < 3; ++k) {
                roundDirs.push_back(std::make_unique<QTemporaryDir>());
            }
            roundDb = std::make_unique<AppDatabase>(roundDirs[roundDirs.size() - 3]->path(), makeSystemClock());
            runSync(roundDb->customSelectValue(QStringLiteral("SELECT 1"))); // opening and creation, untimed
            perRowDb = roundDb.get();
            batchFolder = roundDirs[roundDirs.size() - 2]->path();
            plainFolder = roundDirs[roundDirs.size() - 1]->path();
        }
        AppDatabase batchDatabase(batchFolder, makeSystemClock());
        runSync(batchDatabase.customSelectValue(QStringLiteral("SELECT 1"))); // opening and creation, untimed
        sqlite3* roundPlain = openPlain(plainFolder);
        double times[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            switch ((k + round) % 3) {
            case 0: times[0] = insertInOneCall(batchDatabase, data); break;
            case 1: times[1] = insertPerRow(*perRowDb, data); break;
            default: times[2] = insertPlain(roundPlain, data); break;
            }
        }
        batchDatabase.close();
        if (round == 0) {
            plain = roundPlain;
        } else {
            sqlite3_close(roundPlain);
            roundDb->close();
        }
        batchMs.push_back(times[0]);
        perRowMs.push_back(times[1]);
        plainMs.push_back(times[2]);
        batchRatios.push_back(times[0] / times[2]);
        perRowRatios.push_back(times[1] / times[2]);
        std::printf("insert round %d: one call %.1f ms, per row %.1f ms, sqlite3 %.1f ms; ratios %.2fx, %.2fx\n", round + 1,
                    times[0], times[1], times[2], times[0] / times[2], times[1] / times[2]);
    }
    Timing batchTiming{bench::median(batchMs), bench::median(plainMs), static_cast<size_t>(count), data.size(),
                       bench::median(batchRatios)};
    Timing insertTiming{bench::median(perRowMs), bench::median(plainMs), static_cast<size_t>(count), data.size(),
                        bench::median(perRowRatios)};

    const QString workspace = workspaceOf(1);
    const std::string ws = workspace.toStdString();
    const std::string user = kUser.toStdString();
    const std::string pattern = "%" + kSearch.toStdString() + "%";

    // The newest-first watched list of one workspace, to its first result (shared with the watch, as
    // its subscribers get it).
    Timing list;
    list.dao = best(rounds, [&] {
        auto watch = links.watchAllLinksInWorkspace(workspace, false, false, false, kUser);
        auto rows = runSync(watch->firstShared());
        list.daoRows = rows->size();
        return std::make_pair(std::move(watch), std::move(rows));
    });
    list.plain = best(rounds, [&] {
        auto rows =
            plainSelect(plain, "SELECT * FROM links WHERE workspace_id = ? AND is_deleted = 0 ORDER BY created_at DESC", {ws});
        list.plainRows = rows.size();
        return rows;
    });

    // The same list through first(), which answers the caller its own copy of the rows.
    Timing listCopy;
    listCopy.dao = best(rounds, [&] {
        auto watch = links.watchAllLinksInWorkspace(workspace, false, false, false, kUser);
        auto rows = runSync(watch->first());
        listCopy.daoRows = rows.size();
        return std::make_pair(std::move(watch), std::move(rows));
    });
    listCopy.plain = list.plain;
    listCopy.plainRows = list.plainRows;

    // Where the list's time goes: the same statement through the database layer without row mapping.
    Timing rawList;
    rawList.dao = best(rounds, [&] {
        auto rows = runSync(database.customSelect(
            QStringLiteral("SELECT * FROM links WHERE workspace_id = ? AND is_deleted = 0 ORDER BY created_at DESC"),
            {workspace}));
        rawList.daoRows = rows.size();
        return rows;
    });
    rawList.plain = list.plain;
    rawList.plainRows = list.plainRows;

    Timing search;
    search.dao = best(rounds, [&] {
        auto watch = links.searchLinksInWorkspace(kSearch, workspace, false, false, false, kUser);
        auto rows = runSync(watch->firstShared());
        search.daoRows = rows->size();
        return std::make_pair(std::move(watch), std::move(rows));
    });
    search.plain = best(rounds, [&] {
        auto rows = plainSelect(plain,
                                "SELECT * FROM links WHERE (title LIKE ? OR description LIKE ? OR content_summary "
                                "LIKE ? OR url LIKE ?) AND workspace_id = ? AND is_deleted = 0 ORDER BY created_at DESC",
                                {pattern, pattern, pattern, pattern, ws});
        search.plainRows = rows.size();
        return rows;
    });

    Timing counts;
    counts.dao = best(rounds, [&] {
        auto map = runSync(tags.getTagLinkCounts());
        counts.daoRows = static_cast<size_t>(map.size());
        return map;
    });
    counts.plain = best(rounds, [&] {
        std::unordered_map<std::string, int> map;
        for (const auto& row : plainSelect(plain, "SELECT tag_id, COUNT(*) FROM link_tags GROUP BY tag_id", {})) {
            map[std::get<std::string>(row[0])] = static_cast<int>(std::get<sqlite3_int64>(row[1]));
        }
        counts.plainRows = map.size();
        return map;
    });

    // Single-row writes, each its own transaction (an edit, a toggle): what a commit costs.
    constexpr int kCommits = 200;
    Timing commits;
    {
        const auto start = BenchClock::now();
        for (int i = 0; i < kCommits; ++i) {
            TagsCompanion c;
            c.id = QStringLiteral("commit-tag-%1").arg(i);
            c.userId = kUser;
            c.workspaceId = std::optional<QString>(workspace);
            c.name = QStringLiteral("commit %1").arg(i);
            runSync(tags.insertTag(c));
        }
        commits.dao = msSince(start);
        commits.daoRows = kCommits;
    }
    {
        const auto start = BenchClock::now();
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(plain, "INSERT INTO tags (id, user_id, workspace_id, name, created_at) VALUES (?, ?, ?, ?, ?)",
                                 -1, &stmt, nullptr),
              plain, "prepare commit tags");
        for (int i = 0; i < kCommits; ++i) {
            bindText(stmt, 1, QStringLiteral("commit-tag-%1").arg(i));
            bindText(stmt, 2, kUser);
            bindText(stmt, 3, workspace);
            bindText(stmt, 4, QStringLiteral("commit %1").arg(i));
            sqlite3_bind_int64(stmt, 5, kBaseSeconds);
            check(sqlite3_step(stmt), plain, "insert commit tag");
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        commits.plain = msSince(start);
        commits.plainRows = kCommits;
    }

    std::printf("%d links, %d tags per link, %d workspaces; best of %d rounds\n", count, kTagsPerLink, kWorkspaces, rounds);
    report("insert, one transaction call", batchTiming);
    report("insert, one queued call per row", insertTiming);
    report("watched workspace list (newest)", list);
    report("  (same list, first() copy)", listCopy);
    report("  (same list, rows left unmapped)", rawList);
    report("title/URL search in workspace", search);
    report("tag link counts", counts);
    report("single-row commits", commits);

    sqlite3_close(plain);
    database.close();
    (void)user;
    return 0;
}
