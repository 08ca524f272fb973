#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qn {

// The web address in a text, when it is one the application may open or fetch: an http or https
// URI with a host. Absent for anything else.
std::optional<QUrl> tryParseWebUrl(const std::optional<QString>& text);

bool isSafeWebUrl(const std::optional<QString>& text);

} // namespace qn
