#include "sync/media_sync_service.h"

#include "core/errors/exception_type.h"
#include "core/constants/app_constants.h"
#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/mobile_account_models.h"
#include "backend/network/mobile_api_client.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/media_file_resolver.h"
#include "core/utils/run_in_pool.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "sync/sync_pass_support.h"
#include "sync/workspace_scope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qn {

namespace {

const QString kMediaSyncServiceTag = QStringLiteral("MediaSync");
const QString kUploadFeature = QStringLiteral("media_upload");
const QString kDownloadFeature = QStringLiteral("media_download");
const QString kRejectedPrefix = QStringLiteral("media_upload_rejected: ");

void mediaSyncServiceLog(const QString& message) { AppLogger::log(message, kMediaSyncServiceTag); }

QStringList plainSegments(const QString& path) {
    static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
    QStringList out;
    for (QString segment : path.split(separators, Qt::SkipEmptyParts)) {
        // A drive mark ("C:") or a stream name would make the name point elsewhere on Windows.
        segment.remove(QLatin1Char(':'));
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            continue;
        }
        out << segment;
    }
    return out;
}

QString trimmedOrEmpty(const std::optional<QString>& value) { return value ? value->trimmed() : QString(); }

QString folderFor(const QString& sourceType) {
    return AppConstants::isDocumentType(sourceType) ? QStringLiteral("documents") : QStringLiteral("media");
}

QString joined(const QString& folder, const QString& relative) { return folder + QLatin1Char('/') + relative; }

// The reason a failed upload is refused for good, or empty when it may be tried again.
QString rejectionReason(const std::exception_ptr& error) {
    std::exception_ptr api;
    try {
        std::rethrow_exception(error);
    } catch (const ValidationException&) {
        return QStringLiteral("validation");
    } catch (const QuorvelinApiException&) {
        api = error;
    } catch (const AppException& e) {
        api = e.cause();
    } catch (...) {
        return {}; // any other failure may pass with another try
    }
    if (const std::optional<QuorvelinApiException> e = exceptionAs<QuorvelinApiException>(api)) {
        const int status = e->statusCode().value_or(0);
        if (status == 413 || status == 422) {
            return e->code() && !e->code()->isEmpty() ? *e->code() : QString::number(status);
        }
    }
    return {};
}

bool isMediaDownloadRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ValidationException&) {
        return true;
    } catch (...) {
        return false;
    }
}

struct FileState {
    bool exists = false;
    qint64 size = 0;
};

FileState fileState(const QString& path) {
    const QFileInfo info(path);
    return FileState{info.exists() && info.isFile(), info.exists() ? info.size() : 0};
}

} // namespace

QString mediaStorageName(const QString& remotePath) {
    const QStringList segments = plainSegments(remotePath);
    if (segments.isEmpty()) {
        return QStringLiteral("file");
    }
    return segments.size() == 1 ? segments.first() : segments.join(QStringLiteral("__"));
}

QString plainMediaFileName(const QString& remotePath) {
    // The part after the last "/", reduced to a plain name: nothing in it may name a folder.
    const QString last = remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QStringList segments = plainSegments(last);
    return segments.isEmpty() ? QStringLiteral("file") : segments.last();
}

MediaSyncService::MediaSyncService(std::shared_ptr<MobileMediaRemoteSource> mediaRemote,
                                   std::shared_ptr<MobileLinkRemoteSource> linkRemote,
                                   std::shared_ptr<MobileApiClient> apiClient, AppDatabase& database,
                                   DocumentsFolder documentsFolder, std::shared_ptr<Clock> clock,
                                   std::shared_ptr<TitleEditLockQuery> userSet,
                                   std::shared_ptr<const ReprocessRequestLock> reprocessRequests)
    : m_mediaRemote(std::move(mediaRemote)), m_linkRemote(std::move(linkRemote)),
      m_apiClient(std::move(apiClient)), m_db(database), m_documentsFolder(std::move(documentsFolder)),
      m_clock(requireClock(clock, "MediaSyncService")), m_userSet(std::move(userSet)),
      m_reprocessRequests(std::move(reprocessRequests)) {
    if (!m_mediaRemote || !m_linkRemote || !m_apiClient || !m_documentsFolder) {
        throw std::invalid_argument("MediaSyncService needs the media and link sources, the client and the folder");
    }
}

