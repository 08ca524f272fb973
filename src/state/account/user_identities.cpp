/*
 * Keeps the list of linked sign-in identities in step with the account. refresh() numbers each
 * fetch and spawns load(), which applies its answer only while that number is still the latest.
 * The link and unlink actions change the identities through the service and then call refresh(),
 * so the list shows what the service reports, not a local guess.
 */
#include "state/account/user_identities.h"

#include "services/identity_service.h"
#include "core/utils/task_scope.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/state_errors.h"

#include <stdexcept>

namespace qn {

UserIdentities::UserIdentities(std::shared_ptr<IdentityService> identity, AuthStateNotifier* authState,
                               std::shared_ptr<TaskScope> tasks, QObject* parent)
    : EntityListModel<AppUserIdentity>(parent), m_identity(std::move(identity)), m_tasks(std::move(tasks)) {
    // Checks the members, since the pointers passed in have already been moved from.
    if (!m_identity || !authState || !m_tasks) {
        throw std::invalid_argument("UserIdentities: a collaborator is missing");
    }
    connect(authState, &AuthStateNotifier::stateChanged, this, &UserIdentities::refresh);
    // The first fetch does not wait for a change of the sign-in state.
    refresh();
}

UserIdentities::~UserIdentities() = default;

void UserIdentities::refresh() {
    // With two quick calls the fetches get numbers 1 and 2; if answer 1 comes last, it no longer
    // matches m_generation and is dropped.
    const quint64 generation = ++m_generation;
    apply(state().reloading());
    m_tasks->spawn(load(this, m_identity, generation), QStringLiteral("UserIdentities"),
                   QStringLiteral("Loading sign-in identities"));
}

QCoro::Task<> UserIdentities::load(QPointer<UserIdentities> self, std::shared_ptr<IdentityService> identity,
                                   quint64 generation) {
    AsyncValue<QList<AppUserIdentity>> next;
    try {
        const QList<AppUserIdentity> identities = co_await identity->getUserIdentities();
        if (!self || self->m_generation != generation) {
            co_return;
        }
        next = self->state().withValue(identities);
    } catch (...) {
        // A late failure is dropped as well, or it would put an error over the result of a newer
        // fetch.
        if (!self || self->m_generation != generation) {
            co_return;
        }
        const std::exception_ptr error = std::current_exception();
        next = self->state().withError(error, stateErrorMessage(error));
    }
    // No suspension lies between the check above and this call, so the list is still there and the
    // answer still current.
    self->apply(std::move(next));
}

QVariant UserIdentities::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const AppUserIdentity& identity = itemAt(index.row());
    switch (role) {
    case IdRole: return identity.id;
    case Qt::DisplayRole:
    case ProviderRole: return identity.provider;
    case EmailRole: {
        // The identity data's "email" when it is a text.
        const Json& data = identity.identityData;
        // The identity data is free-form JSON, so a missing or non-text email gives an empty
        // string instead of an exception.
        if (data.is_object()) {
            const auto email = data.find("email");
            if (email != data.end() && email->is_string()) {
                return QString::fromStdString(email->get<std::string>());
            }
        }
        return QString();
    }
    default: return {};
    }
}

QHash<int, QByteArray> UserIdentities::roleNames() const {
    return {{IdRole, "identityId"}, {ProviderRole, "provider"}, {EmailRole, "email"}};
}

IdentityActions::IdentityActions(std::shared_ptr<IdentityService> identity, UserIdentities* identities,
                                 QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_identities(identities) {
    if (!m_identity) {
        throw std::invalid_argument("IdentityActions needs the identity service");
    }
}

QCoro::Task<> IdentityActions::linkProvider(AppOAuthProvider provider) {
    // Copied before the wait, so nothing of this object is read afterwards; the list may also have
    // gone by then. A failed call throws past the refresh.
    const QPointer<UserIdentities> identities = m_identities;
    co_await m_identity->linkIdentity(provider);
    if (identities) {
        identities->refresh();
    }
}

QCoro::Task<> IdentityActions::unlinkProvider(AppUserIdentity identity) {
    const QPointer<UserIdentities> identities = m_identities;
    // Unlinks whatever identity it is given; removalSignsOut is not consulted here, so that choice
    // lies with the caller.
    co_await m_identity->unlinkIdentity(std::move(identity));
    if (identities) {
        identities->refresh();
    }
}

} // namespace qn
