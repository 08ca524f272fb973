#pragma once

// The answer of the sync delta endpoint: everything that changed in one workspace after a given
// time. The changed entities stay raw JSON objects; the sync passes decode them with the record
// decoders and the same coercion rules.

#include "core/utils/json.h"

#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace qn {

// Every object element of an array, in order; other elements are skipped; not an array: empty.
std::vector<Json> recordMapList(const Json& value);
// Each element as text (null as the empty text), empty ones dropped; not an array: empty.
QStringList stringIdList(const Json& value);

struct MobileSyncDeltaDeleted {
    QStringList links;
    QStringList categories;
    QStringList tags;

    static MobileSyncDeltaDeleted fromJson(const Json& object);
    bool operator==(const MobileSyncDeltaDeleted&) const = default;
};

// Which lists the server cut short; on a true flag the sync passes fetch that entity's changes
// through its own change list instead.
struct MobileSyncDeltaTruncated {
    bool links = false;
    bool categories = false;
    bool tags = false;
    bool linkUserState = false;
    bool deletedLinks = false;
    bool deletedCategories = false;
    bool deletedTags = false;

    static MobileSyncDeltaTruncated fromJson(const Json& object);
    bool operator==(const MobileSyncDeltaTruncated&) const = default;
};

struct MobileSyncDeltaPage {
    std::vector<Json> links;
    std::vector<Json> categories;
    std::vector<Json> tags;
    std::vector<Json> linkUserState;
    MobileSyncDeltaDeleted deleted;
    MobileSyncDeltaTruncated truncated;
    std::optional<QDateTime> serverTime;
    std::vector<Json> linkLocaleText;
    QStringList clearedLinkLocaleText;

    static MobileSyncDeltaPage fromJson(const Json& body);
    bool operator==(const MobileSyncDeltaPage&) const = default;
};

} // namespace qn
