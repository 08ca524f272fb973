/*
 * Holds the chosen default save workspace of the current user in memory and mirrors it in the
 * preferences. A change of user reads the value again under that user's key, while a setter call
 * publishes the new id first and writes it afterwards. Both paths catch and log preference errors,
 * so the value in memory can differ from the stored one after a failed write. The free function at
 * the end feeds this value, the user and the team list to the shared rule.
 */
#include "state/workspace/default_save_workspace_notifier.h"

#include "core/errors/app_exception.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "state/account/auth_state_notifier.h"
#include "state/workspace/workspace_rules.h"
#include "state/workspace/workspaces_model.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kDefaultSaveWorkspaceNotifierTag = QStringLiteral("DefaultSaveWorkspace");

} // namespace

DefaultSaveWorkspaceNotifier::DefaultSaveWorkspaceNotifier(AuthStateNotifier* authState,
                                                           std::shared_ptr<PreferencesStore> preferences,
                                                           QObject* parent)
    : QObject(parent), m_authState(authState), m_preferences(std::move(preferences)) {
    if (!authState || !m_preferences) {
        throw std::invalid_argument("DefaultSaveWorkspaceNotifier: a collaborator is missing");
    }
    connect(authState, &AuthStateNotifier::currentUserChanged, this, &DefaultSaveWorkspaceNotifier::reload);
    reload();
}

// Built anew at each call, so reads and writes go to whoever is signed in at that moment; with no
// user, or once the notifier is gone, the guest's key is used.
QString DefaultSaveWorkspaceNotifier::key() const {
    return defaultSaveWorkspacePrefsKey(m_authState ? userIdOrGuest(m_authState->currentUser()) : kGuestUserId);
}

void DefaultSaveWorkspaceNotifier::reload() {
    // Stays empty when the read throws, so after a change of user the previous user's choice is
    // dropped rather than kept.
    std::optional<QString> stored;
    try {
        stored = m_preferences->getString(key());
    } catch (...) {
        AppLogger::log(QStringLiteral("Reading the default save workspace failed: ") +
                           describeError(std::current_exception()),
                       kDefaultSaveWorkspaceNotifierTag);
    }
    if (stored != m_workspaceId) {
        m_workspaceId = std::move(stored);
        emit workspaceIdChanged();
    }
}

void DefaultSaveWorkspaceNotifier::setWorkspaceId(std::optional<QString> workspaceId) {
    // An empty id is turned into none before the comparison, so clearing an already empty choice
    // emits nothing.
    if (workspaceId && workspaceId->isEmpty()) {
        workspaceId.reset();
    }
    if (workspaceId != m_workspaceId) {
        m_workspaceId = workspaceId;
        emit workspaceIdChanged();
    }
    // Runs even when the value is unchanged, so setting the same id again repeats a write that
    // failed earlier.
    try {
        if (workspaceId) {
            m_preferences->setString(key(), *workspaceId);
        } else {
            m_preferences->remove(key());
        }
    } catch (...) {
        AppLogger::log(QStringLiteral("Storing the default save workspace failed: ") +
                           describeError(std::current_exception()),
                       kDefaultSaveWorkspaceNotifierTag);
    }
}

// Text counterpart for QML, where none is shown as an empty string; passing workspaceIdText() back
// therefore keeps the choice as it is.
void DefaultSaveWorkspaceNotifier::setWorkspaceIdText(const QString& workspaceId) {
    setWorkspaceId(workspaceId.isEmpty() ? std::nullopt : std::optional<QString>(workspaceId));
}

QString resolveDefaultSaveWorkspaceId(const DefaultSaveWorkspaceNotifier& defaultSave,
                                      const AuthStateNotifier& authState, const WorkspacesModel& teams) {
    // The lambdas capture by reference, which holds because the rule calls them before it returns
    // and keeps none of them.
    return resolveDefaultSaveWorkspaceIdWith([&defaultSave]() { return defaultSave.workspaceId(); },
                                             [&authState]() -> std::optional<QString> {
                                                 const auto user = authState.currentUser();
                                                 return user ? std::optional<QString>(user->id) : std::nullopt;
                                             },
                                             [&teams]() { return teams.items(); });
}

} // namespace qn
