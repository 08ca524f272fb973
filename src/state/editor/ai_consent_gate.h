#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class AiConsentNotifier;

// The run's one question whether content may go to AI processing. Whatever starts processing at
// the user's request (the editor's save, the detail screen's re-process and summarize, the offer
// after a share, a re-process from a share, the settings' switch) asks here; the window shows the
// consent dialog while a question is open and hands its answer back.
//
// A stored answer answers at once; otherwise the question is asked, and askers meanwhile wait for
// the same answer. Accept stores "granted"; any other way out of the dialog stores "denied", before
// the askers hear it. When the run ends (stop(), or the gate goes) an open question ends with
// OperationCancelled for its askers and stores nothing, and no new one is asked.
class AiConsentGate : public QObject {
    Q_OBJECT
    // A question is open (the dialog shows).
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
public:
    explicit AiConsentGate(AiConsentNotifier* consent, QObject* parent = nullptr);
    ~AiConsentGate() override;

    bool asking() const { return m_question != nullptr; }

    // True when processing may run: the stored consent, or the answer to the question.
    QCoro::Task<bool> ensure();
    // Asks whatever was stored before (switching AI processing on again after a refusal).
    QCoro::Task<bool> ask();
    Q_INVOKABLE QCoro::QmlTask ensureAsync();
    Q_INVOKABLE QCoro::QmlTask askAsync();
    // The dialog's answer: true only for Accept. Ignored while no question is open.
    Q_INVOKABLE void answer(bool accepted);
    // The run ends: see above.
    void stop();

signals:
    // A question opened: the window shows the consent dialog.
    void consentRequested();
    void askingChanged();

private:
    struct Question;
    static QCoro::Task<bool> askImpl(QPointer<AiConsentGate> self);

    QPointer<AiConsentNotifier> m_consent;
    std::shared_ptr<Question> m_question;
    bool m_stopped = false;
};

} // namespace qn
