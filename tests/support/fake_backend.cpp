/*
 * Plays the mobile sync API over a local HTTP listener and keeps accounts, workspaces, links,
 * tags, categories, read states, invites and media in memory. A request passes through handle:
 * injected faults first, then the routes that need no account, then the bearer token, and at last
 * dispatch by path segment. Writes to links, tags and read states take a strictly rising stamp
 * from nextStamp, and the lists and the delta compare that stamp with updated_after, so the order
 * of changes on the server decides what a caller receives. Tests fill the tables directly, script
 * failures by route and read records and requests back.
 */
#include "support/fake_backend.h"

#include "core/utils/json_coercion.h"

#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

namespace qn::test {

namespace {

// Prefix of the routes that dispatch handles. The health check, the device resolve and the signed
// downloads lie outside it and are answered in handle.
const QString kMobileBase = QStringLiteral("/api/v1/mobile");

// Milliseconds are kept because two stamps may lie a single millisecond apart, and a client sends
// a server time back as updated_after.
QString timeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }
Json timeJson(const QDateTime& time) { return toJson(timeText(time)); }
Json timeJson(const std::optional<QDateTime>& time) { return time ? timeJson(*time) : Json(nullptr); }

// A missing key reads as an empty string, which is why callers test isEmpty instead of looking the
// key up first.
QString textAt(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? QString() : coerceString(&*it);
}

// A missing key counts as false, so a record without is_deleted is live.
bool flagAt(const Json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && coerceBool(&*it);
}

// A date that cannot be read is treated like a missing one, so a malformed field does not throw
// out of the request handler.
std::optional<QDateTime> timeAt(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) {
        return std::nullopt;
    }
    try {
        return coerceDateTimeOrNull(&*it);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An empty body and one that is not JSON both become an empty object, and the handlers then see
// missing fields instead of a parse failure.
Json parseBody(const RecordedRequest& request) {
    if (request.body.isEmpty()) {
        return Json::object();
    }
    return parseJson(request.body).value_or(Json::object());
}

// No updated_after means the caller wants everything. The value is fully decoded first, so that an
// escaped colon in the time is a colon again when it is parsed.
std::optional<QDateTime> sinceOf(const QUrlQuery& query) {
    if (!query.hasQueryItem(QStringLiteral("updated_after"))) {
        return std::nullopt;
    }
    const QString text = query.queryItemValue(QStringLiteral("updated_after"), QUrl::FullyDecoded);
    return parseJsonDateTimeText(text);
}

// Gives a pointer into the record, or null for a missing key, in the form coerceInt takes together
// with a default. It is valid while the record stays unchanged.
const Json* fieldOf(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

} // namespace

// An empty message is replaced by a fixed text. An empty code is kept, and error then leaves the
// code out of the answer.
FakeFault FakeFault::withStatus(int status, QString code, QString message) {
    FakeFault f;
    f.kind = Kind::Status;
    f.status = status;
    f.code = std::move(code);
    f.message = message.isEmpty() ? QStringLiteral("Injected failure") : std::move(message);
    return f;
}

// Leads to a held response, so the status, code and message of the fault play no part.
FakeFault FakeFault::timeout() {
    FakeFault f;
    f.kind = Kind::Timeout;
    return f;
}

// Leads to a dropped response, again without status or body.
FakeFault FakeFault::drop() {
    FakeFault f;
    f.kind = Kind::Drop;
    return f;
}

// Also used for the genuine access checks below, so a client cannot tell an injected revocation
// from a real one.
FakeFault FakeFault::revoked() {
    return withStatus(403, QStringLiteral("workspace_access_revoked"), QStringLiteral("Workspace access revoked"));
}

FakeBackend::FakeBackend(std::shared_ptr<Clock> clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {
    // The handler captures this. The server is a member, so it does not outlive the object it
    // calls.
    m_http.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

FakeBackend::~FakeBackend() = default;

bool FakeBackend::listen() { return m_http.listen(); }
QUrl FakeBackend::baseUrl() const { return m_http.baseUrl(); }
QString FakeBackend::apiBase() const { return m_http.baseUrl().toString() + kMobileBase; }

// ---- accounts -----------------------------------------------------------------------------------------

void FakeBackend::addUser(const QString& userId, const QString& token, const QString& personalWorkspaceId) {
    // Tokens map to users, so a second token for the same user is a second login, while the
    // personal workspace is replaced by the one given last.
    m_userByToken.insert(token, userId);
    m_personalWorkspace.insert(userId, personalWorkspaceId);
    // The owner goes into members, which canReach consults. The order list stays empty, as it
    // serves the member lists of teams.
    Workspace w;
    w.id = personalWorkspaceId;
    w.kind = QStringLiteral("personal");
    w.ownerId = userId;
    w.members.insert(userId);
    m_workspaces.insert(w.id, w);
}

// Members are kept twice: a set for fast lookup and a list for a stable order with the owner
// first. Repeated ids are skipped, so owner u1 with members u1, u2, u2 gives the order u1, u2.
// Adding a team under an existing id replaces it.
void FakeBackend::addTeam(const QString& teamId, const QString& name, const QString& ownerId,
                          const QStringList& memberIds) {
    Workspace w;
    w.id = teamId;
    w.kind = QStringLiteral("team");
    w.name = name;
    w.ownerId = ownerId;
    w.members.insert(ownerId);
    w.order.append(ownerId);
    for (const QString& member : memberIds) {
        if (!w.members.contains(member)) {
            w.members.insert(member);
            w.order.append(member);
        }
    }
    m_workspaces.insert(teamId, w);
}

void FakeBackend::addMember(const QString& teamId, const QString& userId) {
    // The team has to exist, since the subscript operator would insert an empty workspace for an
    // unknown id.
    Workspace& team = m_workspaces[teamId];
    if (!team.members.contains(userId)) {
        team.members.insert(userId);
        team.order.append(userId);
    }
}

// Access is taken away by an entry in a separate set. The membership remains, so teamMembers still
// lists the user while canReach refuses.
void FakeBackend::revokeAccess(const QString& userId, const QString& workspaceId) {
    m_revoked.insert({userId, workspaceId});
}

QString FakeBackend::personalWorkspaceOf(const QString& userId) const { return m_personalWorkspace.value(userId); }

// A revocation outweighs membership, so it is tested first. An unknown or empty workspace id is
// out of reach for everybody.
bool FakeBackend::canReach(const QString& userId, const QString& workspaceId) const {
    if (m_revoked.contains({userId, workspaceId})) {
        return false;
    }
    auto it = m_workspaces.constFind(workspaceId);
    return it != m_workspaces.constEnd() && it->members.contains(userId);
}

bool FakeBackend::isPersonalOf(const QString& userId, const QString& workspaceId) const {
    return m_personalWorkspace.value(userId) == workspaceId;
}

// Without workspace_id the request is about the caller's personal workspace. An empty result means
// no access, which callers answer with the revoked error rather than with not found.
std::optional<QString> FakeBackend::workspaceFor(const QString& userId, const QUrlQuery& query) const {
    QString workspaceId = query.queryItemValue(QStringLiteral("workspace_id"), QUrl::FullyDecoded);
    if (workspaceId.isEmpty()) {
        workspaceId = m_personalWorkspace.value(userId);
    }
    if (!canReach(userId, workspaceId)) {
        return std::nullopt;
    }
    return workspaceId;
}

// The offset lets the server clock run ahead of or behind the client's. Stamps and the times
// written into answers are both based on it.
QDateTime FakeBackend::serverTime() const { return m_clock->now().toUTC().addSecs(m_serverClockOffset.count()); }

// Gives out strictly rising times. Two writes at 12:00:00.000 get .000 and .001, so updated_after
// can fall between them, and byStamp, which has one row per millisecond, loses none.
QDateTime FakeBackend::nextStamp() {
    QDateTime now = serverTime();
    if (m_lastStamp.isValid() && now <= m_lastStamp) {
        // After many writes in one instant the last stamp may lie ahead of serverTime. A client
        // that continues from the server time it was told then gets those rows again instead of
        // missing them.
        now = m_lastStamp.addMSecs(1);
    }
    m_lastStamp = now;
    return now;
}

// ---- tables -------------------------------------------------------------------------------------------

const std::string& FakeBackend::Stored::textForm() const {
    // Serialised at the first request and kept until put or touch clears it. Code that edits a
    // record in place must therefore call touch, or the lists go on sending the old text. Invalid
    // UTF-8 is replaced instead of raising an exception.
    if (text.empty()) {
        text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return text;
}

// A control character separates the two parts, so that workspace "a" with name "bc" and workspace
// "ab" with name "c" get different keys.
QString FakeBackend::Table::nameSlot(const QString& workspaceId, const QString& nameKey) {
    return workspaceId + QChar(0x1f) + nameKey;
}

// Deleted rows are left out, which frees their name for another row. A slot holds a set of ids
// because rows put in by a test may share a name.
void FakeBackend::Table::index(const Stored& stored) {
    if (!stored.deleted) {
        m_liveByName[nameSlot(stored.workspaceId, stored.nameKey)].insert(stored.id);
    }
}

// Has to run before workspaceId and nameKey are refreshed, as these still name the slot the row
// was entered in. The record itself may have changed already. A row without a slot, such as a
// deleted one, is passed over.
void FakeBackend::Table::unindex(const Stored& stored) {
    const auto it = m_liveByName.find(nameSlot(stored.workspaceId, stored.nameKey));
    if (it != m_liveByName.end()) {
        it->remove(stored.id);
        if (it->isEmpty()) {
            m_liveByName.erase(it);
        }
    }
}

// The row's own entry does not count, so a tag may be saved again under its name; another id in
// the same slot makes the name taken.
bool FakeBackend::Table::nameTaken(const QString& workspaceId, const QString& nameKey, const QString& id) const {
    const auto it = m_liveByName.constFind(nameSlot(workspaceId, nameKey));
    return it != m_liveByName.cend() && std::any_of(it->cbegin(), it->cend(), [&](const QString& other) { return other != id; });
}

// Stores the record whole under a new stamp and derives workspace, deleted flag and name key from
// it again. To change single fields of a stored record, edit it and call touch.
void FakeBackend::Table::put(const QString& id, Json record, const QDateTime& stamp) {
    lastListing.valid = false;
    if (auto it = rows.find(id); it != rows.end()) {
        // A row stands in byStamp once, under its latest stamp. Taking the old entry out moves a
        // changed row to the end, so a listing shows it once.
        byStamp.erase(it->second.stamp.toMSecsSinceEpoch());
        unindex(it->second);
    }
    Stored& stored = rows[id];
    stored.record = std::move(record);
    // The read state is kept per user, never in the record.
    stored.record.erase("is_read");
    stored.record.erase("read_at");
    stored.text.clear();
    stored.stamp = stamp;
    stored.workspaceId = textAt(stored.record, "workspace_id");
    stored.deleted = flagAt(stored.record, "is_deleted");
    stored.id = id;
    // Normalising and then folding case makes "Work" and "work" collide, as well as an accented
    // letter written as one code point or as two.
    stored.nameKey = textAt(stored.record, "name").normalized(QString::NormalizationForm_C).toCaseFolded();
    index(stored);
    // Keeps the address of the element in rows, so rows must be a container whose elements stay in
    // place when others are added.
    byStamp[stamp.toMSecsSinceEpoch()] = &stored;
}

// Follows an edit made directly in a record: clears the cached text, gives a new stamp and derives
// the fields again. The id must exist, otherwise at throws.
void FakeBackend::Table::touch(const QString& id, const QDateTime& stamp) {
    lastListing.valid = false;
    Stored& stored = rows.at(id);
    byStamp.erase(stored.stamp.toMSecsSinceEpoch());
    unindex(stored);
    stored.text.clear();
    stored.stamp = stamp;
    // Read from the record again, so a listing workspace set by putLinkListedIn lasts until the
    // row's next put or touch.
    stored.workspaceId = textAt(stored.record, "workspace_id");
    stored.deleted = flagAt(stored.record, "is_deleted");
    stored.nameKey = textAt(stored.record, "name").normalized(QString::NormalizationForm_C).toCaseFolded();
    index(stored);
    byStamp[stamp.toMSecsSinceEpoch()] = &stored;
}

// Returns the rows of one workspace changed after the given time, oldest change first. Deleted
// rows are included, since callers have to pass deletions on.
std::vector<const FakeBackend::Stored*> FakeBackend::Table::changedIn(const QString& workspaceId,
                                                                      const std::optional<QDateTime>& since) const {
    const std::optional<qint64> sinceMs = since ? std::optional<qint64>(since->toMSecsSinceEpoch()) : std::nullopt;
    // The pages of one list ask for the same workspace and start time, so the last result is kept
    // and the table is walked once. Each write through put or touch drops it, which also keeps the
    // deleted flags and order current.
    if (lastListing.valid && lastListing.workspaceId == workspaceId && lastListing.since == sinceMs) {
        return lastListing.rows;
    }
    std::vector<const Stored*> out;
    // upper_bound leaves out a row stamped exactly at the given time: of the stamps 100, 101 and
    // 102, a start of 101 gives just 102.
    auto it = sinceMs ? byStamp.upper_bound(*sinceMs) : byStamp.begin();
    for (; it != byStamp.end(); ++it) {
        if (it->second->workspaceId == workspaceId) {
            out.push_back(it->second);
        }
    }
    lastListing = Listing{true, workspaceId, sinceMs, out};
    return out;
}

const FakeBackend::Stored* FakeBackend::Table::find(const QString& id) const {
    auto it = rows.find(id);
    return it == rows.end() ? nullptr : &it->second;
}

// A caller that changes the record through this pointer must call touch afterwards, for the cached
// text, the stamp and the name index.
FakeBackend::Stored* FakeBackend::Table::find(const QString& id) {
    auto it = rows.find(id);
    return it == rows.end() ? nullptr : &it->second;
}

// ---- content set up by tests ------------------------------------------------------------------------

void FakeBackend::putLink(Json record) {
    // Copied out first, because the record is moved away in the next statement.
    const QString id = textAt(record, "id");
    m_links.put(id, std::move(record), nextStamp());
}

void FakeBackend::putLinkListedIn(Json record, const QString& listedIn) {
    const QString id = textAt(record, "id");
    m_links.put(id, std::move(record), nextStamp());
    // Changes where the row is listed but not the workspace_id in its record, so a test can list a
    // link in one workspace while it names another. It must follow put, which derives this field
    // from the record.
    m_links.rows.at(id).workspaceId = listedIn;
}

// Overwrites the given fields and keeps the others. A null value is stored as null and does not
// remove the key. The row gets a new stamp, but its updated_at and version change just when they
// are among the fields.
void FakeBackend::patchLink(const QString& id, const Json& fields) {
    Stored& stored = m_links.rows.at(id);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        stored.record[it.key()] = it.value();
    }
    m_links.touch(id, nextStamp());
}

// Leaves the row in place with is_deleted set, so that lists and the delta can report the
// deletion. A record without a version counts as 1 and ends as 2.
void FakeBackend::markDeleted(Table& table, const QString& id) {
    const QDateTime now = serverTime();
    Json& record = table.rows.at(id).record;
    record["is_deleted"] = true;
    record["deleted_at"] = timeJson(now);
    record["updated_at"] = timeJson(now);
    record["version"] = coerceInt(fieldOf(record, "version"), 1) + 1;
    table.touch(id, nextStamp());
}

void FakeBackend::softDeleteLink(const QString& id) { markDeleted(m_links, id); }

void FakeBackend::putTag(Json record) {
    const QString id = textAt(record, "id");
    m_tags.put(id, std::move(record), nextStamp());
}

void FakeBackend::softDeleteTag(const QString& id) { markDeleted(m_tags, id); }

// Has no stamp: globalCategories sends the full set each time.
void FakeBackend::putGlobalCategory(Json entry) { m_globalCategories.push_back(std::move(entry)); }

void FakeBackend::putWorkspaceCategory(Json row) {
    const QString id = textAt(row, "id");
    // Workspace and deleted flag are not copied out of the row, because delta reads both from the
    // record itself.
    m_workspaceCategories[id] = Stored{.record = std::move(row), .stamp = nextStamp(), .id = id};
}

// Puts in a bare deletion mark. The category need not have existed, and an earlier row with this
// id is replaced, so the delta reports just the id.
void FakeBackend::deleteWorkspaceCategory(const QString& id, const QString& workspaceId) {
    Json row = Json::object();
    row["id"] = toJson(id);
    row["workspace_id"] = toJson(workspaceId);
    row["is_deleted"] = true;
    m_workspaceCategories[id] = Stored{.record = std::move(row), .stamp = nextStamp(), .workspaceId = workspaceId, .deleted = true, .id = id};
}

// Replaces the whole state for this user and link. updatedAt is what the client is shown; the
// stamp decides in which delta the state appears.
void FakeBackend::setUserState(const QString& userId, const QString& linkId, bool isRead,
                               std::optional<QDateTime> readAt) {
    UserState state;
    state.isRead = isRead;
    state.readAt = readAt;
    state.updatedAt = serverTime();
    state.stamp = nextStamp();
    m_userStates[{userId, linkId}] = state;
}

void FakeBackend::putLocaleText(Json text) {
    const QString link = textAt(text, "link_id");
    const QString locale = textAt(text, "locale");
    // One text per link and locale; a later one replaces the earlier and gets a new stamp, so the
    // next delta sends it again.
    m_localeTexts[{link, locale}] = Stored{.record = std::move(text), .stamp = nextStamp(), .id = link};
}

void FakeBackend::clearLocaleTexts(const QString& linkId) {
    for (auto it = m_localeTexts.begin(); it != m_localeTexts.end();) {
        // erase returns the following iterator. Advancing the erased one instead would use an
        // iterator that is no longer valid.
        it = it->first.first == linkId ? m_localeTexts.erase(it) : std::next(it);
    }
    // The texts are gone, so this stamp is what remains to tell clients that they should drop
    // theirs.
    m_clearedLocaleTexts[linkId] = nextStamp();
}

void FakeBackend::addConflict(Json conflict) { m_conflicts.push_back(std::move(conflict)); }

// The address is compared exactly as the client sends it, and the message is returned in the
// url_blocked answer.
void FakeBackend::blockUrl(const QString& url, const QString& message) { m_blockedUrls.insert(url, message); }

// A device sent under sentId is stored and answered under storedId, so a client has to take over
// the id from the answer.
void FakeBackend::rewriteDeviceId(const QString& sentId, const QString& storedId) {
    m_deviceRewrites.insert(sentId, storedId);
}

// ---- faults ---------------------------------------------------------------------------------------------

void FakeBackend::failNext(const QString& route, FakeFault fault, int times) {
    // The route is written as routeOf gives it, for example "POST /links/batch", or "*" for any
    // route. Several rules for one route wait in a queue and are used up in turn.
    m_faults[route].push_back(FaultRule{std::move(fault), times});
}

void FakeBackend::failAlways(const QString& route, FakeFault fault) {
    // A negative count is not lowered, so this rule stays in front and the rules queued behind it
    // are not reached until clearFaults.
    m_faults[route].push_back(FaultRule{std::move(fault), -1});
}

// The seed makes a run repeatable for the same sequence of requests. An empty route list means
// each route except the sync log, which has to be named to be included.
void FakeBackend::setRandomFaults(quint32 seed, double probability, std::vector<FakeFault> faults,
                                  QStringList routes) {
    m_random.emplace(seed);
    m_randomProbability = probability;
    m_randomFaults = std::move(faults);
    m_randomRoutes = QSet<QString>(routes.begin(), routes.end());
}

// Ends scripted and random faults alike. The number of faults injected so far is kept.
void FakeBackend::clearFaults() {
    m_faults.clear();
    m_random.reset();
    m_randomFaults.clear();
    m_randomRoutes.clear();
}

std::optional<FakeResponse> FakeBackend::injectedFault(const QString& route) {
    // Rules for the exact route come before the ones for "*". A route whose rules are used up
    // falls through to the general ones.
    for (const QString& key : {route, QStringLiteral("*")}) {
        auto it = m_faults.find(key);
        if (it == m_faults.end()) {
            continue;
        }
        auto& rules = it->second;
        while (!rules.empty()) {
            FaultRule& rule = rules.front();
            // A rule is removed at the first request after its last use. With times 2 the count
            // goes 2, 1, 0; the third request finds 0, erases the rule and tries the next in the
            // queue.
            if (rule.remaining == 0) {
                rules.erase(rules.begin());
                continue;
            }
            if (rule.remaining > 0) {
                --rule.remaining;
            }
            ++m_faultsInjected;
            return respondFault(rule.fault);
        }
    }
    // Reached when no scripted rule applied, so scripted faults take precedence. The check for an
    // empty list also keeps the size minus one below from wrapping around.
    if (m_random && !m_randomFaults.empty()) {
        const bool eligible = m_randomRoutes.isEmpty() ? route != QStringLiteral("POST /sync/log")
                                                       : m_randomRoutes.contains(route);
        if (eligible) {
            std::uniform_real_distribution<double> draw(0.0, 1.0);
            std::uniform_int_distribution<size_t> pick(0, m_randomFaults.size() - 1);
            // The draw lies between 0 and 1 with 1 excluded, so probability 0 injects nothing and
            // 1 hits each eligible request.
            if (draw(*m_random) < m_randomProbability) {
                ++m_faultsInjected;
                return respondFault(m_randomFaults[pick(*m_random)]);
            }
        }
    }
    return std::nullopt;
}

// Also builds the refusals of the access checks. Held and dropped answers carry no body; a status
// fault gets the same error envelope as a regular failure.
FakeResponse FakeBackend::respondFault(const FakeFault& fault) const {
    switch (fault.kind) {
    case FakeFault::Kind::Timeout: return FakeResponse::held();
    case FakeFault::Kind::Drop: return FakeResponse::dropped();
    case FakeFault::Kind::Status: break;
    }
    return error(fault.status, fault.code, fault.message);
}

// ---- reading the state back -----------------------------------------------------------------------------------------

std::optional<Json> FakeBackend::link(const QString& id) const {
    // Returns a copy, so a test cannot alter the server through it. The read state is not part of
    // the record; userState returns that.
    const Stored* stored = m_links.find(id);
    return stored == nullptr ? std::nullopt : std::optional<Json>(stored->record);
}

namespace {

// Keeps the order it is given, which for rows from changedIn is the order of their last change.
template <typename Rows>
std::vector<Json> recordsOf(const Rows& rows, bool includeDeleted) {
    std::vector<Json> out;
    for (const auto* stored : rows) {
        if (includeDeleted || !stored->deleted) {
            out.push_back(stored->record);
        }
    }
    return out;
}

} // namespace

std::vector<Json> FakeBackend::links(const QString& workspaceId, bool includeDeleted) const {
    return recordsOf(m_links.changedIn(workspaceId, std::nullopt), includeDeleted);
}

std::optional<Json> FakeBackend::tag(const QString& id) const {
    const Stored* stored = m_tags.find(id);
    return stored == nullptr ? std::nullopt : std::optional<Json>(stored->record);
}

std::vector<Json> FakeBackend::tags(const QString& workspaceId, bool includeDeleted) const {
    return recordsOf(m_tags.changedIn(workspaceId, std::nullopt), includeDeleted);
}

std::optional<Json> FakeBackend::userState(const QString& userId, const QString& linkId) const {
    auto it = m_userStates.find({userId, linkId});
    // Given in the form the API sends, so a test can compare it with what a client would receive.
    return it == m_userStates.end() ? std::nullopt : std::optional<Json>(stateRecord(linkId, it->second));
}

std::optional<Json> FakeBackend::device(const QString& id) const {
    auto it = m_devices.find(id);
    return it == m_devices.end() ? std::nullopt : std::optional<Json>(it->second);
}

std::optional<Json> FakeBackend::conflict(const QString& id) const {
    for (const Json& c : m_conflicts) {
        if (textAt(c, "id") == id) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> FakeBackend::media(const QString& path) const {
    auto it = m_media.find(path);
    return it == m_media.end() ? std::nullopt : std::optional<QByteArray>(it->second);
}

// Reduces a request to a pattern, so that faults and counts need no concrete ids: DELETE
// /api/v1/mobile/links/abc becomes "DELETE /links/{id}". Paths outside the mobile prefix keep
// their full form, as in "GET /api/v1/health".
QString FakeBackend::routeOf(const QByteArray& method, const QString& path) {
    QString p = path;
    if (p.startsWith(kMobileBase)) {
        p = p.mid(kMobileBase.size());
    }
    QStringList segments = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty()) {
        const QString head = segments.first();
        // batch and soft-delete-batch are actions in the place of an id and stay as they are. Just
        // the second segment is replaced, so removing a member gives "DELETE
        // /teams/{id}/members/u2" with the user id still in it.
        if ((head == QStringLiteral("links") || head == QStringLiteral("tags") || head == QStringLiteral("teams") ||
             head == QStringLiteral("invites")) &&
            segments.size() >= 2 && segments[1] != QStringLiteral("batch") &&
            segments[1] != QStringLiteral("soft-delete-batch")) {
            segments[1] = QStringLiteral("{id}");
        } else if (head == QStringLiteral("sync") && segments.size() >= 3 && segments[1] == QStringLiteral("conflicts")) {
            segments[2] = QStringLiteral("{id}");
        } else if (head == QStringLiteral("media") && segments.size() >= 2 && segments[1] != QStringLiteral("upload")) {
            // A media path has several segments, which are folded into one placeholder.
            segments = QStringList{head, QStringLiteral("{path}")};
        } else if (head == QStringLiteral("signed") && segments.size() >= 2) {
            segments = QStringList{head, QStringLiteral("{token}")};
        }
    }
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

int FakeBackend::count(const QString& route) const { return static_cast<int>(requests(route).size()); }

QList<RecordedRequest> FakeBackend::requests(const QString& route) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_http.requests()) {
        // Takes the same route names as failNext, so a test can inject a fault and count the
        // attempts with one string.
        if (route == QStringLiteral("*") || routeOf(r.method, r.path) == route) {
            out.append(r);
        }
    }
    return out;
}

void FakeBackend::clearRequests() { m_http.clearRequests(); }

// ---- dispatch -----------------------------------------------------------------------------------------

FakeResponse FakeBackend::ok(const Json& body) { return FakeResponse::json(200, body); }

// Wraps code and message in an "error" object. An empty code is left out, which gives a failure
// without a machine-readable reason.
FakeResponse FakeBackend::error(int status, const QString& code, const QString& message) {
    Json e = Json::object();
    if (!code.isEmpty()) {
        e["code"] = toJson(code);
    }
    e["message"] = toJson(message);
    return FakeResponse::json(status, Json{{"error", e}});
}

// The scheme and its space take 7 bytes; the rest is the token. A missing header and an unknown
// token give the same empty result, which handle answers with 401.
std::optional<QString> FakeBackend::userOf(const RecordedRequest& request) const {
    const QByteArray auth = request.header("authorization");
    if (!auth.startsWith("Bearer ")) {
        return std::nullopt;
    }
    auto it = m_userByToken.constFind(QString::fromUtf8(auth.mid(7)));
    return it == m_userByToken.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<FakeResponse> FakeBackend::handle(const RecordedRequest& request) {
    const QString route = routeOf(request.method, request.path);
    // Comes before anything else, so a faulted request changes no stored data, and health checks
    // and signed downloads can fail too.
    if (std::optional<FakeResponse> fault = injectedFault(route)) {
        return fault;
    }
    // A signed address works without a bearer header because the token in the path stands for the
    // permission. 8 is the length of "/signed/".
    if (request.path.startsWith(QStringLiteral("/signed/"))) {
        auto it = m_signedMedia.find(request.path.mid(8));
        if (it == m_signedMedia.end()) {
            return error(404, QStringLiteral("not_found"), QStringLiteral("No such file"));
        }
        return FakeResponse::text(200, m_media.at(it->second), "application/octet-stream");
    }
    // The health endpoint answers anyone, as the real one does: the connectivity probe asks it.
    if (request.method == "GET" && request.path == QStringLiteral("/api/v1/health")) {
        return ok(Json{{"status", "ok"}});
    }
    const std::optional<QString> user = userOf(request);
    if (!user) {
        return error(401, QStringLiteral("unauthorized"), QStringLiteral("Authentication required"));
    }
    if (request.path == QStringLiteral("/api/v1/devices/resolve")) {
        const Json body = parseBody(request);
        QString id = textAt(body, "existing_device_id");
        // An id the client already has is confirmed; otherwise a new one is made. Nothing is
        // stored here: device records come from upsertDevice.
        if (id.isEmpty()) {
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        Json data = Json::object();
        data["device_id"] = toJson(id);
        data["platform"] = toJson(textAt(body, "platform"));
        // The body is const, so the key has to be known to exist before the subscript reads it.
        data["device_name"] = body.contains("device_name") ? body["device_name"] : Json(nullptr);
        data["bound"] = true;
        // The device resolve answers its record as the whole body, not under "data".
        return ok(data);
    }
    if (!request.path.startsWith(kMobileBase)) {
        return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
    }
    return dispatch(request, *user, request.path.mid(kMobileBase.size()));
}

// Finds the handler by the number of path segments, their text and the method. A block that does
// not match lets the request run on to the blocks after it and finally to the general not-found
// answer.
FakeResponse FakeBackend::dispatch(const RecordedRequest& request, const QString& userId, const QString& path) {
    const QStringList seg = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QByteArray& method = request.method;
    const QUrlQuery& query = request.query;
    auto refuse = [this]() { return respondFault(FakeFault::revoked()); };
    if (seg.isEmpty()) {
        return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
    }
    const QString head = seg.first();

    if (head == QStringLiteral("links") || head == QStringLiteral("tags")) {
        const bool isLinks = head == QStringLiteral("links");
        // Links and tags share their routes for listing, batches and deletion; the table chosen
        // here is what differs.
        Table& table = isLinks ? m_links : m_tags;
        if (seg.size() == 1 && method == "GET") {
            const std::optional<QString> ws = workspaceFor(userId, query);
            if (!ws) {
                return refuse();
            }
            // This form of the list returns nothing but the ids of deleted rows, without paging
            // and without regard to updated_after.
            if (query.queryItemValue(QStringLiteral("is_deleted")) == QStringLiteral("true")) {
                Json data = Json::array();
                for (const Stored* stored : table.changedIn(*ws, std::nullopt)) {
                    if (stored->deleted) {
                        data.push_back(Json{{"id", stored->record["id"]}});
                    }
                }
                // Taken before the move below, which would leave the array empty by the time its
                // size is read.
                const auto n = data.size();
                return ok(Json{{"data", std::move(data)}, {"meta", Json{{"count", n}}}});
            }
            return isLinks ? listLinks(userId, *ws, query) : listTags(*ws, query);
        }
        // The two batch routes have to be matched before the branch for single records, which
        // would take their name for an id.
        if (seg.size() == 2 && seg[1] == QStringLiteral("batch") && method == "POST") {
            const std::optional<QString> ws = workspaceFor(userId, query);
            if (!ws) {
                return refuse();
            }
            return isLinks ? upsertLinks(userId, *ws, parseBody(request)) : upsertTags(userId, *ws, parseBody(request));
        }
        if (seg.size() == 2 && seg[1] == QStringLiteral("soft-delete-batch") && method == "POST") {
            const std::optional<QString> ws = workspaceFor(userId, query);
            if (!ws) {
                return refuse();
            }
            return softDeleteBatch(table, *ws, parseBody(request));
        }
        if (seg.size() >= 2) {
            const QString id = seg[1];
            Stored* stored = table.find(id);
            // A row in a workspace the caller cannot reach is refused as revoked. An unknown id
            // passes this check and is handled further down.
            if (stored != nullptr && !canReach(userId, stored->workspaceId)) {
                return refuse();
            }
            if (seg.size() == 2 && method == "DELETE") {
                // Deleting is repeatable: an unknown or already deleted id is answered with
                // success too, and takes no new stamp, so it does not show up again as a change.
                if (stored != nullptr && !stored->deleted) {
                    markDeleted(table, id);
                }
                return ok(Json{{"data", Json::object()}});
            }
            // Tags have no further routes for a single record; the rest of this branch is about
            // links.
            if (!isLinks) {
                return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
            }
            if (stored == nullptr) {
                return error(404, QStringLiteral("not_found"), QStringLiteral("Link not found"));
            }
            // Refers to the stored record itself, so a route that changes it must call touch.
            Json& record = stored->record;
            if (seg.size() == 2 && method == "GET") {
                return ok(Json{{"data", Json::array({linkForCaller(userId, record)})}});
            }
            if (seg.size() == 3 && seg[2] == QStringLiteral("status") && method == "GET") {
                Json data = Json::object();
                data["id"] = toJson(id);
                // A link without a processing state is reported as "none" rather than with an
                // empty text.
                data["ai_processing_state"] = toJson(textAt(record, "ai_processing_state").isEmpty()
                                                         ? QStringLiteral("none")
                                                         : textAt(record, "ai_processing_state"));
                data["ai_processed_at"] = record.value("ai_processed_at", Json(nullptr));
                data["suggested_title"] = record.value("title", Json(nullptr));
                data["suggested_description"] = record.value("description", Json(nullptr));
                Json names = Json::array();
                // The names are stored as one text separated by commas: "news, work" gives news
                // and work, with the spaces trimmed and empty parts dropped.
                for (const QString& name : textAt(record, "ai_tags").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    names.push_back(toJson(name.trimmed()));
                }
                data["suggested_tag_names"] = std::move(names);
                data["content_language"] = record.value("content_language", Json(nullptr));
                data["category_id"] = record.value("category_id", Json(nullptr));
                return ok(Json{{"data", data}});
            }
            if (seg.size() == 3 && (seg[2] == QStringLiteral("move") || seg[2] == QStringLiteral("copy")) &&
                method == "POST") {
                const Json body = parseBody(request);
                const QString target = textAt(body, "target_workspace_id");
                // Access to the source was checked above; this is the other end. A missing target
                // reads as an empty id and is refused here as well.
                if (!canReach(userId, target)) {
                    return refuse();
                }
                // A workspace holds one live link per content: the move or copy is refused, naming
                // the link already there.
                const QString hash = textAt(record, "content_hash");
                for (const auto& [otherId, other] : m_links.rows) {
                    // Links without a hash are not compared, deleted ones do not block, and the
                    // link itself is left out, so moving it to the workspace it is already in
                    // passes.
                    if (!hash.isEmpty() && otherId != id && !other.deleted && other.workspaceId == target &&
                        textAt(other.record, "content_hash") == hash) {
                        Json e = Json::object();
                        e["code"] = "link_already_in_workspace";
                        e["message"] = "This link is already in the workspace";
                        e["existing_link_id"] = toJson(otherId);
                        return FakeResponse::json(409, Json{{"error", e}});
                    }
                }
                // Works on a copy. For a move it keeps the id, so the put below overwrites the row
                // and the link leaves the source workspace without a deletion being reported
                // there.
                Json moved = record;
                moved["workspace_id"] = toJson(target);
                moved["updated_at"] = timeJson(serverTime());
                // A copy is a link of its own: a new id, the caller as its user and version 1.
                if (seg[2] == QStringLiteral("copy")) {
                    moved["id"] = toJson(QUuid::createUuid().toString(QUuid::WithoutBraces));
                    moved["user_id"] = toJson(userId);
                    moved["version"] = 1;
                }
                // Privacy is dropped unless the request asks to keep it.
                if (!flagAt(body, "preserve_private")) {
                    moved["is_private"] = false;
                }
                const QString newId = textAt(moved, "id");
                m_links.put(newId, moved, nextStamp());
                return ok(Json{{"data", Json::array({linkForCaller(userId, moved)})}});
            }
            if (seg.size() == 3 && seg[2] == QStringLiteral("language") && method == "POST") {
                record["content_language"] = parseBody(request).value("content_language", Json(nullptr));
                // The record was edited in place. Without this the lists would keep sending the
                // cached text and the change would get no new stamp.
                m_links.touch(id, nextStamp());
                return ok(Json{{"data", Json::object()}});
            }
            // Looks up a text set by the test; nothing is translated here. The record is the whole
            // body, not wrapped in "data".
            if (seg.size() == 3 && seg[2] == QStringLiteral("translation") && method == "POST") {
                const QString locale = textAt(parseBody(request), "locale");
                auto text = m_localeTexts.find({id, locale});
                if (text == m_localeTexts.end()) {
                    return error(404, QStringLiteral("not_found"), QStringLiteral("No translation"));
                }
                return ok(text->second.record);
            }
        }
        return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
    }

    if (head == QStringLiteral("link-user-state")) {
        // Applies to the batch route too, even though upsertLinkUserState then checks the
        // workspace of each link on its own.
        const std::optional<QString> ws = workspaceFor(userId, query);
        if (!ws) {
            return refuse();
        }
        if (seg.size() == 1 && method == "GET") {
            return linkUserState(userId, *ws, query);
        }
        if (seg.size() == 2 && seg[1] == QStringLiteral("batch") && method == "POST") {
            return upsertLinkUserState(userId, parseBody(request));
        }
    }

    if (head == QStringLiteral("sync")) {
        if (seg.size() == 2 && seg[1] == QStringLiteral("delta") && method == "GET") {
            // With the delta switched off the route answers as an unknown path does, so a client
            // can be tested against a server that does not offer it.
            if (!m_deltaAvailable) {
                return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
            }
            const std::optional<QString> ws = workspaceFor(userId, query);
            if (!ws) {
                return refuse();
            }
            return delta(userId, *ws, query);
        }
        if (seg.size() == 2 && seg[1] == QStringLiteral("log") && method == "POST") {
            m_syncLog.push_back(parseBody(request));
            return ok(Json{{"data", Json::object()}});
        }
        if (seg.size() >= 2 && seg[1] == QStringLiteral("conflicts")) {
            if (seg.size() == 2 && method == "GET") {
                const QString wanted = query.queryItemValue(QStringLiteral("resolution"));
                Json data = Json::array();
                for (const Json& c : m_conflicts) {
                    // Shows a user just their own conflicts. Without a resolution in the query
                    // they are listed whatever their resolution is.
                    if (textAt(c, "user_id") == userId && (wanted.isEmpty() || textAt(c, "resolution") == wanted)) {
                        data.push_back(c);
                    }
                }
                const auto n = data.size();
                return ok(Json{{"data", std::move(data)}, {"meta", Json{{"count", n}}}});
            }
            if (seg.size() == 3 && method == "PATCH") {
                for (Json& c : m_conflicts) {
                    // A conflict of another user is passed over and ends in the same 404 as an
                    // unknown id.
                    if (textAt(c, "id") == seg[2] && textAt(c, "user_id") == userId) {
                        c["resolution"] = toJson(textAt(parseBody(request), "resolution"));
                        c["resolved_at"] = timeJson(serverTime());
                        return ok(Json{{"data", c}});
                    }
                }
                return error(404, QStringLiteral("not_found"), QStringLiteral("Conflict not found"));
            }
        }
    }

    if (head == QStringLiteral("global-categories") && method == "GET") {
        return globalCategories(query);
    }
    // Answers with an empty list. The categories that tests put into a workspace are sent by
    // delta.
    if (head == QStringLiteral("categories") && method == "GET") {
        return ok(Json{{"data", Json::array()}, {"meta", Json{{"count", 0}}}});
    }
    if (head == QStringLiteral("devices")) {
        if (method == "POST" && seg.size() == 1) {
            return upsertDevice(userId, parseBody(request));
        }
        if (method == "GET" && seg.size() == 1) {
            Json data = Json::array();
            for (const auto& [id, device] : m_devices) {
                if (textAt(device, "user_id") == userId) {
                    data.push_back(device);
                }
            }
            return ok(Json{{"data", std::move(data)}});
        }
    }
    // Stands before dispatchTeams, which does not answer a GET on the bare path. canReach also
    // hides teams from which the user's access was revoked.
    if (head == QStringLiteral("teams") && seg.size() == 1 && method == "GET") {
        Json data = Json::array();
        for (const Workspace& w : std::as_const(m_workspaces)) {
            if (w.kind == QStringLiteral("team") && canReach(userId, w.id)) {
                data.push_back(teamJson(w, userId));
            }
        }
        return ok(Json{{"data", std::move(data)}});
    }
    if (head == QStringLiteral("teams") || head == QStringLiteral("invites")) {
        // An empty answer means that no team route matched, and the request runs on to the general
        // 404 at the end.
        if (std::optional<FakeResponse> answer = dispatchTeams(request, userId, seg)) {
            return *answer;
        }
    }
    if (head == QStringLiteral("media")) {
        if (seg.size() == 2 && seg[1] == QStringLiteral("upload") && method == "POST") {
            return uploadMedia(userId, request);
        }
        if (method == "GET" && seg.size() >= 2) {
            // The stored path contains slashes, so the segments are joined again:
            // media/t1/l1/a.png looks up t1/l1/a.png.
            const QString stored = seg.mid(1).join(QLatin1Char('/'));
            if (!m_media.count(stored)) {
                return error(404, QStringLiteral("not_found"), QStringLiteral("No such file"));
            }
            // Downloading takes two steps: this answer gives an address with a fresh token, and
            // handle later turns the token back into the stored path.
            const QString token = QUuid::createUuid().toString(QUuid::Id128);
            m_signedMedia[token] = stored;
            Json data = Json::object();
            data["signed_url"] = toJson(m_http.baseUrl().toString() + QStringLiteral("/signed/") + token);
            data["expires_at"] = timeJson(serverTime().addSecs(3600));
            return ok(Json{{"data", data}});
        }
    }
    return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
}

// ---- lists ------------------------------------------------------------------------------------------------

namespace {

// The page of `rows` starting at the cursor, and the paging meta.
template <typename Row>
std::pair<std::vector<Row>, Json> pageOf(const std::vector<Row>& rows, const QUrlQuery& query, int cap,
                                         FakeBackend::Paging paging) {
    // A missing or unreadable limit converts to 0 and becomes the cap; a larger one is lowered to
    // it. With five rows, a cap of 2 and cursor 2 the page holds rows 2 and 3, and as 4 is below 5
    // the next cursor is "4".
    int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
    if (limit <= 0) {
        limit = cap;
    }
    limit = std::min(limit, cap);
    // The cursor is a plain offset into the rows. A missing one starts at 0, and a negative one is
    // raised to 0.
    const int offset = std::max(0, query.queryItemValue(QStringLiteral("cursor")).toInt());
    std::vector<Row> page;
    for (int i = offset; i < static_cast<int>(rows.size()) && i < offset + limit; ++i) {
        page.push_back(rows[static_cast<size_t>(i)]);
    }
    bool more = offset + limit < static_cast<int>(rows.size());
    std::string next = std::to_string(offset + limit);
    // This mode claims that there is more with a cursor that does not advance, which tests whether
    // a client stops instead of fetching the same page for ever.
    if (paging == FakeBackend::Paging::SameCursor) {
        // "0" reads back as the first page's offset.
        more = true;
        next = "0";
    } else if (paging == FakeBackend::Paging::FreshCursorOnEmptyPages) {
        // Here the cursor goes on rising past the end, so a client meets empty pages that still
        // announce more.
        more = true;
    }
    Json meta = Json::object();
    meta["has_more"] = more;
    meta["next_cursor"] = more ? Json(next) : Json(nullptr);
    // Read before the page is moved into the result.
    meta["count"] = page.size();
    return {std::move(page), std::move(meta)};
}

} // namespace

FakeResponse FakeBackend::listLinks(const QString& userId, const QString& workspaceId, const QUrlQuery& query) {
    const std::optional<QDateTime> since = sinceOf(query);
    // Successive pages get the same rows from the kept listing as long as nothing is written in
    // between.
    auto [page, meta] = pageOf(m_links.changedIn(workspaceId, since), query, m_pageCap, m_paging);
    const QString locale = query.queryItemValue(QStringLiteral("locale"));
    // Written as text from each record's cached text: a large first sync asks for many pages.
    QByteArray data = "[";
    Json texts = Json::array();
    for (const Stored* stored : page) {
        // More than the opening bracket is there, so a record went before and a comma is due.
        if (data.size() > 1) {
            data += ',';
        }
        appendLinkForCaller(data, userId, *stored);
        // Sends just the texts that belong to links on this page and to the locale asked for.
        auto text = m_localeTexts.find({stored->id, locale});
        if (text != m_localeTexts.end()) {
            texts.push_back(text->second.record);
        }
    }
    data += ']';
    Json cleared = Json::array();
    // Cleared ids go with the first page, the one asked for without a cursor; repeating them on
    // later pages would tell the client nothing new.
    if (query.queryItemValue(QStringLiteral("cursor")).isEmpty()) {
        for (const auto& [id, stamp] : m_clearedLocaleTexts) {
            const Stored* link = m_links.find(id);
            // The mark holds a link id and a stamp, so the workspace has to come from the link.
            // Marks for links that are not stored are left out.
            if ((!since || stamp > *since) && link != nullptr && link->workspaceId == workspaceId) {
                cleared.push_back(toJson(id));
            }
        }
    }
    QByteArray body = "{\"data\":" + data + ",\"meta\":" + dumpJson(meta) + ",\"server_time\":" +
                      dumpJson(timeJson(serverTime())) + ",\"link_locale_text\":" + dumpJson(texts) +
                      ",\"cleared_link_locale_text\":" + dumpJson(cleared) + "}";
    return FakeResponse::text(200, std::move(body), "application/json");
}

// Tags carry no state per user, so their records go out as stored, without the splicing that links
// need.
FakeResponse FakeBackend::listTags(const QString& workspaceId, const QUrlQuery& query) {
    auto [page, meta] = pageOf(m_tags.changedIn(workspaceId, sinceOf(query)), query, m_pageCap, m_paging);
    Json data = Json::array();
    for (const Stored* stored : page) {
        data.push_back(stored->record);
    }
    Json body = Json::object();
    body["data"] = std::move(data);
    body["meta"] = std::move(meta);
    body["server_time"] = timeJson(serverTime());
    return ok(body);
}

// Adds the caller's read state to the cached text without parsing it: the closing brace is cut off
// and the fields follow, so {"id":"l1"} becomes {"id":"l1","is_read":false}. This relies on put
// having removed is_read and read_at from the record, or the keys would appear twice.
// linkForCaller does the same on a parsed record, so a change to one belongs in both.
void FakeBackend::appendLinkForCaller(QByteArray& out, const QString& userId, const Stored& stored) const {
    const std::string& text = stored.textForm();
    // Read states are sent for the caller's personal workspace. In another workspace the record
    // goes out without them.
    if (!isPersonalOf(userId, stored.workspaceId) || text.size() < 2) {
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        return;
    }
    auto state = m_userStates.find({userId, stored.id});
    const bool known = state != m_userStates.end();
    out.append(text.data(), static_cast<qsizetype>(text.size() - 1));
    // No state for this user and link counts as unread.
    out += (known && state->second.isRead) ? ",\"is_read\":true" : ",\"is_read\":false";
    if (known && state->second.readAt) {
        out += ",\"read_at\":\"" + timeText(*state->second.readAt).toUtf8() + '"';
    }
    out += '}';
}

// Adds the read state to a copy of the record, for answers about a single link and for the delta.
// Unlike appendLinkForCaller it takes the workspace from the record, not from the field the
// listing goes by.
Json FakeBackend::linkForCaller(const QString& userId, const Json& record) const {
    Json out = record;
    out.erase("is_read");
    out.erase("read_at");
    const QString ws = textAt(record, "workspace_id");
    if (isPersonalOf(userId, ws)) {
        auto state = m_userStates.find({userId, textAt(record, "id")});
        const bool read = state != m_userStates.end() && state->second.isRead;
        out["is_read"] = read;
        if (state != m_userStates.end() && state->second.readAt) {
            out["read_at"] = timeJson(*state->second.readAt);
        }
    }
    return out;
}

Json FakeBackend::stateRecord(const QString& linkId, const UserState& state) const {
    Json o = Json::object();
    o["link_id"] = toJson(linkId);
    o["is_read"] = state.isRead;
    // Null while no read time is known; the key is there in either case.
    o["read_at"] = timeJson(state.readAt);
    o["updated_at"] = timeJson(state.updatedAt);
    o["version"] = state.version;
    return o;
}

QString FakeBackend::workspaceOfRecord(const Json& record) const { return textAt(record, "workspace_id"); }

// Merges what a client sent into the stored row and reports the resulting workspace through the
// pointer. It stores nothing, so the caller can still reject the record.
Json FakeBackend::incomingRecord(const Table& table, const QString& id, const Json& record, const QString& userId,
                                 const QString& defaultWorkspaceId, QString* workspaceId) {
    const Stored* stored = table.find(id);
    Json merged = stored == nullptr ? Json::object() : stored->record;
    // Fields a client does not send (the AI results the server owns) keep their stored values.
    for (auto field = record.begin(); field != record.end(); ++field) {
        // A field sent as null does overwrite the stored value; just an absent one keeps it.
        merged[field.key()] = field.value();
    }
    *workspaceId = textAt(record, "workspace_id");
    // A record that names no workspace goes to that of the request, even if the stored row was in
    // another one.
    if (workspaceId->isEmpty()) {
        *workspaceId = defaultWorkspaceId;
        merged["workspace_id"] = toJson(defaultWorkspaceId);
    }
    // The user already stored is kept unless the client names one; the caller fills in when
    // neither gives a user.
    if (textAt(merged, "user_id").isEmpty()) {
        merged["user_id"] = toJson(userId);
    }
    return merged;
}

// ---- writes -------------------------------------------------------------------------------------------

FakeResponse FakeBackend::upsertLinks(const QString& userId, const QString& workspaceId, const Json& body) {
    const Json records = body.value("records", Json::array());
    Json blocked = Json::array();
    QString blockMessage;
    // This first pass only checks. A blocked address or an unreachable workspace refuses the batch
    // as a whole, before a single record is stored.
    for (const Json& record : records) {
        const QString url = textAt(record, "url");
        if (m_blockedUrls.contains(url)) {
            blocked.push_back(Json{{"url", toJson(url)}});
            // With several blocked addresses the message of the last one is sent, while the list
            // names them all.
            blockMessage = m_blockedUrls.value(url);
        }
        QString ws = textAt(record, "workspace_id");
        // A record without a workspace falls back to that of the request, which dispatch has
        // already checked.
        if (!ws.isEmpty() && !canReach(userId, ws)) {
            return respondFault(FakeFault::revoked());
        }
    }
    if (!blocked.empty()) {
        Json e = Json::object();
        e["code"] = "url_blocked";
        e["message"] = toJson(blockMessage);
        e["blocked"] = std::move(blocked);
        return FakeResponse::json(422, Json{{"error", e}});
    }
    // Which live link holds each content hash, per workspace.
    QHash<QPair<QString, QString>, QString> hashHolders;
    // Built once from the whole table, so that each record of the batch needs a lookup instead of
    // another walk. Links without a hash are left out and do not collide.
    for (const auto& [otherId, other] : m_links.rows) {
        if (!other.deleted) {
            const QString hash = textAt(other.record, "content_hash");
            if (!hash.isEmpty()) {
                hashHolders.insert({other.workspaceId, hash}, otherId);
            }
        }
    }
    int upserted = 0;
    Json collisions = Json::array();
    for (const Json& record : records) {
        const QString id = textAt(record, "id");
        // A record without an id is skipped silently and missing from the upserted count.
        if (id.isEmpty()) {
            continue;
        }
        QString ws;
        Json stored = incomingRecord(m_links, id, record, userId, workspaceId, &ws);
        const QString hash = textAt(record, "content_hash");
        // A link the server already holds live under this id and hash is updated, even when another
        // live link of the workspace shares the hash: the rule only keeps a second copy from coming in.
        const Stored* held = m_links.find(id);
        const bool heldWithHash = held && !held->deleted && held->workspaceId == ws &&
                                  textAt(held->record, "content_hash") == hash;
        if (!hash.isEmpty() && !flagAt(record, "is_deleted") && !heldWithHash) {
            // If l1 already holds the hash in this workspace, a new l2 with the same hash is not
            // stored and is reported as existing_id l1, dropped_id l2, so the client can replace
            // its own copy.
            const QString holder = hashHolders.value({ws, hash});
            if (!holder.isEmpty() && holder != id) {
                collisions.push_back(Json{{"existing_id", toJson(holder)}, {"dropped_id", toJson(id)}});
                continue;
            }
            // Entered at once, so a second record with this hash later in the same batch collides
            // as well.
            hashHolders.insert({ws, hash}, id);
        }
        // The read state is split off and kept under the caller. A record without is_read leaves
        // an earlier state as it is, and in a team workspace the field is ignored.
        if (record.contains("is_read") && isPersonalOf(userId, ws)) {
            UserState state;
            state.isRead = flagAt(record, "is_read");
            state.readAt = timeAt(record, "read_at");
            state.updatedAt = timeAt(record, "updated_at").value_or(serverTime());
            state.version = coerceInt(fieldOf(record, "version"), 1);
            // The state has its own stamp, apart from the link's, since the delta lists the two
            // separately.
            state.stamp = nextStamp();
            m_userStates[{userId, id}] = state;
        }
        stored.erase("is_read");
        stored.erase("read_at");
        m_links.put(id, std::move(stored), nextStamp());
        ++upserted;
    }
    Json answer = Json::object();
    answer["upserted"] = upserted;
    answer["content_hash_collisions"] = std::move(collisions);
    return ok(answer);
}

FakeResponse FakeBackend::upsertTags(const QString& userId, const QString& workspaceId, const Json& body) {
    int upserted = 0;
    for (const Json& record : body.value("records", Json::array())) {
        const QString id = textAt(record, "id");
        if (id.isEmpty()) {
            continue;
        }
        QString ws;
        Json stored = incomingRecord(m_tags, id, record, userId, workspaceId, &ws);
        // Checked record by record, so earlier records of the batch are already stored when a
        // later one is refused. upsertLinks checks its batch in advance.
        if (!canReach(userId, ws)) {
            return respondFault(FakeFault::revoked());
        }
        const QString nameKey = textAt(record, "name").normalized(QString::NormalizationForm_C).toCaseFolded();
        // A name is checked when it is given: a tag sent again under the name it holds here keeps it,
        // even beside a tag whose name folds alike (the server may hold such names from before).
        const Stored* held = m_tags.find(id);
        const bool keepsItsName = held != nullptr && !held->deleted && held->workspaceId == ws &&
                                  textAt(held->record, "name") == textAt(record, "name");
        // A taken name makes the tag drop out without an error; the client can tell just from an
        // upserted count lower than the number it sent. A deleted tag needs no free name.
        if (!flagAt(record, "is_deleted") && !keepsItsName && m_tags.nameTaken(ws, nameKey, id)) {
            continue;
        }
        m_tags.put(id, std::move(stored), nextStamp());
        ++upserted;
    }
    return ok(Json{{"upserted", upserted}});
}

FakeResponse FakeBackend::softDeleteBatch(Table& table, const QString& workspaceId, const Json& body) {
    const Json ids = body.value("ids", Json::array());
    int deleted = 0;
    for (const Json& value : ids) {
        const QString id = coerceString(value);
        const Stored* stored = table.find(id);
        // An unknown id counts as deleted, since the state the client wants is already reached.
        if (stored == nullptr) {
            ++deleted;
            continue;
        }
        // Rows of another workspace are left alone and not counted: of three ids with one from
        // elsewhere, requested is 3 and soft_deleted is 2.
        if (stored->workspaceId != workspaceId) {
            continue;
        }
        // An already deleted row is counted but gets no new version or stamp.
        if (!stored->deleted) {
            markDeleted(table, id);
        }
        ++deleted;
    }
    Json answer = Json::object();
    answer["requested"] = ids.size();
    answer["soft_deleted"] = deleted;
    return ok(answer);
}

FakeResponse FakeBackend::linkUserState(const QString& userId, const QString& workspaceId, const QUrlQuery& query) {
    const std::optional<QDateTime> since = sinceOf(query);
    Json records = Json::array();
    for (const auto& [key, state] : m_userStates) {
        // Strictly newer, the same boundary that changedIn applies to links and tags.
        if (key.first != userId || (since && !(state.stamp > *since))) {
            continue;
        }
        // A state names just its link, so the workspace is taken from there. A state whose link is
        // not stored is not sent.
        const Stored* link = m_links.find(key.second);
        if (link == nullptr || link->workspaceId != workspaceId) {
            continue;
        }
        records.push_back(stateRecord(key.second, state));
    }
    return ok(Json{{"records", std::move(records)}, {"server_time", timeJson(serverTime())}});
}

FakeResponse FakeBackend::upsertLinkUserState(const QString& userId, const Json& body) {
    int upserted = 0;
    for (const Json& record : body.value("records", Json::array())) {
        auto id = record.find("link_id");
        // Tested for a string because get would throw on another type; such a record is skipped.
        if (id == record.end() || !id->is_string()) {
            continue;
        }
        // A link the server does not know is accepted. Its state is kept and appears in lists once
        // the link itself is stored.
        if (const Stored* link = m_links.find(toQString(id->get<std::string>()));
            link != nullptr && !canReach(userId, link->workspaceId)) {
            return respondFault(FakeFault::revoked());
        }
        UserState state;
        state.isRead = flagAt(record, "is_read");
        state.readAt = timeAt(record, "read_at");
        state.updatedAt = timeAt(record, "updated_at").value_or(serverTime());
        state.version = coerceInt(fieldOf(record, "version"), 1);
        state.stamp = nextStamp();
        m_userStates[{userId, toQString(id->get<std::string>())}] = state;
        ++upserted;
    }
    return ok(Json{{"upserted", upserted}});
}

// Answers with all the changes of one workspace since the given time in one body, without pages.
// Where a list is longer than the limit it is cut and a flag says so, and the client has to fetch
// that kind in another way.
FakeResponse FakeBackend::delta(const QString& userId, const QString& workspaceId, const QUrlQuery& query) {
    const std::optional<QDateTime> since = sinceOf(query);
    const QString locale = query.queryItemValue(QStringLiteral("locale"));
    // Must draw the same line as changedIn, strictly later than the start, as one answer mixes
    // rows from both.
    auto changed = [&](const Stored& stored) { return !since || stored.stamp > *since; };
    Json truncated = Json::object();
    for (const char* key :
         {"links", "categories", "tags", "link_user_state", "deleted_links", "deleted_categories", "deleted_tags"}) {
        // A test can raise a flag although nothing was cut. capped may set further flags but does
        // not take one back.
        truncated[key] = m_forcedTruncation.contains(QString::fromLatin1(key));
    }
    // With a limit of 2, a list of three keeps its first two entries and its flag becomes true.
    // For links and tags, which come in order of change, these are the oldest changes.
    auto capped = [&](Json list, const char* flag) {
        if (static_cast<int>(list.size()) > m_deltaLimit) {
            list.erase(list.begin() + m_deltaLimit, list.end());
            truncated[flag] = true;
        }
        return list;
    };
    auto collect = [&](const Table& table, bool forCaller, Json& live, Json& deletedIds) {
        for (const Stored* stored : table.changedIn(workspaceId, since)) {
            // A deleted link or tag appears twice, as a full record here and as an id among the
            // deleted ones. Categories go into one of the two lists.
            live.push_back(forCaller ? linkForCaller(userId, stored->record) : stored->record);
            if (stored->deleted) {
                deletedIds.push_back(toJson(stored->id));
            }
        }
    };
    Json links = Json::array();
    Json deletedLinks = Json::array();
    collect(m_links, true, links, deletedLinks);
    Json tags = Json::array();
    Json deletedTags = Json::array();
    collect(m_tags, false, tags, deletedTags);
    Json categories = Json::array();
    Json deletedCategories = Json::array();
    // Categories are kept outside the stamped tables, so they are filtered one by one, by the
    // fields in their record.
    for (const auto& [id, stored] : m_workspaceCategories) {
        if (textAt(stored.record, "workspace_id") == workspaceId && changed(stored)) {
            if (flagAt(stored.record, "is_deleted")) {
                deletedCategories.push_back(toJson(id));
            } else {
                categories.push_back(stored.record);
            }
        }
    }
    Json states = Json::array();
    for (const auto& [key, state] : m_userStates) {
        const Stored* link = m_links.find(key.second);
        if (key.first == userId && (!since || state.stamp > *since) && link != nullptr &&
            link->workspaceId == workspaceId) {
            states.push_back(stateRecord(key.second, state));
        }
    }
    Json texts = Json::array();
    for (const auto& [key, stored] : m_localeTexts) {
        const Stored* link = m_links.find(key.first);
        // Texts in other locales are not mentioned, so a client sees those just when it asks with
        // that locale.
        if (key.second == locale && changed(stored) && link != nullptr && link->workspaceId == workspaceId) {
            texts.push_back(stored.record);
        }
    }
    Json cleared = Json::array();
    for (const auto& [id, stamp] : m_clearedLocaleTexts) {
        const Stored* link = m_links.find(id);
        if ((!since || stamp > *since) && link != nullptr && link->workspaceId == workspaceId) {
            cleared.push_back(toJson(id));
        }
    }
    Json body = Json::object();
    body["links"] = capped(std::move(links), "links");
    body["categories"] = capped(std::move(categories), "categories");
    body["tags"] = capped(std::move(tags), "tags");
    body["link_user_state"] = capped(std::move(states), "link_user_state");
    Json deleted = Json::object();
    deleted["links"] = capped(std::move(deletedLinks), "deleted_links");
    deleted["categories"] = capped(std::move(deletedCategories), "deleted_categories");
    deleted["tags"] = capped(std::move(deletedTags), "deleted_tags");
    body["deleted"] = std::move(deleted);
    // Moved after the last call of capped, which still writes flags into it.
    body["truncated"] = std::move(truncated);
    body["server_time"] = timeJson(serverTime());
    // The locale texts and the cleared ids are sent in full; there is no truncation flag for them.
    body["link_locale_text"] = std::move(texts);
    body["cleared_link_locale_text"] = std::move(cleared);
    return ok(body);
}

FakeResponse FakeBackend::globalCategories(const QUrlQuery& query) const {
    const std::string locale = toStdString(query.queryItemValue(QStringLiteral("locale")));
    Json data = Json::array();
    for (const Json& entry : m_globalCategories) {
        Json out = Json::object();
        out["id"] = entry.value("id", Json(nullptr));
        out["canonical_key"] = entry.value("canonical_key", Json(""));
        out["is_active"] = entry.value("is_active", Json(true));
        out["merged_into_id"] = entry.value("merged_into_id", Json(nullptr));
        const Json translations = entry.value("translations", Json::object());
        // The name is given in the locale asked for, or else as the entry's own name. The
        // translations are sent along in both cases.
        if (translations.contains(locale)) {
            out["name"] = translations[locale];
        } else {
            out["name"] = entry.value("name", Json(""));
        }
        out["translations"] = translations;
        data.push_back(std::move(out));
    }
    const auto n = data.size();
    return ok(Json{{"data", std::move(data)}, {"meta", Json{{"count", n}}}});
}

FakeResponse FakeBackend::upsertDevice(const QString& userId, const Json& body) {
    QString id = textAt(body, "id");
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // value with the id as its own default leaves it unchanged when the test has set no rewrite
    // for it.
    id = m_deviceRewrites.value(id, id);
    const QDateTime now = serverTime();
    // Starts from the stored device, so an update keeps what the client does not send.
    Json stored = m_devices.count(id) ? m_devices[id] : Json::object();
    stored["id"] = toJson(id);
    stored["user_id"] = toJson(userId);
    // A field that is sent replaces the old one, an absent one is kept, and for a new device it is
    // set to null so that the answer has all three keys.
    for (const char* key : {"device_name", "platform", "alias"}) {
        if (body.contains(key)) {
            stored[key] = body[key];
        } else if (!stored.contains(key)) {
            stored[key] = nullptr;
        }
    }
    stored["last_seen_at"] = timeJson(now);
    // Set once, at the first registration; later calls move just last_seen_at and updated_at.
    if (!stored.contains("created_at")) {
        stored["created_at"] = timeJson(now);
    }
    stored["updated_at"] = timeJson(now);
    m_devices[id] = stored;
    return ok(Json{{"data", stored}});
}

// Reads a multipart form by searching for the delimiter, and stores the file under a path made of
// workspace, link id and file name. The answer returns that path, which the media route later
// takes.
FakeResponse FakeBackend::uploadMedia(const QString& userId, const RecordedRequest& request) {
    const QByteArray type = request.header("content-type");
    const int at = type.indexOf("boundary=");
    if (at < 0) {
        return error(400, QStringLiteral("bad_request"), QStringLiteral("Expected a multipart form"));
    }
    QByteArray boundary = type.mid(at + 9);
    // The boundary may stand in quotes, which are not part of it.
    if (boundary.startsWith('"')) {
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    }
    const QByteArray delimiter = "--" + boundary;
    QHash<QByteArray, QByteArray> fields;
    QByteArray fileName;
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        // The 2 skips the line break after the delimiter; a part's headers end at the first empty
        // line after it.
        const qsizetype headerStart = pos + delimiter.size() + 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", headerStart);
        const qsizetype next = body.indexOf(delimiter, headerStart);
        // The closing delimiter has no other one after it, so the loop ends here.
        if (headerEnd < 0 || next < 0) {
            break;
        }
        const QByteArray headers = body.mid(headerStart, headerEnd - headerStart);
        // The line break before the next delimiter belongs to the delimiter and not to the
        // content, hence the last 2; without it each file would grow by two bytes.
        const QByteArray content = body.mid(headerEnd + 4, next - (headerEnd + 4) - 2);
        // Finds the first name=" in the headers. As filename=" contains the same text, the field
        // name has to come before the file name.
        const int nameAt = headers.indexOf("name=\"");
        if (nameAt >= 0) {
            const QByteArray name = headers.mid(nameAt + 6, headers.indexOf('"', nameAt + 6) - (nameAt + 6));
            fields.insert(name, content);
            const int fileAt = headers.indexOf("filename=\"");
            if (fileAt >= 0) {
                fileName = headers.mid(fileAt + 10, headers.indexOf('"', fileAt + 10) - (fileAt + 10));
            }
        }
        pos = next;
    }
    const QString workspaceId = QString::fromUtf8(fields.value("workspace_id"));
    if (!workspaceId.isEmpty() && !canReach(userId, workspaceId)) {
        return respondFault(FakeFault::revoked());
    }
    const QString owner = workspaceId.isEmpty() ? userId : workspaceId;
    // A separate filename field outweighs the name given in the header of the file part.
    const QString name = QString::fromUtf8(fields.contains("filename") ? fields.value("filename") : fileName);
    // For workspace t1, link l1 and file a.png the path is t1/l1/a.png; without a workspace the
    // user id stands first. A second upload to the same path replaces the bytes.
    const QString path = owner + QLatin1Char('/') + QString::fromUtf8(fields.value("link_id")) + QLatin1Char('/') + name;
    const QByteArray bytes = fields.value("file");
    m_media[path] = bytes;
    Json data = Json::object();
    data["path"] = toJson(path);
    data["size_bytes"] = bytes.size();
    data["mime_type"] = "application/octet-stream";
    data["created_at"] = timeJson(serverTime());
    return ok(Json{{"data", data}});
}


// ---- teams and invites ------------------------------------------------------------------------------

void FakeBackend::setUserProfile(const QString& userId, const QString& displayName, const QString& email) {
    m_profiles.insert(userId, {displayName, email});
}

void FakeBackend::setMaxTeamSize(const QString& teamId, int size) { m_workspaces[teamId].maxTeamSize = size; }

void FakeBackend::setDissolvePlan(int total, int perCall) {
    m_dissolveTotal = total;
    // At least one step per call, so repeated dissolve requests come to an end.
    m_dissolvePerCall = std::max(1, perCall);
}

// The id is a running number used in the owner's list, while the random token is what the invites
// routes look up. The inviter is the team's owner; value is used so that an unknown team is not
// inserted by the lookup.
QString FakeBackend::addInvite(const QString& teamId, const QString& role, int maxUses, int uses,
                               const QDateTime& expiresAt, bool revoked) {
    Invite invite;
    invite.id = QStringLiteral("invite-%1").arg(m_invites.size() + 1);
    invite.token = QUuid::createUuid().toString(QUuid::Id128);
    invite.teamId = teamId;
    invite.role = role;
    invite.createdBy = m_workspaces.value(teamId).ownerId;
    invite.maxUses = maxUses;
    invite.uses = uses;
    invite.createdAt = serverTime();
    invite.expiresAt = expiresAt;
    invite.revoked = revoked;
    m_invites.push_back(invite);
    return invite.token;
}

QStringList FakeBackend::teamMembers(const QString& teamId) const { return m_workspaces.value(teamId).order; }

Json FakeBackend::teamJson(const Workspace& w, const QString& userId) const {
    Json team = Json::object();
    team["id"] = toJson(w.id);
    team["name"] = toJson(w.name);
    // Depends on who asks: the same team is "owner" for one user and "member" for the others.
    team["role"] = w.ownerId == userId ? "owner" : "member";
    team["member_count"] = w.members.size();
    team["created_at"] = timeJson(serverTime());
    team["max_team_size"] = w.maxTeamSize;
    return team;
}

// Handles single teams and invites. An empty result means that no route matched and leaves the
// answer to dispatch.
std::optional<FakeResponse> FakeBackend::dispatchTeams(const RecordedRequest& request, const QString& userId,
                                                       const QStringList& seg) {
    const QByteArray& method = request.method;
    const auto notFound = [] { return error(404, QStringLiteral("not_found"), QStringLiteral("Not Found")); };
    const auto forbidden = [] { return error(403, QStringLiteral("forbidden"), QStringLiteral("Forbidden")); };
    if (seg.first() == QStringLiteral("invites")) {
        if (seg.size() < 2) {
            return notFound();
        }
        // The path segment is the token from the link, not the id of the invite.
        auto invite = std::find_if(m_invites.begin(), m_invites.end(),
                                   [&](const Invite& i) { return i.token == seg[1]; });
        // An unknown token, a revoked invite and one whose team is gone give the same answer. The
        // last check also keeps the subscript below from inserting an empty team.
        if (invite == m_invites.end() || invite->revoked || !m_workspaces.contains(invite->teamId)) {
            return error(404, QStringLiteral("invite_not_found"), QStringLiteral("Invite not found"));
        }
        Workspace& team = m_workspaces[invite->teamId];
        const bool full = team.members.size() >= team.maxTeamSize;
        if (seg.size() == 2 && method == "GET") {
            Json data = Json::object();
            data["team_name"] = toJson(team.name);
            const auto inviter = m_profiles.constFind(invite->createdBy);
            data["inviter_display_name"] =
                inviter == m_profiles.cend() || inviter->first.isEmpty() ? Json(nullptr) : toJson(inviter->first);
            data["member_count"] = team.members.size();
            data["is_full"] = full;
            return ok(data);
        }
        if (seg.size() == 3 && seg[2] == QStringLiteral("accept") && method == "POST") {
            const bool already = team.members.contains(userId);
            // A full team, used-up invite or past expiry stops newcomers only. Someone who is
            // already a member gets a success with already_member set.
            if (!already && (full || invite->uses >= invite->maxUses || invite->expiresAt < serverTime())) {
                return error(409, QStringLiteral("invite_unusable"), QStringLiteral("Invite cannot be used"));
            }
            if (!already) {
                team.members.insert(userId);
                team.order.append(userId);
                // Raised for a real join, so a user who accepts twice uses the invite once.
                ++invite->uses;
            }
            Json data = Json::object();
            data["workspace_id"] = toJson(team.id);
            data["role"] = toJson(already ? QStringLiteral("member") : invite->role);
            data["already_member"] = already;
            return ok(data);
        }
        return notFound();
    }
    // The size is tested first, so that seg[1] is not read on the bare path. Personal workspaces
    // are turned away by their kind.
    if (seg.size() < 2 || !m_workspaces.contains(seg[1]) || m_workspaces[seg[1]].kind != QStringLiteral("team")) {
        // Creating a team has no id in its path and so ends up in this branch. The creator becomes
        // owner and first member.
        if (seg.size() == 1 && method == "POST") {
            Workspace team;
            team.id = QStringLiteral("team-%1").arg(m_nextTeam++);
            team.kind = QStringLiteral("team");
            team.name = textAt(parseBody(request), "name");
            team.ownerId = userId;
            team.members.insert(userId);
            team.order.append(userId);
            m_workspaces.insert(team.id, team);
            return ok(Json{{"data", teamJson(team, userId)}});
        }
        return notFound();
    }
    Workspace& team = m_workspaces[seg[1]];
    if (!team.members.contains(userId)) {
        return forbidden();
    }
    const bool owner = team.ownerId == userId;
    if (seg.size() == 2 && method == "DELETE") {
        if (!owner) {
            return forbidden();
        }
        // Ends the life of the team that the reference above points to, so nothing after this may
        // use it.
        m_workspaces.remove(seg[1]);
        return ok(Json{{"data", Json::object()}});
    }
    const QString what = seg.size() >= 3 ? seg[2] : QString();
    if (what == QStringLiteral("dissolve") && method == "POST") {
        if (!owner) {
            return forbidden();
        }
        // Advances one step per call and stops at the total. With a total of 5 and 2 per call the
        // client sees 2, 4 and 5, with the status running, running, done.
        team.dissolved = std::min(m_dissolveTotal, team.dissolved + m_dissolvePerCall);
        Json data = Json::object();
        const bool finished = team.dissolved >= m_dissolveTotal;
        data["status"] = finished ? "done" : "running";
        data["done"] = team.dissolved;
        data["total"] = m_dissolveTotal;
        // The team exists until the last step, so a client can go on asking. It is removed after
        // its counters were copied into the answer, as the reference is invalid from then on.
        if (finished) {
            m_workspaces.remove(seg[1]);
        }
        return ok(data);
    }
    if (what == QStringLiteral("members")) {
        if (seg.size() == 3 && method == "GET") {
            Json data = Json::array();
            // Join times are not recorded; they are made up from 30 days ago, a minute apart, so
            // that sorting by them gives the order of the list.
            QDateTime joined = serverTime().addDays(-30);
            for (const QString& member : std::as_const(team.order)) {
                Json row = Json::object();
                row["user_id"] = toJson(member);
                row["role"] = member == team.ownerId ? "owner" : "member";
                row["joined_at"] = timeJson(joined);
                joined = joined.addSecs(60);
                const auto profile = m_profiles.constFind(member);
                row["display_name"] = profile == m_profiles.cend() ? Json(nullptr) : toJson(profile->first);
                row["email"] = profile == m_profiles.cend() ? Json(nullptr) : toJson(profile->second);
                data.push_back(std::move(row));
            }
            return ok(Json{{"data", std::move(data)}});
        }
        if (seg.size() == 4 && method == "DELETE") {
            // The owner may remove anybody; other members may remove themselves, which is how they
            // leave.
            if (!owner && seg[3] != userId) {
                return forbidden();
            }
            team.members.remove(seg[3]);
            team.order.removeAll(seg[3]);
            return ok(Json{{"data", Json::object()}});
        }
    }
    // For a member who is not the owner this block is skipped, and the request ends in not found
    // rather than forbidden.
    if (what == QStringLiteral("invites") && owner) {
        if (seg.size() == 3 && method == "GET") {
            Json data = Json::array();
            for (const Invite& invite : m_invites) {
                if (invite.teamId != team.id) {
                    continue;
                }
                Json row = Json::object();
                row["id"] = toJson(invite.id);
                row["uses"] = invite.uses;
                row["max_uses"] = invite.maxUses;
                row["expires_at"] = timeJson(invite.expiresAt);
                row["created_at"] = timeJson(invite.createdAt);
                row["created_by"] = toJson(invite.createdBy);
                // No time is recorded for a revocation, so the creation time fills the field; its
                // presence is what marks the invite as revoked.
                if (invite.revoked) {
                    row["revoked_at"] = timeJson(invite.createdAt);
                }
                data.push_back(std::move(row));
            }
            return ok(Json{{"data", std::move(data)}});
        }
        if (seg.size() == 3 && method == "POST") {
            const QString role = textAt(parseBody(request), "role");
            // An invite made over the API allows 20 uses and expires after the lifetime set for
            // this server. Tests that need other limits call addInvite themselves.
            const QString token = addInvite(team.id, role, 20, 0, serverTime().addSecs(m_inviteLifetime.count()));
            // addInvite appends, so the new invite is the last one. The reference holds until
            // another is added.
            const Invite& made = m_invites.back();
            // Kept for tests, which can read the token here without going through the client.
            m_createdInvites.push_back(Json{{"token", toJson(token)}, {"role", toJson(role)}, {"team", toJson(team.id)}});
            Json data = Json::object();
            data["token"] = toJson(token);
            // The token is part of this one answer; the list of invites above does not contain it.
            data["deep_link"] = toJson(m_http.baseUrl().toString() + QStringLiteral("/join/") + token);
            data["qr_payload"] = data["deep_link"];
            data["expires_at"] = timeJson(made.expiresAt);
            data["invite_id"] = toJson(made.id);
            return ok(data);
        }
    }
    return std::nullopt;
}

} // namespace qn::test
