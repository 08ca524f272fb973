/*
 * Routes an import to one of two collaborators: the remote source for a signed-in user, the guest
 * applier for a guest. The signed-in path checks its inputs before it makes the call, while the
 * guest path forwards directly. Either way the collaborator's summary is returned unchanged.
 */
#include "services/links_export/links_export_import_repository_impl.h"

#include "backend/remote/mobile_settings_remote_source.h"

#include <stdexcept>

namespace qn {

LinksExportImportRepositoryImpl::LinksExportImportRepositoryImpl(std::shared_ptr<LinksImportRemoteSource> remote,
                                                                 std::shared_ptr<LinksImportGuestApplier> guestApplier)
    : m_remote(std::move(remote)), m_guestApplier(std::move(guestApplier)) {}

QCoro::Task<LinksImportSummary> LinksExportImportRepositoryImpl::importSignedIn(bool processPrivate,
                                                                                QString workspaceId,
                                                                                std::optional<Json> exportDocument,
                                                                                std::optional<QString> sourceUrl) {
    // As this is a coroutine, the exception surfaces when the task is awaited, not at the call.
    if (!m_remote) {
        throw std::logic_error("LinksImportRemoteSource required for signed-in import");
    }
    // An empty URL counts as none: alone it is rejected below, and beside a document it is sent as
    // nullopt. Only the document's presence is tested, not its content.
    const bool hasUrl = sourceUrl && !sourceUrl->isEmpty();
    if (!exportDocument && !hasUrl) {
        throw std::invalid_argument("Provide sourceUrl and/or export");
    }
    co_return co_await m_remote->importLinks(std::move(exportDocument), processPrivate,
                                             hasUrl ? sourceUrl : std::nullopt, std::move(workspaceId));
}

// Needs the applier passed to the constructor. The document is moved along, so its list of links
// is not copied on the way.
QCoro::Task<LinksImportSummary> LinksExportImportRepositoryImpl::importGuest(LinksExportDocument document,
                                                                             QString workspaceId, QString userId) {
    co_return co_await m_guestApplier->apply(std::move(document), std::move(workspaceId), std::move(userId));
}

} // namespace qn
