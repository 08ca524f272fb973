/*
 * Keeps the token of an invite waiting to be accepted, in secure storage and mirrored in memory.
 * The constructor spawns one read of what storage holds; park() writes there, consume() and
 * clear() remove, and all of them finish through set(), which updates the memory and emits the
 * change.
 */
#include "state/team/pending_invite.h"

#include "core/utils/task_scope.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/common/state_errors.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kTokenKey = QString::fromLatin1(SecureStorageKeys::kPendingInviteToken);
const QString kAutoKey = QString::fromLatin1(SecureStorageKeys::kPendingInviteAuto);

} // namespace

PendingInvite::PendingInvite(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<TaskScope> tasks,
                             QObject* parent)
    : QObject(parent), m_storage(std::move(storage)) {
    if (!m_storage || !tasks) {
        throw std::invalid_argument("PendingInvite: a collaborator is missing");
    }
    // load() works from the pointer and the storage passed to it, so the read can outlast this
    // object.
    tasks->spawn(load(this, m_storage), QStringLiteral("PendingInvite"), QStringLiteral("Reading the parked invite"));
}

PendingInvite::~PendingInvite() = default;

std::optional<QString> PendingInvite::token() const {
    // No value yet and a value that holds no token both read as none here.
    return m_state.hasValue() ? *m_state.value() : std::nullopt;
}

QCoro::Task<> PendingInvite::load(QPointer<PendingInvite> self, std::shared_ptr<SecureStorageService> storage) {
    std::exception_ptr failure;
    std::optional<QString> token;
    bool autoJoin = false;
    try {
        const std::optional<QString> flag = co_await storage->read(kAutoKey);
        autoJoin = flag == QStringLiteral("1");
        token = co_await storage->read(kTokenKey);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure as well: once the invite was parked or removed during the read,
    // neither the old token nor a read error may replace that newer state.
    if (!self || self->m_changedBeforeLoad) {
        co_return;
    }
    if (failure) {
        self->m_state = self->m_state.withError(failure, stateErrorMessage(failure));
        emit self->stateChanged();
        co_return;
    }
    self->set(token, autoJoin);
}

void PendingInvite::set(std::optional<QString> token, bool autoJoin) {
    // Must come before the next line, which ends the loading state. When load() itself gets here
    // the mark is set too, but its own check has already passed.
    m_changedBeforeLoad = m_changedBeforeLoad || m_state.isLoading();
    m_state = m_state.withValue(std::move(token));
    m_autoJoin = autoJoin;
    emit stateChanged();
}

QCoro::Task<> PendingInvite::park(QString token, bool autoJoin) {
    const QString trimmed = token.trimmed();
    // A blank token is ignored and leaves an invite parked earlier in place.
    if (trimmed.isEmpty()) {
        co_return;
    }
    QPointer<PendingInvite> self(this);
    const auto storage = m_storage;
    co_await storage->write(kTokenKey, trimmed);
    if (self) {
        self->m_autoJoin = autoJoin;
    }
    if (autoJoin) {
        co_await storage->write(kAutoKey, QStringLiteral("1"));
    } else {
        // Without this, a "1" left by an earlier invite would apply to this one.
        co_await storage->remove(kAutoKey);
    }
    if (self) {
        self->set(trimmed, autoJoin);
    }
}

QCoro::Task<std::optional<QString>> PendingInvite::consume() {
    QPointer<PendingInvite> self(this);
    const auto storage = m_storage;
    std::optional<QString> parked = token();
    if (!parked) {
        // None in memory can also mean that the first read is unfinished or has failed, so storage
        // is asked before the token is removed.
        parked = co_await storage->read(kTokenKey);
    }
    co_await storage->remove(kTokenKey);
    co_await storage->remove(kAutoKey);
    if (self) {
        self->set(std::nullopt, false);
    }
    co_return parked;
}

QCoro::Task<> PendingInvite::clear() {
    QPointer<PendingInvite> self(this);
    const auto storage = m_storage;
    co_await storage->remove(kTokenKey);
    co_await storage->remove(kAutoKey);
    if (self) {
        self->set(std::nullopt, false);
    }
}

} // namespace qn
