#pragma once

// The profile's texts that depend on a kind: `AccountTexts.providerLabel(L10n.localizations,
// provider)` names a sign-in method.

#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class AccountTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AccountTexts(QObject* parent = nullptr) : QObject(parent) {}

    // "Google", "Apple" or the e-mail method's name in the catalogue's language; any other provider
    // as its raw text.
    Q_INVOKABLE static QString providerLabel(const qn::AppLocalizations* localizations, const QString& provider);
};

} // namespace qn
