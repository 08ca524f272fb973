#pragma once

#include "core/domain/entities/tag_entity.h"
#include "services/repositories/tag_repository_impl.h"
#include "shell/app_services.h"

#include "support/await.h"

#include <QDateTime>
#include <QString>

#include <initializer_list>

namespace qn::test {

// Saves the user's tags in the workspace: each name as a tag "tag-<name>", made at `createdAt`.
inline void saveWorkspaceTags(AppServices& services, const QString& userId, const QString& workspaceId,
                              const QDateTime& createdAt, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        TagEntity tag;
        tag.id = QStringLiteral("tag-") + QString::fromLatin1(name);
        tag.userId = userId;
        tag.name = QString::fromLatin1(name);
        tag.workspaceId = workspaceId;
        tag.createdAt = createdAt;
        awaitTask(services.tagRepository()->save(tag));
    }
}

}  // namespace qn::test
