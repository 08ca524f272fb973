/*
 * Awaits the desktop proxy's install, holding a share of it meanwhile.
 */
#include "backend/network/proxy_bootstrap_io.h"

namespace qn {

QCoro::Task<> bootstrapQuorvelinProxy(std::shared_ptr<DesktopProxy> proxy) {
    co_await proxy->install();
}

} // namespace qn
