/*
 * Turns decoded JSON answers of the mobile API into typed records, and writes three of those
 * records back to JSON. Each fromJson passes its value through requireObject and then reads key by
 * key; the helper picked for a key decides how a missing or malformed value is treated, so
 * swapping one helper for another changes which answers are accepted. List and page types hand the
 * "data" key to recordList together with the record type. Parsing shares no state beyond
 * constants. The exception classes at the end stand apart from it and format their text once, at
 * construction.
 */
#include "backend/network/mobile_account_models.h"

#include "backend/network/mobile_api_json.h"

namespace qn {

using namespace mobile_json;

namespace {

// The fallback given to strictText for a role. The team, member and accepted-invite records share
// it, so a role left out of the answer reads the same in all three.
const QString kMember = QStringLiteral("member");

} // namespace

MobileDeviceRecord MobileDeviceRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileDeviceRecord");
    MobileDeviceRecord r;
    r.id = requiredText(o, "id");
    r.userId = strictText(o, "user_id");
    r.deviceName = strictText(o, "device_name");
    r.platform = strictText(o, "platform");
    r.pushToken = strictText(o, "push_token");
    r.alias = strictText(o, "alias");
    // The one time here that may be missing, hence the OrNull helper and the optional field; the
    // other two times fill plain QDateTime members.
    r.lastSeenAt = coerceDateTimeOrNullAt(o, "last_seen_at");
    r.createdAt = coerceDateTimeAt(o, "created_at");
    r.updatedAt = coerceDateTimeAt(o, "updated_at");
    return r;
}

// Writes the same nine keys that fromJson reads. A key renamed in one of the two must be renamed
// in the other, or a stored record loses that field when it is read back.
Json MobileDeviceRecord::toJson() const {
    Json o = Json::object();
    // The qn:: prefix is required: inside a member called toJson the plain name finds the member
    // itself, which hides the namespace function of that name.
    o["id"] = qn::toJson(id);
    o["user_id"] = textJson(userId);
    o["device_name"] = textJson(deviceName);
    o["platform"] = textJson(platform);
    o["push_token"] = textJson(pushToken);
    o["alias"] = textJson(alias);
    o["last_seen_at"] = timeJson(lastSeenAt);
    o["created_at"] = timeJson(createdAt);
    o["updated_at"] = timeJson(updatedAt);
    return o;
}

MobileDevicesPage MobileDevicesPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileDevicesPage");
    MobileDevicesPage page;
    page.data = recordList<MobileDeviceRecord>(body, "data");
    // Called for its check alone: the result is not used and the page has no field for the count.
    validateCountMeta(body);
    return page;
}

DeviceResolveResponse DeviceResolveResponse::fromJson(const Json& value) {
    const Json& o = requireObject(value, "DeviceResolveResponse");
    // The id is the one value kept. The two reads after it drop their results but still run the
    // helpers, so whatever those refuse fails this parse although no field holds the platform or
    // the name.
    DeviceResolveResponse r{requiredText(o, "device_id")};
    (void)requiredText(o, "platform");
    (void)strictText(o, "device_name");
    return r;
}

MobileProfileRecord MobileProfileRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileProfileRecord");
    MobileProfileRecord r;
    r.id = requiredText(o, "id");
    r.userId = requiredText(o, "user_id");
    r.displayName = strictText(o, "display_name");
    r.avatarUrl = strictText(o, "avatar_url");
    r.createdAt = coerceDateTimeAt(o, "created_at");
    r.updatedAt = coerceDateTimeAt(o, "updated_at");
    return r;
}

Json MobileProfileRecord::toJson() const {
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["user_id"] = qn::toJson(userId);
    o["display_name"] = textJson(displayName);
    o["avatar_url"] = textJson(avatarUrl);
    o["created_at"] = timeJson(createdAt);
    o["updated_at"] = timeJson(updatedAt);
    return o;
}

MobileTeamRecord MobileTeamRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileTeamRecord");
    MobileTeamRecord r;
    r.id = requiredText(o, "id");
    // The third argument is the text used when the server gives none, which lets name be a plain
    // QString. Without it strictText fills an optional, as it does for display names.
    r.name = strictText(o, "name", QString());
    r.role = strictText(o, "role", kMember);
    // field gives a pointer that is null for an absent key. It goes on unchecked, so how an absent
    // count is read is up to mobileApiJsonInt.
    r.memberCount = mobileApiJsonInt(field(o, "member_count"));
    r.createdAt = coerceDateTimeAt(o, "created_at");
    r.maxTeamSize = mobileApiJsonInt(field(o, "max_team_size"));
    return r;
}

