/*
 * Stores tags and their pairings with links, and answers look-ups by name, by link and by id. The
 * methods that return a task or a watch hand their work to m_db; the static ones run on a given
 * connection, so several can share one job or transaction, and many task forms just wrap the
 * static form in a job. Names are narrowed in SQL by tag_key(name) against tagNameKey, then
 * TagNameIndex picks between rows whose keys are equal. Link_tags must be cleaned or re-pointed
 * together with a tag's removal, which the merge and removal methods do in one transaction.
 */
#include "database/daos/tags_dao.h"

#include "core/domain/entities/tag_entity.h"
#include "core/domain/entities/tag_name_index.h"
#include "database/daos/dao_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace qn {

TagsDao& AppDatabase::tagsDao() { return dao<TagsDao>(); }

namespace {
// The names under which watches and raw updates refer to the two tables; an executeUpdate passes
// one of them so that watched lists learn of the change.
const QString kTags = QStringLiteral("tags");
const QString kLinkTags = QStringLiteral("link_tags");
// The pairing's link id travels beside the tag's own columns under a name no tag column has.
const QString kPairLinkId = QStringLiteral("pair_link_id");
} // namespace

WatchPtr<std::vector<Tag>> TagsDao::watchAllTags(bool includeLegacyNullTags, QString workspaceId) {
    const QString sql = includeLegacyNullTags
                            ? QStringLiteral("SELECT * FROM tags WHERE is_deleted = 0 AND (workspace_id = ? OR "
                                             "workspace_id IS NULL) ORDER BY name ASC")
                            : QStringLiteral("SELECT * FROM tags WHERE is_deleted = 0 AND workspace_id = ? ORDER BY name ASC");
    const SqlArgs args{workspaceId};
    // Captures the statement and its values by copy, because the watch runs the query again long
    // after this call has returned.
    std::function<std::vector<Tag>(db::DbConnection&)> query = [sql, args](db::DbConnection& c) {
        return c.selectRows<Tag>(sql, args);
    };
    // The pairings too: the lists show each tag's link count, which changes with them.
    return m_db.watch<std::vector<Tag>>({kTags, kLinkTags}, std::move(query));
}

QCoro::Task<std::vector<Tag>> TagsDao::searchTags(QString search, QString userId, bool includeLegacyNullTags,
                                                  std::optional<QString> workspaceId) {
    // Names and the search in the form tag names are compared in (SQL's lower() folds ASCII only).
    const QString pattern = daos::likeContainsPattern(tagNameKey(search.trimmed()));
    // The ESCAPE character has to match the one the pattern is built with, or a search for "50%"
    // would treat the percent sign as a wildcard.
    QString sql = QStringLiteral("SELECT * FROM tags WHERE is_deleted = 0 AND tag_key(name) LIKE ? ESCAPE '\\' AND ");
    SqlArgs args{pattern};
    // Arguments are bound by position, so each branch appends its value together with its
    // placeholder, after the pattern. Without a workspace id the flag for tags without a workspace
    // has no effect.
    if (!workspaceId) {
        sql += QStringLiteral("user_id = ?");
        args << userId;
    } else if (includeLegacyNullTags) {
        // The brackets matter: AND binds tighter than OR, so without them every tag lacking a
        // workspace would match, deleted or not and whatever its name.
        sql += QStringLiteral("(workspace_id = ? OR workspace_id IS NULL)");
        args << *workspaceId;
    } else {
        sql += QStringLiteral("workspace_id = ?");
        args << *workspaceId;
    }
    sql += QStringLiteral(" ORDER BY name ASC");
    return m_db.selectRows<Tag>(sql, args);
}

namespace {

// The row the name stands for among rows whose names compare equal to it.
std::optional<Tag> tagsDaoRowOfName(std::vector<Tag> rows, const QString& name) {
    // Rows arrive sorted by name and are added in that order, so among names that only compare
    // equal the first wins, while an exact spelling goes before it. With rows "Work" and "work",
    // the name "work" gives the second row and "WORK" the first.
    TagNameIndex index;
    for (const Tag& row : rows) {
        index.add(row.name, row.id);
    }
    // Unset when the query found no row, and then the loop below matches nothing.
    const std::optional<QString> id = index.find(name);
    for (Tag& row : rows) {
        if (id && row.id == *id) {
            return std::move(row);
        }
    }
    return std::nullopt;
}

} // namespace

