#pragma once

// The account the sync tests use, and small stand-ins for the title lock and the processing merge
// guard (services of the processing pipeline). No test framework here: the crash test's child
// process uses them too.

#include "sync/sync_ports.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdlib>

namespace qn::test {

inline const QString kUser = QStringLiteral("user-1");
inline const QString kToken = QStringLiteral("token-1");
inline const QString kPersonal = QStringLiteral("ws-personal");
inline const QString kTeam = QStringLiteral("ws-team");

class SetTitleLock : public TitleEditLockQuery {
public:
    QCoro::Task<bool> isSet(QString linkId) override { co_return locked.contains(linkId); }
    QCoro::Task<UserSetOutputs> outputsSet(QString linkId) override {
        co_return UserSetOutputs{.title = locked.contains(linkId),
                                 .description = descriptionSet.contains(linkId),
                                 .category = categorySet.contains(linkId)};
    }
    QCoro::Task<> handOver(QString fromId, QString toId) override {
        for (QSet<QString>* set : {&locked, &descriptionSet, &categorySet}) {
            if (set->contains(fromId)) {
                set->insert(toId);
            }
        }
        co_return;
    }
    // Titles typed, descriptions typed or cleared, categories picked.
    QSet<QString> locked;
    QSet<QString> descriptionSet;
    QSet<QString> categorySet;
};

class MapMergeGuard : public TerminalMergeGuard {
public:
    void registerTerminalFullMerge(QString linkId, QDateTime remoteUpdatedAt) override {
        entries.insert(linkId, remoteUpdatedAt.toUTC());
    }
    bool consumeIfSameSnapshot(QString linkId, QDateTime remoteUpdatedAt) override {
        auto it = entries.find(linkId);
        if (it == entries.end() || std::llabs(it->toMSecsSinceEpoch() - remoteUpdatedAt.toMSecsSinceEpoch()) > 1) {
            return false;
        }
        entries.erase(it);
        return true;
    }
    QHash<QString, QDateTime> entries;
};

} // namespace qn::test
