#pragma once

#include "backend/network/system_proxy_reader.h"

#include <QString>

#include <functional>

namespace qn {

// The system proxy on Linux: the conventional environment variables ("https_proxy" and
// "http_proxy", either case), read as "[scheme://][user@]host:port[/]". A value without a port, or
// with a scheme other than http or https, means direct connections.
class EnvironmentProxyReader final : public SystemProxyReader {
public:
    using Lookup = std::function<QString(const QString& name)>;

    // lookup defaults to the process environment.
    explicit EnvironmentProxyReader(Lookup lookup = {});

    QCoro::Task<SystemProxyDirectives> read() override;

    // The directive of one variable's value.
    static QString directiveForValue(const QString& value);

private:
    QString variable(const QString& lowerName) const;
    Lookup m_lookup;
};

} // namespace qn
