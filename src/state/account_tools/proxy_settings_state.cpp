/*
 * Passes the proxy choice through to the shared DesktopProxy and runs its saving and testing as
 * background tasks. Mode, address and port are read from the proxy each time, while the state
 * object itself holds just the progress and result of a test. New values are set on the proxy
 * before the save is spawned, so the save works on what was just entered.
 */
#include "state/account_tools/proxy_settings_state.h"

#include "backend/network/desktop_proxy_io.h"
#include "core/utils/task_scope.h"
#include "state/common/state_errors.h"

#include <QPointer>

namespace qn {

struct ProxySettingsStateFlows {
    // Takes the proxy alone, not the state object, so the save needs nothing from a page that may
    // close meanwhile.
    static QCoro::Task<> persist(std::shared_ptr<DesktopProxy> proxy) {
        try {
            co_await proxy->save();
        } catch (...) {
            // A failed save while typing is not shown: the values stay in effect for the run.
        }
    }

    static QCoro::Task<> test(QPointer<ProxySettingsState> state, std::shared_ptr<DesktopProxy> proxy) {
        std::exception_ptr error;
        try {
            // A save that throws skips the health request and counts as a failed test, with the
            // save's error as the reason.
            co_await proxy->save();
            co_await proxy->testHealth();
        } catch (...) {
            error = std::current_exception();
        }
        if (!state) {
            co_return;
        }
        // Outcome, reason and the running flag are all set before the signal, so a slot reading
        // them sees one finished result.
        state->m_outcome =
            error ? ProxySettingsState::TestOutcome::failed : ProxySettingsState::TestOutcome::passed;
        state->m_failure = error ? stateErrorMessage(error) : QString();
        state->m_testing = false;
        emit state->changed();
    }
};

ProxySettingsState::ProxySettingsState(std::shared_ptr<DesktopProxy> proxy, std::shared_ptr<TaskScope> tasks,
                                       QObject* parent)
    : QObject(parent), m_proxy(std::move(proxy)), m_tasks(std::move(tasks)) {}

int ProxySettingsState::mode() const {
    return static_cast<int>(m_proxy ? m_proxy->mode() : DesktopProxyMode::system);
}

QString ProxySettingsState::host() const {
    return m_proxy ? m_proxy->host() : QString();
}

int ProxySettingsState::port() const {
    return m_proxy ? m_proxy->port() : DesktopProxy::kDefaultPort;
}

// Uses the proxy without a null check, so callers must have made it.
void ProxySettingsState::apply(const QString& host, int port) {
    m_proxy->setHost(host.trimmed());
    m_proxy->setPort(port);
}

void ProxySettingsState::chooseMode(int mode, const QString& host, int port) {
    // The range is checked before the cast: with custom as 2, the values -1 and 3 are ignored and
    // nothing is emitted.
    if (!m_proxy || mode < 0 || mode > static_cast<int>(DesktopProxyMode::custom)) {
        return;
    }
    m_proxy->setMode(static_cast<DesktopProxyMode>(mode));
    emit changed();
    persist(host, port);
}

void ProxySettingsState::persist(const QString& host, int port) {
    if (!m_proxy || !m_tasks) {
        return;
    }
    apply(host, port);
    m_tasks->spawn(ProxySettingsStateFlows::persist(m_proxy), QStringLiteral("ProxySettings"),
                   QStringLiteral("saving the proxy choice"));
}

void ProxySettingsState::test(const QString& host, int port) {
    if (!m_proxy || !m_tasks || m_testing) {
        return;
    }
    // Raised before the spawn, so a second call returns at the check above until the flow lowers
    // it again.
    m_testing = true;
    m_outcome = TestOutcome::none;
    m_failure.clear();
    emit changed();
    apply(host, port);
    m_tasks->spawn(ProxySettingsStateFlows::test(this, m_proxy), QStringLiteral("ProxySettings"),
                   QStringLiteral("the proxy test"));
}

} // namespace qn
