#pragma once

#include "core/domain/entities/link_entity.h"
#include "core/models/link_share_outbound_mode.h"
#include "core/utils/link_share_export.h"
#include "state/detail/link_share_actions.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppLocalizations;
class LinkDetail;

// The one way an entry is shared out of the application, in the screens' words: which ways suit it
// (each with the label the "Share as" sheet shows), and running the chosen one (LinkShareActions)
// with the catalogue's texts. Modes travel to the screens by name ("linkWithTitle",
// "exportMarkdown", …).
class LinkShareLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("reached as AppState.linkShare")
public:
    using Deps = LinkShareActions::Deps;

    // Throws std::invalid_argument when a collaborator is missing.
    explicit LinkShareLauncher(Deps deps, QObject* parent = nullptr);

    static QString modeName(LinkShareOutboundMode mode);
    static std::optional<LinkShareOutboundMode> modeFromName(const QString& name);
    static QString modeLabel(const AppLocalizations& messages, LinkShareOutboundMode mode);
    static LinkShareExportSectionTitles sectionTitles(const AppLocalizations& messages);
    // The entry's ways of sharing in the order offered: [{mode, label}].
    static QVariantList choicesFor(const AppLocalizations& messages, const LinkEntity& entry);

    // The shown entry's choices ([] without an entry).
    Q_INVOKABLE QVariantList choicesOf(const qn::AppLocalizations* messages, qn::LinkDetail* detail) const;
    // The same for an entry by id, read for the signed-in user (the guest when nobody is).
    QCoro::Task<QVariantList> choices(const AppLocalizations* messages, QString linkId);
    Q_INVOKABLE QCoro::QmlTask choicesAsync(const qn::AppLocalizations* messages, const QString& linkId);

    // Hands the entry to the outbound share service in the mode: {handedOver} true when it was
    // handed over (a cancelled save dialog counts), false for a missing entry, an unknown mode or any
    // failure; a file not written where the user chose adds {notWrittenIn: the folder as the dialog
    // showed it, failure: the SaveLocationFailure, for SaveLocationTexts.notWrittenIn}.
    QCoro::Task<QVariantMap> share(const AppLocalizations* messages, QString linkId, QString mode);
    Q_INVOKABLE QCoro::QmlTask shareAsync(const qn::AppLocalizations* messages, const QString& linkId,
                                          const QString& mode);

private:
    LinkShareActions* m_actions;
};

} // namespace qn