MobileTeamListResponse MobileTeamListResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileTeamListResponse");
    return MobileTeamListResponse{recordList<MobileTeamRecord>(body, "data")};
}

MobileTeamDetailResponse MobileTeamDetailResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileTeamDetailResponse");
    // A default-constructed Json is null, so an absent "data" runs into the same requireObject
    // check, under the same label, as a "data" of the wrong type. Being an lvalue like *data, it
    // also lets the conditional below yield a reference instead of copying the record.
    static const Json missing;
    const Json* data = field(body, "data");
    return MobileTeamDetailResponse{MobileTeamRecord::fromJson(requireObject(data != nullptr ? *data : missing, "data"))};
}

MobileMemberRecord MobileMemberRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileMemberRecord");
    MobileMemberRecord r;
    r.userId = requiredText(o, "user_id");
    r.role = strictText(o, "role", kMember);
    r.joinedAt = coerceDateTimeAt(o, "joined_at");
    r.displayName = strictText(o, "display_name");
    r.email = strictText(o, "email");
    return r;
}

MobileMemberListResponse MobileMemberListResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileMemberListResponse");
    return MobileMemberListResponse{recordList<MobileMemberRecord>(body, "data")};
}

MobileInviteListItem MobileInviteListItem::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileInviteListItem");
    MobileInviteListItem r;
    r.id = requiredText(o, "id");
    r.uses = mobileApiJsonInt(field(o, "uses"));
    r.maxUses = mobileApiJsonInt(field(o, "max_uses"));
    r.expiresAt = coerceDateTimeAt(o, "expires_at");
    r.createdAt = coerceDateTimeAt(o, "created_at");
    r.createdBy = requiredText(o, "created_by");
    // Any present value marks the invite revoked, even one that does not parse as a time.
    if (field(o, "revoked_at") != nullptr) {
        // This helper gives a plain QDateTime, so the assignment fills the optional whatever the
        // value was. With coerceDateTimeOrNullAt the field could stay empty and a revoked invite
        // would look open.
        r.revokedAt = coerceDateTimeAt(o, "revoked_at");
    }
    return r;
}

MobileInviteListResponse MobileInviteListResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileInviteListResponse");
    return MobileInviteListResponse{recordList<MobileInviteListItem>(body, "data")};
}

MobileCreateInviteResponse MobileCreateInviteResponse::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileCreateInviteResponse");
    MobileCreateInviteResponse r;
    r.token = requiredText(o, "token");
    r.deepLink = requiredText(o, "deep_link");
    r.qrPayload = requiredText(o, "qr_payload");
    r.expiresAt = coerceDateTimeAt(o, "expires_at");
    r.inviteId = requiredText(o, "invite_id");
    return r;
}

MobileInvitePreview MobileInvitePreview::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileInvitePreview");
    MobileInvitePreview r;
    r.teamName = strictText(o, "team_name", QString());
    r.inviterDisplayName = strictText(o, "inviter_display_name");
    r.memberCount = mobileApiJsonInt(field(o, "member_count"));
    r.isFull = coerceBoolAt(o, "is_full");
    return r;
}

MobileAcceptInviteResponse MobileAcceptInviteResponse::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileAcceptInviteResponse");
    MobileAcceptInviteResponse r;
    r.workspaceId = requiredText(o, "workspace_id");
    r.role = strictText(o, "role", kMember);
    r.alreadyMember = coerceBoolAt(o, "already_member");
    return r;
}

MobileDissolveProgress MobileDissolveProgress::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileDissolveProgress");
    MobileDissolveProgress r;
    r.status = coerceStringAt(o, "status");
    r.done = coerceIntAt(o, "done");
    r.total = coerceIntAt(o, "total");
    return r;
}

Json MobileDissolveProgress::toJson() const {
    Json o = Json::object();
    o["status"] = qn::toJson(status);
    // A 64-bit integer converts straight to a JSON number, so the two counts need no helper,
    // unlike the status text.
    o["done"] = done;
    o["total"] = total;
    return o;
}

