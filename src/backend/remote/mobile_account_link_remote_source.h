#pragma once

#include "core/errors/app_exception.h"
#include "backend/network/mobile_api_client.h"
#include "core/domain/entities/user_entity.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace qn {

// The state of an executed merge ticket.
struct AccountMergeExecuteResult {
    QString status;
    std::optional<QString> phase;
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::optional<QString> errorMessage;

    bool operator==(const AccountMergeExecuteResult&) const = default;
};

// The backend refusals of an account link that the merge screens explain to the user; each
// carries the backend's message and its QuorvelinApiException as cause.
#define QN_DECLARE_MERGE_EXCEPTION(Name)                                                              \
    class Name : public AppException {                                                                \
    public:                                                                                           \
        explicit Name(QString message, std::exception_ptr cause = nullptr)                            \
            : AppException(std::move(message), std::move(cause)) {}                                   \
        QString typeName() const override { return QStringLiteral(#Name); }                           \
    };

QN_DECLARE_MERGE_EXCEPTION(MergeDisabledException)
QN_DECLARE_MERGE_EXCEPTION(MergeAlreadyInFlightException)
QN_DECLARE_MERGE_EXCEPTION(RecentAuthRequiredException)

#undef QN_DECLARE_MERGE_EXCEPTION

// Merging a second sign-in identity into the account.
class MobileAccountLinkRemoteSource {
public:
    virtual ~MobileAccountLinkRemoteSource() = default;
    // provider: the sign-in provider's name, "google" or "apple".
    virtual QCoro::Task<AccountMergeTicketCreated> createMergeTicket(QString provider) = 0;
    virtual QCoro::Task<AccountMergeExecuteResult> executeMergeTicket(QString ticketId) = 0;
    virtual QCoro::Task<> cancelMergeTicket(QString ticketId) = 0;
};

class MobileAccountLinkRemoteSourceImpl : public MobileAccountLinkRemoteSource {
public:
    explicit MobileAccountLinkRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);

    QCoro::Task<AccountMergeTicketCreated> createMergeTicket(QString provider) override;
    QCoro::Task<AccountMergeExecuteResult> executeMergeTicket(QString ticketId) override;
    QCoro::Task<> cancelMergeTicket(QString ticketId) override;

private:
    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
