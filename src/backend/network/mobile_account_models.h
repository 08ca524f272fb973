/*
 * Value types that hold what the mobile API answered, and two exception types for its client. A
 * static fromJson builds each record from one JSON value, and a defaulted operator== compares
 * records member by member. Members are held by value, so a record or list stays usable after the
 * JSON it came from is gone. An std::optional member is one the parser may leave empty; a plain
 * member gets a parsed value or a fallback. The exceptions carry a message and a status code, and
 * the not-found type fixes both.
 */
#pragma once

// The records in which the mobile API answers about devices, the profile, teams and members,
// invites, the account link, team dissolving, sync conflicts and link imports, and the exception
// type of the mobile API client. Same conventions as mobile_link_models.h.

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qn {

// Only the id and two times are plain members. In a comparison an empty optional differs from an
// optional that holds an empty text, so two devices with a missing alias and an alias of "" are
// not equal.
struct MobileDeviceRecord {
    QString id;
    std::optional<QString> userId;
    std::optional<QString> deviceName;
    std::optional<QString> platform;
    std::optional<QString> pushToken;
    std::optional<QString> alias;
    std::optional<QDateTime> lastSeenAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    static MobileDeviceRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileDeviceRecord&) const = default;
};

// The count that fromJson checks in the answer is not kept; data.size() is the number of devices
// read.
struct MobileDevicesPage {
    std::vector<MobileDeviceRecord> data;

    static MobileDevicesPage fromJson(const Json& body);
    bool operator==(const MobileDevicesPage&) const = default;
};

// Holds the resolved id alone. The parser also reads the platform and the device name but drops
// them.
struct DeviceResolveResponse {
    QString deviceId;

    static DeviceResolveResponse fromJson(const Json& object);
    bool operator==(const DeviceResolveResponse&) const = default;
};

// Here userId is read as a required text, whereas MobileDeviceRecord allows it to be missing.
struct MobileProfileRecord {
    QString id;
    QString userId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    QDateTime createdAt;
    QDateTime updatedAt;

    static MobileProfileRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileProfileRecord&) const = default;
};

// An absent name becomes an empty text and an absent role becomes "member", so neither field shows
// whether the server sent it.
struct MobileTeamRecord {
    QString id;
    QString name;
    QString role;
    std::int64_t memberCount = 0;
    QDateTime createdAt;
    std::int64_t maxTeamSize = 0;

    static MobileTeamRecord fromJson(const Json& object);
    bool operator==(const MobileTeamRecord&) const = default;
};

struct MobileTeamListResponse {
    std::vector<MobileTeamRecord> data;

    static MobileTeamListResponse fromJson(const Json& body);
    bool operator==(const MobileTeamListResponse&) const = default;
};

// Wraps a single team, where MobileTeamListResponse holds a vector; in both the answer keeps its
// content under "data".
struct MobileTeamDetailResponse {
    MobileTeamRecord data;

    static MobileTeamDetailResponse fromJson(const Json& body);
    bool operator==(const MobileTeamDetailResponse&) const = default;
};

struct MobileMemberRecord {
    QString userId;
    QString role;
    QDateTime joinedAt;
    std::optional<QString> displayName;
    std::optional<QString> email;

    static MobileMemberRecord fromJson(const Json& object);
    bool operator==(const MobileMemberRecord&) const = default;
};

struct MobileMemberListResponse {
    std::vector<MobileMemberRecord> data;

    static MobileMemberListResponse fromJson(const Json& body);
    bool operator==(const MobileMemberListResponse&) const = default;
};

struct MobileInviteListItem {
    QString id;
    std::int64_t uses = 0;
    std::int64_t maxUses = 0;
    QDateTime expiresAt;
    QDateTime createdAt;
    QString createdBy;
    // Ask has_value() to learn whether the invite is revoked, not isValid() on the time inside: a
    // revocation time that could not be read still fills the optional.
    std::optional<QDateTime> revokedAt;

    static MobileInviteListItem fromJson(const Json& object);
    bool operator==(const MobileInviteListItem&) const = default;
};

struct MobileInviteListResponse {
    std::vector<MobileInviteListItem> data;

    static MobileInviteListResponse fromJson(const Json& body);
    bool operator==(const MobileInviteListResponse&) const = default;
};

struct MobileCreateInviteResponse {
    QString token;
    QString deepLink;
    QString qrPayload;
    QDateTime expiresAt;
    QString inviteId;

