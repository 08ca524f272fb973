#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace qn {

// How a full sync pass applies server rows to the local store; the regular passes merge.
enum class SyncStrategy { merge, overwriteLocal };

// What the sync engine publishes on its status stream.
struct SyncStatusEntity {
    bool isSyncing = false;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QDateTime> lastFullSyncAt;
    // "full" or "differential".
    std::optional<QString> lastSyncKind;
    std::optional<QString> currentPhase;
    // 0 to 1.
    std::optional<double> progress;
    std::optional<QString> errorMessage;
    // Names of the phases that failed in the last pass.
    std::optional<QStringList> syncFailedPhases;
};

} // namespace qn