// SQL fetches every row of the user with the same name key, and the choice between them is made
// afterwards in memory. The name is used as given, without the trimming that searchTags and
// resolveTagNames apply.
QCoro::Task<std::optional<Tag>> TagsDao::findTagByName(QString name, QString userId) {
    std::vector<Tag> rows = co_await m_db.selectRows<Tag>(
        QStringLiteral("SELECT * FROM tags WHERE user_id = ? AND tag_key(name) = ? ORDER BY name ASC"),
        {userId, tagNameKey(name)});
    co_return tagsDaoRowOfName(std::move(rows), name);
}

// As findTagByName, but tags without a workspace never match, since NULL is not equal to any bound
// value in SQL.
QCoro::Task<std::optional<Tag>> TagsDao::findTagByNameInWorkspace(QString name, QString workspaceId) {
    std::vector<Tag> rows = co_await m_db.selectRows<Tag>(
        QStringLiteral("SELECT * FROM tags WHERE workspace_id = ? AND tag_key(name) = ? ORDER BY name ASC"),
        {workspaceId, tagNameKey(name)});
    co_return tagsDaoRowOfName(std::move(rows), name);
}

// Works in three steps: gather the trimmed names and their distinct keys, load the live tags of
// the scope that have one of those keys into an index, then walk the names in order and find or
// make a tag for each.
QStringList TagsDao::resolveTagNames(db::DbConnection& c, const QStringList& names, const NameScope& scope,
                                     const std::function<TagsCompanion(const QString& name)>& newTag) {
    // The name keys of the distinct names, for one look-up of every tag any of them may stand for.
    QStringList trimmed;
    trimmed.reserve(names.size());
    QJsonArray keys;
    QSet<QString> seen;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) {
            continue;
        }
        // Every non-blank name is kept here, repeats and other spellings included, because each is
        // resolved by its own spelling; only the keys are made distinct. From " Work ", "work" and
        // "" come two names and one key.
        trimmed.append(name);
        const QString key = tagNameKey(name);
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    // An empty list or one of blanks alone ends here, before a transaction is opened.
    if (keys.isEmpty()) {
        return {};
    }
    // Every name in one statement, as one bound JSON list of name keys.
    QString sql = QStringLiteral("SELECT id, name FROM tags WHERE is_deleted = 0 AND tag_key(name) IN (SELECT value "
                                 "FROM json_each(?)) AND ");
    // A single bound text keeps the number of parameters the same however many names there are, so
    // SQLite's limit on them is not reached and no slicing is needed. Its placeholder comes first,
    // so the scope's value is added second.
    db::SqlArgs args{QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact))};
    if (!scope.workspaceId) {
        sql += QStringLiteral("user_id = ?");
        args << scope.userId;
    } else if (scope.includeLegacyNullTags) {
        sql += QStringLiteral("(workspace_id = ? OR workspace_id IS NULL)");
        args << *scope.workspaceId;
    } else {
        sql += QStringLiteral("workspace_id = ?");
        args << *scope.workspaceId;
    }
    // By name, as a search lists them: of two tags a name only compares equal to, the first wins.
    sql += QStringLiteral(" ORDER BY name ASC");
    QStringList ids;
    // The look-up and the new tags in one transaction: no other write comes between them.
    c.transaction([&](db::DbConnection& tx) {
        TagNameIndex index;
        index.reserve(keys.size());
        tx.forEachRow(sql, args, [&](sqlite3_stmt* stmt) {
            index.add(db::cellValue(stmt, 1).toString(), db::cellValue(stmt, 0).toString());
        });
        // Makes the tag for a name the index cannot resolve. The companion from newTag must carry
        // an id, as it is read from there and not from the result of the insert.
        const auto make = [&](const QString& name) {
            const TagsCompanion tag = newTag(name);
            tx.insert(tag);
            return tag.id.value();
        };
        ids = resolveNamesThroughIndex(index, trimmed, make);
    });
    return ids;
}

