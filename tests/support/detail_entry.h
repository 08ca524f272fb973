#pragma once

#include "core/domain/entities/link_entity.h"

#include <QString>

#include <optional>

namespace qn::test {

// An entry as the detail's rules and texts see it: its kind, its address and its stored file, the
// rest plain (not processed yet).
inline LinkEntity detailEntry(const char* sourceType, std::optional<QString> url, std::optional<QString> media) {
    LinkEntity link;
    link.id = QStringLiteral("l1");
    link.userId = QStringLiteral("u1");
    link.sourceType = QString::fromLatin1(sourceType);
    link.url = std::move(url);
    link.localMediaPath = std::move(media);
    link.aiProcessingState = QStringLiteral("pending");
    return link;
}

} // namespace qn::test
