// The child of the database crash test: commits one small transaction after another through the
// application's database and, after each commit has returned, writes "committed <n>" on standard
// output. In "hold" mode it stops after <commits> transactions, opens one more transaction large
// enough to spill pages into the log before its commit, writes "open" from inside it and waits there
// until the parent kills it. In "stream" mode it commits until it is killed.
//
//   database_crash_child <documents folder> hold|stream <commits>

#include "core/utils/clock.h"
#include "database/app_database.h"
#include "support/await.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace qn;

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void commitOne(AppDatabase& db, int n) {
    auto write = [n](db::DbConnection& c) {
        c.execute(QStringLiteral("INSERT INTO tags (id, user_id, name, created_at) VALUES (?, ?, ?, ?)"),
                  {QStringLiteral("c%1").arg(n), QStringLiteral("u"), QStringLiteral("committed %1").arg(n), n});
        c.markChanged(QStringLiteral("tags"));
    };
    test::awaitTask(db.transaction(std::move(write)), 60000);
    say(QStringLiteral("committed %1").arg(n).toUtf8().constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: database_crash_child <folder> hold|stream <commits>\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool hold = QByteArray(argv[2]) == "hold";
    const int commits = QByteArray(argv[3]).toInt();
    AppDatabase db(folder, makeSystemClock());
    for (int n = 0; hold ? n < commits : true; ++n) {
        commitOne(db, n);
    }
    auto open = [](db::DbConnection& c) {
        // A page cache this small writes the transaction's pages out before it commits.
        c.execute(QStringLiteral("PRAGMA cache_size = 10"));
        c.execute(QStringLiteral("BEGIN"));
        const QString filler(400, QLatin1Char('x'));
        for (int i = 0; i < 2000; ++i) {
            c.execute(QStringLiteral("INSERT INTO tags (id, user_id, name, created_at) VALUES (?, ?, ?, ?)"),
                      {QStringLiteral("open-%1").arg(i), QStringLiteral("u"), filler + QString::number(i), i});
        }
        say("open");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    };
    test::awaitTask(db.run(std::move(open)), 600000);
    return 0;
}
