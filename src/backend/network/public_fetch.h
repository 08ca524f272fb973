#pragma once

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class NetworkAccess;

// One plain GET of a public resource (a picture, an icon) over the run's network access, so its proxy
// choice applies: no credentials of ours go out, a redirect may lead anywhere no less safe, the whole
// call is cut at `timeout` and the body at `maxBytes`. The body of a 200 answer, or none for any other
// answer, an empty body or a failed call.
QCoro::Task<std::optional<QByteArray>> fetchPublicBytes(std::shared_ptr<NetworkAccess> network,
                                                        std::shared_ptr<Clock> clock, QUrl address,
                                                        std::chrono::milliseconds timeout, qint64 maxBytes);

} // namespace qn
