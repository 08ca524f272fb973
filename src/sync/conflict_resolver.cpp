/*
 * Decides what becomes of a row that both this device and the server hold, working on the JSON
 * records of each side. resolveConflict picks a whole-record winner from version, delete flag and
 * edit time, read through the lenient sync_record helpers. That winner can then settle fields
 * changed on both sides in mergeLinkRecordsByField, while overlayTerminalRemoteAiFields lays a
 * finished server run over the record chosen. fieldChangesAgainst and overlaidUserOutputsDiffer
 * compare a result with the server's record, which tells a caller what still has to go up.
 */
#include "sync/conflict_resolver.h"

#include "core/utils/json_coercion.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace qn {

QString toString(ConflictWinner winner) {
    return winner == ConflictWinner::local ? QStringLiteral("ConflictWinner.local")
                                           : QStringLiteral("ConflictWinner.remote");
}

QString toString(ConflictResolutionType type) {
    switch (type) {
    case ConflictResolutionType::auto_: return QStringLiteral("ConflictResolutionType.auto");
    case ConflictResolutionType::pending: return QStringLiteral("ConflictResolutionType.pending");
    case ConflictResolutionType::push: return QStringLiteral("ConflictResolutionType.push");
    }
    return {};
}

namespace sync_record {

std::int64_t version(const Json& record) {
    auto it = record.find("version");
    if (it == record.end() || it->is_null()) {
        return 1;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v);
    }
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // Casting a double outside the 64-bit range is undefined, so NaN, infinities and
        // magnitudes from 9.2e18, just under 2^63, count as version 1. Below that the fraction is
        // dropped: 2.9 gives 2.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
            return 1;
        }
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return 1;
}

bool flag(const Json* value) {
    if (value == nullptr || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    if (value->is_string()) {
        const QString text = toQString(value->get_ref<const std::string&>()).toLower();
        return text == QStringLiteral("true") || text == QStringLiteral("1");
    }
    return false;
}

std::optional<QDateTime> timeOrNull(const Json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_integer() || value->is_number_unsigned()) {
        try {
            return coerceDateTimeOrNull(value);
        } catch (const std::exception&) {
            // A number the coercion rejects by throwing counts as no time, so one bad timestamp
            // does not reach the caller as an exception.
            return std::nullopt;
        }
    }
    if (value->is_string()) {
        return parseJsonDateTimeText(toQString(value->get_ref<const std::string&>()));
    }
    return std::nullopt;
}

QDateTime time(const Json& record, const char* key) {
    auto it = record.find(key);
    const std::optional<QDateTime> t = timeOrNull(it == record.end() ? nullptr : &*it);
    // The epoch stands in for a missing or unreadable time, so in resolveConflict such a local
    // record does not pass as edited after any later lastSyncAt.
    return t ? t->toUTC() : jsonEpoch();
}

} // namespace sync_record

ConflictResolution ConflictResolver::resolveConflict(const Json& local, const Json& remote,
                                                     const QDateTime& lastSyncAt) const {
    const std::int64_t vL = sync_record::version(local);
    const std::int64_t vR = sync_record::version(remote);
    const bool dL = sync_record::deleted(local);
    const bool dR = sync_record::deleted(remote);
    if (dL != dR) {
        // With one side deleted, a tie goes to the delete: local deleted at version 3 beats remote
        // 3. Local deleted at 2 against remote 3 falls through, and the remote record wins at the
        // end.
        if (dL && vL >= vR) {
            return {ConflictWinner::local, ConflictResolutionType::push, &local};
        }
        if (dR && vR >= vL) {
            return {ConflictWinner::remote, ConflictResolutionType::auto_, &remote};
        }
    }
    // Both comparisons are strict, so equal versions go to the server however late the local edit.
    // A live local record at 3 against a remote delete at 2 also arrives here, and loses if it was
    // not edited after lastSyncAt.
    if (sync_record::time(local) > lastSyncAt && vL > vR) {
        return {ConflictWinner::local, ConflictResolutionType::push, &local};
    }
    return {ConflictWinner::remote, ConflictResolutionType::auto_, &remote};
}

namespace {

QString normalizedState(const QString& state) { return state.trimmed().toLower(); }

} // namespace

bool isNonTerminalAiProcessingState(const QString& state) {
    const QString s = normalizedState(state);
    // A state found neither here nor in the terminal list, such as an empty text, fails both
    // tests, so it never leads to an overlay.
    return s == QStringLiteral("pending") || s == QStringLiteral("processing") ||
           s == QStringLiteral("pending_reprocess");
}

bool isTerminalAiProcessingState(const std::optional<QString>& state) {
    if (!state) {
        return false;
    }
    const QString s = normalizedState(*state);
    // "none" counts as terminal, so a remote "none" is laid over a local "pending". A missing
    // state is not terminal and triggers nothing.
    return s == QStringLiteral("completed") || s == QStringLiteral("failed") || s == QStringLiteral("partial") ||
           s == QStringLiteral("none");
}

bool isSuccessfulAiProcessingState(const QString& state) {
    const QString s = normalizedState(state);
    return s == QStringLiteral("completed") || s == QStringLiteral("partial");
}

bool shouldHealFailedLocalFromRemote(const QString& localState, const QString& remoteState) {
    return normalizedState(localState) == QStringLiteral("failed") && isSuccessfulAiProcessingState(remoteState);
}

bool shouldOverlayTerminalRemoteAi(const QString& localState, const std::optional<QString>& remoteState) {
    return isNonTerminalAiProcessingState(localState) && isTerminalAiProcessingState(remoteState);
}

