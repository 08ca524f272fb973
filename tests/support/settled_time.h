#pragma once

// Moving the fake clock while requests are out fires their time limits before their answers, which
// are waiting in the event loop, are read: a test that lets minutes pass over a running system
// moves time a step at a time and lets every answer land in between.

#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <chrono>

namespace qn::test {

// Runs the event loop until no request of the manager is out, seen twice a turn of the loop apart
// (an answer often starts the next request); real time only as a hang guard.
inline void settleRequests(QNetworkAccessManager* manager, int guardMs = 10000) {
    const auto busy = [manager] {
        const auto replies = manager->findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return !r->isFinished(); });
    };
    QDeadlineTimer guard(guardMs);
    for (int quiet = 0; quiet < 2 && !guard.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        quiet = busy() ? 0 : quiet + 1;
    }
}

// Lets the time pass a step at a time, the requests that fall due answered after each step.
inline void passSettledTime(FakeClock& clock, QNetworkAccessManager* manager, std::chrono::milliseconds total,
                            std::chrono::milliseconds step = std::chrono::seconds(1)) {
    for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
        clock.advance(std::min(step, total - passed));
        settleRequests(manager);
    }
}

} // namespace qn::test
