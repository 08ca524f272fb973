/*
 * Follows the signed-in user and keeps the workspace that user works in, as a loading, value or
 * error state. A change of user runs rebuild(), which resolves the stored id and then watches that
 * workspace; switchWorkspace() does the same for a chosen id and stores it. Watch events refresh
 * the state or, when the workspace is gone, move the user to the personal one. Two counters guard
 * the coroutines: m_generation marks the user's turn and m_watchGeneration the current watch, and
 * a step that finds its number outdated after a wait stops without publishing.
 */
#include "state/workspace/active_workspace.h"

#include "core/errors/app_exception.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/workspace_repository.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/state_errors.h"
#include "state/workspace/workspace_rules.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kActiveWorkspaceTag = QStringLiteral("ActiveWorkspace");

// Compares the fields listed here and no others, so a change elsewhere in the entity does not
// count as a new state.
bool sameWorkspace(const std::optional<WorkspaceEntity>& a, const std::optional<WorkspaceEntity>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->id == b->id && a->kind == b->kind && a->name == b->name && a->ownerId == b->ownerId &&
                  a->isDeleted == b->isDeleted && a->role == b->role && a->memberCount == b->memberCount &&
                  a->maxTeamSize == b->maxTeamSize);
}

} // namespace

ActiveWorkspace::ActiveWorkspace(ActiveWorkspaceDeps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.authState || !m_deps.preferences || !m_deps.workspaces || !m_deps.clock || !m_deps.tasks) {
        throw std::invalid_argument("ActiveWorkspace: a collaborator is missing");
    }
    connect(m_deps.authState, &AuthStateNotifier::currentUserChanged, this, &ActiveWorkspace::rebuild);
    rebuild();
}

ActiveWorkspace::~ActiveWorkspace() = default;

QString ActiveWorkspace::workspaceId() const { return m_state.hasValue() ? m_state.value()->id : QString(); }

QString ActiveWorkspace::workspaceName() const {
    return m_state.hasValue() ? m_state.value()->name.value_or(QString()) : QString();
}

bool ActiveWorkspace::isTeam() const { return m_state.hasValue() && m_state.value()->isTeam(); }

QString ActiveWorkspace::role() const {
    return m_state.hasValue() ? m_state.value()->role.value_or(QString()) : QString();
}

// Tries the id itself first. For the user's own id it then asks for the personal workspace, and
// for another id strict decides: a switch fails with "Workspace not found", while start-up falls
// through to a personal entity built from the user id.
QCoro::Task<WorkspaceEntity> ActiveWorkspace::resolveWorkspace(std::shared_ptr<WorkspaceRepository> workspaces,
                                                               QString id, QString userId, bool strict,
                                                               QDateTime nowUtc) {
    const std::optional<WorkspaceEntity> found = co_await workspaces->getWorkspace(id);
    if (found && !found->isDeleted) {
        co_return *found;
    }
    if (id == userId) {
        const std::optional<WorkspaceEntity> personal = co_await workspaces->getPersonalWorkspace(userId);
        if (personal && !personal->isDeleted) {
            co_return *personal;
        }
    } else if (strict) {
        throw ValidationException(QStringLiteral("Workspace not found"));
    }
    co_return personalWorkspaceEntity(userId, nowUtc);
}

void ActiveWorkspace::rebuild() {
    // The signal may come without a change that matters here; only a true result goes on, with
    // m_followed holding the new user.
    if (!followCurrentUser(m_followed, *m_deps.authState)) {
        return;
    }
    const QString userId = m_followed->id;
    const bool authenticated = m_followed->authenticated;
    // Both counters move before anything else, so a running build, switch or watch handler of the
    // previous user can no longer publish.
    const quint64 generation = ++m_generation;
    m_watch.cancel();
    ++m_watchGeneration;
    if (!authenticated) {
        // Nothing is read or stored for a guest.
        publish(AsyncValue<WorkspaceEntity>::data(personalWorkspaceEntity(userId, m_deps.clock->now().toUTC())));
        return;
    }
    publish(m_state.reloading());
    m_deps.tasks->spawn(build(this, generation, userId), kActiveWorkspaceTag, QStringLiteral("Resolving the active workspace"));
}

