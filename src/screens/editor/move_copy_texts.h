#pragma once

// The move-or-copy sheet's texts that depend on a kind: `MoveCopyTexts.noticeText(L10n.localizations,
// kind, target)` for a snack bar the sheet asks for, `MoveCopyTexts.workspaceName(…)` for a target.

#include "l10n/app_localizations.h"
#include "state/editor/move_copy_sheet_state.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class MoveCopyTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MoveCopyTexts(QObject* parent = nullptr) : QObject(parent) {}

    // A workspace {id, name, kind} as the sheet names it: "My Links" for the personal one, else its
    // name, else its id; "" for none.
    Q_INVOKABLE static QString workspaceName(const qn::AppLocalizations* localizations, const QVariantMap& workspace);
    // The snack bar's text for the notice about `target`.
    Q_INVOKABLE static QString noticeText(const qn::AppLocalizations* localizations,
                                          qn::MoveCopySheetState::Notice kind, const QVariantMap& target);
    // Whether the notice reports a failure (shown on the error colour).
    Q_INVOKABLE static bool isFailure(qn::MoveCopySheetState::Notice kind);
};

} // namespace qn
