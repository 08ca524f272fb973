/*
 * Clears one account's rows out of the local database and later puts back the ones that were held.
 * Clearing deletes links first, then workspaces and memberships, tags and categories, and sync
 * records, because later steps query what earlier ones left. Unless everything is to go, the links
 * and tags that remain are parked by writing a prefix in front of their workspace id. Restoring
 * strips that same prefix, so both directions must build it with heldWorkspacePrefix. Each
 * operation is one job handed to the database's transaction call.
 */
#include "database/daos/prior_account_dao.h"

#include "database/app_database.h"
#include "database/daos/links_dao.h"

#include <QSet>

namespace qn {

PriorAccountDao& AppDatabase::priorAccountDao() { return dao<PriorAccountDao>(); }

namespace {

// ?1 is the user id and ?2 the parking prefix throughout.
const QString kUnpushedLink = QStringLiteral("(synced_at IS NULL OR updated_at > synced_at)");

// Serves both as a query and as a subquery, so it selects nothing but id. A link never synced, or
// updated after its last sync, is unpushed and left out; equal times count as pushed, so that link
// goes. The suffix joins only the second branch, since + binds tighter than ?:.
QString goneLinks(bool keepNothing) {
    return keepNothing ? QStringLiteral("SELECT id FROM links WHERE user_id = ?1")
                       : QStringLiteral("SELECT id FROM links WHERE user_id = ?1 AND NOT ") + kUnpushedLink;
}

int run(db::DbConnection& c, const QString& sql, const SqlArgs& args, const char* table) {
    return c.executeUpdate(sql, args, {QString::fromLatin1(table)});
}

} // namespace

// The closing colon ends the user id: "held:u1:" does not match a row parked as "held:u12:w7".
QString PriorAccountDao::heldWorkspacePrefix(const QString& userId) {
    return QStringLiteral("held:") + userId + QLatin1Char(':');
}

QCoro::Task<PriorAccountDao::Cleared> PriorAccountDao::clearAccountRows(QString userId, bool keepNothing) {
    auto job = [userId, keepNothing](db::DbConnection& c) {
        const SqlArgs one{userId};
        const SqlArgs two{userId, PriorAccountDao::heldWorkspacePrefix(userId)};
        PriorAccountDao::Cleared cleared;

        // The links that go, with their tag pairings, extracted addresses, translated texts and
        // processing-call log.
        const QString gone = goneLinks(keepNothing);
        // Ids are read before anything is deleted. The api_call_log delete runs the same query
        // again as a subquery, so it has to come before the links rows are removed, or it would
        // match nothing.
        QStringList goneIds;
        for (const SqlRow& row : c.select(gone, one)) {
            goneIds << row.at(0).toString();
        }
        run(c, QStringLiteral("DELETE FROM api_call_log WHERE link_id IN (") + gone + QLatin1Char(')'), one,
            "api_call_log");
        cleared.files = LinksDao::removeLinksForGood(c, goneIds);
        cleared.result.removedLinks = static_cast<int>(goneIds.size());

        // The account's workspaces with their member lists, then its memberships elsewhere.
        QStringList workspaceIds;
        // Collected up front because the team branch looks in team_members, which the next
        // statements empty.
        for (const SqlRow& row :
             c.select(QStringLiteral("SELECT id FROM workspaces WHERE owner_id = ?1 OR (kind = 'team' AND "
                                     "(owner_id = '' OR id IN (SELECT workspace_id FROM team_members "
                                     "WHERE user_id = ?1)))"),
                      one)) {
            workspaceIds << row.at(0).toString();
        }
        for (const QString& id : std::as_const(workspaceIds)) {
            run(c, QStringLiteral("DELETE FROM team_members WHERE workspace_id = ?"), {id}, "team_members");
        }
        run(c, QStringLiteral("DELETE FROM team_members WHERE user_id = ?1"), one, "team_members");
        for (const QString& id : std::as_const(workspaceIds)) {
            run(c, QStringLiteral("DELETE FROM workspaces WHERE id = ?"), {id}, "workspaces");
        }

        // Tags and categories, before the sync bookkeeping that tells a changed tag goes. What the
        // account's remaining links use stays, and so does a tag changed here since the account's last
        // pass over its workspace began (by this device's clock; last_sync_at is the server's).
        if (keepNothing) {
            run(c, QStringLiteral("DELETE FROM tags WHERE user_id = ?1"), one, "tags");
            run(c, QStringLiteral("DELETE FROM categories WHERE user_id = ?1"), one, "categories");
        } else {
            // Example: a pass started at 1000 gives the limit 999, so an unused tag updated at
            // 1000 stays and one updated at 999 goes. With no sync_meta row for its workspace the
            // limit is 0, which also keeps dated tags parked by an earlier clear. An unused tag
            // without updated_at goes.
            run(c,
                QStringLiteral(
                    "DELETE FROM tags WHERE user_id = ?1 AND id NOT IN (SELECT lt.tag_id FROM link_tags lt "
                    "JOIN links l ON l.id = lt.link_id WHERE l.user_id = ?1) AND NOT (updated_at IS NOT NULL AND "
                    "updated_at > COALESCE((SELECT MAX(COALESCE(m.last_sync_started_at - 1, m.last_sync_at)) FROM "
                    "sync_meta m WHERE m.user_id = ?1 AND "
                    "m.workspace_id = tags.workspace_id), 0))"),
                one, "tags");
            // Without the IS NOT NULL filter, a single remaining link with no category would make
            // NOT IN yield NULL, and no category would be deleted.
            run(c,
                QStringLiteral("DELETE FROM categories WHERE user_id = ?1 AND id NOT IN (SELECT category_id FROM "
                               "links WHERE user_id = ?1 AND category_id IS NOT NULL)"),
                one, "categories");
        }
        run(c, QStringLiteral("DELETE FROM sync_meta WHERE user_id = ?1"), one, "sync_meta");
        run(c, QStringLiteral("DELETE FROM devices WHERE user_id = ?1"), one, "devices");

        // What stays leaves its workspace until the account returns.
        if (!keepNothing) {
            // Skips rows already parked, so clearing twice does not stack prefixes. NULL needs its
            // own test because comparing it with <> is never true. For user u1, workspace w7
            // becomes "held:u1:w7" and NULL becomes "held:u1:".
            const QString notParked =
                QStringLiteral(" WHERE user_id = ?1 AND (workspace_id IS NULL OR substr(workspace_id, 1, "
                               "length(?2)) <> ?2)");
            run(c, QStringLiteral("UPDATE links SET workspace_id = ?2 || COALESCE(workspace_id, '')") + notParked, two,
                "links");
            run(c, QStringLiteral("UPDATE tags SET workspace_id = ?2 || COALESCE(workspace_id, '')") + notParked, two,
                "tags");
            // Counts include rows parked by earlier clears.
            cleared.result.keptLinks =
                c.selectValue(QStringLiteral("SELECT COUNT(*) FROM links WHERE user_id = ?1"), one).toInt();
            cleared.result.keptTags =
                c.selectValue(QStringLiteral("SELECT COUNT(*) FROM tags WHERE user_id = ?1"), one).toInt();
        }
        return cleared;
    };
    co_return co_await m_db.transaction(std::move(job));
}

QCoro::Task<int> PriorAccountDao::restoreHeldRows(QString userId) {
    auto job = [userId](db::DbConnection& c) {
        const SqlArgs two{userId, PriorAccountDao::heldWorkspacePrefix(userId)};
        // With the 8-character prefix "held:u1:", "held:u1:w7" is cut from position 9 to "w7"; the
        // bare prefix leaves an empty text, which NULLIF turns back into NULL. Rows without the
        // prefix are untouched, so a second call answers 0.
        const QString parked = QStringLiteral(
            "SET workspace_id = NULLIF(substr(workspace_id, length(?2) + 1), '') WHERE user_id = ?1 AND "
            "substr(workspace_id, 1, length(?2)) = ?2");
        const int links = c.executeUpdate(QStringLiteral("UPDATE links ") + parked, two, {QStringLiteral("links")});
        c.executeUpdate(QStringLiteral("UPDATE tags ") + parked, two, {QStringLiteral("tags")});
        return links;
    };
    co_return co_await m_db.transaction(std::move(job));
}

} // namespace qn
