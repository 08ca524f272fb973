/*
 * Holds guarded pointers to the scope and the router that setScope() and setRouter() receive. QML
 * is signalled when either is replaced. Reading the catalogue or locale name without a scope makes
 * scope() build a fallback, whose localeChanged is forwarded like that of a given one.
 */
#include "screens/window/qml_singletons.h"

namespace qn {

QmlLocalization::QmlLocalization(QObject* parent) : QObject(parent) {}

QmlLocalization::~QmlLocalization() = default;

QmlLocalization* QmlLocalization::create(QQmlEngine*, QJSEngine*) {
    return new QmlLocalization();
}

void QmlLocalization::setScope(LocalizationScope* scope) {
    if (scope == m_scope) {
        return;
    }
    disconnect(m_connection);
    m_scope = scope;
    if (m_scope) {
        m_own.reset();
        m_connection = connect(m_scope, &LocalizationScope::localeChanged, this, &QmlLocalization::localeChanged);
    }
    // Both properties notify through this signal, so bindings read the new scope's catalogue.
    emit localeChanged();
}

LocalizationScope* QmlLocalization::scope() {
    // The QPointer is also null once a scope handed in has been destroyed.
    if (!m_scope) {
        m_own = std::make_unique<LocalizationScope>();
        m_scope = m_own.get();
        m_connection = connect(m_scope, &LocalizationScope::localeChanged, this, &QmlLocalization::localeChanged);
    }
    return m_scope;
}

AppLocalizations* QmlLocalization::localizations() {
    return scope()->localizations();
}

QString QmlLocalization::localeName() {
    return scope()->localeName();
}

QmlNavigation* QmlNavigation::create(QQmlEngine*, QJSEngine*) {
    return new QmlNavigation();
}

void QmlNavigation::setRouter(AppRouter* router) {
    if (router == m_router) {
        return;
    }
    m_router = router;
    emit routerChanged();
}

} // namespace qn
