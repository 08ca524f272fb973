#pragma once

#include "core/errors/app_exception.h"

namespace qn {

// The provider account the user tried to link already belongs to another profile. The account
// merge starts from it, for the named provider ("google", "apple", "github").
class AccountConflictException : public AppException {
public:
    AccountConflictException(QString provider, QString message, std::exception_ptr cause = nullptr)
        : AppException(std::move(message), std::move(cause)), m_provider(std::move(provider)) {}

    const QString& provider() const noexcept { return m_provider; }
    QString typeName() const override { return QStringLiteral("AccountConflictException"); }

private:
    QString m_provider;
};

} // namespace qn