    static MobileCreateInviteResponse fromJson(const Json& object);
    bool operator==(const MobileCreateInviteResponse&) const = default;
};

struct MobileInvitePreview {
    QString teamName;
    std::optional<QString> inviterDisplayName;
    std::int64_t memberCount = 0;
    bool isFull = false;

    static MobileInvitePreview fromJson(const Json& object);
    bool operator==(const MobileInvitePreview&) const = default;
};

struct MobileAcceptInviteResponse {
    QString workspaceId;
    QString role;
    bool alreadyMember = false;

    static MobileAcceptInviteResponse fromJson(const Json& object);
    bool operator==(const MobileAcceptInviteResponse&) const = default;
};

struct MobileDissolveProgress {
    QString status;
    std::int64_t done = 0;
    // May be 0, which is also its starting value, so code that works out done / total has to test
    // it first.
    std::int64_t total = 0;

    static MobileDissolveProgress fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileDissolveProgress&) const = default;
};

struct MobileMergeTicketCreated {
    QString ticketId;
    QDateTime expiresAt;

    static MobileMergeTicketCreated fromJson(const Json& object);
    bool operator==(const MobileMergeTicketCreated&) const = default;
};

// Carries the same status and counts as MobileDissolveProgress, plus a phase and an error text
// that may both be missing.
struct MobileMergeExecuteResult {
    QString status;
    std::optional<QString> phase;
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::optional<QString> errorMessage;

    static MobileMergeExecuteResult fromJson(const Json& object);
    bool operator==(const MobileMergeExecuteResult&) const = default;
};

struct MobileSyncConflict {
    QString id;
    QString userId;
    QString entityType;
    QString entityId;
    // Starts as an empty object because a default-constructed Json is null, and value() throws on
    // null. Both versions can therefore be searched by key even when the answer held neither.
    Json localVersion = Json::object();
    Json remoteVersion = Json::object();
    QString resolution;
    std::optional<QDateTime> resolvedAt;
    QDateTime createdAt;

    static MobileSyncConflict fromJson(const Json& object);
    bool operator==(const MobileSyncConflict&) const = default;
};

struct MobileSyncConflictsPage {
    std::vector<MobileSyncConflict> data;

    static MobileSyncConflictsPage fromJson(const Json& body);
    bool operator==(const MobileSyncConflictsPage&) const = default;
};

struct MobileLinksImportItem {
    QString url;
    QString status;
    std::optional<QString> linkId;
    std::optional<QString> contentHash;
    bool gotContent = false;
    bool aiProcessed = false;

    static MobileLinksImportItem fromJson(const Json& object);
    bool operator==(const MobileLinksImportItem&) const = default;
};

// The four counts are read from the answer, not worked out from items, which may be shorter
// because entries that are not objects are skipped.
struct MobileLinksImportResponse {
    std::int64_t imported = 0;
    std::int64_t skipped = 0;
    // A count here, while the member of the same name in MobileLinksImportItem is a flag for one
    // link. The same holds for aiProcessed.
    std::int64_t gotContent = 0;
    std::int64_t aiProcessed = 0;
    std::vector<MobileLinksImportItem> items;

    static MobileLinksImportResponse fromJson(const Json& body);
    bool operator==(const MobileLinksImportResponse&) const = default;
};

// An error of the mobile API client that is not a transport error. Deliberately not an
// AppException: callers that catch the application's failures must not swallow it by accident.
class MobileApiException : public std::exception {
public:
    MobileApiException(QString message, int statusCode);

    const QString& message() const noexcept { return m_message; }
    int statusCode() const noexcept { return m_statusCode; }

    // "MobileApiException(<status>): <message>"
    QString toString() const;
    // The pointer leads into m_what, so it is valid only as long as this exception object lives.
    // Copy the text to keep it beyond the handler.
    const char* what() const noexcept override;

private:
    QString m_message;
    int m_statusCode;
    // The text of toString(), filled in the constructor and changed by no other method. A copied
    // exception has its own string, so its what() does not depend on the first object.
    std::string m_what;
};

// A resource the server did not return.
class MobileApiNotFoundException : public MobileApiException {
public:
    MobileApiNotFoundException();

    // The one shared value the client raises ("Resource not found", 404).
    static const MobileApiNotFoundException& instance();
};

} // namespace qn