QCoro::Task<QStringList> TagsDao::resolveTagNames(QStringList names, NameScope scope,
                                                  std::function<TagsCompanion(const QString& name)> newTag) {
    // The job owns its copies because it runs after this function has returned. newTag is called
    // inside the job, so anything it captures by reference must live until the task is done.
    auto job = [names = std::move(names), scope = std::move(scope), newTag = std::move(newTag)](db::DbConnection& c) {
        return resolveTagNames(c, names, scope, newTag);
    };
    return m_db.run(std::move(job));
}

qint64 TagsDao::insertTag(db::DbConnection& c, const TagsCompanion& companion) { return c.insert(companion); }

// An upsert, so adding a tag the link already carries does not fail, unlike the plain inserts of
// setTagsForLink.
qint64 TagsDao::addTagToLink(db::DbConnection& c, const QString& linkId, const QString& tagId) {
    return c.upsert(LinkTagsCompanion::insert(linkId, tagId));
}

void TagsDao::setTagsForLink(db::DbConnection& c, const QString& linkId, const QStringList& tagIds) {
    c.transaction([&](db::DbConnection& tx) {
        // The old pairings must go first, or a tag that stays on the link would collide with its
        // own former row. An empty id list thus leaves the link without tags.
        tx.deleteWhere(LinkTagsTable::info(), QStringLiteral("link_id = ?"), {linkId});
        for (const auto& tagId : tagIds) {
            tx.insert(LinkTagsCompanion::insert(linkId, tagId));
        }
    });
}

QCoro::Task<qint64> TagsDao::insertTag(TagsCompanion companion) {
    auto job = [companion = std::move(companion)](db::DbConnection& c) { return insertTag(c, companion); };
    return m_db.run(std::move(job));
}

QCoro::Task<qint64> TagsDao::addTagToLink(QString linkId, QString tagId) {
    auto job = [linkId = std::move(linkId), tagId = std::move(tagId)](db::DbConnection& c) {
        return addTagToLink(c, linkId, tagId);
    };
    return m_db.run(std::move(job));
}

// Yields the number of pairings removed, 0 when the link did not carry the tag.
QCoro::Task<int> TagsDao::removeTagFromLink(QString linkId, QString tagId) {
    return m_db.deleteWhere(LinkTagsTable::info(), QStringLiteral("link_id = ? AND tag_id = ?"), {linkId, tagId});
}

QCoro::Task<bool> TagsDao::linkHasTag(QString linkId, QString tagId) {
    const QString sql = QStringLiteral("SELECT 1 FROM link_tags WHERE link_id = ? AND tag_id = ? LIMIT 1");
    SqlArgs args{linkId, tagId};
    const QVariant found = co_await m_db.customSelectValue(sql, std::move(args));
    // A matching row yields the constant 1, so a null value can only mean that there was no row.
    co_return !found.isNull();
}

QCoro::Task<> TagsDao::setTagsForLink(QString linkId, QStringList tagIds) {
    auto work = [linkId = std::move(linkId), tagIds = std::move(tagIds)](db::DbConnection& c) {
        setTagsForLink(c, linkId, tagIds);
    };
    return m_db.run(std::move(work));
}

// The inner join leaves out a pairing whose tag row is gone, which can exist because deleteTag
// does not touch pairings.
QCoro::Task<std::vector<Tag>> TagsDao::getTagsByLinkId(QString linkId) {
    return m_db.selectRows<Tag>(
        QStringLiteral("SELECT tags.* FROM tags INNER JOIN link_tags ON link_tags.tag_id = tags.id "
                       "WHERE link_tags.link_id = ?"),
        {linkId});
}

