#pragma once

// The proxy block's fields and test result over the run's proxy choice, in the window's
// catalogue: made by `AppState.proxySettings(block)`; the block holds it.

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/account_tools/proxy_settings_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class ProxySettingsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.proxySettings")
    // 0 none, 1 system, 2 custom.
    Q_PROPERTY(int mode READ mode NOTIFY changed)
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY changed)

public:
    // Holds the state it is given.
    ProxySettingsView(ProxySettingsState* state, LocalizationScope* localization, QObject* parent = nullptr);

    int mode() const;
    QString host() const;
    QString portText() const;
    bool testing() const;
    QString resultMessage() const;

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

private:
    QPointer<ProxySettingsState> m_state;
    QPointer<LocalizationScope> m_localization;
};

} // namespace qn
