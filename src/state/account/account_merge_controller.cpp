/*
 * Drives an account merge as a chain of coroutines that publish one shared state. Starting it
 * obtains a ticket and stores it with the provider's name; executing polls the server with that
 * ticket; completing the link later works from the stored name alone. A coroutine may still be
 * suspended when the controller goes away, so each copies the collaborators and the shared Life it
 * needs before its first wait and checks Life before touching members again. State changes go
 * through publish, which drops them after release.
 */
#include "state/account/account_merge_controller.h"

#include "state/common/poll_loop.h"

#include "core/errors/app_exception.h"
#include "services/identity_service.h"
#include "core/utils/app_logger.h"
#include "backend/remote/mobile_account_link_remote_source.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/common/state_errors.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kTag = QStringLiteral("AccountMerge");
const QString kTicketKey = QString::fromLatin1(SecureStorageKeys::kMergeTicketId);
const QString kProviderKey = QString::fromLatin1(SecureStorageKeys::kMergePendingLinkProvider);

// Maps a stored name back to its provider by comparing it with providerName, the function initiate
// used to write it. A name outside these three gives nullopt.
std::optional<AppOAuthProvider> providerNamed(const QString& name) {
    for (AppOAuthProvider provider : {AppOAuthProvider::google, AppOAuthProvider::apple, AppOAuthProvider::github}) {
        if (providerName(provider) == name) {
            return provider;
        }
    }
    return std::nullopt;
}

} // namespace