std::optional<QString> remoteAiProcessingState(const Json& remote) {
    auto it = remote.find("ai_processing_state");
    if (it == remote.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        // The overlay reads the remote state before it looks at the local one, so a wrongly typed
        // value throws even where no overlay would have followed.
        throw std::invalid_argument("ai_processing_state is not a text");
    }
    return toQString(it->get_ref<const std::string&>());
}

namespace {

// Null, or a text that is blank.
bool holdsNoValue(const Json& value) {
    // An empty array is a value here: a run that gives [] for ai_tags replaces the tags held,
    // while null or a blank text does not.
    return value.is_null() ||
           (value.is_string() && toQString(value.get_ref<const std::string&>()).trimmed().isEmpty());
}

// Whether the user set the output under `key` here.
bool userSetOutput(std::string_view key, const UserSetOutputs& userSet) {
    // The title is left out because the overlay treats it differently: a title the user set keeps
    // the winning record's value, not the local record's.
    return (userSet.description && key == "description") || (userSet.category && key == "category_id");
}

// A key's value in a record, null when absent.
Json valueOrNull(const Json& record, std::string_view key) {
    const auto it = record.find(key);
    return it == record.end() ? Json(nullptr) : *it;
}

} // namespace

Json overlayTerminalRemoteAiFields(const Json& winning, const Json& local, const UserSetOutputs& userSet,
                                   const QString& localState, const Json& remote) {
    // Each overlay key in order, and whether it is an output a run gives that a user may also set
    // here (a category chosen, a description typed).
    struct OverlayKey {
        std::string_view key;
        bool output;
    };
    // Only keys marked true are shielded from an empty remote value. For the others a remote null
    // is copied too, so a null ai_model_used clears the one held.
    static constexpr OverlayKey kOverlayKeys[] = {
        {"ai_processing_state", false}, {"ai_processed_at", false}, {"ai_model_used", false},
        {"title", false},               {"description", true},      {"content_summary", true},
        {"category_id", true},          {"content_language", true}, {"ai_tags", true}};
    const std::optional<QString> remoteState = remoteAiProcessingState(remote);
    if (!shouldOverlayTerminalRemoteAi(localState, remoteState)) {
        return winning;
    }
    Json out = winning;
    for (const OverlayKey& k : kOverlayKeys) {
        if (userSet.title && k.key == "title") {
            continue;
        }
        // What the user set here is what the entry holds, whichever record won: the run, finished
        // on the server before or after the user's choice reached it, does not decide it.
        if (userSetOutput(k.key, userSet)) {
            // This applies even when the remote record won, and writes null when the local record
            // lacks the key.
            out[std::string(k.key)] = valueOrNull(local, k.key);
            continue;
        }
        auto it = remote.find(k.key);
        if (it == remote.end()) {
            continue;
        }
        // An output the user never touched is the run's; one held here stays only where the run
        // gave it no value.
        const auto held = out.find(k.key);
        // With a summary "A" held, a remote null leaves "A" and a remote "B" replaces it. With
        // nothing held, the remote null is written.
        if (k.output && held != out.end() && !holdsNoValue(*held) && holdsNoValue(*it)) {
            continue;
        }
        out[std::string(k.key)] = *it;
    }
    return out;
}

Json mergeLinkRecordsByField(const Json& local, const Json& remote, const LinksDao::FieldChanges& changes,
                             ConflictWinner bothChanged) {
    Json merged = remote;
    if (changes.isEmpty()) {
        return merged;
    }
    // The kEveryField marker makes each tracked field count as changed here; a field without an
    // entry of its own then has no known base.
    const bool everyField = changes.contains(LinksDao::kEveryField);
    for (const QString& field : LinksDao::trackedFields()) {
        const auto change = changes.constFind(field);
        if (change == changes.constEnd() && !everyField) {
            continue;
        }
        const std::string key = toStdString(field);
        const auto held = local.find(key);
        if (held == local.end()) {
            // Left out of the local record (an output its unfinished run holds no value for).
            continue;
        }
        const std::optional<Json> base = change == changes.constEnd() ? std::nullopt : *change;
        // With base "A", local "B" and remote "A" the local "B" stays. If the remote holds "C",
        // both sides changed and bothChanged decides. A local value back at "A" gives way to the
        // remote one.
        if (LinksDao::keepsFieldChangedHere(*held, valueOrNull(remote, key), base,
                                            bothChanged == ConflictWinner::local)) {
            merged[key] = *held;
        }
    }
    return merged;
}

LinksDao::FieldChanges fieldChangesAgainst(const Json& record, const Json& remote) {
    LinksDao::FieldChanges changes;
    for (const QString& field : LinksDao::trackedFields()) {
        const std::string key = toStdString(field);
        const auto held = record.find(key);
        // A field the record leaves out is no difference, so it is not marked as changed here; the
        // merge skips such fields in the same way.
        if (held == record.end()) {
            continue;
        }
        const Json theirs = valueOrNull(remote, key);
        if (!LinksDao::sameFieldValue(*held, theirs)) {
            // Keeping the server's value as the base lets a later merge see whether the server has
            // changed the field since. The base is null when the server's record lacks the key.
            changes.insert(field, theirs);
        }
    }
    return changes;
}

bool overlaidUserOutputsDiffer(const Json& applied, const Json& remote, const UserSetOutputs& userSet) {
    for (std::string_view key : {std::string_view("description"), std::string_view("category_id")}) {
        // Absent and null compare equal through valueOrNull, so a null category here does not
        // differ from a remote record without the key.
        if (userSetOutput(key, userSet) && valueOrNull(applied, key) != valueOrNull(remote, key)) {
            return true;
        }
    }
    return false;
}

} // namespace qn
