/*
 * Latches cancellation once, setting the flag before the signal so that slots already see it.
 */
#include "backend/network/cancel_token.h"

namespace qn {

CancelToken::CancelToken(QObject* parent) : QObject(parent) {}

void CancelToken::cancel() {
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    emit cancelled();
}

} // namespace qn
