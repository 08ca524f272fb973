/*
 * Presents a proxy state object to QML. Getters read through to the state and cache nothing, and a
 * change of state or of locale is forwarded as the one `changed` signal, so bindings read every
 * property again. The commands turn the port field's text into a number and pass the other fields
 * on as typed.
 */
#include "screens/account_tools/proxy_settings_view.h"

namespace qn {

ProxySettingsView::ProxySettingsView(ProxySettingsState* state, LocalizationScope* localization,
                                     QObject* parent)
    : QObject(parent), m_state(state), m_localization(localization) {
    if (m_state) {
        // Reparenting ties the state's lifetime to this view; giving the same state to a second
        // view would move it there.
        m_state->setParent(this);
        connect(m_state, &ProxySettingsState::changed, this, &ProxySettingsView::changed);
    }
    if (m_localization) {
        connect(m_localization, &LocalizationScope::localeChanged, this, &ProxySettingsView::changed);
    }
}

int ProxySettingsView::mode() const {
    return m_state ? m_state->mode() : 1;
}

QString ProxySettingsView::host() const {
    return m_state ? m_state->host() : QString();
}

QString ProxySettingsView::portText() const {
    return m_state ? QString::number(m_state->port()) : QString();
}

bool ProxySettingsView::testing() const {
    return m_state && m_state->testing();
}

QString ProxySettingsView::resultMessage() const {
    const AppLocalizations* texts = m_localization ? m_localization->localizations() : nullptr;
    if (!m_state || !texts) {
        return QString();
    }
    switch (m_state->testOutcome()) {
    case ProxySettingsState::TestOutcome::passed:
        return texts->proxyTestOk();
    case ProxySettingsState::TestOutcome::failed:
        return texts->proxyTestFailed(m_state->testFailure());
    // Before a test has ended there is no outcome, and the message is empty.
    case ProxySettingsState::TestOutcome::none:
        break;
    }
    return QString();
}

int ProxySettingsView::portValue(const QString& text) {
    bool ok = false;
    // `ok` is false for empty or non-numeric text and for a number beyond int: " 8080 " gives
    // 8080, "80a" gives 0.
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : 0;
}

void ProxySettingsView::chooseMode(int mode, const QString& hostText, const QString& portText) {
    if (m_state) {
        m_state->chooseMode(mode, hostText, portValue(portText));
    }
}

void ProxySettingsView::persist(const QString& hostText, const QString& portText) {
    if (m_state) {
        m_state->persist(hostText, portValue(portText));
    }
}

void ProxySettingsView::test(const QString& hostText, const QString& portText) {
    if (m_state) {
        m_state->test(hostText, portValue(portText));
    }
}

} // namespace qn
