#pragma once

#include "core/utils/json.h"

#include <QString>

namespace qn {

// A conflict the server reports between the client's and the server's version of a record.
struct SyncConflictEntity {
    QString id;
    QString entityType;
    QString entityId;
    // The client's version of the record (a JSON object).
    Json localVersion = Json::object();
    // The server's version of the record (a JSON object).
    Json remoteVersion = Json::object();
};

} // namespace qn
