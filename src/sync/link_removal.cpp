#include "sync/link_removal.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/media_file_resolver.h"
#include "core/utils/run_in_pool.h"
#include "database/app_database.h"
#include "database/daos/dao_support.h"
#include "database/daos/links_dao.h"
#include "sync/tag_sync_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace qn {

namespace {

// Ids per statement: well below SQLite's limit on bound parameters.
constexpr int kSlice = 500;

} // namespace

QStringList withoutUnsentLinkEdits(db::DbConnection& c, const QStringList& ids) {
    if (ids.isEmpty()) {
        return ids;
    }
    QSet<QString> pending;
    daos::forEachSlice(ids, kSlice, [&](const QStringList& slice) {
        for (const SqlRow& row :
             c.select(QStringLiteral("SELECT id FROM links WHERE id IN (%1) AND is_deleted = 0 AND "
                                     "(synced_at IS NULL OR updated_at > synced_at)")
                          .arg(daos::placeholders(slice.size())),
                      daos::toArgs(slice))) {
            pending.insert(row.at(0).toString());
        }
    });
    QStringList out;
    for (const QString& id : ids) {
        if (!pending.contains(id)) {
            out << id;
        }
    }
    return out;
}

QStringList foldDroppedLinkInto(db::DbConnection& c, const QString& droppedId, const QString& survivorId) {
    if (droppedId == survivorId) {
        return {};
    }
    const auto pathOf = [&c](const QString& id) -> std::optional<QString> {
        const std::optional<SqlRow> row =
            c.selectSingle(QStringLiteral("SELECT local_media_path FROM links WHERE id = ?"), {id});
        if (!row) {
            return std::nullopt;
        }
        return row->at(0).isNull() ? QString() : row->at(0).toString();
    };
    const std::optional<QString> droppedPath = pathOf(droppedId);
    const std::optional<QString> survivorPath = pathOf(survivorId);
    // The entry's attached file goes with it unless the survivor already has one of its own.
    if (droppedPath && !droppedPath->isEmpty() && survivorPath && survivorPath->isEmpty()) {
        c.executeUpdate(QStringLiteral("UPDATE links SET local_media_path = ? WHERE id = ?"), {*droppedPath, survivorId},
                        {QStringLiteral("links")});
    }
    repointLinkTagsForDedup(c, droppedId, survivorId);
    // A read toggle made here on the duplicate is the user's toggle of the entry that survives.
    LinksDao::moveReadToggle(c, droppedId, survivorId);
    return LinksDao::removeLinksForGood(c, {droppedId});
}

std::optional<QString> ownedFilePath(const QString& documentsFolder, const QString& storedPath) {
    if (documentsFolder.isEmpty() || storedPath.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(QDir(documentsFolder).absolutePath());
    const QString candidate = QDir::cleanPath(QDir::isAbsolutePath(storedPath) ? storedPath
                                                                              : root + QLatin1Char('/') + storedPath);
    // Inside means below the folder itself, after "." and ".." are resolved.
    if (!candidate.startsWith(root + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // The folders on the way are judged where they really lead: a link to a folder elsewhere
    // would take the delete out of the documents folder. A link at the path itself is removed,
    // never what it points at.
    return mediaEntryInsideFolder(candidate, root);
}

QCoro::Task<> deleteOwnedFiles(QString documentsFolder, QStringList storedPaths, QString logTag) {
    QStringList files;
    for (const QString& stored : storedPaths) {
        if (const std::optional<QString> file = ownedFilePath(documentsFolder, stored)) {
            files << *file;
        } else {
            AppLogger::log(QStringLiteral("Left file outside the documents folder: ") + stored, logTag);
        }
    }
    if (files.isEmpty()) {
        co_return;
    }
    QStringList failed;
    try {
        failed = co_await runInPool([files]() {
            QStringList notDeleted;
            for (const QString& file : files) {
                // A symbolic link is removed itself, never what it points at.
                const QFileInfo info(file);
                if ((info.exists() || info.isSymLink()) && !QFile::remove(file)) {
                    notDeleted << file;
                }
            }
            return notDeleted;
        });
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to delete media files"), logTag, std::current_exception());
        co_return;
    }
    for (const QString& file : failed) {
        AppLogger::log(QStringLiteral("Failed to delete media file ") + file, logTag);
    }
}

QCoro::Task<> removeLinksAndFiles(AppDatabase& database, QString documentsFolder, QStringList ids, QString logTag) {
    if (ids.isEmpty()) {
        co_return;
    }
    auto job = [ids](db::DbConnection& c) { return c.transaction([&](db::DbConnection& tx) { return LinksDao::removeLinksForGood(tx, ids); }); };
    const QStringList files = co_await database.run(std::move(job));
    co_await deleteOwnedFiles(std::move(documentsFolder), files, std::move(logTag));
}

} // namespace qn