QCoro::Task<MediaUploadResult> MediaSyncService::uploadPendingMedia(QString userId, QString workspaceId) {
    mediaSyncServiceLog(QStringLiteral("Started media upload for user ") + userId + QStringLiteral(" workspace ") + workspaceId);
    MediaUploadResult result;
    const QString documents = co_await m_documentsFolder();
    if (documents.isEmpty()) {
        mediaSyncServiceLog(QStringLiteral("Skip media upload — no local filesystem (web/PWA)"));
        co_return result;
    }
    const std::vector<LinkEntry> rows = co_await m_db.selectRows<LinkEntry>(
        QStringLiteral("SELECT * FROM links WHERE workspace_id = ? AND local_media_path IS NOT NULL "
                       "AND is_deleted = 0 ORDER BY rowid"),
        {workspaceId});
    for (const LinkEntry& row : rows) {
        if (row.remoteMediaPath && row.syncedAt) {
            continue;
        }
        const QString local = *row.localMediaPath;
        // Only a file of the documents folder is ever sent: a row naming any other file of this
        // computer (absolute, climbing out, or through a link) counts as having none.
        const std::optional<QString> file = mediaPathInsideFolder(local, documents);
        if (!file || !fileState(*file).exists) {
            continue;
        }
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            std::exception_ptr failure;
            try {
                QString remotePath;
                if (!row.remoteMediaPath) {
                    const QString fileName = local.mid(local.lastIndexOf(QLatin1Char('/')) + 1);
                    QByteArray bytes = co_await runInPool([file = *file]() {
                        QFile f(file);
                        if (!f.open(QIODevice::ReadOnly)) {
                            throw StorageException(QStringLiteral("Cannot read ") + file + QStringLiteral(": ") +
                                                   f.errorString());
                        }
                        return f.readAll();
                    });
                    remotePath = co_await m_mediaRemote->uploadFile(userId, row.id, fileName, std::move(bytes),
                                                                    workspaceId);
                } else {
                    const bool missing = co_await isRemoteMediaPathMissingOnServer(row.id, *row.remoteMediaPath);
                    if (!missing) {
                        break;
                    }
                    remotePath = *row.remoteMediaPath;
                }
                co_await recordStoredPath(row.id, remotePath);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                co_await pushRecorded(row.id, workspaceId);
                break;
            }
            const QString reason = rejectionReason(failure);
            if (!reason.isEmpty()) {
                AppLogger::error(QStringLiteral("Media upload rejected for ") + row.id + QStringLiteral(": ") + reason,
                                 kMediaSyncServiceTag, failure, kUploadFeature);
                LinksCompanion blocked;
                blocked.syncBlockedReason = std::optional<QString>(kRejectedPrefix + reason);
                co_await m_db.update(blocked, QStringLiteral("id = ?"), {row.id});
                break;
            }
            if (attempt < kAttempts) {
                co_await m_clock->delay(kRetryWait);
                continue;
            }
            AppLogger::error(QStringLiteral("Upload pending media failed after retries"), kMediaSyncServiceTag, failure, kUploadFeature);
            ++result.failed;
        }
    }
    co_return result;
}

