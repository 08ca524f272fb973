/*
 * Turns a stream of users into one observable sync status. Each user event goes to follow(), which
 * swaps the status subscription when the account differs, and what that subscription delivers goes
 * through publish(), the one place that stores a status and emits the change signal. The getters
 * work out their answers from the stored status on demand.
 */
#include "state/sync_status/sync_status_state.h"

#include "core/errors/app_exception.h"
#include "core/domain/repositories/sync_repository.h"
#include "state/account/current_user.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

SyncStatusState::SyncStatusState(Stream<std::optional<UserEntity>> users,
                                 std::function<std::shared_ptr<SyncRepository>()> syncRepository, QObject* parent)
    : QObject(parent), m_syncRepository(std::move(syncRepository)) {
    if (!m_syncRepository) {
        throw std::invalid_argument("SyncStatusState needs the sync repository");
    }
    // The listeners hold a QPointer instead of this, so an event delivered after the object is
    // gone does nothing.
    QPointer<SyncStatusState> self(this);
    m_users = users.listen([self](const std::optional<UserEntity>& user) {
        if (self) {
            self->follow(user);
        }
    });
}

void SyncStatusState::follow(const std::optional<UserEntity>& user) {
    const std::optional<QString> id = user ? std::optional<QString>(user->id) : std::nullopt;
    const std::optional<QString> account = isAccountUser(id) ? id : std::nullopt;
    // The first event always passes because m_followed is still unset, so even a guest gets the
    // idle status published. A later event with the same id, such as a changed user entity, keeps
    // the running subscription.
    if (m_followed && *m_followed == account) {
        return;
    }
    m_followed = account;
    // Cancelled before the new state is published, so the former account's stream can't write over
    // it.
    m_statuses.cancel();
    if (!account) {
        publish(AsyncValue<SyncStatusEntity>::data(SyncStatusEntity{}));
        return;
    }
    publish(AsyncValue<SyncStatusEntity>());
    QPointer<SyncStatusState> self(this);
    const std::shared_ptr<SyncRepository> repository = m_syncRepository();
    m_statuses = repository->watchSyncStatus().listen(
        [self](const SyncStatusEntity& status) {
            if (self) {
                self->publish(AsyncValue<SyncStatusEntity>::data(status));
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->publish(self->m_status.withError(error, describeError(error)));
            }
        });
}

void SyncStatusState::publish(AsyncValue<SyncStatusEntity> status) {
    m_status = std::move(status);
    emit statusChanged();
}

double SyncStatusState::progress() const {
    // A status may exist without a progress, so both gaps read as 0.
    return m_status.hasValue() ? m_status.value()->progress.value_or(0.0) : 0.0;
}

QString SyncStatusState::phase() const {
    return m_status.hasValue() ? m_status.value()->currentPhase.value_or(QString()) : QString();
}

QDateTime SyncStatusState::lastSyncAt() const {
    return m_status.hasValue() ? m_status.value()->lastSyncAt.value_or(QDateTime()) : QDateTime();
}

QString SyncStatusState::errorText() const {
    if (m_status.hasValue() && m_status.value()->errorMessage) {
        return *m_status.value()->errorMessage;
    }
    return m_status.errorText();
}

} // namespace qn
