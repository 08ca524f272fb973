#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// Starts a task nobody awaits. Its failure is logged under the tag (with what it was doing) and
// never dropped silently.
void fireAndForget(QCoro::Task<> task, QString tag, QString what);

} // namespace qn
