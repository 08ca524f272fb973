/*
 * Shows one snack bar at a time and keeps the others in arrival order. show() queues a bar and
 * starts it at once if none is current. dismiss() ends the current bar and moves to the next,
 * whether the timer, triggerAction() or an outside caller asked for it. Each change of the current
 * bar ends in currentChanged, so bound properties are read again.
 */
#include "shell/snack_bar_messenger.h"

#include "core/utils/clock.h"

#include <QPointer>

namespace qn {

SnackBarMessenger::SnackBarMessenger(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {}

SnackBarMessenger::~SnackBarMessenger() {
    if (m_timerArmed) {
        m_clock->cancel(m_timer);
    }
}

void SnackBarMessenger::show(SnackBar bar) {
    m_waiting.push_back(std::move(bar));
    if (!m_current) {
        showNext();
    }
}

void SnackBarMessenger::showOpening(const QString& text, const QString& actionLabel, const QString& location) {
    QPointer<SnackBarMessenger> self(this);
    show(SnackBar{text, actionLabel, [self, location]() {
                      if (self) {
                          emit self->openRequested(location);
                      }
                  }});
}

void SnackBarMessenger::triggerAction() {
    if (!m_current) {
        return;
    }
    // Copied out first because dismiss() destroys the current bar; by the time the action runs,
    // the next waiting bar is already current.
    std::function<void()> action = m_current->action;
    dismiss();
    if (action) {
        action();
    }
}

void SnackBarMessenger::dismiss() {
    if (m_timerArmed) {
        m_clock->cancel(m_timer);
        m_timerArmed = false;
    }
    if (!m_current) {
        return;
    }
    m_current.reset();
    if (m_waiting.empty()) {
        emit currentChanged();
        return;
    }
    showNext();
}

void SnackBarMessenger::showNext() {
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    // A bar with an action waits for the user.
    if (!m_current->action) {
        QPointer<SnackBarMessenger> self(this);
        m_timer = m_clock->schedule(m_current->duration, [self]() {
            if (self) {
                // This timer has fired, so dismiss() must not cancel it.
                self->m_timerArmed = false;
                self->dismiss();
            }
        });
        m_timerArmed = true;
    }
    emit currentChanged();
}

} // namespace qn
