#pragma once

#include "backend/network/desktop_proxy_io.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

// The start-up hook of the desktop proxy.
QCoro::Task<> bootstrapQuorvelinProxy(std::shared_ptr<DesktopProxy> proxy);

} // namespace qn
