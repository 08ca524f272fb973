#pragma once

// A stateful fake of the mobile API on 127.0.0.1 for sync tests: it keeps links, tags, the global
// category catalogue, per-user link state, translated texts, devices, conflicts and media the way
// the backend does, answers with paging, "updated_after" filters, delta pages, content-hash
// collisions and "url_blocked" refusals, and lets a test inject faults per call. Several clients
// ("devices") can sync against one instance.
//
// Server rules (what the fake decides where the API leaves it open):
//  - Records are stored as sent: versions, updated_at and the other fields are the client's (fields
//    a client leaves out, such as the AI results, keep their stored values). Every
//    write also gets a server change stamp (the clock's time, made strictly increasing), and
//    "updated_after" and the delta select by that stamp, so a write is seen by every later pass
//    whatever its client's clock said. "server_time" is the clock's time.
//  - The server's clock may run apart from the devices' (setServerClockOffset): "server_time",
//    the change stamps and every time the server writes itself (a soft delete's updated_at, a
//    user state it stamps) follow the server's clock; the times devices send are stored as sent.
//  - A batch upsert drops a live link whose content hash a live link of the same workspace holds
//    under another id (reported as a collision), and a tag whose name (case folded) a live tag of
//    the workspace holds under another id (dropped silently) unless the tag holds that very name
//    there already (a name is checked when it is given; putTag may store names that fold alike). A batch holding a blocked URL is
//    refused whole with 422 "url_blocked".
//  - Soft deletes mark the record deleted (deleted_at and updated_at now, version + 1); deleting an
//    id the server never had counts as done. Deleted records stay in the lists as tombstones.
//  - The read state of a link is kept per user; a personal link record sent with "is_read" sets the
//    sender's state, and personal links listed in a delta carry the caller's state.
//  - A request for a workspace the caller cannot reach answers 403 "workspace_access_revoked".
//
// Route keys name a call for faults and counts: the method, a blank and the path below
// "/api/v1/mobile" with ids replaced: "GET /links", "POST /links/batch", "GET /links/{id}/status",
// "GET /sync/delta", "POST /tags/batch", "DELETE /tags/{id}", "GET /media/{path}" ... "*" matches
// every call.

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace qn::test {

// One injected failure of a call.
struct FakeFault {
    enum class Kind {
        Status,   // an error answer with the status, code and message
        Timeout,  // no answer at all: the client's receive time-out decides
        Drop,     // the connection closes without an answer
    };
    Kind kind = Kind::Status;
    int status = 500;
    QString code;
    QString message;

    static FakeFault withStatus(int status, QString code = {}, QString message = {});
    static FakeFault timeout();
    static FakeFault drop();
    // 403 "workspace_access_revoked".
    static FakeFault revoked();
};

class FakeBackend : public QObject {
    Q_OBJECT
public:
    explicit FakeBackend(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~FakeBackend() override;

    bool listen();
    QUrl baseUrl() const;
    // The server root followed by "/api/v1/mobile".
    QString apiBase() const;
    FakeHttpServer& http() { return m_http; }

    // ---- accounts and workspaces ----
    // A user reaches the API with the bearer token and owns the personal workspace.
    void addUser(const QString& userId, const QString& token, const QString& personalWorkspaceId);
    void addTeam(const QString& teamId, const QString& name, const QString& ownerId, const QStringList& memberIds);
    void addMember(const QString& teamId, const QString& userId);
    // From now on the user's requests for the workspace answer 403 "workspace_access_revoked".
    void revokeAccess(const QString& userId, const QString& workspaceId);
    QString personalWorkspaceOf(const QString& userId) const;
    // The name and e-mail the member lists give for the user.
    void setUserProfile(const QString& userId, const QString& displayName, const QString& email);
    // How many members the team takes (5 unless set).
    void setMaxTeamSize(const QString& teamId, int size);
    // A dissolve moves `total` entries, `perCall` with each dissolve request, and reports "done"
    // (the team goes) with the request that moves the last one.
    void setDissolvePlan(int total, int perCall);
    // An invite the server holds; answers its token.
    QString addInvite(const QString& teamId, const QString& role, int maxUses, int uses, const QDateTime& expiresAt,
                      bool revoked = false);
    // How long an invite created through the API lasts (7 days unless set).
    void setInviteLifetime(std::chrono::seconds lifetime) { m_inviteLifetime = lifetime; }
    // The team's members (join order) and whether the team is still there.
    QStringList teamMembers(const QString& teamId) const;
    bool hasTeam(const QString& teamId) const { return m_workspaces.contains(teamId); }
    // Invites created through the API, in order: {"token", "role", "team"}.
    const std::vector<Json>& createdInvites() const { return m_createdInvites; }

    // ---- content, as another device would have left it ----
    // Stores the link as given (it must carry "id" and "workspace_id") with a new change stamp.
    void putLink(Json record);
    // Stores the link as given, but lists it among the links of `listedIn` (lists and delta) whatever
    // workspace it names, as a faulty server would.
    void putLinkListedIn(Json record, const QString& listedIn);
    // Changes fields of a stored link (as another device's push would) with a new change stamp.
    void patchLink(const QString& id, const Json& fields);
    void softDeleteLink(const QString& id);
    void putTag(Json record);
    void softDeleteTag(const QString& id);
    // A catalogue entry: "id", "canonical_key", optional "name", "translations", "is_active".
    void putGlobalCategory(Json entry);
    // A workspace category row that the delta lists (its deletion through deleteWorkspaceCategory).
    void putWorkspaceCategory(Json row);
    void deleteWorkspaceCategory(const QString& id, const QString& workspaceId);
    void setUserState(const QString& userId, const QString& linkId, bool isRead,
                      std::optional<QDateTime> readAt = std::nullopt);
    // A translated text {"link_id", "locale", "body_hash", "title", ...}.
    void putLocaleText(Json text);
    // The link's translated texts are void: they go, and the id is listed as cleared.
    void clearLocaleTexts(const QString& linkId);
    void addConflict(Json conflict);
    // A stored media file, as an upload would have left it.
    void putMedia(const QString& path, QByteArray bytes) { m_media[path] = std::move(bytes); }
    // Batches holding this URL are refused with 422 "url_blocked" and the message.
    void blockUrl(const QString& url, const QString& message = QStringLiteral("URL is blocked"));
    // The server stores a device sent under `sentId` under `storedId` instead.
    void rewriteDeviceId(const QString& sentId, const QString& storedId);

    // ---- the delta endpoint ----
    void setDeltaAvailable(bool available) { m_deltaAvailable = available; }
    // Lists longer than this are cut and flagged truncated.
    void setDeltaLimit(int limit) { m_deltaLimit = limit; }
    // Flags reported truncated whatever the lists hold: "links", "tags", "deleted_tags", ...
    void setForcedDeltaTruncation(QStringList flags) { m_forcedTruncation = std::move(flags); }
    // Page size of the list endpoints (the client asks for 500; a smaller cap makes more pages).
    void setPageCap(int cap) { m_pageCap = cap; }
    // How the list endpoints page: as a server should, or as a broken one whose listing never ends.
    enum class Paging {
        Honest,
        // Every page claims more and names the same cursor, which serves the first page again.
        SameCursor,
        // Past the last record, empty pages keep claiming more, each with a fresh cursor.
        FreshCursorOnEmptyPages,
    };
    void setPaging(Paging paging) { m_paging = paging; }

    // ---- faults ----
    // The next `times` calls of the route fail this way.
    void failNext(const QString& route, FakeFault fault, int times = 1);
    // Every call of the route fails this way until clearFaults().
    void failAlways(const QString& route, FakeFault fault);
    // Each call (of the routes given, or of every route but "POST /sync/log") fails with the given
    // probability, the kind drawn from `faults`; the draws follow the seed.
    void setRandomFaults(quint32 seed, double probability, std::vector<FakeFault> faults, QStringList routes = {});
    void clearFaults();
    // Answers held (time-out) requests by closing their connections.
    void releaseHeld() { m_http.releaseHeld(); }
    int heldCount() const { return m_http.heldCount(); }
    int faultsInjected() const { return m_faultsInjected; }

    // ---- reading the state back ----
    std::optional<Json> link(const QString& id) const;
    // Links of the workspace (tombstones with includeDeleted), in change order.
    std::vector<Json> links(const QString& workspaceId, bool includeDeleted = false) const;
    std::optional<Json> tag(const QString& id) const;
    std::vector<Json> tags(const QString& workspaceId, bool includeDeleted = false) const;
    std::optional<Json> userState(const QString& userId, const QString& linkId) const;
    std::optional<Json> device(const QString& id) const;
    std::optional<Json> conflict(const QString& id) const;
    std::optional<QByteArray> media(const QString& path) const;
    const std::vector<Json>& syncLog() const { return m_syncLog; }
    // Calls made of the route (faulted ones included).
    int count(const QString& route) const;
    QList<RecordedRequest> requests(const QString& route) const;
    void clearRequests();
    // The route key of a request.
    static QString routeOf(const QByteArray& method, const QString& path);
    // The server's own time: the clock given plus the offset.
    QDateTime serverTime() const;
    // The server's clock runs this far ahead of the devices' clock (behind when negative), so a
    // test can set the devices an hour or a minute off the server, either way.
    void setServerClockOffset(std::chrono::seconds offset) { m_serverClockOffset = offset; }
    std::chrono::seconds serverClockOffset() const { return m_serverClockOffset; }

private:
    struct Stored {
        Json record;
        QDateTime stamp;
        // Read from the record whenever it is stored, so lists need not parse it again.
        QString workspaceId;
        bool deleted = false;
        QString id;
        // The record's "name", case-folded (a tag's name is unique per workspace among live rows).
        QString nameKey;
        // The record as JSON text, made on first use and dropped at every change.
        mutable std::string text;
        const std::string& textForm() const;
    };
    // Records by id, with their change order.
    struct Table {
        std::map<QString, Stored> rows;
        // Change stamp (ms, unique) to the row; map nodes stay where they are, so the pointers hold.
        std::map<qint64, Stored*> byStamp;

        void put(const QString& id, Json record, const QDateTime& stamp);
        // After the stored record changed in place.
        void touch(const QString& id, const QDateTime& stamp);
        // The rows of the workspace changed after since, in change order.
        std::vector<const Stored*> changedIn(const QString& workspaceId, const std::optional<QDateTime>& since) const;
        // The last list changedIn made, kept until a row changes: the pages of one listing read
        // it in turn, as a server's index would serve them, instead of walking every row again.
        struct Listing {
            bool valid = false;
            QString workspaceId;
            std::optional<qint64> since;
            std::vector<const Stored*> rows;
        };
        mutable Listing lastListing;
        const Stored* find(const QString& id) const;
        Stored* find(const QString& id);
        // Whether a live row other than `id` of the workspace has that case-folded name. An index
        // answers it: a push of a whole catalogue asks for every record, and the fake serves the
        // screen tests on their UI thread.
        bool nameTaken(const QString& workspaceId, const QString& nameKey, const QString& id) const;

    private:
        static QString nameSlot(const QString& workspaceId, const QString& nameKey);
        void index(const Stored& stored);
        void unindex(const Stored& stored);
        // Ids of the live rows by workspace and case-folded name.
        QHash<QString, QSet<QString>> m_liveByName;
    };
    struct Workspace {
        QString id;
        QString kind;
        QString name;
        QString ownerId;
        QSet<QString> members;
        // The members in join order.
        QStringList order;
        int maxTeamSize = 5;
        int dissolved = 0;
    };
    struct Invite {
        QString id;
        QString token;
        QString teamId;
        QString role;
        QString createdBy;
        int maxUses = 20;
        int uses = 0;
        QDateTime createdAt;
        QDateTime expiresAt;
        bool revoked = false;
    };
    struct UserState {
        bool isRead = false;
        std::optional<QDateTime> readAt;
        QDateTime updatedAt;
        qint64 version = 1;
        QDateTime stamp;
    };
    struct FaultRule {
        FakeFault fault;
        int remaining = 0; // < 0: for ever
    };

    std::optional<FakeResponse> handle(const RecordedRequest& request);
    std::optional<FakeResponse> injectedFault(const QString& route);
    FakeResponse respondFault(const FakeFault& fault) const;
    FakeResponse dispatch(const RecordedRequest& request, const QString& userId, const QString& path);
    // "/teams/…" below the list, and "/invites/…".
    std::optional<FakeResponse> dispatchTeams(const RecordedRequest& request, const QString& userId,
                                              const QStringList& seg);
    Json teamJson(const Workspace& team, const QString& userId) const;

    // ---- handlers ----
    FakeResponse listLinks(const QString& userId, const QString& workspaceId, const QUrlQuery& query);
    FakeResponse listTags(const QString& workspaceId, const QUrlQuery& query);
    FakeResponse upsertLinks(const QString& userId, const QString& workspaceId, const Json& body);
    FakeResponse upsertTags(const QString& userId, const QString& workspaceId, const Json& body);
    FakeResponse softDeleteBatch(Table& table, const QString& workspaceId, const Json& body);
    FakeResponse linkUserState(const QString& userId, const QString& workspaceId, const QUrlQuery& query);
    FakeResponse upsertLinkUserState(const QString& userId, const Json& body);
    FakeResponse delta(const QString& userId, const QString& workspaceId, const QUrlQuery& query);
    FakeResponse globalCategories(const QUrlQuery& query) const;
    FakeResponse upsertDevice(const QString& userId, const Json& body);
    FakeResponse uploadMedia(const QString& userId, const RecordedRequest& request);

    std::optional<QString> userOf(const RecordedRequest& request) const;
    bool canReach(const QString& userId, const QString& workspaceId) const;
    // The workspace the query names (the personal one when none), or none when the caller cannot
    // reach it.
    std::optional<QString> workspaceFor(const QString& userId, const QUrlQuery& query) const;
    bool isPersonalOf(const QString& userId, const QString& workspaceId) const;
    QDateTime nextStamp();
    // The record as a list answer shows it to the caller (personal links carry the read state).
    Json linkForCaller(const QString& userId, const Json& record) const;
    // The same as JSON text, from the stored record's cached text.
    void appendLinkForCaller(QByteArray& out, const QString& userId, const Stored& stored) const;
    Json stateRecord(const QString& linkId, const UserState& state) const;
    void markDeleted(Table& table, const QString& id);
    QString workspaceOfRecord(const Json& record) const;
    // What a sent record becomes: the stored record of the id with the sent fields written over it
    // (the sent record alone when new), the workspace of the request where it names none, and the
    // sender as owner where it names none. *workspaceId: the record's workspace.
    static Json incomingRecord(const Table& table, const QString& id, const Json& record, const QString& userId,
                               const QString& defaultWorkspaceId, QString* workspaceId);

    static FakeResponse ok(const Json& body);
    static FakeResponse error(int status, const QString& code, const QString& message);

    std::shared_ptr<Clock> m_clock;
    std::chrono::seconds m_serverClockOffset{0};
    FakeHttpServer m_http;
    QDateTime m_lastStamp;

    QHash<QString, QString> m_userByToken;
    QHash<QString, QString> m_personalWorkspace;
    QHash<QString, Workspace> m_workspaces;
    QSet<QPair<QString, QString>> m_revoked;
    QHash<QString, QPair<QString, QString>> m_profiles; // user -> (name, e-mail)
    std::vector<Invite> m_invites;
    std::vector<Json> m_createdInvites;
    int m_dissolveTotal = 0;
    int m_dissolvePerCall = 1;
    int m_nextTeam = 1;
    std::chrono::seconds m_inviteLifetime{7 * 24 * 3600};

    Table m_links;
    Table m_tags;
    std::map<QString, Stored> m_workspaceCategories;
    std::vector<Json> m_globalCategories;
    std::map<QPair<QString, QString>, UserState> m_userStates; // (user, link)
    std::map<QPair<QString, QString>, Stored> m_localeTexts;   // (link, locale)
    std::map<QString, QDateTime> m_clearedLocaleTexts;
    std::map<QString, Json> m_devices;
    QHash<QString, QString> m_deviceRewrites;
    std::vector<Json> m_conflicts;
    QHash<QString, QString> m_blockedUrls;
    std::map<QString, QByteArray> m_media;
    std::map<QString, QString> m_signedMedia; // token -> path
    std::vector<Json> m_syncLog;

    bool m_deltaAvailable = true;
    int m_deltaLimit = 5000;
    QStringList m_forcedTruncation;
    int m_pageCap = 500;
    Paging m_paging = Paging::Honest;

    std::map<QString, std::vector<FaultRule>> m_faults;
    std::optional<std::mt19937> m_random;
    double m_randomProbability = 0;
    std::vector<FakeFault> m_randomFaults;
    QSet<QString> m_randomRoutes;
    int m_faultsInjected = 0;
};

} // namespace qn::test