QCoro::Task<> MediaSyncService::recordStoredPath(QString linkId, QString remotePath) {
    auto job = [linkId, remotePath, now = m_clock->now().toUTC()](db::DbConnection& c) {
        c.transaction([&](db::DbConnection& tx) {
            const std::optional<LinkEntry> before = LinksDao::linkRowById(tx, linkId);
            if (!before) {
                return;
            }
            LinksCompanion record;
            record.remoteMediaPath = std::optional<QString>(remotePath);
            record.syncedAt = std::optional<QDateTime>();
            record.updatedAt = now;
            record.version = before->version + 1;
            tx.update(record, QStringLiteral("id = ?"), {linkId});
            // The stored path is a field changed here: the push over the server's record carries
            // it and no field this row did not change. A row changed by a way that kept no fields
            // stays changed as a whole. A path stored before and missing on the server changed from
            // none there.
            const bool changedBefore = !before->syncedAt || before->updatedAt > *before->syncedAt;
            if (!changedBefore || !LinksDao::fieldChangesByIds(tx, {linkId}).isEmpty()) {
                const QString field = QStringLiteral("remote_media_path");
                const Json was = LinksDao::fieldWireValue(*before, field);
                LinksDao::addFieldChanges(
                    tx, linkId, {{field, was == Json(toStdString(remotePath)) ? Json(nullptr) : was}});
            }
        });
    };
    co_await m_db.run(std::move(job));
}

QCoro::Task<> MediaSyncService::pushRecorded(QString linkId, QString workspaceId) {
    // A unit of its own: the file is stored whatever happens here.
    try {
        const std::optional<LinkEntry> row = co_await m_db.linksDao().getLinkRowById(linkId);
        if (!row) {
            co_return;
        }
        const UserSetOutputs userSet = co_await sync_pass::userSetOutputsIfAwaited(m_userSet.get(), *row);
        sync_pass::SinglePushBasis basis = co_await sync_pass::singlePushBasisOf(
            m_db, m_apiClient.get(), m_reprocessRequests.get(), *m_clock, *row, userSet);
        if (basis.outcome != sync_pass::SinglePushBasis::Outcome::send) {
            co_return;
        }
        Json record = std::move(basis.record);
        withWorkspaceId(record, workspaceId);
        std::vector<Json> records{std::move(record)};
        bool dropped = false;
        auto onCollisions = [&dropped, linkId](const std::vector<MobileContentHashCollision>& collisions) {
            for (const MobileContentHashCollision& collision : collisions) {
                dropped = dropped || collision.droppedId == linkId;
            }
        };
        co_await m_linkRemote->upsertBatch(std::move(records), workspaceId, onCollisions);
        // A link the server dropped as a duplicate is not on the server: it stays unsent, so the
        // next pass merges it into the server's copy rather than forgetting it.
        if (dropped) {
            co_return;
        }
        co_await sync_pass::stampLinkSyncedIfAsSent(m_db, basis.row, m_clock->now().toUTC());
    } catch (...) {
        AppLogger::error(QStringLiteral("Media uploaded but remote_media_path push failed for ") + linkId, kMediaSyncServiceTag,
                         std::current_exception(), kUploadFeature);
    }
}

QCoro::Task<bool> MediaSyncService::isRemoteMediaPathMissingOnServer(QString linkId, QString remotePath) {
    try {
        const MobileLinkRecord record = co_await m_apiClient->getLinkById(linkId);
        co_return trimmedOrEmpty(record.remoteMediaPath) != remotePath.trimmed();
    } catch (const MobileApiNotFoundException&) {
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("Could not verify remote_media_path for ") + linkId, kMediaSyncServiceTag,
                         std::current_exception(), kUploadFeature);
        co_return true;
    }
}

QCoro::Task<bool> MediaSyncService::isMediaNameHeld(QString linkId, QString documents, QString relative) {
    // A row may name the file by its relative or its absolute path.
    const QStringList names{relative, joined(documents, relative)};
    co_return co_await m_db.linksDao().isMediaPathNamedByOtherLink(linkId, names);
}

