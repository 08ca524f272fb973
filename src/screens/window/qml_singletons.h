#pragma once

// The engine-wide objects the screens reach by name: the catalogue of the current locale (`L10n`)
// and the router (`Navigation`). Each engine has its own; the application hands them what they
// serve before it loads the window.

#include "shell/router/app_router.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

#include <QObject>
#include <QPointer>

#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace qn {

// `L10n.localizations.startupFailedTitle`: every binding to it is evaluated again when the locale
// changes. Until the application hands it a scope it follows the device locale with a scope of its
// own (the start-up failure screen may show before anything else stands).
class QmlLocalization : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON
    Q_PROPERTY(qn::AppLocalizations* localizations READ localizations NOTIFY localeChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)

public:
    explicit QmlLocalization(QObject* parent = nullptr);
    ~QmlLocalization() override;
    static QmlLocalization* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    void setScope(LocalizationScope* scope);
    LocalizationScope* scope();
    AppLocalizations* localizations();
    QString localeName();

signals:
    void localeChanged();

private:
    std::unique_ptr<LocalizationScope> m_own;
    QPointer<LocalizationScope> m_scope;
    QMetaObject::Connection m_connection;
};

// `Navigation.router.push("/search")`: the router of the window the screen lives in.
class QmlNavigation : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
    Q_PROPERTY(qn::AppRouter* router READ router NOTIFY routerChanged)

public:
    using QObject::QObject;
    static QmlNavigation* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    AppRouter* router() const { return m_router; }
    void setRouter(AppRouter* router);

signals:
    void routerChanged();

private:
    QPointer<AppRouter> m_router;
};

} // namespace qn
