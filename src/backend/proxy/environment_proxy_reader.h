#pragma once

#include "backend/network/system_proxy_reader.h"

#include <QString>

#include <functional>
#include <optional>

namespace qn {

// The system proxy on Linux: the conventional environment variables ("https_proxy", "http_proxy"
// and "no_proxy", either case, the lower-case one first), read as curl reads them. A proxy value is
// "[scheme://][user[:password]@]host:port[/]", its user and password percent-decoded; a value
// without a port, or with a scheme other than http or https, means direct connections. no_proxy
// lists the hosts that go direct, separated by commas or blanks.
class EnvironmentProxyReader final : public SystemProxyReader {
public:
    using Lookup = std::function<QString(const QString& name)>;

    // lookup defaults to the process environment.
    explicit EnvironmentProxyReader(Lookup lookup = {});

    QCoro::Task<SystemProxyDirectives> read() override;

    // The directive of one variable's value.
    static QString directiveForValue(const QString& value);
    // The user and password of one variable's value; none without a user or a usable proxy.
    static std::optional<ProxyCredentials> credentialsForValue(const QString& value);

private:
    QString variable(const QString& lowerName) const;
    Lookup m_lookup;
};

} // namespace qn
