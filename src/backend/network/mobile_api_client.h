#pragma once

#include "core/errors/transport_error.h"
#include "backend/network/api_path.h"
#include "backend/network/cancel_token.h"
#include "backend/network/http_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "backend/network/mobile_account_models.h"
#include "backend/network/mobile_global_category_models.h"
#include "backend/network/mobile_link_models.h"
#include "backend/network/mobile_link_wire_page.h"
#include "backend/network/mobile_sync_delta_models.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace qn {

// A line for the local diagnostic log (the state layer forwards it there).
struct ApiDiagnosticEntry {
    QString category;                 // "communication"
    QString tag;                      // "MobileSync"
    QString message;
    std::optional<QString> detail;
    bool isError = false;
};

// What the mobile client needs from around it. Every member may be left empty:
//  - accessToken: the hosted-backend session's access token (refreshed when expired), or none;
//    without one the request goes out without "Authorization";
//  - deviceId: the installation device id, made ready on first use; without a provider, or when
//    it fails, the request is not sent;
//  - contentLocale: the language in which entry texts are asked for ("en" without a provider);
//  - developerLog: request log lines (a logging category when empty); level 1000 marks errors;
//  - diagnosticLog: answer, error and retry lines for the local diagnostic log.
struct MobileApiClientDeps {
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    std::function<QCoro::Task<QString>()> deviceId;
    std::function<QCoro::Task<QString>()> contentLocale;
    std::function<void(const QString& line, int level)> developerLog;
    std::function<void(const ApiDiagnosticEntry& entry)> diagnosticLog;
};

// The one typed client of the own REST API's mobile section. Every request passes, in this order:
// bearer token, installation device header, request log, reachability report, retry. Every failure
// of network or server reaches callers as QuorvelinApiException; a body that a record cannot read
// fails with the record's decode error, unwrapped. Requests go through the run's shared network
// access; the clock drives retry waits and time-outs. A client destroyed while requests run ends
// them: their callers get a cancellation, and nothing of the client is touched after that.
class MobileApiClient {
public:
    MobileApiClient(QString baseUrl, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                    MobileApiClientDeps deps = {});
    ~MobileApiClient();
    MobileApiClient(const MobileApiClient&) = delete;
    MobileApiClient& operator=(const MobileApiClient&) = delete;

    // Trimmed, one trailing "/" dropped, then a trailing "/api/v1/mobile", then "/api/v1".
    static QString stripToRoot(const QString& url);
    const QString& serverRoot() const { return m_serverRoot; }
    // Server root followed by "/api/v1/mobile".
    QString baseUrl() const;