// The poll timer takes its clock from m_deps, not from deps, which has been moved from by then;
// this relies on m_deps being declared before m_pollTimer.
AccountMergeController::AccountMergeController(AccountMergeControllerDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_pollTimer(m_deps.clock) {
    if (!m_deps.remote || !m_deps.storage || !m_deps.identity) {
        throw std::invalid_argument("AccountMergeController: a collaborator is missing");
    }
}

AccountMergeController::~AccountMergeController() { release(); }

// The flag is set before the timer is cancelled, so a poll loop that ends its wait because of the
// cancel already finds the controller released.
void AccountMergeController::release() {
    m_life->released = true;
    m_pollTimer.cancel();
}

// An equal state is dropped without a signal, so a poll that reports unchanged progress does not
// make the screens update.
void AccountMergeController::publish(AccountMergeFlowState next) {
    if (m_life->released || next == m_state) {
        return;
    }
    m_state = std::move(next);
    emit stateChanged();
}

// The other fields carry over, including an earlier errorMessage; operations that start afresh
// reset it themselves.
void AccountMergeController::publishStage(AccountMergeStage stage) {
    AccountMergeFlowState next = m_state;
    next.stage = stage;
    publish(std::move(next));
}

void AccountMergeController::publishFailure(const QString& message) {
    AccountMergeFlowState next = m_state;
    next.stage = AccountMergeStage::failed;
    next.errorMessage = message;
    publish(std::move(next));
}

QCoro::Task<> AccountMergeController::initiate(AppOAuthProvider provider) {
    const std::shared_ptr<Life> life = m_life;
    const auto remote = m_deps.remote;
    const auto storage = m_deps.storage;
    const QString name = providerName(provider);

    AccountMergeFlowState starting = m_state;
    starting.stage = AccountMergeStage::initiate;
    starting.errorMessage.reset();
    publish(std::move(starting));

    // The failure is kept until Life has been checked: after a release the coroutine ends quietly,
    // without publishing or rethrowing.
    std::exception_ptr failure;
    QString ticketId;
    try {
        const AccountMergeTicketCreated ticket = co_await remote->createMergeTicket(name);
        ticketId = ticket.ticketId;
        co_await storage->write(kTicketKey, ticketId);
        // The provider's name is what completePendingLinkIfNeeded looks for, so a link only
        // becomes pending once this write is through.
        co_await storage->write(kProviderKey, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (life->released) {
        co_return;
    }
    if (failure) {
        publishFailure(stateErrorMessage(failure));
        std::rethrow_exception(failure);
    }
    // The state is copied again here because it may have changed during the waits above.
    AccountMergeFlowState next = m_state;
    next.stage = AccountMergeStage::awaitingSecondarySignIn;
    next.ticketId = ticketId;
    publish(std::move(next));
}

QCoro::Task<> AccountMergeController::executeTicket() {
    if (!m_state.ticketId) {
        throw std::logic_error("AccountMergeController.executeTicket: no ticket id");
    }
    // The id is copied out so that later changes of m_state cannot alter the ticket this run
    // polls.
    const QString ticketId = *m_state.ticketId;
    m_pollTimer.cancel();
    AccountMergeFlowState next = m_state;
    next.stage = AccountMergeStage::executing;
    next.errorMessage.reset();
    publish(std::move(next));
    co_await pollLoop(ticketId);
}

QCoro::Task<> AccountMergeController::pollLoop(QString ticketId) {
    const std::shared_ptr<Life> life = m_life;
    const auto remote = m_deps.remote;
    // The request captures only copies, so it does not depend on the controller. The answer
    // handler returns true to end the loop; a failed request ends it as well, with stage failed.
    co_await pollLongJob<AccountMergeExecuteResult>(
        m_pollTimer, [life] { return life->released; },
        // Every poll repeats the execute call, which reports the running merge.
        [remote, ticketId] { return remote->executeMergeTicket(ticketId); },
        [this, life](Outcome<AccountMergeExecuteResult> outcome) -> QCoro::Task<bool> {
            if (outcome.error) {
                publishFailure(stateErrorMessage(outcome.error));
                co_return true;
            }
            co_return co_await takeMergeAnswer(life, *outcome.value);
        });
}

// One answer of the merge poll: true when the merge is over (merged, failed, expired or cancelled).
QCoro::Task<bool> AccountMergeController::takeMergeAnswer(std::shared_ptr<Life> life,
                                                          AccountMergeExecuteResult answer) {
    const auto storage = m_deps.storage;
    // Progress is published before the status is examined, so the last counts stay visible in the
    // final stage too. A status outside the four below with done 3 and total 10 publishes 3 of 10
    // and returns false, which asks for another poll.
    AccountMergeFlowState next = m_state;
    next.phase = answer.phase;
    next.done = answer.done;
    next.total = answer.total;
    publish(next);

    if (answer.status == QLatin1String("merged")) {
        // The provider's name stays: the next sign-in links that identity.
        co_await storage->remove(kTicketKey);
        if (!life->released) {
            publishStage(AccountMergeStage::done);
        }
        co_return true;
    }
    // Both stored keys and the ticket id in the state remain, so executeTicket can be called again
    // for the same ticket.
    if (answer.status == QLatin1String("failed")) {
        publishFailure(answer.errorMessage.value_or(QString::fromLatin1(kFailedOnServerMessage)));
        co_return true;
    }
    // The provider's name goes as well, unlike after a merge: otherwise the next sign-in would
    // link a provider whose merge never took place.
    if (answer.status == QLatin1String("expired") || answer.status == QLatin1String("cancelled")) {
        co_await storage->remove(kTicketKey);
        co_await storage->remove(kProviderKey);
        if (!life->released) {
            publishStage(AccountMergeStage::cancelled);
        }
        co_return true;
    }
    co_return false;
}

QCoro::Task<> AccountMergeController::cancel() {
    const std::shared_ptr<Life> life = m_life;
    const auto remote = m_deps.remote;
    const auto storage = m_deps.storage;
    const std::optional<QString> ticketId = m_state.ticketId;
    // Polling stops before the server is asked, so the loop does not send a further execute call
    // for a ticket being cancelled.
    m_pollTimer.cancel();
    // Without a ticket id there is nothing to cancel on the server, but the stored keys are still
    // removed. A failure of the store reaches the caller before stage cancelled is published.
    if (ticketId) {
        try {
            co_await remote->cancelMergeTicket(*ticketId);
        } catch (...) {
            AppLogger::log(QStringLiteral("Cancel merge ticket failed: ") + describeError(std::current_exception()), kTag);
        }
    }
    co_await storage->remove(kTicketKey);
    co_await storage->remove(kProviderKey);
    if (life->released) {
        co_return;
    }
    // The ticket id stays, so a second cancel asks the server again.
    publishStage(AccountMergeStage::cancelled);
}

QCoro::Task<> AccountMergeController::completePendingLinkIfNeeded() {
    const std::shared_ptr<Life> life = m_life;
    const auto storage = m_deps.storage;
    const auto identity = m_deps.identity;
    const std::function<void()> refreshIdentities = m_deps.refreshIdentities;

    const std::optional<QString> stored = co_await storage->read(kProviderKey);
    if (!stored) {
        co_return;
    }
    // An unknown name leaves keys and state untouched, so the screens see no failed link.
    const std::optional<AppOAuthProvider> provider = providerNamed(*stored);
    if (!provider) {
        AppLogger::log(QStringLiteral("Pending link provider \"") + *stored +
                           QStringLiteral("\" is not a linkable AppOAuthProvider value \u2014 leaving keys for manual "
                                          "retry from the Account page."),
                       kTag);
        co_return;
    }
    if (life->released) {
        co_return;
    }
    AccountMergeFlowState next = m_state;
    next.stage = AccountMergeStage::completingLink;
    next.errorMessage.reset();
    publish(std::move(next));

    std::exception_ptr failure;
    try {
        // Linking comes before the removals: if it throws, both keys survive and the next sign-in
        // can try again.
        co_await identity->linkIdentity(*provider);
        co_await storage->remove(kTicketKey);
        co_await storage->remove(kProviderKey);
        // This is the local copy of the callback, so the list is refreshed even if the controller
        // was released while linking.
        if (refreshIdentities) {
            refreshIdentities();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Logging needs no member, so it happens before the release check and the failure is recorded
    // either way. It is not rethrown; the caller sees it through the state.
    if (failure) {
        AppLogger::log(QStringLiteral("Pending link completion failed, keys retained for retry: ") +
                           describeError(failure),
                       kTag);
    }
    if (life->released) {
        co_return;
    }
    if (failure) {
        publishFailure(stateErrorMessage(failure));
    } else {
        publishStage(AccountMergeStage::done);
    }
}

} // namespace qn
