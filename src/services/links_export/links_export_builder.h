#pragma once

#include "core/domain/entities/link_entity.h"
#include "core/domain/entities/links_export_document.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qn {

struct LinksExportBuildInput {
    LinksExportAppType appType = LinksExportAppType::mobile;
    QString appVersion;
    QDateTime exportedAt;
    bool includePrivate = false;
    QList<LinkEntity> links;
    std::optional<QString> userId;
    std::optional<QString> userName;
    QList<LinksExportWorkspaceRef> workspaces;
};

// Builds the export document from saved entries: private entries only when asked for, entries
// without an address never.
class LinksExportBuilder {
public:
    LinksExportBuilder() = delete;
    static LinksExportDocument build(const LinksExportBuildInput& input);
};

} // namespace qn
