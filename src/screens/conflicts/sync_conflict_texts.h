#pragma once

// The texts of the sync-conflicts screen that depend on a conflict: `SyncConflictTexts.entityLabel(
// L10n.localizations, model.entityType)`.

#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class SyncConflictTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SyncConflictTexts(QObject* parent = nullptr) : QObject(parent) {}

    // The kind of record in conflict: "Link", "Category" or "Tag" in the catalogue's language for
    // those three types, any other type as its raw text.
    Q_INVOKABLE static QString entityLabel(const qn::AppLocalizations* localizations, const QString& entityType);
};

} // namespace qn
