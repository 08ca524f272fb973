#pragma once

#include "services/links_export/links_import_guest_applier.h"
#include "core/domain/repositories/links_export_import_repository.h"

#include <memory>

namespace qn {

class LinksImportRemoteSource;

// Imports an export document: through the backend for a signed-in user, into the local store for a
// guest.
class LinksExportImportRepositoryImpl : public LinksExportImportRepository {
public:
    // The remote source may be null (no backend import available).
    LinksExportImportRepositoryImpl(std::shared_ptr<LinksImportRemoteSource> remote,
                                    std::shared_ptr<LinksImportGuestApplier> guestApplier);

    // Throws std::logic_error without a remote source and std::invalid_argument with neither a
    // document nor a non-empty source URL, before any request; errors of the call propagate.
    QCoro::Task<LinksImportSummary> importSignedIn(bool processPrivate, QString workspaceId,
                                                   std::optional<Json> exportDocument,
                                                   std::optional<QString> sourceUrl) override;
    QCoro::Task<LinksImportSummary> importGuest(LinksExportDocument document, QString workspaceId,
                                                QString userId) override;

private:
    std::shared_ptr<LinksImportRemoteSource> m_remote;
    std::shared_ptr<LinksImportGuestApplier> m_guestApplier;
};

} // namespace qn
