#pragma once

#include "core/utils/clock.h"
#include "core/domain/repositories/tag_repository.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// Whether tags without a workspace belong to the active scope: they count as the personal
// workspace's tags, so they do when no workspace is active or the personal one is.
bool includeLegacyNullTags(const std::optional<QString>& activeWorkspaceId, const QString& personalWorkspaceId);

// Turns tag names into tag ids, creating the tags that do not exist yet. Names are trimmed, blank
// ones skipped; each finds the tag of its very name before one whose name only compares equal
// (TagNameIndex). Each tag's id once, in the order of first appearance.
QCoro::Task<QStringList> resolveOrCreateTagIds(std::shared_ptr<TagRepository> tags, QString userId,
                                               std::optional<QString> workspaceId, QStringList names,
                                               bool includeLegacyNullTags, std::shared_ptr<Clock> clock);

} // namespace qn
