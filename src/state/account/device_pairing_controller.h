#pragma once

// Device pairing: the code typed on this device for a pairing another device started. Held by the
// screen that asked for it (AppState's factories).

#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace qn {

class MobileApiClient;
class TaskScope;

struct DevicePairingDeps {
    std::shared_ptr<MobileApiClient> api;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

// The code typed on this device for a pairing another device started: entry opens 10 s after the
// screen, nine digits 1 to 9, the check with the backend. The outcome: `paired`, `invalid` (no
// session id, or not nine digits; nothing was sent) or `failed` with the server's wait in seconds
// (-1 when none) and message.
class DevicePairingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString display READ display NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canEnterDigit READ canEnterDigit NOTIFY changed)
    Q_PROPERTY(bool canBackspace READ canBackspace NOTIFY changed)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kReadyDelay{10000};

    explicit DevicePairingController(DevicePairingDeps deps, QObject* parent = nullptr);
    ~DevicePairingController() override;

    QString code() const { return m_code; }
    QString display() const;
    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    bool canEnterDigit() const;
    bool canBackspace() const { return !m_busy && !m_code.isEmpty(); }
    bool canVerify() const;

    Q_INVOKABLE void digit(int digit);
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void submit(const QString& sessionId);

signals:
    void changed();
    void paired();
    void invalid();
    void failed(int retryAfterSeconds, const QString& message);

private:
    static QCoro::Task<> verify(QPointer<DevicePairingController> self, std::shared_ptr<MobileApiClient> api,
                                QString code, QString sessionId);

    DevicePairingDeps m_deps;
    QString m_code;
    bool m_ready = false;
    bool m_busy = false;
    ScopedTimer m_readyTimer;
};

} // namespace qn
