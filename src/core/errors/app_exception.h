#pragma once

#include <QString>

#include <exception>
#include <string>

namespace qn {

// Base of the application's own failures. Plain immutable values: message plus an optional cause
// (any thrown value, kept as an exception_ptr).
class AppException : public std::exception {
public:
    AppException(QString message, std::exception_ptr cause = nullptr);
    ~AppException() override;

    const QString& message() const noexcept { return m_message; }
    const std::exception_ptr& cause() const noexcept { return m_cause; }

    // The concrete class name, as the text form shows it.
    virtual QString typeName() const = 0;
    // "<ClassName>: <message>"
    QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    std::exception_ptr m_cause;
    mutable std::string m_what;
};

#define QN_DECLARE_EXCEPTION(Name, Base)                                                              \
    class Name : public Base {                                                                        \
    public:                                                                                           \
        explicit Name(QString message, std::exception_ptr cause = nullptr)                            \
            : Base(std::move(message), std::move(cause)) {}                                           \
        QString typeName() const override { return QStringLiteral(#Name); }                           \
    };

QN_DECLARE_EXCEPTION(NetworkException, AppException)
QN_DECLARE_EXCEPTION(HttpException, NetworkException)
QN_DECLARE_EXCEPTION(DatabaseException, AppException)
QN_DECLARE_EXCEPTION(ValidationException, AppException)
QN_DECLARE_EXCEPTION(StorageException, AppException)

#undef QN_DECLARE_EXCEPTION

// The text form of any thrown value: an AppException or QuorvelinApiException as its own text form,
// another std::exception by what(), anything else as "Unknown error".
QString describeError(const std::exception_ptr& error);
QString describeError(const std::exception& error);

} // namespace qn