// Expects each link id once: lists are appended to slice by slice, so an id present in two slices
// would get its tags twice.
QHash<QString, std::vector<Tag>> TagsDao::tagsByLinkIds(db::DbConnection& c, const QStringList& linkIds) {
    // A whole list's tags: hundreds of thousands of pairings over a few dozen tags. Each tag row is
    // read from the statement once and shared by every link that carries it; the join walks the
    // pairings by link, so a link's list is looked up once per run of its pairings, not per pairing.
    QHash<QString, std::vector<Tag>> map;
    map.reserve(linkIds.size());
    QHash<QString, Tag> seen;
    const db::ColumnInfo& pairColumn = LinkTag::tableInfo().columns.front();
    daos::forEachSlice(linkIds, kIdSliceSize, [&](const QStringList& slice) {
        const QString sql = QStringLiteral("SELECT link_tags.link_id AS ") + kPairLinkId +
                            QStringLiteral(", tags.* FROM link_tags INNER JOIN tags ON link_tags.tag_id = tags.id "
                                           "WHERE link_tags.link_id IN (") +
                            daos::placeholders(slice.size()) + QLatin1Char(')');
        // Built on the first row, when the statement is at hand, and anew for each slice, since
        // every slice runs a statement of its own.
        std::optional<db::StatementReader> reader;
        QString linkId;
        QString tagId;
        // Points into the map, where a later insertion may move the lists. That holds up because
        // the only insertion is the one that also sets this pointer anew.
        std::vector<Tag>* tags = nullptr;
        c.forEachRow(sql, daos::toArgs(slice), [&](sqlite3_stmt* stmt) {
            if (!reader) {
                reader.emplace(stmt, Tag::tableInfo(), QString());
            }
            QString pairLinkId;
            db::readCell(stmt, 0, pairLinkId, pairColumn);
            // Adjacent rows of one link save look-ups but are not required: a link met again later
            // finds its existing list and goes on filling it.
            if (!tags || pairLinkId != linkId) {
                linkId = std::move(pairLinkId);
                tags = &map[linkId];
            }
            // Just the id is read at first, and the whole row only for a tag not met before in any
            // slice. For the pairings L1-A, L1-B and L2-A, two rows are read in full and the third
            // pairing reuses A.
            reader->read(0, tagId);
            auto known = seen.constFind(tagId);
            if (known == seen.cend()) {
                Tag row;
                reader->readRow(row);
                known = seen.insert(tagId, std::move(row));
            }
            tags->push_back(*known);
        });
    });
    return map;
}

QCoro::Task<QHash<QString, std::vector<Tag>>> TagsDao::tagsByLinkIds(QStringList linkIds) {
    auto job = [linkIds](db::DbConnection& c) { return tagsByLinkIds(c, linkIds); };
    return m_db.run(std::move(job));
}

// Reads link_tags alone, so a tag without pairings has no key rather than a count of 0.
QHash<QString, int> TagsDao::tagLinkCounts(db::DbConnection& c) {
    QHash<QString, int> counts;
    for (const auto& row : c.select(QStringLiteral("SELECT tag_id, COUNT(*) FROM link_tags GROUP BY tag_id"))) {
        counts.insert(row.at(0).toString(), static_cast<int>(row.at(1).toLongLong()));
    }
    return counts;
}

// The outer query picks the link's own pairings and the inner one counts all pairings of each tag:
// if the link carries A, and A is on three links in total, the result holds A with 3. A link
// without tags gives an empty hash.
QHash<QString, int> TagsDao::tagLinkCountsOfLink(db::DbConnection& c, const QString& linkId) {
    QHash<QString, int> counts;
    // Each of the link's tags is counted through the pairings' tag index.
    c.forEachRow(QStringLiteral("SELECT own.tag_id, (SELECT COUNT(*) FROM link_tags AS every WHERE every.tag_id = "
                                "own.tag_id) FROM link_tags AS own WHERE own.link_id = ?"),
                 {linkId}, [&counts](sqlite3_stmt* stmt) {
                     counts.insert(db::cellValue(stmt, 0).toString(), static_cast<int>(db::cellValue(stmt, 1).toLongLong()));
                 });
    return counts;
}

QCoro::Task<QHash<QString, int>> TagsDao::getTagLinkCounts() {
    auto job = [](db::DbConnection& c) { return tagLinkCounts(c); };
    return m_db.run(std::move(job));
}

