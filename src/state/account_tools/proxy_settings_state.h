#pragma once

// The run's proxy choice as the proxy block reads and changes it: the mode, address and port live
// in the run's proxy (and its saved preferences); this keeps only the progress and outcome of a
// test of the choice against the backend's health endpoint, which go with it.

#include <QObject>
#include <QString>

#include <memory>

namespace qn {

class DesktopProxy;
class TaskScope;

class ProxySettingsState : public QObject {
    Q_OBJECT

public:
    enum class TestOutcome { none, passed, failed };

    // `proxy` may be null (a run without one): then the mode reads as the system's and nothing is
    // stored.
    ProxySettingsState(std::shared_ptr<DesktopProxy> proxy, std::shared_ptr<TaskScope> tasks,
                       QObject* parent = nullptr);

    // 0 none, 1 system, 2 custom.
    int mode() const;
    QString host() const;
    int port() const;
    bool testing() const { return m_testing; }
    TestOutcome testOutcome() const { return m_outcome; }
    // Why the last test failed, as the error says it.
    QString testFailure() const { return m_failure; }

    // Takes effect for the next connection at once, then stores it with the address and port.
    void chooseMode(int mode, const QString& host, int port);
    // Stores the trimmed address and the port; a failed save is not told (the values stay in
    // effect for the run).
    void persist(const QString& host, int port);
    // Stores the address and port, then asks the backend's health endpoint through the choice;
    // nothing while a test runs.
    void test(const QString& host, int port);

signals:
    void changed();

private:
    friend struct ProxySettingsStateFlows;
    void apply(const QString& host, int port);

    std::shared_ptr<DesktopProxy> m_proxy;
    std::shared_ptr<TaskScope> m_tasks;
    bool m_testing = false;
    TestOutcome m_outcome = TestOutcome::none;
    QString m_failure;
};

} // namespace qn
