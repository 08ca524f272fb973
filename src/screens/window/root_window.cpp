#include "screens/window/root_window.h"

#include "screens/window/focus_reveal.h"

#include "state/common/qml_action.h"

#include "shell/app_services.h"
#include "shell/app_coordinator.h"
#include "shell/router/app_router.h"
#include "screens/window/app_state.h"
#include "screens/window/qml_singletons.h"
#include "screens/theme/app_fonts.h"
#include "screens/theme/app_theme.h"
#include "screens/theme/screens_style.h"
#include "core/utils/app_logger.h"
#include "l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include "screens/components/favicon/favicon_fetcher.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QIcon>
#include <QQuickWindow>

#include <qcoro/qcoroqml.h>

#include <stdexcept>

namespace qn {

namespace {

template <typename T>
T* screensSingleton(QQmlEngine& engine, const char* name) {
    const int typeId = qmlTypeId("Quorvelin", 1, 0, name);
    return typeId < 0 ? nullptr : engine.singletonInstance<T*>(typeId);
}

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

void prepareScreensEngine(QQmlEngine& engine) {
    // Before the first QML that imports QtQuick.Controls: the style is chosen once per process.
    selectScreensStyle();
    // Qt 6.4 looks for modules in the file system and the Qt resource root "qt-project.org" only;
    // the screens' module lives at qrc:/Quorvelin.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Asynchronous actions hand QML a task to wait on (`.then`); its type is registered once.
    static const bool qmlTasks = [] {
        QCoro::Qml::registerTypes();
        return true;
    }();
    Q_UNUSED(qmlTasks);
    // Importing the module once registers its types (the static plugin does that on first import),
    // so the singletons below can be found by name before the window loads.
    QQmlComponent probe(&engine);
    probe.setData("import Quorvelin\nimport QtQml\nQtObject {}\n", QUrl());
    std::unique_ptr<QObject> instance(probe.create());
    if (!instance) {
        throw std::runtime_error("The screens' QML module could not be imported: " +
                                 probe.errorString().toStdString());
    }
    // Pictures clipped to a circle (favicons, thumbnails) come from the engine's own provider.
    engine.addImageProvider(QStringLiteral("circle"), new CircleImageProvider());
}

RootWindow::RootWindow(AppRouter* router, LocalizationScope* localization, Options options, QObject* parent)
    : QObject(parent), m_engine(std::make_unique<QQmlEngine>()) {
    // The view framework's error hook: every warning of the engine (a binding that failed, a
    // component that did not load) is logged as an error; the engine still prints it as usual.
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            AppLogger::error(QStringLiteral("Qt Quick error: ") + warning.toString(), QStringLiteral("QmlErrorHook"),
                             AppLogger::ErrorArgs{warning.description(), std::nullopt, QStringLiteral("app")});
        }
    });
    loadBundledFonts();
    prepareScreensEngine(*m_engine);

    m_theme = screensSingleton<AppTheme>(*m_engine, "Theme");
    auto* l10n = screensSingleton<QmlLocalization>(*m_engine, "L10n");
    auto* navigation = screensSingleton<QmlNavigation>(*m_engine, "Navigation");
    m_state = screensSingleton<AppState>(*m_engine, "AppState");
    if (!m_theme || !l10n || !navigation || !m_state) {
        throw std::runtime_error("The screens' singletons are not registered");
    }
    l10n->setScope(localization);
    m_state->setLocalization(localization);
    navigation->setRouter(router);
    m_theme->setSystemDark(paletteIsDark(QGuiApplication::palette()));
    m_theme->settle();

    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Quorvelin/Main.qml")));
    if (component.isError()) {
        // (Qt 6.4 crashes creating a component that failed to load.)
        throw std::runtime_error("The main window could not be loaded: " + component.errorString().toStdString());
    }
    QObject* root = component.createWithInitialProperties({{QStringLiteral("appName"), options.title}});
    m_window.reset(qobject_cast<QQuickWindow*>(root));
    if (!m_window) {
        delete root;
        throw std::runtime_error("The main window could not be built: " + component.errorString().toStdString());
    }
    // The application's icon on the window (title bar, task switcher); the desktop entry names the
    // same picture, installed into the user's icon theme.
    m_window->setIcon(QIcon(QString::fromLatin1(kAppIconResource)));
    connect(m_window.get(), SIGNAL(retryRequested()), this, SLOT(retry()));
    keepFocusInView(m_window.get());
    // A change of the system's palette (light to dark) is told to the application object only.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

RootWindow::~RootWindow() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    // Actions still running must not call back into the engine about to go.
    noteQmlEngineDestroyed(m_engine.get());
    // The window's items go before the engine that made them.
    m_window.reset();
}

void RootWindow::retry() {
    if (m_retry) {
        // A copy: the retry may show a new failure, which replaces m_retry.
        auto retry = m_retry;
        retry();
    }
}

void RootWindow::showStartupFailure(const QString& errorText, std::function<void()> retry) {
    m_retry = std::move(retry);
    m_window->setProperty("startupError", errorText);
    m_window->setProperty("startupFailed", true);
}

void RootWindow::showRootView() {
    m_window->setProperty("startupFailed", false);
}

void RootWindow::showRootView(AppRouter* router, AppCoordinator* coordinator, AppServices* services) {
    m_state->setServices(services, coordinator ? coordinator->messenger() : nullptr);
    m_state->favicons()->followProxyOf(services ? services->network() : nullptr);
    m_state->favicons()->followDocumentsFolder(services ? services->config().documentsFolder : QString());
    screensSingleton<QmlNavigation>(*m_engine, "Navigation")->setRouter(router);
    m_window->setProperty("coordinator", QVariant::fromValue(static_cast<QObject*>(coordinator)));
    showRootView();
}

void RootWindow::clearRootView() {
    m_window->setProperty("coordinator", QVariant::fromValue(static_cast<QObject*>(nullptr)));
    screensSingleton<QmlNavigation>(*m_engine, "Navigation")->setRouter(nullptr);
    m_state->setServices(nullptr, nullptr);
    m_state->favicons()->followProxyOf(nullptr);
    m_state->favicons()->followDocumentsFolder(QString());
}

bool RootWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        m_theme->setSystemDark(paletteIsDark(QGuiApplication::palette()));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qn
