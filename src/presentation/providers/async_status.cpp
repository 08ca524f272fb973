#include "presentation/providers/async_status.h"

#include "core/errors/app_exception.h"

namespace qn {

bool AsyncStatus::markError(std::exception_ptr error) {
    const QString text = describeError(error);
    return set(m_state.withError(std::move(error), text));
}

} // namespace qn
