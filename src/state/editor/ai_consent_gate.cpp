#include "state/editor/ai_consent_gate.h"

#include "state/settings/preference_notifiers.h"
#include "core/utils/clock.h"
#include "state/common/qml_action.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <stdexcept>
#include <utility>

namespace qn {

namespace {
// The dialog's answers; the gate going is none of them.
constexpr int kConsentGateGone = -1;
constexpr int kConsentGateDeclined = 0;
constexpr int kConsentGateAccepted = 1;
} // namespace

// Both always finish with a result: a future awaited without one has nothing to give back.
struct AiConsentGate::Question {
    // The dialog's answer.
    QPromise<int> answer;
    // The answer once it is stored: what every asker hears.
    QPromise<int> settled;
};

AiConsentGate::AiConsentGate(AiConsentNotifier* consent, QObject* parent) : QObject(parent), m_consent(consent) {
    if (!consent) {
        throw std::invalid_argument("AiConsentGate needs the stored AI consent");
    }
}

AiConsentGate::~AiConsentGate() { stop(); }

void AiConsentGate::stop() {
    m_stopped = true;
    if (m_question && !m_question->answer.future().isFinished()) {
        m_question->answer.addResult(kConsentGateGone);
        m_question->answer.finish();
    }
}

namespace {
[[noreturn]] void throwConsentGateGone() {
    throw OperationCancelled("The AI consent question ended with the run");
}
} // namespace

QCoro::Task<bool> AiConsentGate::ensure() {
    if (m_consent && m_consent->status() == AiConsentStatus::granted) {
        co_return true;
    }
    if (!m_consent || m_consent->status() == AiConsentStatus::denied) {
        co_return false;
    }
    co_return co_await askImpl(QPointer<AiConsentGate>(this));
}

QCoro::Task<bool> AiConsentGate::ask() { return askImpl(QPointer<AiConsentGate>(this)); }

QCoro::QmlTask AiConsentGate::ensureAsync() { return qmlAction(this, ensure()); }

QCoro::QmlTask AiConsentGate::askAsync() { return qmlAction(this, ask()); }

void AiConsentGate::answer(bool accepted) {
    if (!m_question || m_question->answer.future().isFinished()) {
        return;
    }
    m_question->answer.addResult(accepted ? kConsentGateAccepted : kConsentGateDeclined);
    m_question->answer.finish();
}

QCoro::Task<bool> AiConsentGate::askImpl(QPointer<AiConsentGate> self) {
    if (!self || self->m_stopped) {
        throwConsentGateGone();
    }
    if (const std::shared_ptr<Question> open = self->m_question) {
        // Asked already: the same answer, once it is stored.
        QFuture<int> settled = open->settled.future();
        const int answer = co_await settled;
        if (answer == kConsentGateGone) {
            throwConsentGateGone();
        }
        co_return answer == kConsentGateAccepted;
    }
    const auto question = std::make_shared<Question>();
    question->answer.start();
    question->settled.start();
    self->m_question = question;
    emit self->askingChanged();
    emit self->consentRequested();

    QFuture<int> answered = question->answer.future();
    const int answer = co_await answered;
    const bool given = answer != kConsentGateGone;
    const bool granted = answer == kConsentGateAccepted;
    if (given && self && self->m_consent) {
        // Any way out of the dialog but Accept is a refusal, stored before anybody hears it.
        QPointer<AiConsentNotifier> consent = self->m_consent;
        if (granted) {
            co_await consent->grant();
        } else {
            co_await consent->deny();
        }
    }
    question->settled.addResult(answer);
    question->settled.finish();
    if (self && self->m_question == question) {
        self->m_question.reset();
        emit self->askingChanged();
    }
    if (!given) {
        throwConsentGateGone();
    }
    co_return granted;
}

} // namespace qn
