#pragma once

#include "core/domain/entities/links_export_document.h"
#include "core/domain/entities/links_import_summary.h"
#include "core/domain/repositories/link_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

// Applies an export document to the local store for a guest, who has no account to import
// through: every link with an address becomes a new entry in the given workspace unless an entry of
// the same content is already there.
class LinksImportGuestApplier {
public:
    using IdGenerator = std::function<QString()>;

    // Without an id generator, new ids are random version-4 UUIDs.
    explicit LinksImportGuestApplier(std::shared_ptr<LinkRepository> links, IdGenerator newId = {});

    // Failures of the store end the import and propagate.
    QCoro::Task<LinksImportSummary> apply(LinksExportDocument document, QString workspaceId, QString userId);

private:
    std::shared_ptr<LinkRepository> m_links;
    IdGenerator m_newId;
};

} // namespace qn