void TagsDao::remapTagIdForUser(db::DbConnection& c, const QString& userId, const QString& fromTagId,
                                const QString& toTagId) {
    // More than a shortcut: with equal ids the delete below would take each pairing for its own
    // duplicate and remove them all.
    if (fromTagId == toTagId) {
        return;
    }
    // Both statements start from the former tag's pairings (its index) and look each link up by id:
    // "link_id IN (SELECT id FROM links WHERE user_id = ?)" walked every link of the user for each
    // merged tag, so a sync folding thousands of tags took the tags times the links.
    c.transaction([&](db::DbConnection& tx) {
        // A link carrying both tags would end up with the new one twice, which the pairing key forbids;
        // it keeps the new pairing and drops the former, so the move completes for every other link.
        tx.deleteWhere(LinkTagsTable::info(),
                       QStringLiteral("tag_id = ? AND EXISTS (SELECT 1 FROM links WHERE links.id = link_tags.link_id "
                                      "AND links.user_id = ?) AND EXISTS (SELECT 1 FROM link_tags AS kept WHERE "
                                      "kept.link_id = link_tags.link_id AND kept.tag_id = ?)"),
                       {fromTagId, userId, toTagId});
        // Reported like every other write, so watched tag lists follow a merge.
        tx.executeUpdate(QStringLiteral("UPDATE link_tags SET tag_id = ? WHERE tag_id = ? AND EXISTS (SELECT 1 FROM "
                                        "links WHERE links.id = link_tags.link_id AND links.user_id = ?)"),
                         {toTagId, fromTagId, userId}, {kLinkTags});
    });
}

QCoro::Task<> TagsDao::remapTagIdForUser(QString userId, QString fromTagId, QString toTagId) {
    // Checked here as well, so that a remap with nothing to move does not start a job.
    if (fromTagId == toTagId) {
        co_return;
    }
    auto work = [userId, fromTagId, toTagId](db::DbConnection& c) { remapTagIdForUser(c, userId, fromTagId, toTagId); };
    co_await m_db.run(std::move(work));
}

int TagsDao::deleteTag(db::DbConnection& c, const QString& tagId) {
    return c.deleteWhere(TagsTable::info(), QStringLiteral("id = ?"), {tagId});
}

std::vector<Tag> TagsDao::liveTagsOfWorkspaceByKeys(db::DbConnection& c, const QString& workspaceId,
                                                    const QStringList& keys) {
    // No keys means no possible match, so the query is spared.
    if (keys.isEmpty()) {
        return {};
    }
    QJsonArray list;
    for (const QString& key : keys) {
        list.append(key);
    }
    // Oldest tag first, with the id deciding between equal creation times, so the order is the
    // same on every call. A key listed twice does not repeat a row, as IN only tests membership.
    return c.selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE workspace_id = ? AND is_deleted = 0 AND "
                                            "tag_key(name) IN (SELECT value FROM json_each(?)) ORDER BY created_at, id"),
                             {workspaceId, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
}

void TagsDao::foldTagInto(db::DbConnection& c, const QString& fromTagId, const QString& toTagId) {
    // As in remapTagIdForUser, equal ids would make every pairing count as its own duplicate; here
    // the tag's row would go too.
    if (fromTagId == toTagId) {
        return;
    }
    // The order counts: duplicates go first so that the update cannot break the pairing key, and
    // the row goes last, once no pairing names it. Folding A into B with L1 carrying both and L2
    // only A deletes L1-A, turns L2-A into L2-B, then deletes A. The target is not looked up, so
    // the caller must know that it exists.
    c.transaction([&](db::DbConnection& tx) {
        tx.deleteWhere(LinkTagsTable::info(),
                       QStringLiteral("tag_id = ? AND EXISTS (SELECT 1 FROM link_tags AS kept WHERE "
                                      "kept.link_id = link_tags.link_id AND kept.tag_id = ?)"),
                       {fromTagId, toTagId});
        tx.executeUpdate(QStringLiteral("UPDATE link_tags SET tag_id = ? WHERE tag_id = ?"), {toTagId, fromTagId},
                         {kLinkTags});
        deleteTag(tx, fromTagId);
    });
}

