#pragma once

// Removing links for good (after the server confirmed or reported their delete, a duplicate folded
// into the server's copy, a purged workspace): the row goes with what hangs off it (tag pairings,
// extracted addresses, translated texts), and its attached file goes too unless another entry
// still refers to it. Files are only ever deleted inside the application's documents folder.

#include "database/db_connection.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class AppDatabase;

// Of the link ids a server reports deleted, those whose local row is alive and holds a change not
// yet pushed are dropped: that edit is newer than what the server saw and goes out with the next
// push instead of being lost.
QStringList withoutUnsentLinkEdits(db::DbConnection& c, const QStringList& ids);

// Worker side, inside the caller's transaction: the dropped link is folded into the surviving row
// (already written): its tag pairings move to the survivor, its file too when the survivor has none,
// then the dropped row goes for good. Answers the files no row names any more.
QStringList foldDroppedLinkInto(db::DbConnection& c, const QString& droppedId, const QString& survivorId);

// The file a stored local path names when it lies inside the documents folder (a relative path is
// taken from there, an absolute one as it stands); none for anything outside it, "." or ".."
// tricks and folders on the way that are links leading elsewhere included, or without a documents
// folder. A link at the path itself is the file: removing it leaves what it names alone.
std::optional<QString> ownedFilePath(const QString& documentsFolder, const QString& storedPath);

// Deletes the files of the stored paths that lie inside the documents folder, off the UI thread.
// Never fails: a file that cannot be deleted is logged under the tag and left.
QCoro::Task<> deleteOwnedFiles(QString documentsFolder, QStringList storedPaths, QString logTag);

// LinksDao::removeLinksForGood in one transaction, then deleteOwnedFiles of what it answered.
QCoro::Task<> removeLinksAndFiles(AppDatabase& database, QString documentsFolder, QStringList ids, QString logTag);

} // namespace qn
