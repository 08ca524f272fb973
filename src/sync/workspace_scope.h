#pragma once

// Which failures mean that the server no longer lets the user reach a workspace, the failure the
// differential pass raises when it cannot run, and the stamps of workspace and user ids on the
// records the passes send.

#include "core/utils/json.h"

#include <QString>

#include <exception>
#include <string>
#include <vector>

namespace qn {

// The server refused the workspace: the engine purges its local copy.
class WorkspaceAccessRevokedException : public std::exception {
public:
    explicit WorkspaceAccessRevokedException(QString workspaceId);
    const QString& workspaceId() const noexcept { return m_workspaceId; }
    // "WorkspaceAccessRevokedException(workspaceId: <id>)"
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_workspaceId;
    std::string m_what;
};

// The differential pass cannot run (no cursor yet); the engine answers with a full pass.
class RequiresFullSyncException : public std::exception {
public:
    explicit RequiresFullSyncException(QString message);
    const QString& message() const noexcept { return m_message; }
    // "RequiresFullSyncException: <message>"
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A WorkspaceAccessRevokedException, or an API answer 403 with the code "workspace_access_revoked".
bool isWorkspaceAccessRevoked(const std::exception_ptr& error);
// Throws WorkspaceAccessRevokedException(workspaceId) for a revocation, else rethrows error as it is.
[[noreturn]] void rethrowIfWorkspaceRevoked(const std::exception_ptr& error, const QString& workspaceId);

// Sets "workspace_id" when the record lacks it or holds null; changes the record and returns it.
Json& withWorkspaceId(Json& record, const QString& workspaceId);
// Copies of the records, each passed through withWorkspaceId.
std::vector<Json> withWorkspaceIdBatch(const std::vector<Json>& records, const QString& workspaceId);
// Sets "workspace_id" and "user_id", overwriting what was there.
Json& withWorkspaceAndUser(Json& record, const QString& workspaceId, const QString& userId);
std::vector<Json> withWorkspaceAndUserBatch(const std::vector<Json>& records, const QString& workspaceId,
                                            const QString& userId);

} // namespace qn
