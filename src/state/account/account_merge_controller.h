#pragma once

#include "core/domain/entities/user_entity.h"
#include "state/common/poll_back_off.h"

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

struct AccountMergeExecuteResult;
class Clock;
class IdentityService;
class MobileAccountLinkRemoteSource;
class SecureStorageService;

namespace AccountMergeEnums {
Q_NAMESPACE

// No operation enters confirming; the progress screen treats it like executing.
enum class AccountMergeStage {
    idle,
    initiate,
    awaitingSecondarySignIn,
    confirming,
    executing,
    completingLink,
    done,
    failed,
    cancelled
};
Q_ENUM_NS(AccountMergeStage)

} // namespace AccountMergeEnums

using AccountMergeEnums::AccountMergeStage;

// Where an account merge stands. `phase`, `done` and `total` keep the server's last report.
struct AccountMergeFlowState {
    AccountMergeStage stage = AccountMergeStage::idle;
    // The server's merge ticket.
    std::optional<QString> ticketId;
    // The server's name of the step the merge is in.
    std::optional<QString> phase;
    qint64 done = 0;
    qint64 total = 0;
    // What went wrong, for display.
    std::optional<QString> errorMessage;

    bool operator==(const AccountMergeFlowState&) const = default;
};

struct AccountMergeControllerDeps {
    std::shared_ptr<MobileAccountLinkRemoteSource> remote;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<IdentityService> identity;
    // Fetches the account's identity list again (after a completed link); may be empty.
    std::function<void()> refreshIdentities;
    std::shared_ptr<Clock> clock;
};

// Attaching a further sign-in provider to the account. `initiate` has the server issue a merge
// ticket for the provider and keeps the ticket and the provider's name in secure storage
// ("merge_ticket_id", "merge_pending_link_provider"), so they survive the sign-out that follows;
// after the next sign-in the sign-in sequence calls `completePendingLinkIfNeeded`, which links that
// provider's identity. `executeTicket` runs the merge on the server, repeating the request with a
// growing back-off (600 ms, 1 s, 2 s, 3 s, then 5 s) until the server reports it merged, failed,
// expired or cancelled. Kept for the run. Once released (destroyed) no step changes the state.
// Logs under "AccountMerge".
class AccountMergeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qn::AccountMergeEnums::AccountMergeStage stage READ stage NOTIFY stateChanged)
    // The stage's name ("executing", "failed" …), for the screens.
    Q_PROPERTY(QString stageName READ stageName NOTIFY stateChanged)
    Q_PROPERTY(QString ticketId READ ticketId NOTIFY stateChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(qint64 done READ done NOTIFY stateChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY stateChanged)
    // The same two counts as whole numbers of the screens' own type.
    Q_PROPERTY(int stepDone READ stepDone NOTIFY stateChanged)
    Q_PROPERTY(int stepTotal READ stepTotal NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

public:
    static constexpr const char* kFailedOnServerMessage =
        "The merge failed on the server. Please try again or contact support if this persists.";

    // Throws std::invalid_argument when a collaborator is missing.
    explicit AccountMergeController(AccountMergeControllerDeps deps, QObject* parent = nullptr);
    ~AccountMergeController() override;

    const AccountMergeFlowState& state() const { return m_state; }
    AccountMergeStage stage() const { return m_state.stage; }
    QString stageName() const {
        return QString::fromLatin1(QMetaEnum::fromType<AccountMergeStage>().valueToKey(static_cast<int>(m_state.stage)));
    }
    QString ticketId() const { return m_state.ticketId.value_or(QString()); }
    QString phase() const { return m_state.phase.value_or(QString()); }
    qint64 done() const { return m_state.done; }
    qint64 total() const { return m_state.total; }
    int stepDone() const { return static_cast<int>(std::clamp<qint64>(m_state.done, 0, INT_MAX)); }
    int stepTotal() const { return static_cast<int>(std::clamp<qint64>(m_state.total, 0, INT_MAX)); }
    bool hasError() const { return m_state.errorMessage.has_value(); }
    QString errorText() const { return m_state.errorMessage.value_or(QString()); }

    // Returns once the ticket is stored; a failure ends in stage failed and is rethrown.
    QCoro::Task<> initiate(AppOAuthProvider provider);
    // Runs the merge of the ticket in the state until it ends. Without a ticket: std::logic_error
    // "AccountMergeController.executeTicket: no ticket id". A failed server request ends in stage
    // failed and is not rethrown; a failure of the secure store reaches the caller.
    QCoro::Task<> executeTicket();
    // Stops polling, cancels the ticket on the server (a failure there is only logged), forgets
    // the stored keys; stage cancelled.
    QCoro::Task<> cancel();
    // Links the provider a merge left pending, if any. Failures of the link are kept in the state
    // (the keys stay for the next sign-in); a failure to read the secure store reaches the caller.
    QCoro::Task<> completePendingLinkIfNeeded();

    // From now on nothing changes the state and polling stops. Also done by the destructor.
    void release();
    bool isReleased() const { return m_life->released; }

    struct Life {
        bool released = false;
    };

signals:
    void stateChanged();

private:
    void publish(AccountMergeFlowState next);
    void publishStage(AccountMergeStage stage);
    // Stage failed with the message to show.
    void publishFailure(const QString& message);
    QCoro::Task<> pollLoop(QString ticketId);
    QCoro::Task<bool> takeMergeAnswer(std::shared_ptr<Life> life, AccountMergeExecuteResult answer);

    AccountMergeControllerDeps m_deps;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    AccountMergeFlowState m_state;
    PollTimer m_pollTimer;
};

} // namespace qn
