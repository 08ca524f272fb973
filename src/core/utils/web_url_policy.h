#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qn {

// The web address in a text, when it is one the application may open or fetch: an http or https
// URI with a host. Absent for anything else.
std::optional<QUrl> tryParseWebUrl(const std::optional<QString>& text);

bool isSafeWebUrl(const std::optional<QString>& text);

// A host that lies inside this machine or its local network: a name of this machine ("localhost",
// "*.localhost"), or an address of a loopback, private or link-local range, or the any-address.
// Addresses from outside that the device or the backend would fetch must not name one.
bool isNonPublicHost(const QString& host);

} // namespace qn