    static constexpr std::chrono::milliseconds kConnectTimeout{10000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{30000};
    static constexpr std::chrono::milliseconds kSpeechReceiveTimeout{180000};
    // No request runs longer than this, however steadily its answer trickles in.
    static constexpr std::chrono::milliseconds kTotalTimeout{120000};
    static constexpr std::chrono::milliseconds kSpeechTotalTimeout{360000};
    static constexpr int kMaxRetries = 3;
    static constexpr int kPageLimit = 500;
    static constexpr int kMaxPages = 100000;
    static constexpr int kCountCap = 1000;

    // What one listing (every page of one list read) may hold before it is given up: a server whose
    // cursor never ends would otherwise be followed until memory runs out.
    struct ListingLimits {
        qint64 maxRecords = 200000;
        qint64 maxBytes = qint64(256) * 1024 * 1024;
        // Pages in a row without a record that still claim more.
        int maxEmptyPagesInARow = 3;
    };
    // Tests lower them to reach them with a few pages.
    void setListingLimits(ListingLimits limits) { m_listingLimits = limits; }

    // ---- Links ----
    QCoro::Task<MobileLinksPage> getLinks(QString workspaceId);
    QCoro::Task<MobileLinksPage> getLinksUpdatedAfter(QString updatedAfter, QString workspaceId);
    // The same pages with every record in its wire form (see mobile_link_wire_page.h), read from
    // the answer text in one go.
    QCoro::Task<MobileLinkWirePage> getLinkWireRecords(QString workspaceId);
    QCoro::Task<MobileLinkWirePage> getLinkWireRecordsUpdatedAfter(QString updatedAfter, QString workspaceId);
    // The number of links changed after the time; 1001 stands for "more than 1000".
    QCoro::Task<int> countLinksUpdatedAfterCapped(QString updatedAfter, QString workspaceId);
    QCoro::Task<MobileIdRecordsPage> getDeletedLinkIds(QString workspaceId);
    // How often a read goes out when it fails: retried as every request is (kMaxRetries, with
    // waits), or sent once and its failure given back at once, for a caller that leaves what it
    // asked for to a later try of its own.
    enum class Attempts { retried, once };
    QCoro::Task<MobileLinkRecord> getLinkById(QString linkId, Attempts attempts = Attempts::retried);
    QCoro::Task<MobileLinkStatus> getLinkStatus(QString linkId);
    QCoro::Task<MobileBatchUpsertResponse> batchUpsertLinks(std::vector<Json> records, QString workspaceId);
    QCoro::Task<> softDeleteLink(QString linkId);
    QCoro::Task<MobileBatchSoftDeleteResponse> batchSoftDeleteLinks(QStringList ids, QString workspaceId);
    QCoro::Task<MobileLinkRecord> copyLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                           bool preservePrivate, QString targetWorkspaceId);
    QCoro::Task<MobileLinkRecord> moveLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                           bool preservePrivate, QString targetWorkspaceId);
    QCoro::Task<Json> postLinkTranslation(QString linkId, QString locale);
    QCoro::Task<> postLinkLanguage(QString linkId, QString contentLanguage);
    // Never retried, 180 s receive time-out; a cancellation is rethrown as the TransportError of
    // kind Cancel itself, every other transport error as QuorvelinApiException.
    QCoro::Task<Json> postLinkSpeech(QString linkId, std::shared_ptr<CancelToken> cancelToken, QString locale,
                                     QString source);

    // ---- Tags ----
    QCoro::Task<MobileTagsPage> getTags(QString workspaceId);
    QCoro::Task<MobileTagsPage> getTagsUpdatedAfter(QString updatedAfter, QString workspaceId);
    QCoro::Task<MobileIdRecordsPage> getDeletedTagIds(QString workspaceId);
    QCoro::Task<MobileBatchUpsertResponse> batchUpsertTags(std::vector<Json> records, QString workspaceId);
    QCoro::Task<> softDeleteTag(QString tagId);
    QCoro::Task<MobileBatchSoftDeleteResponse> batchSoftDeleteTags(QStringList ids, QString workspaceId);

    // ---- Categories ----
    QCoro::Task<MobileGlobalCategoriesPage> getGlobalCategories(QString locale);

    // ---- Per-user link state ----
    QCoro::Task<MobileLinkUserStatePage> getLinkUserStateUpdatedAfter(QString updatedAfter, QString workspaceId);
    QCoro::Task<MobileLinkUserStateBatchResponse> batchUpsertLinkUserState(std::vector<Json> records,
                                                                           QString workspaceId);

    // ---- Sync ----
    QCoro::Task<MobileSyncDeltaPage> getSyncDelta(QDateTime updatedAfter, QString workspaceId);
    QCoro::Task<MobileSyncConflictsPage> getUnresolvedConflicts();
    QCoro::Task<MobileSyncConflict> resolveConflict(QString id, QString resolution);
    QCoro::Task<> postSyncLog(std::optional<QString> deviceId, Json eventData, QString eventType, bool isDebug,
                              QString severity, std::optional<QString> userId);

    // ---- Media ----
    QCoro::Task<MobileMediaRecord> uploadMedia(QByteArray bytes, QString filename, QString linkId,
                                               QString workspaceId);
    QCoro::Task<MobileSignedUrl> getMediaSignedUrl(QString path);

    // ---- Devices and pairing ----
    QCoro::Task<MobileDeviceRecord> upsertDevice(Json device);
    QCoro::Task<MobileDevicesPage> getDevices();
    // Posts to the server root followed by "/api/v1/devices/resolve" (outside the mobile base).
    QCoro::Task<DeviceResolveResponse> postDevicesResolve(std::optional<QString> deviceName,
                                                          std::optional<QString> existingDeviceId, QString platform);
    QCoro::Task<> postPairingVerify(QString code, QString pairingSessionId);

    // ---- Teams and members ----
    QCoro::Task<std::vector<MobileTeamRecord>> listTeams();
    QCoro::Task<MobileTeamRecord> createTeam(QString name);
    QCoro::Task<> deleteTeam(QString teamId);
    QCoro::Task<MobileDissolveProgress> dissolveTeam(QString teamId);
    QCoro::Task<std::vector<MobileMemberRecord>> listTeamMembers(QString teamId);
    QCoro::Task<> removeTeamMember(QString teamId, QString userId);

    // ---- Invites ----
    QCoro::Task<std::vector<MobileInviteListItem>> listTeamInvites(QString teamId);
    QCoro::Task<MobileCreateInviteResponse> createTeamInvite(QString teamId, QString role);
    QCoro::Task<MobileInvitePreview> previewInvite(QString token);
    QCoro::Task<MobileAcceptInviteResponse> acceptInvite(QString token);

    // ---- Account link (merge tickets) ----
    QCoro::Task<MobileMergeTicketCreated> createMergeTicket(QString provider);
    QCoro::Task<> cancelMergeTicket(QString ticketId);
    QCoro::Task<MobileMergeExecuteResult> executeMergeTicket(QString ticketId);

    // ---- Settings and profile ----
    QCoro::Task<Json> getSettings();
    QCoro::Task<Json> upsertSettings(Json settings);
    QCoro::Task<MobileProfileRecord> updateProfile(Json fields);

    // ---- Import ----
    QCoro::Task<MobileLinksImportResponse> postLinksImport(std::optional<Json> exportDocument, bool processPrivate,
                                                          std::optional<QString> sourceUrl,
                                                          std::optional<QString> workspaceId);

    // ---- Personal workspace probe ----
    // The workspace id of the user's own records: the first of "/links", "/categories", "/tags"
    // whose first record lies in a workspace that is not one of the user's teams. Absent when no
    // path gives one, and also when the team list cannot be read (no conclusion then).
    QCoro::Task<std::optional<QString>> probePersonalWorkspaceId();

    // Query helpers: {"workspace_id": id} when the id is not empty, else nothing.
    static ApiQuery workspaceOnlyQuery(const QString& workspaceId);
    static ApiQuery& withWorkspaceId(ApiQuery& query, const QString& workspaceId);
    static std::optional<QDateTime> maxDateTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);
    // "data" as a non-empty list: its first object; as an object: it; else MobileApiNotFoundException.
    static MobileLinkRecord parseSingleLinkRecord(const Json& body);

