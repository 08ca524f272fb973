#pragma once

#include "core/models/link_share_outbound_mode.h"
#include "core/utils/link_share_export.h"
#include "services/share/link_outbound_share_service.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

class LinkRepository;
class SessionScope;

// Sharing an entry out of the application: the ways that suit an entry read for the signed-in
// user (the guest when nobody is), and handing it to the outbound share service in the chosen
// way. Modes travel to the screens by name ("linkWithTitle", "exportMarkdown", …); the texts a
// share carries come from the caller.
class LinkShareActions : public QObject {
    Q_OBJECT
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        // A new service for each share, as each share is its own hand-over.
        std::function<std::shared_ptr<LinkOutboundShareService>()> makeService;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit LinkShareActions(Deps deps, QObject* parent = nullptr);

    static QString modeName(LinkShareOutboundMode mode);
    static std::optional<LinkShareOutboundMode> modeFromName(const QString& name);

    // The entry's ways in the order offered; none without the entry.
    QCoro::Task<std::vector<LinkShareOutboundMode>> modes(QString linkId);
    // Hands the entry over in the mode, a file saved under `saveTitle`, an export with the section
    // titles; handed over as the service says (a cancelled save dialog counts), not for a missing
    // entry or any failure, a file not written saying where and why.
    QCoro::Task<LinkShareResult> share(QString linkId, LinkShareOutboundMode mode, QString saveTitle,
                            LinkShareExportSectionTitles titles);

private:
    Deps m_deps;
};

} // namespace qn
