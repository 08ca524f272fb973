#pragma once

// The proxy block's state over the run's proxy choice:
// `ProxySettingsView { appState: AppState; localizations: L10n.localizations }`.
// The mode, address and port live in the run's proxy (and its saved preferences); the block keeps
// only its test's progress and result, which go with it.

#include "l10n/app_localizations.h"
#include "screens/window/app_state_view.h"

#include <QPointer>
#include <QString>

namespace qn {

class DesktopProxy;

class ProxySettingsView : public qn::AppStateView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qn::AppLocalizations* localizations MEMBER m_localizations NOTIFY changed)
    // 0 none, 1 system, 2 custom.
    Q_PROPERTY(int mode READ mode NOTIFY changed)
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY changed)

public:
    using AppStateView::AppStateView;

    int mode() const;
    QString host() const;
    QString portText() const;
    bool testing() const { return m_testing; }
    QString resultMessage() const { return m_result; }

    // Takes effect for the next connection at once, then stores the fields' values with it.
    Q_INVOKABLE void chooseMode(int mode, const QString& hostText, const QString& portText);
    // Stores the fields' values: the trimmed address and the port, 0 when not a number.
    Q_INVOKABLE void persist(const QString& hostText, const QString& portText);
    // Stores the fields' values, then asks the backend's health endpoint through the choice.
    Q_INVOKABLE void test(const QString& hostText, const QString& portText);

    // The port field's value: the trimmed text as a whole number, else 0.
    static int portValue(const QString& text);

signals:
    void changed();

protected:
    void runChanged() override { emit changed(); }

private:
    friend struct ProxyFlows;
    std::shared_ptr<DesktopProxy> proxy() const;
    void apply(const QString& hostText, const QString& portText);

    QPointer<AppLocalizations> m_localizations;
    bool m_testing = false;
    QString m_result;
};

} // namespace qn
