#pragma once

// What the link services take from around them besides repositories and callbacks: a way to start
// background work that nobody awaits, and a maker of HTTP clients for outbound web requests (the
// composition root hands one that applies the run's network layer and proxy choice).

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class HttpClient;

// Starts a task nobody awaits; its failure is logged under the tag with what it was doing.
using SpawnTask = std::function<void(QCoro::Task<> task, QString tag, QString what)>;

// A new HTTP client with the run's network layer and clock; the caller sets its limits.
using HttpClientMaker = std::function<std::unique_ptr<HttpClient>()>;

} // namespace qn
