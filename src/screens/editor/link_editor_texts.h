#pragma once

// The editor's texts that depend on a kind: `LinkEditorTexts.noticeText(L10n.localizations, kind,
// detail)` for a snack bar the editor asks for, `LinkEditorTexts.title(…)` for its app bar.

#include "l10n/app_localizations.h"
#include "state/editor/link_editor_controller.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class LinkEditorTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LinkEditorTexts(QObject* parent = nullptr) : QObject(parent) {}

    // The snack bar's text; `detail` is the error text a failed save carries.
    Q_INVOKABLE static QString noticeText(const qn::AppLocalizations* localizations,
                                          qn::LinkEditorController::Notice kind, const QString& detail);
    // "Add Link", "Add File", "Edit Link" or "Edit File".
    Q_INVOKABLE static QString title(const qn::AppLocalizations* localizations, bool editMode, bool fileMode);
};

} // namespace qn
