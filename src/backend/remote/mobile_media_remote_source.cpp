#include "backend/remote/mobile_media_remote_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/log_safety.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/errors/transport_error.h"
#include "backend/network/api_path.h"
#include "core/utils/app_logger.h"
#include "core/utils/web_url_policy.h"
#include "backend/remote/remote_source_support.h"

#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

const QString kMobileMediaRemoteSourceTag = QStringLiteral("MobileMediaRemoteSource");
const QString kUpload = QStringLiteral("Upload file");
const QString kDownload = QStringLiteral("Download file");

QString emptyPathMessage() {
    return QStringLiteral("File path cannot be empty.");
}

// Refuses a path with an empty, "." or ".." segment (ValidationException), the rule every API path
// built from outside values follows.
void checkSegments(const QString& path) {
    (void)ApiPath().segments(path);
}

// The signed address names the host the file is fetched from, and it comes from the server: it is
// fetched only over https (http only when the API itself is reached over http), and never from this
// machine or its local network, unless it lies on the API's own origin.
void checkSignedAddress(const QUrl& address, const QUrl& apiBase) {
    const QString scheme = address.scheme().toLower();
    const QString apiScheme = apiBase.scheme().toLower();
    const bool sameOrigin = !apiBase.host().isEmpty() && scheme == apiScheme &&
                            address.host().compare(apiBase.host(), Qt::CaseInsensitive) == 0 &&
                            address.port(scheme == QLatin1String("https") ? 443 : 80) ==
                                apiBase.port(apiScheme == QLatin1String("https") ? 443 : 80);
    const bool schemeAllowed = scheme == QLatin1String("https") ||
                               (scheme == QLatin1String("http") && apiScheme == QLatin1String("http"));
    if (!address.isValid() || address.host().isEmpty() || !schemeAllowed ||
        (isNonPublicHost(address.host()) && !sameOrigin)) {
        throw ValidationException(QStringLiteral("The signed address is not one the media store may be fetched from"));
    }
}

} // namespace

MobileMediaRemoteSource::MobileMediaRemoteSource(std::shared_ptr<MobileApiClient> client,
                                                 std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock)
    : m_client(std::move(client)), m_network(std::move(network)), m_clock(requireClock(clock, "MobileMediaRemoteSource")) {
    if (!m_network) {
        throw std::invalid_argument("MobileMediaRemoteSource needs the network access layer");
    }
}

void MobileMediaRemoteSource::validatePathOwnership(const QString& path, const QString& userId,
                                                    const QString& workspaceId) {
    if (path.isEmpty()) {
        throw ValidationException(emptyPathMessage());
    }
    checkSegments(path);
    if (userId.isEmpty()) {
        return;
    }
    if (path.startsWith(userId + QLatin1Char('/'))) {
        return;
    }
    if (!workspaceId.isEmpty() && path.startsWith(workspaceId + QLatin1Char('/'))) {
        return;
    }
    throw ValidationException(QStringLiteral("File path does not belong to the authenticated user."));
}

void MobileMediaRemoteSource::rethrowApiError(std::exception_ptr apiError, const QString& operation) {
    try {
        std::rethrow_exception(apiError);
    } catch (const QuorvelinApiException& error) {
        const int status = error.statusCode().value_or(500);
        if (status == 401 || status == 403) {
            throw ValidationException(operation + QStringLiteral(" failed: authentication required"));
        }
        if (status == 404) {
            throw NetworkException(operation + QStringLiteral(" failed: file not found"), apiError);
        }
        throw StorageException(operation + QStringLiteral(" failed: ") + error.message(), apiError);
    }
}

remote::FailureMapper MobileMediaRemoteSource::mapsFailuresOf(const QString& operation) {
    return [operation](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const QuorvelinApiException& error) {
            // The summary, not the exception's text: the server's details stay out of the log.
            AppLogger::ErrorArgs args;
            args.error = apiErrorLogSummary(error);
            AppLogger::error(operation + QStringLiteral(" failed"), kMobileMediaRemoteSourceTag, args);
            rethrowApiError(failure, operation);
        } catch (const ValidationException&) {
            throw;
        } catch (const std::exception& error) {
            if (remote::isProgrammingError(failure)) {
                throw;
            }
            AppLogger::error(operation + QStringLiteral(" failed (unexpected error)"), kMobileMediaRemoteSourceTag, error);
            throw NetworkException(operation + QStringLiteral(" failed"), failure);
        }
    };
}

QCoro::Task<QString> MobileMediaRemoteSource::uploadFile(QString userId, QString linkId, QString fileName,
                                                         QByteArray bytes, QString workspaceId) {
    if (userId.isEmpty()) {
        throw ValidationException(QStringLiteral("User ID cannot be empty."));
    }
    const MobileMediaRecord stored = co_await remote::mapFailures(
        m_client->uploadMedia(std::move(bytes), fileName, linkId, workspaceId), mapsFailuresOf(kUpload));
    validatePathOwnership(stored.path, userId, workspaceId);
    co_return stored.path;
}