QCoro::Task<std::optional<QString>> MediaSyncService::unheldMediaName(QString linkId, QString documents,
                                                                       QString folder, QString remote) {
    const QString storage = mediaStorageName(remote);
    const QString owner = mediaStorageName(linkId);
    QStringList candidates{joined(folder, storage), joined(folder, owner + QStringLiteral("__") + storage)};
    for (int n = 2; n <= kNameCandidates; ++n) {
        candidates << joined(folder, QStringLiteral("%1-%2__%3").arg(owner).arg(n).arg(storage));
    }
    for (const QString& candidate : candidates) {
        if (!co_await isMediaNameHeld(linkId, documents, candidate)) {
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<MediaSyncService::FetchOutcome> MediaSyncService::fetchWithRetries(QString linkId, QString remote,
                                                                               QString target, QString relative,
                                                                               QString entryState) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::exception_ptr failure;
        try {
            const QString dir = QFileInfo(target).absolutePath();
            if (!QDir().mkpath(dir)) {
                throw StorageException(QStringLiteral("Cannot create folder ") + dir);
            }
            co_await m_mediaRemote->downloadFileTo(remote, target);
            LinksCompanion stored;
            stored.localMediaPath = std::optional<QString>(relative);
            co_await m_db.update(stored, QStringLiteral("id = ?"), {linkId});
            co_return FetchOutcome::downloaded;
        } catch (...) {
            failure = std::current_exception();
        }
        // A refusal (an address or an answer this client will not take) gives the same answer
        // on every try: it is final for this pass and not counted as a failure to fetch again.
        if (isMediaDownloadRefusal(failure)) {
            AppLogger::error(QStringLiteral("Media download refused for ") + linkId, kMediaSyncServiceTag, failure,
                             kDownloadFeature);
            co_return FetchOutcome::answered;
        }
        // The server's answer that the file is not there is no fault of the network either: it is
        // kept, so neither this pass nor the next ones ask again before the wait is over.
        if (MobileMediaRemoteSource::isAnsweredMissing(failure)) {
            const QDateTime askAgainAt = m_clock->now().toUTC().addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(kMissingRecheck).count());
            m_missingDownloads.insert(linkId, MissingMedia{entryState, askAgainAt});
            mediaSyncServiceLog(QStringLiteral("Media file of ") + linkId +
                                QStringLiteral(" is not on the server — not asked again before ") +
                                askAgainAt.toString(Qt::ISODate) + QStringLiteral(" unless the entry changes"));
            co_return FetchOutcome::answered;
        }
        if (attempt < kAttempts) {
            co_await m_clock->delay(kRetryWait);
            continue;
        }
        AppLogger::error(QStringLiteral("Download missing media failed after retries"), kMediaSyncServiceTag, failure,
                         kDownloadFeature);
    }
    co_return FetchOutcome::failed;
}

