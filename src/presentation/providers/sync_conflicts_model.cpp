#include "presentation/providers/sync_conflicts_model.h"

#include "core/utils/json.h"
#include "core/utils/task_scope.h"
#include "domain/repositories/sync_repository.h"

#include <QJsonDocument>
#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

// A version map as the screen reads it.
QVariantMap toVariantMap(const Json& object) {
    if (!object.is_object()) {
        return {};
    }
    return QJsonDocument::fromJson(dumpJson(object)).toVariant().toMap();
}

} // namespace

SyncConflictsModel::SyncConflictsModel(Deps deps, QObject* parent)
    : AsyncListModel({"id", "entityType", "entityId", "localVersion", "remoteVersion"}, parent),
      m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.sync || !m_deps.tasks) {
        throw std::invalid_argument("SyncConflictsModel needs the session, the sync repository and a task scope");
    }
    connect(m_deps.session, &SessionScope::userIdChanged, this, &SyncConflictsModel::reload);
    reload();
}

void SyncConflictsModel::reload() {
    const quint64 generation = ++m_generation;
    if (m_deps.session->isGuest()) {
        show({});
        return;
    }
    markLoading();
    m_deps.tasks->spawn(load(generation), QStringLiteral("SyncConflicts"), QStringLiteral("conflict list"));
}

QCoro::Task<> SyncConflictsModel::load(quint64 generation) {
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
        self->markError(failure);
    } else {
        self->show(std::move(conflicts));
    }
}

void SyncConflictsModel::show(QList<SyncConflictEntity> conflicts) {
    QList<QVariantMap> rows;
    rows.reserve(conflicts.size());
    for (const SyncConflictEntity& conflict : conflicts) {
        rows.append(QVariantMap{{QStringLiteral("id"), conflict.id},
                                {QStringLiteral("entityType"), conflict.entityType},
                                {QStringLiteral("entityId"), conflict.entityId},
                                {QStringLiteral("localVersion"), toVariantMap(conflict.localVersion)},
                                {QStringLiteral("remoteVersion"), toVariantMap(conflict.remoteVersion)}});
    }
    m_conflicts = std::move(conflicts);
    showRows(std::move(rows));
}

ConflictActions::ConflictActions(std::shared_ptr<SyncRepository> sync, SyncConflictsModel* conflicts, QObject* parent)
    : QObject(parent), m_sync(std::move(sync)), m_conflicts(conflicts) {
    if (!m_sync || !conflicts) {
        throw std::invalid_argument("ConflictActions needs the sync repository and the conflict list");
    }
}

QCoro::Task<> ConflictActions::resolveConflict(QString conflictId, QString resolution) {
    std::shared_ptr<SyncRepository> sync = m_sync;
    QPointer<SyncConflictsModel> conflicts = m_conflicts;
    co_await sync->resolveConflict(std::move(conflictId), std::move(resolution));
    if (conflicts) {
        conflicts->reload();
    }
}

} // namespace qn
