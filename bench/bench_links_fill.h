/*
 * Computes a benchmark's rows from the loop index alone, so equal counts give equal rows.
 * fillLinks queues the tags, then the links with their tag associations, as one piece of work and
 * returns once the transaction has ended. listSourceOf then reads the same database through the
 * application's own list source.
 */
#pragma once

// A benchmark's collection: many entries of one user's personal workspace, written straight into
// the database in one transaction.

#include "bench_support.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "core/domain/repositories/link_list_source.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/repositories/link_list_source_impl.h"

#include <memory>

#include <QDateTime>
#include <QString>

namespace qn::bench {

// 7 and 50 share no factor, so the second tag pick, i * 7 modulo this, still reaches every tag;
// with 49 it would reach only 7 of them.
inline constexpr int kFillTags = 50;

inline QString tagId(int n) { return QStringLiteral("tag-%1").arg(n); }

// A mix as a collection holds it: mostly web links, some videos, notes and images, every tenth a
// favourite, two of kFillTags tags each, many entries sharing a second.
inline void fillLinks(AppDatabase& database, const QString& userId, int count) {
    constexpr qint64 kBaseSeconds = 1'700'000'000;
    auto work = [count, userId](db::DbConnection& c) {
        for (int t = 0; t < kFillTags; ++t) {
            TagsCompanion tag;
            tag.id = tagId(t);
            tag.userId = userId;
            tag.workspaceId = std::optional<QString>(userId);
            tag.name = QStringLiteral("tag %1").arg(t);
            TagsDao::insertTag(c, tag);
        }
        for (int i = 0; i < count; ++i) {
            LinksCompanion link;
            link.id = QStringLiteral("link-%1").arg(i, 6, 10, QLatin1Char('0'));
            link.userId = userId;
            link.workspaceId = std::optional<QString>(userId);
            // Of 20 entries in a row, 17 are web links, one is a video, one has neither address
            // nor media, and one is an image of which only the path is stored, as no file is
            // written here.
            switch (i % 20) {
            case 0: link.url = std::optional<QString>(QStringLiteral("https://www.youtube.com/watch?v=%1").arg(i)); break;
            case 1: link.url = std::optional<QString>(); break;
            case 2:
                link.url = std::optional<QString>();
                link.localMediaPath = std::optional<QString>(QStringLiteral("media/%1.png").arg(i));
                link.sourceType = QStringLiteral("image");
                break;
            default: link.url = std::optional<QString>(QStringLiteral("https://site%1.example/a/%2").arg(i % 97).arg(i));
            }
            link.title = QStringLiteral("%1 article %2 on topic-%3").arg(QChar(u'A' + i % 26)).arg(i).arg(i % 13);
            link.description = std::optional<QString>(QStringLiteral("A saved page about subject %1.").arg(i % 31));
            link.isFavorite = i % 10 == 0;
            // Integer division puts four entries in each second: 0 to 3 share the base, 4 to 7 the
            // next.
            link.createdAt = QDateTime::fromSecsSinceEpoch(kBaseSeconds + i / 4, Qt::UTC);
            link.updatedAt = QDateTime::fromSecsSinceEpoch(kBaseSeconds + (i * 7919) % count, Qt::UTC);
            LinksDao::insertLink(c, link);
            // Entry 3 gets tag-3 and tag-21; at multiples of 25 both picks agree, as 25 % 50 and
            // 175 % 50 are both 25.
            TagsDao::addTagToLink(c, *link.id, tagId(i % kFillTags));
            TagsDao::addTagToLink(c, *link.id, tagId((i * 7) % kFillTags));
        }
    };
    runSyncVoid(database.transaction(std::move(work)));
}

// The list's source as the application builds it.
inline std::shared_ptr<LinkListSource> listSourceOf(AppDatabase& database, std::shared_ptr<TaskScope> tasks) {
    // The DAO pointers lead into database, which therefore has to outlive the source.
    LinkRepositoryDeps deps;
    deps.linksDao = &database.linksDao();
    deps.tagsDao = &database.tagsDao();
    deps.clock = makeSystemClock();
    deps.tasks = std::move(tasks);
    return makeDatabaseLinkListSource(std::move(deps));
}

} // namespace qn::bench
