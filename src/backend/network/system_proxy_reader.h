#pragma once

#include "backend/network/desktop_proxy_parse.h"

#include <qcoro/qcorotask.h>

namespace qn {

// Reads the operating system's proxy settings as one directive per scheme. A failure is reported by
// throwing; the caller then goes direct.
class SystemProxyReader {
public:
    virtual ~SystemProxyReader() = default;
    virtual QCoro::Task<SystemProxyDirectives> read() = 0;
};

} // namespace qn
