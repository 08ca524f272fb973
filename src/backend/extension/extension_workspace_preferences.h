#pragma once

#include "backend/extension/ext_api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

// One entry of the extension views' workspace choice: the personal workspace (id = the user id)
// or a team (id = the team id).
struct ExtensionWorkspaceOption {
    QString id;
    QString label;
    bool isTeam = false;
    bool operator==(const ExtensionWorkspaceOption&) const = default;
};

// Builds the list of workspaces to choose from and turns a choice into the workspace id the API is
// sent. Holds no state.
class ExtensionWorkspacePreferences {
public:
    static ExtensionWorkspaceOption personalOption(QString userId, QString label);
    // "My Links" first, then the teams by name (compared in lower case). Never fails: without the
    // team list only the personal option is offered.
    static QCoro::Task<std::vector<ExtensionWorkspaceOption>> fetchOptions(std::shared_ptr<ExtApiClient> client,
                                                                           QString userId);
    // The stored selection while it is still one of the options, otherwise the fallback.
    static QString resolveInitialSelection(const std::vector<ExtensionWorkspaceOption>& options,
                                           const std::optional<QString>& storedSelection,
                                           const QString& fallbackId);
    // The workspace filter for requests: none for the personal workspace or no selection.
    static std::optional<QString> apiWorkspaceId(const std::optional<QString>& selection,
                                                 const std::optional<QString>& personalWorkspaceId);

    static constexpr const char* kPersonalLabel = "My Links";
};

// The reset after the server revoked the user's access to the chosen team.
class ExtensionWorkspaceRevoked {
public:
    // Clears the cached snapshot and, for a known user, selects the personal workspace again.
    static QCoro::Task<> resetToPersonal(std::shared_ptr<ExtensionBridge> bridge, QString userId);
};

} // namespace qn