void TagsDao::dropPairingsOfTags(db::DbConnection& c, const QStringList& tagIds) {
    // Opens no transaction of its own, so a list longer than one slice is several separate deletes
    // unless the caller wraps them, as removeTagsWithPairings does.
    daos::forEachSlice(tagIds, kIdSliceSize, [&](const QStringList& slice) {
        c.deleteWhere(LinkTagsTable::info(), QStringLiteral("tag_id IN (") + daos::placeholders(slice.size()) + QLatin1Char(')'),
                      daos::toArgs(slice));
    });
}

void TagsDao::removeTagsWithPairings(db::DbConnection& c, const QStringList& tagIds) {
    if (tagIds.isEmpty()) {
        return;
    }
    // One transaction spans all slices of both tables. For 1000 tags that is three deletes of
    // pairings (400, 400 and 200 ids), then three of tag rows.
    c.transaction([&](db::DbConnection& tx) {
        dropPairingsOfTags(tx, tagIds);
        daos::forEachSlice(tagIds, kIdSliceSize, [&](const QStringList& slice) {
            tx.deleteWhere(TagsTable::info(), QStringLiteral("id IN (") + daos::placeholders(slice.size()) + QLatin1Char(')'),
                           daos::toArgs(slice));
        });
    });
}

void TagsDao::setTagNameOnly(db::DbConnection& c, const QString& tagId, const QString& name) {
    // A raw update has to name the table it changes, so kTags is passed for the watched tag lists
    // to show the new name.
    c.executeUpdate(QStringLiteral("UPDATE tags SET name = ? WHERE id = ?"), {name, tagId}, {kTags});
}

QHash<QString, Tag> TagsDao::tagRowsByIds(db::DbConnection& c, const QStringList& ids) {
    QHash<QString, Tag> out;
    out.reserve(ids.size());
    // A repeated id is harmless: the result is keyed by id, so a second read only replaces the
    // entry with the same row.
    daos::forEachSlice(ids, kIdSliceSize, [&](const QStringList& slice) {
        for (Tag& tag : c.selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE id IN (") +
                                              daos::placeholders(slice.size()) + QLatin1Char(')'),
                                          daos::toArgs(slice))) {
            out.insert(tag.id, std::move(tag));
        }
    });
    return out;
}

std::optional<Tag> TagsDao::tagRowById(db::DbConnection& c, const QString& tagId) {
    return c.selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {tagId});
}

QHash<QString, TagsDao::ChangeState> TagsDao::changeStatesByIds(db::DbConnection& c, const QStringList& ids) {
    QHash<QString, ChangeState> out;
    out.reserve(ids.size());
    daos::forEachSlice(ids, kIdSliceSize, [&](const QStringList& slice) {
        // Fetches three columns instead of whole rows, and the callback reads them by position: id
        // 0, updated_at 1, version 2.
        c.forEachRow(QStringLiteral("SELECT id, updated_at, version FROM tags WHERE id IN (") +
                         daos::placeholders(slice.size()) + QLatin1Char(')'),
                     daos::toArgs(slice), [&out](sqlite3_stmt* stmt) {
                         ChangeState state;
                         const db::SqlValue updated = db::cellValue(stmt, 1);
                         // A null updated_at leaves the optional unset, so it stays distinct from
                         // a real time that is stored as 0.
                         if (!updated.isNull()) {
                             state.updatedAt = db::dateTimeFromStored(updated.toLongLong());
                         }
                         state.version = db::cellValue(stmt, 2).toLongLong();
                         out.insert(db::cellValue(stmt, 0).toString(), state);
                     });
    });
    return out;
}

QCoro::Task<int> TagsDao::deleteTag(QString tagId) {
    auto job = [tagId = std::move(tagId)](db::DbConnection& c) { return deleteTag(c, tagId); };
    return m_db.run(std::move(job));
}

} // namespace qn
