#pragma once

// Moves the attached files of entries (images and documents) between this device and the backend's
// media store, one workspace at a time: the upload sends every local file the server lacks and
// records the stored path on the entry; the download fetches every file an entry names on the
// server that is missing or empty here. Files live under the documents folder, in "documents" for
// PDF, text and Markdown documents and in "media" for everything else.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppDatabase;
class Clock;
class MobileApiClient;
class MobileLinkRemoteSource;
class MobileMediaRemoteSource;
class ReprocessRequestLock;
class TitleEditLockQuery;

struct MediaUploadResult {
    // Entries whose upload still failed after every try (rejections are not counted).
    int failed = 0;
};

struct MediaDownloadResult {
    int downloaded = 0;
    int failed = 0;
    // Entries whose file was already here with a size above zero.
    int present = 0;
};

// The local name for a server storage path: its segments without empty, "." and ".." ones, joined
// with "__" (one segment as it is, none "file"). Separators and drive marks inside a segment are
// dropped, so the name is always one plain file name.
QString mediaStorageName(const QString& remotePath);
// The last segment of a server storage path as a plain file name (no "/" or "\", no ":", never "."
// or ".."); "file" when nothing usable is left.
QString plainMediaFileName(const QString& remotePath);

class MediaSyncService {
public:
    using DocumentsFolder = std::function<QCoro::Task<QString>()>;
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryWait{1000};
    // Numbered names tried for a download whose plain names other rows hold.
    static constexpr int kNameCandidates = 50;
    // How long a file the server answered missing for (HTTP 404 or 410) is not asked for again,
    // unless its entry changes meanwhile.
    static constexpr std::chrono::hours kMissingRecheck{1};

    MediaSyncService(std::shared_ptr<MobileMediaRemoteSource> mediaRemote,
                     std::shared_ptr<MobileLinkRemoteSource> linkRemote,
                     std::shared_ptr<MobileApiClient> apiClient, AppDatabase& database,
                     DocumentsFolder documentsFolder, std::shared_ptr<Clock> clock,
                     std::shared_ptr<TitleEditLockQuery> userSet = nullptr,
                     std::shared_ptr<const ReprocessRequestLock> reprocessRequests = nullptr);

    QCoro::Task<MediaUploadResult> uploadPendingMedia(QString userId, QString workspaceId);
    QCoro::Task<MediaDownloadResult> downloadMissingMedia(QString userId, QString workspaceId);

private:
    // How one file's download ended: fetched, failed after every try, or settled by an answer that
    // another try would not change (a refusal, or the file missing on the server).
    enum class FetchOutcome { downloaded, failed, answered };
    struct MissingMedia {
        QString entryState; // the entry's stored path, update time and version when it was asked
        QDateTime askAgainAt;
    };

    QCoro::Task<bool> isRemoteMediaPathMissingOnServer(QString linkId, QString remotePath);
    // Whether a row other than the link names the relative path (or its absolute form).
    QCoro::Task<bool> isMediaNameHeld(QString linkId, QString documents, QString relative);
    // The first name under the folder no other row holds: the storage name, then the storage name
    // after the link's id (numbered when even that is held); none when every candidate is held.
    QCoro::Task<std::optional<QString>> unheldMediaName(QString linkId, QString documents, QString folder,
                                                        QString remote);
    // Sends the row that just got its stored path at once, merged with the server's record as any
    // push of one link is; a failed send is logged and leaves the row unsent for the next pass.
    QCoro::Task<> pushRecorded(QString linkId, QString workspaceId);
    // Writes the stored path of an uploaded file as a change made here.
    QCoro::Task<> recordStoredPath(QString linkId, QString remotePath);
    // Up to three tries a second apart; a refusal or a missing file ends them at once.
    QCoro::Task<FetchOutcome> fetchWithRetries(QString linkId, QString remote, QString target, QString relative,
                                               QString entryState);

    std::shared_ptr<MobileMediaRemoteSource> m_mediaRemote;
    std::shared_ptr<MobileLinkRemoteSource> m_linkRemote;
    std::shared_ptr<MobileApiClient> m_apiClient;
    AppDatabase& m_db;
    DocumentsFolder m_documentsFolder;
    std::shared_ptr<Clock> m_clock;
    // The fields the user set, which the record pushed after an upload sends.
    std::shared_ptr<TitleEditLockQuery> m_userSet;
    // The re-runs asked here, which the merge before the push leaves to the run they ask.
    std::shared_ptr<const ReprocessRequestLock> m_reprocessRequests;
    // Downloads refused for their stored path ("<link id>\n<path>") or for their local one
    // ("<link id>\nlocal\n<path>"), logged once for the run.
    QSet<QString> m_refusedDownloads;
    // Files the server answered missing for, by link id (kept for the run, one per entry at most).
    QHash<QString, MissingMedia> m_missingDownloads;
};

} // namespace qn
