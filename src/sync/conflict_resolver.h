#pragma once

// The two rule sets every sync pass applies when a local row and its remote row both changed: which
// record wins, and how the backend's finished AI results override an unfinished local state
// whichever record won.

#include "core/models/user_set_outputs.h"
#include "core/utils/json.h"
#include "database/daos/links_dao.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace qn {

enum class ConflictWinner { local, remote };
enum class ConflictResolutionType { auto_, pending, push };

QString toString(ConflictWinner winner);         // "ConflictWinner.local"
QString toString(ConflictResolutionType type);   // "ConflictResolutionType.auto"

struct ConflictResolution {
    ConflictWinner winner = ConflictWinner::remote;
    ConflictResolutionType type = ConflictResolutionType::auto_;
    // The winning record: the very map passed in for that side (valid as long as it is).
    const Json* record = nullptr;
};

// Readers of the three fields the rules look at, shared with the duplicate merge: lenient where the
// server is (numbers for flags, texts for times) and never failing.
namespace sync_record {
// Missing or null: 1; an integer as is; another number truncated; anything else (a text too): 1.
std::int64_t version(const Json& record);
// Missing or null: false; a boolean as is; a number: not zero; a text, lower-cased but not
// trimmed: "true" or "1"; anything else false.
bool flag(const Json* value);
inline bool deleted(const Json& record) {
    auto it = record.find("is_deleted");
    return flag(it == record.end() ? nullptr : &*it);
}
// "updated_at": an integer is epoch milliseconds; a text is ISO 8601 (unparsable: none); else none.
std::optional<QDateTime> timeOrNull(const Json* value);
// timeOrNull with 1970-01-01T00:00:00Z in place of none.
QDateTime time(const Json& record, const char* key = "updated_at");
} // namespace sync_record

class ConflictResolver {
public:
    ConflictResolver() = default;

    // A lone delete wins when its version is not lower; otherwise the local record wins only when
    // it was edited after lastSyncAt with a strictly higher version; the remote record wins
    // everything else. lastSyncAt is a time of this device's clock (the last pass's start,
    // changedHereAfter), as the local record's time is: never the server's cursor.
    ConflictResolution resolveConflict(const Json& local, const Json& remote, const QDateTime& lastSyncAt) const;
};

// The local and the server's record of one entry, merged field by field. `changes` are the fields
// changed here (LinksDao::FieldChanges, with their bases). A field changed here only keeps the local
// value; one the server changed only, or that nobody changed, the server's; one both sides changed
// (or changed here from an unknown base) goes to `bothChanged`, the winner of the whole-record rule
// (LinksDao::keepsFieldChangedHere). A field changed here back to its base counts as unchanged. Only the
// tracked fields (LinksDao::trackedFields) are merged: everything else is the server's record. A delete on
// either side is no field: callers settle it by the whole-record rule.
Json mergeLinkRecordsByField(const Json& local, const Json& remote, const LinksDao::FieldChanges& changes,
                             ConflictWinner bothChanged);

// The tracked fields in which a record written or sent differs from the server's record, each with
// the server's value as its base: what stays changed here until a push carries it.
LinksDao::FieldChanges fieldChangesAgainst(const Json& record, const Json& remote);

// AI processing states, compared trimmed and without regard to case.
bool isNonTerminalAiProcessingState(const QString& state);
bool isTerminalAiProcessingState(const std::optional<QString>& state);
bool isSuccessfulAiProcessingState(const QString& state);
bool shouldHealFailedLocalFromRemote(const QString& localState, const QString& remoteState);
bool shouldOverlayTerminalRemoteAi(const QString& localState, const std::optional<QString>& remoteState);

// The winning record with the remote record's AI fields laid over it when the local state is
// unfinished and the remote state is terminal; otherwise the winning record unchanged. The title
// stays the winning record's when the user typed it; a description or category the user set here
// is the local record's whichever record won. Every other output (description, summary, category,
// language, AI tags the user never touched) is the run's, and one the winning record holds stays
// only where the run gave it no value. No time decides: a device's edit time says nothing about
// whose value a field holds. A remote "ai_processing_state" that is neither a text nor absent makes
// the row unusable: std::invalid_argument.
Json overlayTerminalRemoteAiFields(const Json& winning, const Json& local, const UserSetOutputs& userSet,
                                   const QString& localState, const Json& remote);

// Whether a record the overlay made holds a user-set output other than the remote record's: the
// server's copy lacks the user's choice, and the record goes up.
bool overlaidUserOutputsDiffer(const Json& applied, const Json& remote, const UserSetOutputs& userSet);

// The remote record's "ai_processing_state": none when absent or null; a text as it is; any other
// value throws std::invalid_argument.
std::optional<QString> remoteAiProcessingState(const Json& remote);

} // namespace qn
