#pragma once

// Texts of the read-aloud views that depend on a value: `ReadAloudTexts.languageName(
// L10n.localizations, "de")`.

#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class ReadAloudTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ReadAloudTexts(QObject* parent = nullptr) : QObject(parent) {}

    // The catalogue's names of English, German, French, Italian and Spanish; any other code in
    // upper case.
    Q_INVOKABLE static QString languageName(const qn::AppLocalizations* localizations, const QString& code);
};

} // namespace qn
