/*
 * Collects a pairing code digit by digit and has the backend check it. A timer opens the entry,
 * digit() and backspace() edit the code, and submit() starts verify(), a task that can outlive the
 * controller and so reaches it through a guarded pointer. The busy flag spans that task, from
 * submit() to the backend's answer.
 */
#include "state/account/device_pairing_controller.h"

#include "state/account/account_rules.h"

#include "backend/network/mobile_api_client.h"
#include "core/utils/task_scope.h"
#include "services/repositories/repository_errors.h"
#include "core/errors/app_exception.h"
#include "state/common/state_errors.h"

namespace qn {

// ---- device pairing ------------------------------------------------------------------------------------

DevicePairingController::DevicePairingController(DevicePairingDeps deps, QObject* parent)
        : QObject(parent), m_deps(std::move(deps)) {
    // Without a clock no timer is made, so m_ready stays false and canEnterDigit() and canVerify()
    // never turn true.
    if (m_deps.clock) {
        m_readyTimer = ScopedTimer(m_deps.clock, kReadyDelay, [this] {
            m_ready = true;
            emit changed();
        });
    }
}

DevicePairingController::~DevicePairingController() = default;

QString DevicePairingController::display() const {
    return account_rules::pairingDisplay(m_code);
}

bool DevicePairingController::canEnterDigit() const {
    return m_ready && !m_busy && m_code.size() < account_rules::kPairingCodeLength;
}

bool DevicePairingController::canVerify() const {
    return m_ready && !m_busy && m_code.size() == account_rules::kPairingCodeLength;
}

void DevicePairingController::digit(int digit) {
    // Zero is refused like any other number outside 1 to 9, and a full code drops further digits;
    // neither emits changed().
    if (digit < 1 || digit > 9 || m_code.size() >= account_rules::kPairingCodeLength) {
        return;
    }
    m_code += QString::number(digit);
    emit changed();
}

void DevicePairingController::backspace() {
    if (m_code.isEmpty()) {
        return;
    }
    m_code.chop(1);
    emit changed();
}

void DevicePairingController::submit(const QString& sessionId) {
    if (m_busy) {
        return;
    }
    const QString session = sessionId.trimmed();
    if (session.isEmpty() || m_code.size() != account_rules::kPairingCodeLength) {
        emit invalid();
        return;
    }
    // Must come before m_busy is set: with no task started, nothing would ever clear the flag.
    if (!m_deps.tasks || !m_deps.api) {
        return;
    }
    m_busy = true;
    emit changed();
    m_deps.tasks->spawn(verify(QPointer<DevicePairingController>(this), m_deps.api, m_code, session),
                        QStringLiteral("DevicePairing"), QStringLiteral("verify a pairing"));
}

QCoro::Task<> DevicePairingController::verify(QPointer<DevicePairingController> self,
                                              std::shared_ptr<MobileApiClient> api, QString code, QString sessionId) {
    std::exception_ptr failure;
    try {
        co_await api->postPairingVerify(code, sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Cleared before the outcome is signalled, so a handler of `failed` can submit again at once.
    // The code itself is kept.
    self->m_busy = false;
    emit self->changed();
    // A handler of changed() may have deleted the controller.
    if (!self) {
        co_return;
    }
    if (!failure) {
        emit self->paired();
        co_return;
    }
    // A programming error goes on to whoever runs the task, and the screen gets no `failed` for
    // it.
    if (isProgrammingError(failure)) {
        std::rethrow_exception(failure);
    }
    const account_rules::PairingFailure why = account_rules::pairingFailureOf(failure);
    emit self->failed(why.retryAfterSeconds ? static_cast<int>(*why.retryAfterSeconds) : -1, why.message);
}

} // namespace qn
