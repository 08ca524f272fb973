#pragma once

// The local rows of an account that is no longer signed in on this installation.
//
// When an account leaves (sign-out, another account signing in, or a stale account found at
// sign-in), its cached rows go in one transaction: links with their tag pairings, extracted
// addresses, translated texts and processing-call log (and afterwards the files they alone named,
// inside the documents folder), its workspaces with their member lists (the
// teams it owned, belonged to, or whose owner this device never learned, all of which only this
// account's team list put there), its memberships, sync bookkeeping, categories, tags and devices.
//
// A row with a change that has not reached the server is never deleted: a link whose `synced_at` is
// empty or older than its `updated_at`, the tags and category such a link uses, and a tag changed
// after the account's last sync of its workspace. These rows stay, owned by the account, and are
// parked out of every workspace (their workspace id becomes "held:<user id>:<workspace id>"), so no
// other user's list, tag cloud, duplicate check or sync pass sees them; when the account signs in
// again they return to their workspaces before its first sync, which pushes them.

#include "database/daos/prior_account_dao.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

class AppDatabase;

// What precedes a parked row's workspace id: "held:<user id>:".
QString heldWorkspacePrefix(const QString& userId);

// One transaction: all or nothing. keepNothing removes the unpushed rows too (the account was
// deleted on the server, so nothing can ever take them). Throws what the database throws.
QCoro::Task<PriorAccountCacheResult> clearPriorAccountLocalCache(AppDatabase& database, QString userId,
                                                                 bool keepNothing = false);

// Puts the account's parked links and tags back into their workspaces; answers the number of links.
QCoro::Task<int> restoreHeldAccountRows(AppDatabase& database, QString userId);

} // namespace qn