QCoro::Task<> ActiveWorkspace::build(QPointer<ActiveWorkspace> self, quint64 generation, QString userId) {
    // Taken before the first wait, since self may be null after it.
    const std::shared_ptr<WorkspaceRepository> workspaces = self->m_deps.workspaces;
    const QDateTime now = self->m_deps.clock->now().toUTC();
    // The failure is kept rather than handled in the catch, so that an outdated build is dropped
    // first, whether it failed or not.
    std::exception_ptr failure;
    std::optional<WorkspaceEntity> resolved;
    try {
        // A stored id of a workspace that is gone yields the personal workspace; the preference is
        // left as it was.
        const QString id = self->storedActiveId(userId);
        resolved = co_await resolveWorkspace(workspaces, id, userId, false, now);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (failure) {
        self->publish(self->m_state.withError(failure, stateErrorMessage(failure)));
        co_return;
    }
    self->publish(self->m_state.withValue(*resolved));
    // Watches the id that was resolved, which can differ from the stored one when a fallback was
    // used.
    self->attachWatch(resolved->id, userId);
}

QString ActiveWorkspace::storedActiveId(const QString& userId) const {
    const std::optional<QString> stored = m_deps.preferences->getString(activeWorkspacePrefsKey(userId));
    // An empty stored text counts as nothing stored. The user's own id stands for the personal
    // workspace.
    return stored && !stored->isEmpty() ? *stored : userId;
}

// Used while falling back: a failed write is logged, and the personal workspace is still shown.
void ActiveWorkspace::storeActiveIdQuietly(const QString& userId, const QString& workspaceId) {
    try {
        m_deps.preferences->setString(activeWorkspacePrefsKey(userId), workspaceId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to store the active workspace: ") +
                             describeError(std::current_exception()),
                         kActiveWorkspaceTag);
    }
}

void ActiveWorkspace::attachWatch(const QString& workspaceId, const QString& userId) {
    m_watch.cancel();
    // Cancelling stops the subscription, but handlers already spawned from it may still be
    // running; the new number makes them stop.
    const quint64 watchGeneration = ++m_watchGeneration;
    QPointer<ActiveWorkspace> self(this);
    m_watch = m_deps.workspaces->watchWorkspace(workspaceId)
                  .listen(
                      [self, watchGeneration, workspaceId, userId](const std::optional<WorkspaceEntity>& event) {
                          if (!self || self->m_watchGeneration != watchGeneration) {
                              return;
                          }
                          self->m_deps.tasks->spawn(handleWatchEvent(self, watchGeneration, event, workspaceId, userId),
                                                    kActiveWorkspaceTag, QStringLiteral("Following the active workspace"));
                      },
                      [](std::exception_ptr error) {
                          AppLogger::error(QStringLiteral("Active workspace watch failed: ") + describeError(error),
                                           kActiveWorkspaceTag);
                      });
}

QCoro::Task<> ActiveWorkspace::handleWatchEvent(QPointer<ActiveWorkspace> self, quint64 watchGeneration,
                                                std::optional<WorkspaceEntity> event, QString watchedId,
                                                QString userId) {
    // Asked again after each wait, because the object, the user or the watch may have changed
    // meanwhile.
    const auto current = [&self, watchGeneration]() {
        return self && self->m_watchGeneration == watchGeneration;
    };
    if (!current()) {
        co_return;
    }
    QString stored = userId;
    try {
        stored = self->storedActiveId(userId);
    } catch (...) {
        // Read as "nothing stored": the personal workspace is followed.
        AppLogger::error(QStringLiteral("Failed to read the active workspace: ") +
                             describeError(std::current_exception()),
                         kActiveWorkspaceTag);
    }
    // An event counts when its workspace is still the stored one. The exception is a user on the
    // personal workspace whose record has an id of its own: with "u1" stored and "p1" watched, a
    // personal or empty event passes. With "t1" stored, an event from "t2" is ignored.
    if (stored != watchedId && !(stored == userId && (!event || event->isPersonal()))) {
        co_return;
    }
    if (event && !event->isDeleted) {
        self->publish(self->m_state.withValue(*event));
        co_return;
    }
    // The watched workspace is gone (deleted, dissolved or left): fall back to the personal one.
    const std::shared_ptr<WorkspaceRepository> workspaces = self->m_deps.workspaces;
    const QDateTime now = self->m_deps.clock->now().toUTC();
    try {
        // An empty or deleted event is checked against the repository before the user is moved; if
        // the workspace is still there, it is published and the watch stays.
        if (watchedId != userId) {
            const std::optional<WorkspaceEntity> again = co_await workspaces->getWorkspace(watchedId);
            if (!current()) {
                co_return;
            }
            if (again && !again->isDeleted) {
                self->publish(self->m_state.withValue(*again));
                co_return;
            }
        }
        const std::optional<WorkspaceEntity> personal = co_await workspaces->getPersonalWorkspace(userId);
        if (!current()) {
            co_return;
        }
        // A personal workspace with the watched id is skipped, as that is the one just reported
        // gone.
        if (personal && !personal->isDeleted && personal->id != watchedId) {
            self->storeActiveIdQuietly(userId, personal->id);
            self->publish(self->m_state.withValue(*personal));
            self->attachWatch(personal->id, userId);
            co_return;
        }
        // No other personal record was found, so the user's own id is stored and watched, and a
        // personal entity built from it is shown until the watch reports something.
        if (watchedId != userId) {
            self->storeActiveIdQuietly(userId, userId);
            self->publish(self->m_state.withValue(personalWorkspaceEntity(userId, now)));
            self->attachWatch(userId, userId);
            co_return;
        }
        // The user's own id is already stored or assumed and already watched, so only the state
        // changes.
        self->publish(self->m_state.withValue(personalWorkspaceEntity(userId, now)));
    } catch (...) {
        AppLogger::error(QStringLiteral("Falling back from a gone workspace failed: ") +
                             describeError(std::current_exception()),
                         kActiveWorkspaceTag);
    }
}

// Gives nothing for a guest or when the user changed during the switch. A failure is both
// published and rethrown, so the caller learns of it as well as the screen.
QCoro::Task<std::optional<WorkspaceEntity>> ActiveWorkspace::switchWorkspace(QString workspaceId) {
    if (!m_followed || !m_followed->authenticated) {
        co_return std::nullopt;
    }
    QPointer<ActiveWorkspace> self(this);
    const quint64 generation = m_generation;
    const QString userId = m_followed->id;
    const std::shared_ptr<WorkspaceRepository> workspaces = m_deps.workspaces;
    const QDateTime now = m_deps.clock->now().toUTC();
    publish(m_state.reloading());

    std::exception_ptr failure;
    std::optional<WorkspaceEntity> resolved;
    try {
        resolved = co_await resolveWorkspace(workspaces, workspaceId, userId, true, now);
        // The check comes before the write, so a switch overtaken by another sign-in does not
        // change the stored choice. Unlike in the fallback, a failed write here fails the whole
        // switch.
        if (self && self->m_generation == generation) {
            self->m_deps.preferences->setString(activeWorkspacePrefsKey(userId), resolved->id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_generation != generation) {
        // Another user signed in meanwhile: this switch no longer applies.
        co_return std::nullopt;
    }
    if (failure) {
        self->publish(self->m_state.withError(failure, stateErrorMessage(failure)));
        std::rethrow_exception(failure);
    }
    self->publish(self->m_state.withValue(*resolved));
    self->attachWatch(resolved->id, userId);
    // The trigger is optional, and its task is spawned rather than awaited, so the switch does not
    // wait for the sync.
    if (self->m_deps.triggerBackgroundSync) {
        self->m_deps.tasks->spawn(self->m_deps.triggerBackgroundSync(), kActiveWorkspaceTag,
                                  QStringLiteral("Background sync after a workspace switch"));
    }
    co_return resolved;
}

void ActiveWorkspace::publish(AsyncValue<WorkspaceEntity> next) {
    // Compared before the move, while both states are intact. The new state is stored in either
    // case, but the signal is sent only if the status, the compared workspace fields or the error
    // text differ.
    const bool same = next.status() == m_state.status() && sameWorkspace(next.value(), m_state.value()) &&
                      next.errorText() == m_state.errorText();
    m_state = std::move(next);
    if (!same) {
        emit stateChanged();
    }
}

} // namespace qn
