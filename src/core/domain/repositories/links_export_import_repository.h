#pragma once

#include "core/utils/json.h"
#include "core/domain/entities/links_export_document.h"
#include "core/domain/entities/links_import_summary.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class LinksExportImportRepository {
public:
    virtual ~LinksExportImportRepository() = default;

    // Imports through the server, from an export document (a JSON object) or from a source URL;
    // at least one of the two is required.
    virtual QCoro::Task<LinksImportSummary> importSignedIn(bool processPrivate, QString workspaceId,
                                                           std::optional<Json> exportDocument,
                                                           std::optional<QString> sourceUrl) = 0;
    // Adds the document's links to the local store, in the given workspace, owned by the user.
    virtual QCoro::Task<LinksImportSummary> importGuest(LinksExportDocument document, QString workspaceId,
                                                        QString userId) = 0;
};

} // namespace qn