MobileMergeTicketCreated MobileMergeTicketCreated::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileMergeTicketCreated");
    MobileMergeTicketCreated r;
    r.ticketId = coerceStringAt(o, "ticket_id");
    r.expiresAt = coerceDateTimeAt(o, "expires_at");
    return r;
}

MobileMergeExecuteResult MobileMergeExecuteResult::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileMergeExecuteResult");
    MobileMergeExecuteResult r;
    r.status = coerceStringAt(o, "status");
    r.phase = coerceStringOrNullAt(o, "phase");
    r.done = coerceIntAt(o, "done");
    r.total = coerceIntAt(o, "total");
    r.errorMessage = coerceStringOrNullAt(o, "error_message");
    return r;
}

MobileSyncConflict MobileSyncConflict::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileSyncConflict");
    MobileSyncConflict r;
    r.id = requiredText(o, "id");
    r.userId = requiredText(o, "user_id");
    r.entityType = requiredText(o, "entity_type");
    r.entityId = requiredText(o, "entity_id");
    // The object is copied, so the record does not depend on the answer it was read from. When
    // there is none, the field keeps the empty object it is declared with, and readers meet a JSON
    // object in both cases.
    if (const Json* local = strictObject(o, "local_version"); local != nullptr) {
        r.localVersion = *local;
    }
    if (const Json* remote = strictObject(o, "remote_version"); remote != nullptr) {
        r.remoteVersion = *remote;
    }
    r.resolution = requiredText(o, "resolution");
    r.resolvedAt = coerceDateTimeOrNullAt(o, "resolved_at");
    r.createdAt = coerceDateTimeAt(o, "created_at");
    return r;
}

MobileSyncConflictsPage MobileSyncConflictsPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileSyncConflictsPage");
    MobileSyncConflictsPage page;
    page.data = recordList<MobileSyncConflict>(body, "data");
    validateCountMeta(body);
    return page;
}

MobileLinksImportItem MobileLinksImportItem::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileLinksImportItem");
    MobileLinksImportItem r;
    r.url = strictText(o, "url", QString());
    r.status = strictText(o, "status", QString());
    r.linkId = strictText(o, "link_id");
    r.contentHash = strictText(o, "content_hash");
    r.gotContent = coerceBoolAt(o, "got_content");
    r.aiProcessed = coerceBoolAt(o, "ai_processed");
    return r;
}

MobileLinksImportResponse MobileLinksImportResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileLinksImportResponse");
    MobileLinksImportResponse r;
    r.imported = mobileApiJsonInt(field(body, "imported"));
    r.skipped = mobileApiJsonInt(field(body, "skipped"));
    r.gotContent = mobileApiJsonInt(field(body, "got_content"));
    r.aiProcessed = mobileApiJsonInt(field(body, "ai_processed"));
    // Without a list items stays empty while the four counts above are kept, so the number of
    // items need not match them.
    if (const Json* items = strictList(body, "items"); items != nullptr) {
        for (const Json& element : *items) {
            // Entries that are not objects are passed over; given to fromJson they would run into
            // requireObject and fail the whole answer. For example, an object, the number 5 and
            // another object give two items.
            if (element.is_object()) {
                r.items.push_back(MobileLinksImportItem::fromJson(element));
            }
        }
    }
    return r;
}

MobileApiException::MobileApiException(QString message, int statusCode)
    : m_message(std::move(message)), m_statusCode(statusCode) {
    // Has to come after both members are set, because toString reads them. what() is noexcept and
    // returns a bare pointer, so it needs a text that already exists and that this object owns.
    m_what = toStdString(toString());
}

QString MobileApiException::toString() const {
    // The status goes in first and the message last, so a percent mark inside the message is not
    // taken for a placeholder. Status 404 with "Resource not found" gives
    // "MobileApiException(404): Resource not found".
    return QStringLiteral("MobileApiException(%1): %2").arg(m_statusCode).arg(m_message);
}

const char* MobileApiException::what() const noexcept {
    return m_what.c_str();
}

MobileApiNotFoundException::MobileApiNotFoundException()
    : MobileApiException(QStringLiteral("Resource not found"), 404) {}

const MobileApiNotFoundException& MobileApiNotFoundException::instance() {
    // Built on the first call and kept until the program ends. Throwing the returned reference
    // throws a copy, so a handler never holds the shared object itself.
    static const MobileApiNotFoundException shared;
    return shared;
}

} // namespace qn