QCoro::Task<QByteArray> MobileMediaRemoteSource::fetchSignedUrl(std::shared_ptr<NetworkAccess> network,
                                                                std::shared_ptr<Clock> clock, QString signedUrl,
                                                                QUrl apiBase, QPointer<QIODevice> sink) {
    // A client of its own for this one download: none of the backend client's headers (the
    // storage host must not see the bearer token), its own time limits and size limit. The
    // signed address carries no credential of ours, so its redirects (to a CDN) are followed.
    HttpClient http(std::move(network), std::move(clock));
    http.setConnectTimeout(kDownloadConnectTimeout);
    http.setReceiveTimeout(kDownloadReceiveTimeout);
    http.setTotalTimeout(kDownloadTotalTimeout);
    http.setMaxBodyBytes(kMaxDownloadBytes);
    http.setRedirectPolicy(RedirectPolicy::NoLessSafe);
    HttpCallOptions options;
    options.bodySink = sink;
    TransportRequest request;
    request.method = "GET";
    request.url = QUrl(signedUrl);
    request.path = signedUrl;

    std::exception_ptr failure;
    QByteArray bytes;
    try {
        checkSignedAddress(request.url, apiBase);
        const TransportResponse response = co_await http.send(std::move(request), QByteArray(), options);
        const bool empty = sink ? sink->size() == 0 : response.rawBody.isEmpty();
        if (empty) {
            throw NetworkException(QStringLiteral("Download returned null or empty data"),
                                   std::make_exception_ptr(std::runtime_error("Unexpected response")));
        }
        bytes = response.rawBody;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw NetworkException(QStringLiteral("Download from signed URL failed"), failure);
    }
    co_return bytes;
}

QCoro::Task<QByteArray> MobileMediaRemoteSource::download(std::shared_ptr<MobileApiClient> client,
                                                          std::shared_ptr<NetworkAccess> network,
                                                          std::shared_ptr<Clock> clock, QString path,
                                                          QPointer<QIODevice> sink) {
    const MobileSignedUrl signedUrl = co_await client->getMediaSignedUrl(path);
    co_return co_await fetchSignedUrl(std::move(network), std::move(clock), signedUrl.signedUrl,
                                      QUrl(client->baseUrl()), sink);
}

bool MobileMediaRemoteSource::isRequestablePath(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::all_of(segments.cbegin(), segments.cend(), &ApiPath::isUsableSegment);
}

bool MobileMediaRemoteSource::isAnsweredMissing(const std::exception_ptr& failure) {
    const auto missing = [](std::optional<int> status) { return status == 404 || status == 410; };
    // The answer sits under the application exceptions that carry it on; the depth is bounded, as
    // a chain of causes could in principle loop.
    std::exception_ptr current = failure;
    for (int depth = 0; current && depth < 8; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const QuorvelinApiException& e) {
            return missing(e.statusCode());
        } catch (const MobileApiException& e) {
            return missing(e.statusCode());
        } catch (const TransportError& e) {
            return e.kind() == TransportErrorKind::BadResponse && e.response() && missing(e.response()->statusCode);
        } catch (const AppException& e) {
            current = e.cause();
        } catch (...) {
            return false; // any other failure is no answer of the server
        }
    }
    return false;
}

QCoro::Task<qint64> MobileMediaRemoteSource::downloadFileTo(QString path, QString targetFile) {
    if (path.isEmpty()) {
        throw ValidationException(emptyPathMessage());
    }
    checkSegments(path);
    // Written beside the target and renamed over it at the end: a failed or cut download never
    // leaves half a file in its place.
    auto file = std::make_shared<QSaveFile>(targetFile);
    if (!file->open(QIODevice::WriteOnly)) {
        throw StorageException(QStringLiteral("Cannot write the downloaded file: ") + file->errorString());
    }
    co_await remote::mapFailures(download(m_client, m_network, m_clock, path, file.get()), mapsFailuresOf(kDownload));
    const qint64 written = file->size();
    if (!file->commit()) {
        throw StorageException(QStringLiteral("Cannot write the downloaded file: ") + file->errorString());
    }
    co_return written;
}

QCoro::Task<QByteArray> MobileMediaRemoteSource::downloadFile(QString path) {
    if (path.isEmpty()) {
        throw ValidationException(emptyPathMessage());
    }
    // The path is the server's; a segment that climbs out of its folder is refused before it is
    // sent back as part of a request path.
    checkSegments(path);
    co_return co_await remote::mapFailures(download(m_client, m_network, m_clock, path), mapsFailuresOf(kDownload));
}

} // namespace qn
