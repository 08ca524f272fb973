#pragma once

#include <QString>

#include <optional>

namespace qn {

// The title of an entry that arrives without a usable one (a server copy, a moved or copied
// entry): its trimmed title, else the host of its address, else "Untitled". A stored title is never
// empty.
QString linkTitleOrFallback(const std::optional<QString>& title, const QString& url);

} // namespace qn
