#include "data/remote/mobile_account_link_remote_source.h"

#include "core/errors/quorvelin_api_exception.h"

namespace qn {

namespace {

// Rethrows the failure, turning the three merge refusals into their own exceptions.
[[noreturn]] void rethrowMapped(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvelinApiException& error) {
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
    std::exception_ptr failure;
    AccountMergeTicketCreated created;
    try {
        const MobileMergeTicketCreated answer = co_await m_client->createMergeTicket(provider);
        created.ticketId = answer.ticketId;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure);
    }
    co_return created;
}

QCoro::Task<AccountMergeExecuteResult> MobileAccountLinkRemoteSourceImpl::executeMergeTicket(QString ticketId) {
    std::exception_ptr failure;
    AccountMergeExecuteResult result;
    try {
        const MobileMergeExecuteResult answer = co_await m_client->executeMergeTicket(ticketId);
        result = AccountMergeExecuteResult{answer.status, answer.phase, answer.done, answer.total, answer.errorMessage};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure);
    }
    co_return result;
}

QCoro::Task<> MobileAccountLinkRemoteSourceImpl::cancelMergeTicket(QString ticketId) {
    std::exception_ptr failure;
    try {
        co_await m_client->cancelMergeTicket(ticketId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure);
    }
}

} // namespace qn
