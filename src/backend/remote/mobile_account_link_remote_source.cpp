/*
 * Passes the account merge calls on to the API client and copies its answers into the types the
 * callers use. All three calls send their failures through one mapper, so a refusal looks the same
 * whichever step met it.
 */
#include "backend/remote/mobile_account_link_remote_source.h"

#include "core/errors/quorvelin_api_exception.h"
#include "backend/remote/remote_source_support.h"

namespace qn {

namespace {

// Rethrows the failure, turning the three merge refusals into their own exceptions.
[[noreturn]] void rethrowMapped(const std::exception_ptr& failure) {
    // An exception_ptr can only be inspected by throwing it again. Failures of other types pass
    // the catch untouched, so every path leaves by an exception, as [[noreturn]] demands.
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvelinApiException& error) {
        // An error without a code matches none of the three and goes on unchanged.
        const QString code = error.code().value_or(QString());
        if (code == QLatin1String("merge_disabled")) {
            throw MergeDisabledException(error.message(), failure);
        }
        if (code == QLatin1String("merge_already_in_flight")) {
            throw MergeAlreadyInFlightException(error.message(), failure);
        }
        if (code == QLatin1String("recent_auth_required")) {
            throw RecentAuthRequiredException(error.message(), failure);
        }
        throw;
    }
}

} // namespace

MobileAccountLinkRemoteSourceImpl::MobileAccountLinkRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<AccountMergeTicketCreated> MobileAccountLinkRemoteSourceImpl::createMergeTicket(QString provider) {
    const MobileMergeTicketCreated answer =
        co_await remote::mapFailures(m_client->createMergeTicket(provider), rethrowMapped);
    AccountMergeTicketCreated created;
    created.ticketId = answer.ticketId;
    co_return created;
}

QCoro::Task<AccountMergeExecuteResult> MobileAccountLinkRemoteSourceImpl::executeMergeTicket(QString ticketId) {
    const MobileMergeExecuteResult answer =
        co_await remote::mapFailures(m_client->executeMergeTicket(ticketId), rethrowMapped);
    // Filled by position, so the order must follow the struct's fields; done and total share a
    // type there, and swapping them would still compile.
    co_return AccountMergeExecuteResult{answer.status, answer.phase, answer.done, answer.total, answer.errorMessage};
}

QCoro::Task<> MobileAccountLinkRemoteSourceImpl::cancelMergeTicket(QString ticketId) {
    co_await remote::mapFailures(m_client->cancelMergeTicket(ticketId), rethrowMapped);
}

} // namespace qn
