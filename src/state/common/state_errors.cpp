/*
 * Rethrows a stored exception to learn its type and pick the text to show; null is handled first
 * because std::rethrow_exception requires a non-null pointer.
 */
#include "state/common/state_errors.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"

namespace qn {

QString stateErrorMessage(const std::exception_ptr& error) {
    if (!error) {
        return describeError(error);
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (const QuorvelinApiException& e) {
        return e.message();
    } catch (...) {
        return describeError(std::current_exception());
    }
}

} // namespace qn
