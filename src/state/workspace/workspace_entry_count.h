#pragma once

#include "state/common/async_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class AuthStateNotifier;
class LinkRepository;
class TaskScope;

// The number of live entries in one workspace, and with `legacy` also the user's entries without a
// workspace, for the current user (the guest id when nobody is signed in). Counted when made, again
// when the user changes and on refresh().
class WorkspaceEntryCount : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    WorkspaceEntryCount(QString workspaceId, bool legacy, AuthStateNotifier* authState,
                        std::shared_ptr<LinkRepository> links, std::shared_ptr<TaskScope> tasks,
                        QObject* parent = nullptr);
    ~WorkspaceEntryCount() override;

    const AsyncValue<int>& state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    // 0 until counted.
    int count() const { return m_state.valueOr(0); }

    Q_INVOKABLE void refresh();

signals:
    void stateChanged();

private:
    void onUserChanged();
    static QCoro::Task<> load(QPointer<WorkspaceEntryCount> self, quint64 generation, QString userId);

    QString m_workspaceId;
    bool m_legacy;
    QPointer<AuthStateNotifier> m_authState;
    std::shared_ptr<LinkRepository> m_links;
    std::shared_ptr<TaskScope> m_tasks;
    AsyncValue<int> m_state;
    std::optional<QString> m_userId;
    quint64 m_generation = 0;
};

} // namespace qn
