/*
 * Decides whether a caught failure means a workspace is revoked, and stamps workspace and user ids
 * on JSON records. rethrowIfWorkspaceRevoked turns both forms of a revocation into one exception
 * type, so callers have a single type to catch. The batch stamps run the single-record stamp on
 * copies, leaving the caller's records as they were.
 */
#include "sync/workspace_scope.h"

#include "core/errors/quorvelin_api_exception.h"
#include "core/errors/exception_type.h"

namespace qn {

// toString() reads m_workspaceId, so that member must stay declared before m_what: members are
// initialised in declaration order, whatever the order written here.
WorkspaceAccessRevokedException::WorkspaceAccessRevokedException(QString workspaceId)
    : m_workspaceId(std::move(workspaceId)), m_what(toString().toStdString()) {}

QString WorkspaceAccessRevokedException::toString() const {
    return QStringLiteral("WorkspaceAccessRevokedException(workspaceId: %1)").arg(m_workspaceId);
}

RequiresFullSyncException::RequiresFullSyncException(QString message)
    : m_message(std::move(message)), m_what(toString().toStdString()) {}

QString RequiresFullSyncException::toString() const {
    return QStringLiteral("RequiresFullSyncException: ") + m_message;
}

bool isWorkspaceAccessRevoked(const std::exception_ptr& error) {
    if (isExceptionOf<WorkspaceAccessRevokedException>(error)) {
        return true;
    }
    const std::optional<QuorvelinApiException> api = exceptionAs<QuorvelinApiException>(error);
    // Both must match: a 403 with another code is an ordinary refusal and does not count as a
    // revocation.
    return api && api->statusCode() == 403 && api->code() == QStringLiteral("workspace_access_revoked");
}

void rethrowIfWorkspaceRevoked(const std::exception_ptr& error, const QString& workspaceId) {
    if (isWorkspaceAccessRevoked(error)) {
        // The new exception carries the caller's id, even when error already was a revocation with
        // an id of its own.
        throw WorkspaceAccessRevokedException(workspaceId);
    }
    // error must not be null, which std::rethrow_exception requires.
    std::rethrow_exception(error);
}

Json& withWorkspaceId(Json& record, const QString& workspaceId) {
    auto it = record.find("workspace_id");
    // An id already there stays, even if it differs from workspaceId.
    if (it == record.end() || it->is_null()) {
        record["workspace_id"] = toJson(workspaceId);
    }
    return record;
}

std::vector<Json> withWorkspaceIdBatch(const std::vector<Json>& records, const QString& workspaceId) {
    std::vector<Json> out;
    out.reserve(records.size());
    for (const Json& record : records) {
        Json copy = record;
        withWorkspaceId(copy, workspaceId);
        out.push_back(std::move(copy));
    }
    return out;
}

Json& withWorkspaceAndUser(Json& record, const QString& workspaceId, const QString& userId) {
    record["workspace_id"] = toJson(workspaceId);
    record["user_id"] = toJson(userId);
    return record;
}

std::vector<Json> withWorkspaceAndUserBatch(const std::vector<Json>& records, const QString& workspaceId,
                                            const QString& userId) {
    std::vector<Json> out;
    out.reserve(records.size());
    for (const Json& record : records) {
        Json copy = record;
        withWorkspaceAndUser(copy, workspaceId, userId);
        out.push_back(std::move(copy));
    }
    return out;
}

} // namespace qn
