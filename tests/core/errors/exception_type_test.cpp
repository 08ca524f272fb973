#include "core/errors/exception_type.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

template <typename E>
std::exception_ptr thrown(E error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(ExceptionTypeTest, ATypeMatchesItselfAndItsBasesOnly) {
    const std::exception_ptr network = thrown(NetworkException(QStringLiteral("down")));
    EXPECT_TRUE(isExceptionOf<NetworkException>(network));
    EXPECT_TRUE(isExceptionOf<AppException>(network));
    EXPECT_FALSE(isExceptionOf<DatabaseException>(network));
    EXPECT_FALSE(isExceptionOf<QuorvelinApiException>(network));
}

TEST(ExceptionTypeTest, AnyOfSeveralTypesMatches) {
    EXPECT_TRUE((isExceptionOf<QuorvelinApiException, std::logic_error>(thrown(std::invalid_argument("x")))));
    EXPECT_FALSE((isExceptionOf<QuorvelinApiException, std::logic_error>(thrown(std::runtime_error("x")))));
}

TEST(ExceptionTypeTest, NothingHeldOrAValueOfNoClassIsNoMatch) {
    EXPECT_FALSE(isExceptionOf<std::exception>(std::exception_ptr()));
    EXPECT_FALSE(isExceptionOf<std::exception>(thrown(7)));
    EXPECT_FALSE(exceptionAs<std::runtime_error>(std::exception_ptr()).has_value());
    EXPECT_FALSE(exceptionAs<std::runtime_error>(thrown(7)).has_value());
}

TEST(ExceptionTypeTest, TheCopyCarriesTheThrownValue) {
    const std::optional<NetworkException> copy =
        exceptionAs<NetworkException>(thrown(NetworkException(QStringLiteral("down"))));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->message(), QStringLiteral("down"));
}

} // namespace
} // namespace qn
