#include "screens/account_tools/proxy_settings_view.h"

#include "backend/network/desktop_proxy_io.h"
#include "core/utils/task_scope.h"
#include "shell/app_services.h"
#include "state/state_errors.h"

namespace qn {

struct ProxyFlows {
    static QCoro::Task<> persist(std::shared_ptr<DesktopProxy> proxy) {
        try {
            co_await proxy->save();
        } catch (...) {
            // A failed save while typing is not shown: the values stay in effect for the run.
        }
    }

    static QCoro::Task<> test(QPointer<ProxySettingsView> view, std::shared_ptr<DesktopProxy> proxy) {
        std::exception_ptr error;
        try {
            co_await proxy->save();
            co_await proxy->testHealth();
        } catch (...) {
            error = std::current_exception();
        }
        if (!view) {
            co_return;
        }
        if (view->m_localizations) {
            view->m_result = error ? view->m_localizations->proxyTestFailed(stateErrorMessage(error))
                                   : view->m_localizations->proxyTestOk();
        }
        view->m_testing = false;
        emit view->changed();
    }
};

std::shared_ptr<DesktopProxy> ProxySettingsView::proxy() const {
    AppServices* run = services();
    return run ? run->proxy() : nullptr;
}

int ProxySettingsView::mode() const {
    const std::shared_ptr<DesktopProxy> current = proxy();
    return current ? static_cast<int>(current->mode()) : static_cast<int>(DesktopProxyMode::system);
}

QString ProxySettingsView::host() const {
    const std::shared_ptr<DesktopProxy> current = proxy();
    return current ? current->host() : QString();
}

QString ProxySettingsView::portText() const {
    const std::shared_ptr<DesktopProxy> current = proxy();
    return QString::number(current ? current->port() : DesktopProxy::kDefaultPort);
}

int ProxySettingsView::portValue(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : 0;
}

void ProxySettingsView::apply(const QString& hostText, const QString& portText) {
    const std::shared_ptr<DesktopProxy> current = proxy();
    if (current) {
        current->setHost(hostText.trimmed());
        current->setPort(portValue(portText));
    }
}

void ProxySettingsView::chooseMode(int mode, const QString& hostText, const QString& portText) {
    const std::shared_ptr<DesktopProxy> current = proxy();
    if (!current || mode < 0 || mode > static_cast<int>(DesktopProxyMode::custom)) {
        return;
    }
    current->setMode(static_cast<DesktopProxyMode>(mode));
    emit changed();
    persist(hostText, portText);
}

void ProxySettingsView::persist(const QString& hostText, const QString& portText) {
    AppServices* run = services();
    const std::shared_ptr<DesktopProxy> current = proxy();
    if (!run || !current) {
        return;
    }
    apply(hostText, portText);
    run->tasks()->spawn(ProxyFlows::persist(current), QStringLiteral("ProxySettings"),
                        QStringLiteral("saving the proxy choice"));
}

void ProxySettingsView::test(const QString& hostText, const QString& portText) {
    AppServices* run = services();
    const std::shared_ptr<DesktopProxy> current = proxy();
    if (!run || !current || m_testing) {
        return;
    }
    m_testing = true;
    m_result.clear();
    emit changed();
    apply(hostText, portText);
    run->tasks()->spawn(ProxyFlows::test(this, current), QStringLiteral("ProxySettings"),
                        QStringLiteral("the proxy test"));
}

} // namespace qn
