#pragma once

#include "backend/network/mobile_api_client.h"
#include "core/utils/clock.h"
#include "backend/remote/remote_source_support.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>

namespace qn {

// Moves the files attached to links between this device and the backend's media store.
class MobileMediaRemoteSource {
public:
    static constexpr std::chrono::milliseconds kDownloadConnectTimeout{10000};
    static constexpr std::chrono::milliseconds kDownloadReceiveTimeout{30000};
    static constexpr std::chrono::milliseconds kDownloadTotalTimeout{300000};
    // The largest file a download takes: above the biggest attachment an entry can have (documents
    // up to 25 MiB), so only a runaway answer is cut.
    static constexpr qint64 kMaxDownloadBytes = 64LL * 1024 * 1024;

    // Downloads go through the run's network access with a client of their own (no API headers).
    MobileMediaRemoteSource(std::shared_ptr<MobileApiClient> client, std::shared_ptr<NetworkAccess> network,
                            std::shared_ptr<Clock> clock);
    virtual ~MobileMediaRemoteSource() = default;

    // Uploads the bytes for the link; returns the storage path the backend chose, after checking
    // that it lies under the user's (or the given workspace's) folder.
    virtual QCoro::Task<QString> uploadFile(QString userId, QString linkId, QString fileName, QByteArray bytes,
                                            QString workspaceId);
    // Fetches a stored file through a short-lived signed address.
    virtual QCoro::Task<QByteArray> downloadFile(QString path);
    // The same, written to the target file as it arrives instead of being held in memory; the file
    // is replaced only when the whole download succeeded. Returns the number of bytes written.
    virtual QCoro::Task<qint64> downloadFileTo(QString path, QString targetFile);

    // The ownership check of an uploaded file's path. The path comes from the server and is later
    // sent back as a request path, so its segments must not step out of the owner's folder either.
    static void validatePathOwnership(const QString& path, const QString& userId, const QString& workspaceId);
    // False for a stored path the downloads refuse before any request (empty, or with an empty,
    // "." or ".." segment): asking again can never change the answer.
    static bool isRequestablePath(const QString& path);
    // True when a download failed on the server's answer that the file is not there (HTTP 404 or
    // 410, from the API or from the storage host of the signed address): an answer, not a fault of
    // the network, which another try soon after would only repeat.
    static bool isAnsweredMissing(const std::exception_ptr& failure);

private:
    // A backend error in the exception the callers handle.
    [[noreturn]] static void rethrowApiError(std::exception_ptr apiError, const QString& operation);
    static remote::FailureMapper mapsFailuresOf(const QString& operation);
    // The bytes of the signed address: into memory, or into the sink when one is given (then the
    // result is empty).
    static QCoro::Task<QByteArray> fetchSignedUrl(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                                  QString signedUrl, QUrl apiBase, QPointer<QIODevice> sink = nullptr);
    static QCoro::Task<QByteArray> download(std::shared_ptr<MobileApiClient> client,
                                            std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                            QString path, QPointer<QIODevice> sink = nullptr);

    std::shared_ptr<MobileApiClient> m_client;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
