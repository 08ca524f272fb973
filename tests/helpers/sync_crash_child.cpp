// The child of the sync crash test: one installation that edits its links and syncs against the
// backend address it is given, step after step, until the parent kills it. Before each step it
// writes "begin <step>" and after the step's local commit "done" on standard output (the log goes to
// standard error), so the parent knows which
// edits were made for certain and which one was under way when the kill came.
//
//   sync_crash_child <documents folder> <api base> <round> <seed> <steps>

#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/content_hash_generator.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync/layer_device.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <random>

namespace {

using namespace qn;
using namespace qn::test;

void say(const QString& line) { std::cout << line.toStdString() << std::endl; }

QCoro::Task<> seedWorkspaces(LayerDevice& d) {
    for (const auto& [id, kind] : {std::pair{kPersonal, QStringLiteral("personal")}, std::pair{kTeam, QStringLiteral("team")}}) {
        WorkspacesCompanion row = WorkspacesCompanion::insert(kind, kind == QStringLiteral("team") ? QStringLiteral("owner-2") : kUser);
        row.id = id;
        co_await d.db->insert(row, InsertMode::InsertOrIgnore);
    }
    co_await d.storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal);
}

QCoro::Task<std::optional<QString>> pickLive(LayerDevice& d, std::mt19937& rng) {
    const std::vector<SqlRow> rows =
        co_await d.db->customSelect(QStringLiteral("SELECT id FROM links WHERE is_deleted = 0 ORDER BY id"));
    if (rows.empty()) {
        co_return std::nullopt;
    }
    co_return rows[rng() % rows.size()].at(0).toString();
}

QCoro::Task<> run(LayerDevice& d, QString round, quint32 seed, int steps) {
    std::mt19937 rng(seed);
    co_await seedWorkspaces(d);
    say(QStringLiteral("ready"));
    for (int step = 0; step < steps; ++step) {
        const int roll = static_cast<int>(rng() % 100);
        const QString now = QString::number(step);
        if (roll < 30) {
            LinkEntity link;
            link.id = QStringLiteral("r%1-%2").arg(round).arg(step);
            link.userId = kUser;
            link.workspaceId = rng() % 3 == 0 ? kTeam : kPersonal;
            link.url = QStringLiteral("https://example.com/") + link.id;
            link.title = QStringLiteral("T%1-%2").arg(round, now);
            link.sourceType = QStringLiteral("manual");
            link.aiProcessingState = QStringLiteral("none");
            link.contentHash = ContentHashGenerator::hashUrl(*link.url);
            link.createdAt = d.clock->now();
            link.updatedAt = link.createdAt;
            say(QStringLiteral("begin save %1 %2").arg(link.id, link.title));
            co_await d.links->saveLink(link);
            say(QStringLiteral("done"));
            co_await d.repository().pushLinkToRemoteIfOnline(link.id);
        } else if (roll < 55) {
            const std::optional<QString> id = co_await pickLive(d, rng);
            if (!id) {
                continue;
            }
            const std::optional<LinkEntity> link = co_await d.links->getLinkById(*id, kUser);
            if (!link) {
                continue;
            }
            const QString title = QStringLiteral("E%1-%2").arg(round, now);
            say(QStringLiteral("begin edit %1 %2").arg(*id, title));
            co_await d.links->updateLink(link->copyWith({.title = title, .updatedAt = d.clock->now()}));
            say(QStringLiteral("done"));
            co_await d.repository().pushLinkToRemoteIfOnline(*id);
        } else if (roll < 65) {
            const std::optional<QString> id = co_await pickLive(d, rng);
            if (!id) {
                continue;
            }
            say(QStringLiteral("begin delete %1").arg(*id));
            co_await d.links->deleteLink(*id, kUser);
            say(QStringLiteral("done"));
        } else {
            say(QStringLiteral("begin sync"));
            co_await d.engine().triggerSync(rng() % 5 == 0);
            say(QStringLiteral("done"));
        }
    }
    say(QStringLiteral("finished"));
}

QCoro::Task<> runChild(QStringList args, int* status) {
    try {
        auto device = std::make_unique<LayerDevice>(args[1], makeSystemClock(), QStringLiteral("crash-device"), kUser,
                                                    kToken, args[0]);
        co_await run(*device, args[2], args[3].toUInt(), args[4].toInt());
        *status = 0;
    } catch (const std::exception& e) {
        std::cerr << "child failed: " << e.what() << std::endl;
        *status = 2;
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Standard output carries the steps for the parent; the log goes to standard error.
    qn::AppLogger::setOutputSink([](const QString& line) { std::cerr << line.toStdString() << '\n'; });
    QStringList args = app.arguments().mid(1);
    if (args.size() != 5) {
        std::cerr << "usage: sync_crash_child <folder> <api base> <round> <seed> <steps>" << std::endl;
        return 64;
    }
    int status = 1;
    QCoro::Task<> running;
    QTimer::singleShot(0, &app, [&]() { running = runChild(args, &status); });
    app.exec();
    return status;
}
