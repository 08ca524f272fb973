/*
 * Keeps the list of unresolved conflicts in step with the signed-in user and sends the user's
 * choices to the sync repository. Each reload raises a generation number, publishes a guest's
 * empty list or a reloading state, and for a signed-in user starts a fetch whose answer counts
 * only while its number is still the latest. The rows are served by role and, through the same
 * roles, as maps. A resolution that succeeds ends in a reload of the list.
 */
#include "state/conflicts/sync_conflicts_model.h"

#include "core/errors/app_exception.h"
#include "core/utils/json.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/sync_repository.h"

#include <QJsonDocument>
#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

// A version map as the screen reads it.
QVariantMap toVariantMap(const Json& object) {
    // A version that is null or otherwise no object gives an empty map, so the screen gets a map
    // in either case.
    if (!object.is_object()) {
        return {};
    }
    return QJsonDocument::fromJson(dumpJson(object)).toVariant().toMap();
}

// A JSON value as text: a string as it stands, anything else in its JSON form.
QString textForm(const Json& value) {
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    return QString::fromUtf8(dumpJson(value));
}

} // namespace

QString SyncConflictsModel::versionTitle(const Json& version, const QString& entityId) {
    if (version.is_object()) {
        // The order of the keys is their rank. {"title": null, "name": "Work"} gives "Work", while
        // {"title": "", "name": "Work"} gives the empty title, since only null is passed over.
        for (const char* key : {"title", "name"}) {
            const auto found = version.find(key);
            if (found != version.end() && !found->is_null()) {
                return textForm(*found);
            }
        }
    }
    return entityId;
}

SyncConflictsModel::SyncConflictsModel(Deps deps, QObject* parent)
    : EntityListModel<SyncConflictEntity>(parent), m_deps(std::move(deps)) {
    // Checked before the session is used below; reload() relies on these three without testing
    // them again.
    if (!m_deps.session || !m_deps.sync || !m_deps.tasks) {
        throw std::invalid_argument("SyncConflictsModel needs the session, the sync repository and a task scope");
    }
    connect(m_deps.session, &SessionScope::userIdChanged, this, &SyncConflictsModel::reload);
    reload();
}

void SyncConflictsModel::reload() {
    // Raised before the guest check, so that signing out also outdates a fetch still under way: if
    // fetch 3 is waiting when the user leaves, the number becomes 4 and the answer of 3 is
    // dropped.
    const quint64 generation = ++m_generation;
    if (m_deps.session->isGuest()) {
        apply(state().withValue({}));
        return;
    }
    apply(state().reloading());
    m_deps.tasks->spawn(load(generation), QStringLiteral("SyncConflicts"), QStringLiteral("conflict list"));
}

QCoro::Task<> SyncConflictsModel::load(quint64 generation) {
    // The model may be deleted while the fetch waits, so it is watched weakly and the repository
    // is held by a copy of its own. After the wait, members are reached only through self, once it
    // has been checked.
    QPointer<SyncConflictsModel> self(this);
    std::shared_ptr<SyncRepository> sync = m_deps.sync;
    QList<SyncConflictEntity> conflicts;
    std::exception_ptr failure;
    try {
        conflicts = co_await sync->getUnresolvedConflicts();
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the latest fetch decides what is shown.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (failure) {
        self->apply(self->state().withError(failure, describeError(failure)));
    } else {
        self->apply(self->state().withValue(std::move(conflicts)));
    }
}

QVariant SyncConflictsModel::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const SyncConflictEntity& conflict = itemAt(index.row());
    switch (role) {
    // Plain text views get the conflict's id, as Qt::DisplayRole falls through to IdRole.
    case Qt::DisplayRole:
    case IdRole: return conflict.id;
    case EntityTypeRole: return conflict.entityType;
    case EntityIdRole: return conflict.entityId;
    case LocalVersionRole: return toVariantMap(conflict.localVersion);
    case RemoteVersionRole: return toVariantMap(conflict.remoteVersion);
    case LocalTitleRole: return versionTitle(conflict.localVersion, conflict.entityId);
    case RemoteTitleRole: return versionTitle(conflict.remoteVersion, conflict.entityId);
    default: return {};
    }
}

QHash<int, QByteArray> SyncConflictsModel::roleNames() const {
    return {{IdRole, "id"},
            {EntityTypeRole, "entityType"},
            {EntityIdRole, "entityId"},
            {LocalVersionRole, "localVersion"},
            {RemoteVersionRole, "remoteVersion"},
            {LocalTitleRole, "localTitle"},
            {RemoteTitleRole, "remoteTitle"}};
}

QVariantMap SyncConflictsModel::get(int row) const {
    QVariantMap out;
    if (row < 0 || row >= count()) {
        return out;
    }
    // The keys of the map are the role names, so a role added to roleNames() and data() appears
    // here as well.
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        out.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    }
    return out;
}

ConflictActions::ConflictActions(std::shared_ptr<SyncRepository> sync, SyncConflictsModel* conflicts, QObject* parent)
    : QObject(parent), m_sync(std::move(sync)), m_conflicts(conflicts) {
    if (!m_sync || !conflicts) {
        throw std::invalid_argument("ConflictActions needs the sync repository and the conflict list");
    }
}

QCoro::Task<> ConflictActions::resolveConflict(QString conflictId, QString resolution) {
    // Both are copied before the wait, since this object may be gone when the backend answers. A
    // throw from the call leaves the coroutine at once, so the reload below is skipped.
    std::shared_ptr<SyncRepository> sync = m_sync;
    QPointer<SyncConflictsModel> conflicts = m_conflicts;
    co_await sync->resolveConflict(std::move(conflictId), std::move(resolution));
    if (conflicts) {
        conflicts->reload();
    }
}

} // namespace qn
