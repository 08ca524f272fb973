#pragma once

#include "core/domain/entities/sync_conflict_entity.h"
#include "state/common/entity_list_model.h"
#include "state/common/qml_action.h"
#include "state/common/session_scope.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class SyncRepository;
class TaskScope;

// The conflicts the backend keeps for the user to settle, in the backend's order; fetched on
// demand, nothing of them is stored on the device. A guest has none and nothing is asked. Fetched
// again when another user signs in, and on reload.
class SyncConflictsModel : public QN_ENTITY_LIST_MODEL(SyncConflictEntity) {
    Q_OBJECT
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<SyncRepository> sync;
        std::shared_ptr<TaskScope> tasks;
    };

    // Fetches at once. Throws std::invalid_argument when a collaborator is missing.
    explicit SyncConflictsModel(Deps deps, QObject* parent = nullptr);

    enum Role {
        IdRole = Qt::UserRole + 1,
        EntityTypeRole,
        EntityIdRole,
        LocalVersionRole,
        RemoteVersionRole,
        LocalTitleRole,
        RemoteTitleRole
    };

    // The title a version is shown by: the text form of its "title" when that key holds a value
    // (not null), else of its "name" on the same terms, else the conflict's entity id.
    static QString versionTitle(const Json& version, const QString& entityId);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The row's fields as a map ({} for an invalid row).
    Q_INVOKABLE QVariantMap get(int row) const;

    Q_INVOKABLE void reload();

private:
    QCoro::Task<> load(quint64 generation);

    Deps m_deps;
    quint64 m_generation = 0;
};

// The user's choice for one conflict: "local_wins" keeps the device's version, "remote_wins" the
// server's.
class ConflictActions : public QObject {
    Q_OBJECT
public:
    ConflictActions(std::shared_ptr<SyncRepository> sync, SyncConflictsModel* conflicts, QObject* parent = nullptr);

    // Sends the resolution; once the backend accepted it the list is fetched again (without waiting
    // for that). A failure is thrown and the list left as it is. Changes nothing locally.
    QCoro::Task<> resolveConflict(QString conflictId, QString resolution);
    Q_INVOKABLE QCoro::QmlTask resolveConflictAsync(const QString& conflictId, const QString& resolution) {
        return qmlAction(this, resolveConflict(conflictId, resolution));
    }

private:
    std::shared_ptr<SyncRepository> m_sync;
    QPointer<SyncConflictsModel> m_conflicts;
};

} // namespace qn