private:
    // One request as an operation describes it. The path is kept in the loggable (masked) form for
    // logs and error messages.
    struct RequestSpec {
        QByteArray method;
        ApiPath path;
        ApiQuery query;
        // No body, a JSON text, or a multipart form.
        std::variant<std::monostate, QByteArray, std::vector<MultipartPart>> body;
        bool outsideMobileBase = false;
        std::shared_ptr<CancelToken> cancel;
        std::chrono::milliseconds receiveTimeout = kReceiveTimeout;
        std::chrono::milliseconds totalTimeout = kTotalTimeout;
        int presetRetryCount = 0;
        // Sent once: a failure is given back without a retry (Attempts::once).
        bool once = false;
        // Sent once more after a 401 because the session's token had changed meanwhile.
        bool replayedAfter401 = false;
        // Requests that create something on the server are retried only when they cannot have
        // reached it; a retry after a 5xx or a receive time-out could create it twice.
        bool createsOnServer = false;
        // Decodes the body of an answer of 200 to 299 in place of the plain JSON decode; its value
        // becomes the answer's body.
        std::function<Json(const QByteArray& raw)> decodeBody;
    };

    static RequestSpec get(ApiPath path, ApiQuery query = {});
    static RequestSpec withJson(QByteArray method, ApiPath path, const Json& body, ApiQuery query = {});
    static RequestSpec withoutBody(QByteArray method, ApiPath path);
    // A POST of {"records": [...]}, the text made (and the records freed) in the pool: a batch of
    // hundreds of records is a body of hundreds of kilobytes, and a large push sends dozens.
    static QCoro::Task<RequestSpec> withRecords(ApiPath path, std::vector<Json> records, ApiQuery query);

    // The chain without the error wrapper: answers of 200 to 299, else a TransportError.
    QCoro::Task<TransportResponse> dispatch(RequestSpec spec, int retryCount);
    void logFailure(const RequestSpec& spec, const QString& uri, const TransportError& error, qint64 startMs);
    bool mayRetry(const RequestSpec& spec, const TransportError& error, int count) const;
    // The error wrapper: TransportError becomes QuorvelinApiException.
    QCoro::Task<TransportResponse> execute(RequestSpec spec);
    // The decoded body; none is QuorvelinApiException "Empty response body from <path>".
    const Json& requiredData(const TransportResponse& response, const RequestSpec& spec) const;
    // The path as the operation gave it (masked): relative to the mobile base, or the full
    // address for a call outside it.
    QString givenPath(const RequestSpec& spec) const;
    static const Json& dataObject(const Json& body);

    // Reads the cursor pages of one list path (query: limit, cursor, updated_after, locale,
    // workspace_id) and hands each page to onPage, which returns true to stop early. Ends after the
    // last page; past kMaxPages fails with std::logic_error(overflowMessage). A cursor given twice,
    // too many empty pages in a row that claim more, and a listing past m_listingLimits fail with
    // QuorvelinApiException before the page is handed on.
    template <typename Page, typename OnPage>
    QCoro::Task<> walkPages(ApiPath path, std::optional<QString> updatedAfter, std::optional<QString> locale,
                            QString workspaceId, OnPage onPage, const char* overflowMessage);
    // Every page of the links list merged into one page of the kind given (records or wire maps).
    template <typename Page>
    QCoro::Task<Page> fetchAllLinkPages(std::optional<QString> updatedAfter, QString workspaceId);
    QCoro::Task<MobileTagsPage> fetchAllTagPages(std::optional<QString> updatedAfter, QString workspaceId);
    // The list, batch-upsert and batch-soft-delete requests links and tags share, by path.
    QCoro::Task<MobileIdRecordsPage> fetchDeletedIds(QString resource, QString workspaceId);
    QCoro::Task<MobileBatchUpsertResponse> postBatchUpsert(QString path, std::vector<Json> records,
                                                           QString workspaceId);
    QCoro::Task<MobileBatchSoftDeleteResponse> postBatchSoftDelete(QString path, QStringList ids,
                                                                   QString workspaceId);
    QCoro::Task<MobileLinkRecord> copyOrMove(QString action, QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                             bool preservePrivate, QString targetWorkspaceId);
    QCoro::Task<QString> readContentLocale();

    QString base(const RequestSpec& spec) const;
    QUrl requestUrl(const RequestSpec& spec) const;
    QString loggableUri(const RequestSpec& spec) const;
    void developerLog(const QString& line, int level = 0) const;
    void diagnosticLog(const QString& message, std::optional<QString> detail, bool isError) const;
    HttpClient& httpClient();

    // Held only by the client: a request coroutine that resumes after the client is gone sees it
    // expired and stops before touching a member. Reset first thing in the destructor, before the
    // HTTP client aborts what is in flight (which resumes those coroutines).
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    ListingLimits m_listingLimits;
    QString m_serverRoot;
    MobileApiClientDeps m_deps;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<HttpClient> m_httpClient;
};

} // namespace qn
