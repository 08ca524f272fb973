#pragma once

#include "state/common/async_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class SecureStorageService;
class TaskScope;

// An invite token parked while a signed-out user opens an invite link, so the router can bring the
// user back to the invite after sign-in; handed out once when the invite is accepted. The token
// ("pending_invite_token", trimmed) and its auto-join flag ("pending_invite_auto" = "1") live in
// secure storage and survive restarts. Failures of the secure store reach the caller. Kept for the
// run.
class PendingInvite : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString token READ tokenText NOTIFY stateChanged)
    Q_PROPERTY(bool autoJoin READ autoJoin NOTIFY stateChanged)

public:
    // Reads the parked token and flag from secure storage in the background.
    PendingInvite(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<TaskScope> tasks,
                  QObject* parent = nullptr);
    ~PendingInvite() override;

    const AsyncValue<std::optional<QString>>& state() const { return m_state; }
    std::optional<QString> token() const;
    QString tokenText() const { return token().value_or(QString()); }
    bool isLoading() const { return m_state.isLoading(); }
    // Whether the parked invite is to be joined without asking (read by the router).
    bool autoJoin() const { return m_autoJoin; }

    // A token of only spaces is ignored.
    QCoro::Task<> park(QString token, bool autoJoin);
    // The parked token (from memory, else from storage), removing it.
    QCoro::Task<std::optional<QString>> consume();
    QCoro::Task<> clear();

signals:
    void stateChanged();

private:
    static QCoro::Task<> load(QPointer<PendingInvite> self, std::shared_ptr<SecureStorageService> storage);
    void set(std::optional<QString> token, bool autoJoin);

    std::shared_ptr<SecureStorageService> m_storage;
    AsyncValue<std::optional<QString>> m_state;
    bool m_autoJoin = false;
    // A park, consume or clear that came before the first read finished wins over it.
    bool m_changedBeforeLoad = false;
};

} // namespace qn