QCoro::Task<MediaDownloadResult> MediaSyncService::downloadMissingMedia(QString userId, QString workspaceId) {
    mediaSyncServiceLog(QStringLiteral("Started media download for user ") + userId + QStringLiteral(" workspace ") + workspaceId);
    MediaDownloadResult result;
    const std::vector<LinkEntry> rows = co_await m_db.selectRows<LinkEntry>(
        QStringLiteral("SELECT * FROM links WHERE workspace_id = ? AND is_deleted = 0 AND (remote_media_path IS NOT "
                       "NULL OR source_type IN ('document_pdf', 'document_text', 'document_markdown', 'image')) "
                       "ORDER BY rowid"),
        {workspaceId});
    const QString documents = co_await m_documentsFolder();
    if (documents.isEmpty()) {
        mediaSyncServiceLog(QStringLiteral("Skip media download — no local filesystem (web/PWA)"));
        co_return result;
    }
    int attempted = 0;
    for (const LinkEntry& row : rows) {
        const QString remote = trimmedOrEmpty(row.remoteMediaPath);
        if (remote.isEmpty()) {
            if (AppConstants::isFileCapture(row.sourceType)) {
                mediaSyncServiceLog(QStringLiteral("File row ") + row.id + QStringLiteral(" has no remote_media_path — cannot download"));
            }
            continue;
        }
        const QString folder = folderFor(row.sourceType);
        // The name comes from the server (or a teammate's upload): it is reduced to a plain file
        // name before it becomes part of a local path.
        const QString fileName = plainMediaFileName(remote);
        const QString local = trimmedOrEmpty(row.localMediaPath);
        QString relative = !local.isEmpty() && !QDir::isAbsolutePath(local) ? local : joined(folder, fileName);
        if (local.isEmpty()) {
            const QString storage = joined(folder, mediaStorageName(remote));
            if (storage != relative && fileState(joined(documents, relative)).exists) {
                relative = storage;
            }
        }
        FileState state = fileState(joined(documents, relative));
        // A name another entry holds is that entry's file: it is never adopted nor written over
        // (a record naming another entry's file would take it, and its deletion the file with it).
        if ((local.isEmpty() || !(state.exists && state.size > 0)) &&
            co_await isMediaNameHeld(row.id, documents, relative)) {
            const std::optional<QString> free = co_await unheldMediaName(row.id, documents, folder, remote);
            if (!free) {
                AppLogger::error(QStringLiteral("No free local name for the media of ") + row.id, kMediaSyncServiceTag,
                                 AppLogger::ErrorArgs{std::nullopt, std::nullopt, kDownloadFeature});
                continue;
            }
            relative = *free;
            state = fileState(joined(documents, relative));
        }
        // The bytes go where the name really leads: a link in the documents folder (the name
        // itself, or a folder on the way) that leads out of it would take the write, or the
        // adoption of a file, outside. Such a name is left alone, logged once for the run.
        if (!mediaPathInsideFolder(relative, documents)) {
            const QString refusal = row.id + QStringLiteral("\nlocal\n") + relative;
            if (!m_refusedDownloads.contains(refusal)) {
                m_refusedDownloads.insert(refusal);
                AppLogger::error(QStringLiteral("Media download refused for ") + row.id +
                                     QStringLiteral(": its local path leads out of the documents folder"),
                                 kMediaSyncServiceTag,
                                 AppLogger::ErrorArgs{std::nullopt, std::nullopt, kDownloadFeature});
            }
            continue;
        }
        const QString target = joined(documents, relative);
        if (state.exists && state.size > 0) {
            ++result.present;
            if (row.localMediaPath != std::optional<QString>(relative)) {
                LinksCompanion adopt;
                adopt.localMediaPath = std::optional<QString>(relative);
                co_await m_db.update(adopt, QStringLiteral("id = ?"), {row.id});
            }
            continue;
        }
        // A path this client never requests is refused for good: no try, no wait, one log line for
        // the run (a full pass asks twice).
        if (!MobileMediaRemoteSource::isRequestablePath(remote)) {
            const QString refusal = row.id + QLatin1Char('\n') + remote;
            if (!m_refusedDownloads.contains(refusal)) {
                m_refusedDownloads.insert(refusal);
                AppLogger::error(QStringLiteral("Media download refused for ") + row.id +
                                     QStringLiteral(": the stored path is not one this client requests"),
                                 kMediaSyncServiceTag, AppLogger::ErrorArgs{std::nullopt, std::nullopt, kDownloadFeature});
            }
            continue;
        }
        // A file the server answered missing for is not asked for again until its entry changes or
        // the wait is over: its answer would be the same, and a pass would wait on it for nothing.
        const QString entryState = remote + QLatin1Char('\n') + QString::number(row.updatedAt.toMSecsSinceEpoch()) +
                                   QLatin1Char('\n') + QString::number(row.version);
        if (const auto missing = m_missingDownloads.find(row.id); missing != m_missingDownloads.end()) {
            if (missing->entryState == entryState && m_clock->now() < missing->askAgainAt) {
                continue;
            }
            m_missingDownloads.erase(missing);
        }
        if (state.exists) {
            QFile::remove(target);
        }
        ++attempted;
        switch (co_await fetchWithRetries(row.id, remote, target, relative, entryState)) {
        case FetchOutcome::downloaded:
            ++result.downloaded;
            break;
        case FetchOutcome::failed:
            ++result.failed;
            break;
        case FetchOutcome::answered:
            break;
        }
    }
    mediaSyncServiceLog(QStringLiteral("Media download audit: present=%1 downloaded=%2 failed=%3 attempted=%4")
            .arg(result.present)
            .arg(result.downloaded)
            .arg(result.failed)
            .arg(attempted));
    co_return result;
}

} // namespace qn
