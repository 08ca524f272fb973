/*
 * Offers the workspaces a user can pick and maps the pick to the filter sent with requests. The
 * personal workspace travels through the options and the selection under the user's own id, and
 * apiWorkspaceId turns that id into no filter at the end. After access to a team is lost,
 * resetToPersonal hands that same id to the bridge as the selection.
 */
#include "backend/extension/extension_workspace_preferences.h"

#include "backend/extension/extension_cache_store.h"
#include "core/utils/app_logger.h"

#include <algorithm>

namespace qn {

ExtensionWorkspaceOption ExtensionWorkspacePreferences::personalOption(QString userId, QString label) {
    return ExtensionWorkspaceOption{std::move(userId), std::move(label), false};
}

QCoro::Task<std::vector<ExtensionWorkspaceOption>> ExtensionWorkspacePreferences::fetchOptions(
    std::shared_ptr<ExtApiClient> client, QString userId) {
    // Built before the request so that both failure paths below can return it as it stands.
    std::vector<ExtensionWorkspaceOption> options{personalOption(userId, QString::fromLatin1(kPersonalLabel))};
    std::vector<MobileTeamRecord> teams;
    try {
        teams = co_await client->listTeams();
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Extension team list unavailable"), QStringLiteral("ExtensionWorkspace"), error);
        co_return options;
    } catch (...) {
        AppLogger::error(QStringLiteral("Extension team list unavailable"), QStringLiteral("ExtensionWorkspace"),
                         std::current_exception());
        co_return options;
    }
    // Teams whose names differ only in case keep the order the service gave them.
    std::stable_sort(teams.begin(), teams.end(), [](const MobileTeamRecord& a, const MobileTeamRecord& b) {
        return a.name.toLower() < b.name.toLower();
    });
    for (const MobileTeamRecord& team : teams) {
        options.push_back(ExtensionWorkspaceOption{team.id, team.name, true});
    }
    co_return options;
}

QString ExtensionWorkspacePreferences::resolveInitialSelection(const std::vector<ExtensionWorkspaceOption>& options,
                                                               const std::optional<QString>& storedSelection,
                                                               const QString& fallbackId) {
    if (storedSelection) {
        const bool offered = std::any_of(options.begin(), options.end(),
                                         [&](const ExtensionWorkspaceOption& o) { return o.id == *storedSelection; });
        if (offered) {
            return *storedSelection;
        }
    }
    return fallbackId;
}

std::optional<QString> ExtensionWorkspacePreferences::apiWorkspaceId(
    const std::optional<QString>& selection, const std::optional<QString>& personalWorkspaceId) {
    // With personal id u1, a selection of u1 or an empty one gives no filter, while t7 is passed
    // on. Without a personal id, a non-empty selection counts as a team.
    if (!selection || selection->isEmpty() || (personalWorkspaceId && *selection == *personalWorkspaceId)) {
        return std::nullopt;
    }
    return selection;
}

QCoro::Task<> ExtensionWorkspaceRevoked::resetToPersonal(std::shared_ptr<ExtensionBridge> bridge, QString userId) {
    // The clear comes first: if it throws, the selection stays as it was.
    co_await ExtensionCacheStore::clearSnapshot(bridge);
    if (!userId.isEmpty()) {
        co_await bridge->setWorkspaceSelection(userId);
    }
}

} // namespace qn
