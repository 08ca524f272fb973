/*
 * Shows views the front part of a source list and turns the source's run of change signals into
 * one settled update. The source's "about to" signals open a change and its rowsShown closes it;
 * in between m_built stays as it was, and scrolling, widening and asking for entries are held
 * back. m_window is the number of rows wanted and m_built the number announced to views, which
 * builtNow() derives from the first and the source's count. A read in data() of a row that still
 * wants its entry queues one loadRows(). The app state and its active workspace supply the
 * categories and members, kept as tables from id to name that fill two of the extra roles.
 */
#include "screens/home/link_window_model.h"

#include "screens/window/app_state.h"
#include "state/components/card_rules.h"

namespace qn {

namespace {

// Searches roleNames() backwards, from name to number, so that callers rely on what a role is
// called and not on its number; -1 when the model has no such role.
int roleOf(const QAbstractItemModel& model, const QByteArray& name) {
    // Held in a local because roleNames() returns by value: iterators from two separate calls
    // would belong to different hashes.
    const QHash<int, QByteArray> names = model.roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == name) {
            return it.key();
        }
    }
    return -1;
}

// Name by id from a loaded list's rows; empty while it has not loaded or after a failure.
QHash<QString, QString> namesOf(const EntityListModelBase* list, const QByteArray& idRole, const QByteArray& nameRole,
                                bool nameFallsBackToId) {
    QHash<QString, QString> out;
    if (!list || !list->hasValue() || list->hasError()) {
        return out;
    }
    const int idKey = roleOf(*list, idRole);
    const int nameKey = roleOf(*list, nameRole);
    for (int row = 0; row < list->rowCount(); ++row) {
        const QModelIndex index = list->index(row, 0);
        const QString id = list->data(index, idKey).toString();
        // The first row with an id wins; later duplicates are passed over.
        if (out.contains(id)) {
            continue;
        }
        QString name = list->data(index, nameKey).toString();
        if (name.isEmpty() && nameFallsBackToId) {
            name = id;
        }
        out.insert(id, name);
    }
    return out;
}

// Returns the connections so that the caller can cut them when its list changes. The slot takes no
// arguments, so the one callable fits signals with different parameters. stateChanged is followed
// as well because namesOf() also depends on hasValue() and hasError().
template <typename Model, typename Slot>
QList<QMetaObject::Connection> followRows(Model* model, LinkWindowModel* self, Slot slot) {
    if (!model) {
        return {};
    }
    return {QObject::connect(model, &QAbstractItemModel::modelReset, self, slot),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, self, slot),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, self, slot),
            QObject::connect(model, &QAbstractItemModel::dataChanged, self, slot),
            QObject::connect(model, &EntityListModelBase::stateChanged, self, slot)};
}

void disconnectAll(QList<QMetaObject::Connection>& connections) {
    for (const QMetaObject::Connection& connection : std::as_const(connections)) {
        QObject::disconnect(connection);
    }
    connections.clear();
}

} // namespace

LinkWindowModel::LinkWindowModel(QObject* parent) : QAbstractListModel(parent) {}

void LinkWindowModel::setSource(LinkRowsModel* source) {
    if (m_source == source) {
        return;
    }
    // Sent while m_source is still the old list, so that a view can note its place in it.
    if (m_source) {
        emit sourceAboutToChange();
    }
    // A reset here, unlike for changes within one source: the role names come from the source too,
    // and views read them again on a reset.
    beginResetModel();
    disconnectAll(m_sourceConnections);
    m_source = source;
    // A change the old source had begun ends here: its rowsShown is no longer connected, so a flag
    // left set would hold back scrolling and loading for the new source.
    m_sourceChanging = false;
    m_sourceRebuilt = false;
    m_removedRuns.clear();
    m_removedCurrentId.clear();
    m_keptPlaceFor.clear();
    if (source) {
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, &LinkWindowModel::sourceRebuilding),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex&, int first, int last) { sourceRowsRemoving(first, last); }),
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &LinkWindowModel::sourceRebuilding),
            connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &LinkWindowModel::sourceRebuilding),
            connect(source, &LinkRowsModel::rowsShown, this, &LinkWindowModel::endSourceChange),
            connect(source, &QAbstractItemModel::dataChanged, this, &LinkWindowModel::sourceDataChanged),
            connect(source, &QObject::destroyed, this, [this] { setSource(nullptr); }),
        };
    }
    m_identity = identityOfSource();
    m_window = LinkListWindow::kStep;
    m_built = builtNow();
    endResetModel();
    // Asked for after endResetModel(), so that rows the source brings in because of it are
    // announced outside the reset.
    if (source) {
        source->loadUpTo(m_window);
    }
    emit sourceChanged();
    emit windowChanged();
}

void LinkWindowModel::setAppState(AppState* state) {
    if (m_appState == state) {
        return;
    }
    disconnectAll(m_stateConnections);
    m_appState = state;
    followState();
    emit appStateChanged();
}

// Runs again on each servicesChanged, since the categories and the workspace may be other objects
// by then. It drops the very connection that called it and makes it anew; Qt does not call a
// connection made during an emission in that same emission, so this does not loop.
void LinkWindowModel::followState() {
    disconnectAll(m_stateConnections);
    if (!m_appState) {
        setCategories(nullptr);
        followWorkspace();
        return;
    }
    m_stateConnections.append(
        connect(m_appState, &AppState::servicesChanged, this, &LinkWindowModel::followState, Qt::UniqueConnection));
    setCategories(m_appState->categoryList());
    if (ActiveWorkspace* workspace = m_appState->activeWorkspace()) {
        m_stateConnections.append(
            connect(workspace, &ActiveWorkspace::stateChanged, this, &LinkWindowModel::followWorkspace));
    }
    followWorkspace();
}

void LinkWindowModel::followWorkspace() {
    ActiveWorkspace* workspace = m_appState ? m_appState->activeWorkspace() : nullptr;
    const bool team = workspace && workspace->isTeam();
    const QString id = team ? workspace->workspaceId() : QString();
    // The member list is made anew only when the team's id changes; a stateChanged within the same
    // team keeps it. Going from a team to a personal workspace makes the id empty, and the list
    // and its names are dropped.
    if (id != m_membersFor) {
        m_membersFor = id;
        EntityListModelBase* previous = m_ownMembers;
        m_ownMembers = team ? m_appState->teamMembers(this, id) : nullptr;
        setMembers(m_ownMembers);
        // Released only after setMembers() has disconnected it, and with deleteLater() so that it
        // outlives the signal handling under way.
        if (previous) {
            previous->deleteLater();
        }
    }
    setTeam(team);
}

void LinkWindowModel::setCategories(EntityListModelBase* categories) {
    if (m_categories == categories) {
        return;
    }
    disconnectAll(m_categoryConnections);
    m_categories = categories;
    m_categoryConnections = followRows(categories, this, [this] { readCategories(); });
    readCategories();
}

void LinkWindowModel::setMembers(EntityListModelBase* members) {
    // A null goes through even when m_members is null already: the QPointer clears itself when its
    // list is destroyed, and the names read from that list would otherwise stay.
    if (m_members == members && members) {
        return;
    }
    disconnectAll(m_memberConnections);
    m_members = members;
    m_memberConnections = followRows(members, this, [this] { readMembers(); });
    readMembers();
}

void LinkWindowModel::setTeam(bool team) {
    if (m_team == team) {
        return;
    }
    m_team = team;
    extrasChanged(SaverInitialsRole);
}

QVariant LinkWindowModel::data(const QModelIndex& index, int role) const {
    // Both bounds are needed: during a change m_built keeps its old value while the source may
    // already have fewer rows.
    if (!index.isValid() || index.row() >= m_built || !m_source || index.row() >= m_source->count()) {
        return {};
    }
    // Not during a change, when row numbers may still shift. The ask is only queued, so this read
    // does not make the source load in the middle of it.
    if (!m_sourceChanging && m_source->wantsEntry(index.row())) {
        askFor(index.row());
    }
    if (role == EntryReadRole) {
        return !m_source->linkAt(index.row()).id.isEmpty();
    }
    if (role == CategoryNameRole) {
        return m_categoryNames.value(m_source->linkAt(index.row()).categoryId.value_or(QString()));
    }
    if (role == SaverInitialsRole) {
        if (!m_team) {
            return QString();
        }
        const QString owner = m_source->linkAt(index.row()).userId;
        // A member who is not in the table, such as before the members have loaded, gets initials
        // made from the user id.
        return card_rules::avatarInitialsFromName(m_memberNames.value(owner, owner));
    }
    return m_source->data(m_source->index(index.row()), role);
}

// data() hands other role numbers on to the source unchanged, so the extra roles must not share a
// number with the source's: insert() would replace that name.
QHash<int, QByteArray> LinkWindowModel::roleNames() const {
    QHash<int, QByteArray> names = m_source ? m_source->roleNames() : QHash<int, QByteArray>();
    names.insert(CategoryNameRole, "categoryName");
    names.insert(SaverInitialsRole, "saverInitials");
    names.insert(EntryReadRole, "entryRead");
    return names;
}

void LinkWindowModel::scrolled(double offset, double maxExtent) {
    if (m_sourceChanging || !m_source) {
        return;
    }
    widenTo(LinkListWindow::afterScroll(m_window, m_source->count(), offset, maxExtent));
}

int LinkWindowModel::cardsForOffset(double offset, double viewHeight, double cardsExtent, double rowHeight) {
    if (m_sourceChanging || !m_source) {
        return -1;
    }
    // Both are taken before widenTo(), which may raise m_built: cardsExtent is the height of the
    // cards built before the call, so the row must be worked out with their number.
    const int count = m_source->count();
    const int built = m_built;
    widenTo(LinkListWindow::reaching(m_window, count, offset + viewHeight, cardsExtent, built, rowHeight));
    return LinkListWindow::rowAtOffset(offset, cardsExtent, built, count, rowHeight);
}

void LinkWindowModel::widenTo(int rows) {
    if (m_sourceChanging || !m_source || rows <= m_window) {
        return;
    }
    // No entries are read for the rows between: a view asks for those it shows.
    m_window = rows;
    // m_window is set first because builtNow() reads it. The window only grows here; it goes back
    // to one step in setSource() and endSourceChange().
    setBuilt(builtNow());
    emit windowChanged();
}

void LinkWindowModel::reach(int row) {
    if (m_source) {
        // Row numbers start at 0, so row + 1 rows are needed to include the row itself; the cap
        // stops the step at the list's end. Row 40 of a list of 41 gives 41.
        widenTo(std::min(row + 1 + LinkListWindow::kStep, m_source->count()));
    }
}

void LinkWindowModel::keepPlaceOnRemoval(const QString& id) { m_keptPlaceFor = id; }

int LinkWindowModel::builtNow() const { return m_source ? LinkListWindow::built(m_window, m_source->count()) : 0; }

void LinkWindowModel::askFor(int row) const {
    // The rows a view reads in one turn stand together; a row far from them starts the ask again
    // (the view has moved there), so that a jump never asks for the rows it passed over.
    if (m_askFirst < 0 || row < m_askFirst - LinkListWindow::kStep || row > m_askLast + LinkListWindow::kStep) {
        m_askFirst = row;
        m_askLast = row;
    } else {
        m_askFirst = std::min(m_askFirst, row);
        m_askLast = std::max(m_askLast, row);
    }
    // One queued call serves all the reads of a turn: rows 10, 11 and 12 read one after the other
    // become a single loadRows(10, 12). With self as its context, the call is dropped when the
    // model is destroyed first.
    if (!m_askQueued) {
        m_askQueued = true;
        auto* self = const_cast<LinkWindowModel*>(this);
        QMetaObject::invokeMethod(self, [self] { self->askNow(); }, Qt::QueuedConnection);
    }
}

void LinkWindowModel::askNow() {
    // The flag and the range are cleared before loadRows(), so that reads it sets off start a new
    // ask.
    m_askQueued = false;
    const int first = m_askFirst;
    const int last = m_askLast;
    m_askFirst = -1;
    m_askLast = -1;
    // An ask that falls into a change is dropped; endSourceChange() announces the kept rows again,
    // and a view that reads them asks anew. The last row is capped because the source may have
    // shrunk since the ask was queued.
    if (m_source && first >= 0 && !m_sourceChanging) {
        m_source->loadRows(first, std::min(last, m_source->count() - 1));
    }
}

// Rows come and go only at the end: from 20 to 30 inserts rows 20 to 29, back to 20 removes the
// same ones. m_built moves between the begin and end calls, as rowCount() reads it.
void LinkWindowModel::setBuilt(int built) {
    if (built > m_built) {
        beginInsertRows(QModelIndex(), m_built, built - 1);
        m_built = built;
        endInsertRows();
    } else if (built < m_built) {
        beginRemoveRows(QModelIndex(), built, m_built - 1);
        m_built = built;
        endRemoveRows();
    }
}

LinkListIdentity LinkWindowModel::identityOfSource() const {
    if (!m_source) {
        return {};
    }
    return {m_source->count(), m_source->firstId(), m_source->lastId()};
}

void LinkWindowModel::setCurrentRow(int row) {
    if (m_currentRow == row) {
        return;
    }
    m_currentRow = row;
    emit currentRowChanged();
}

void LinkWindowModel::beginSourceChange() {
    // The rows announce a new list one change at a time; the window decides once it has all
    // arrived. Until then the built rows keep their number, and their data is announced anew.
    if (!m_sourceChanging) {
        // Only the first signal of a change clears these records; the following ones add to them
        // until endSourceChange() uses them.
        m_sourceRebuilt = false;
        m_removedRuns.clear();
        m_removedCurrentId.clear();
    }
    m_sourceChanging = true;
}

void LinkWindowModel::sourceRebuilding() {
    beginSourceChange();
    m_sourceRebuilt = true;
}

void LinkWindowModel::sourceRowsRemoving(int first, int last) {
    beginSourceChange();
    // The source removes its runs from the last to the first: each is still in the rows before the
    // change.
    m_removedRuns.append({first, last});
    // The id has to be read now, while the source still holds the row; after the removal another
    // entry stands at that number.
    if (m_source && m_currentRow >= first && m_currentRow <= last && m_currentRow < m_source->count()) {
        m_removedCurrentId = m_source->idAt(m_currentRow);
    }
}

int LinkWindowModel::rowAfterCurrentRemoved() const {
    // Four conditions rule out a kept place: the change did more than remove, no row is current,
    // no delete was announced, or the entry removed from the current row is not the announced one.
    if (m_sourceRebuilt || m_currentRow < 0 || m_keptPlaceFor.isEmpty() || m_removedCurrentId != m_keptPlaceFor) {
        return -1;
    }
    for (const auto& [first, last] : m_removedRuns) {
        if (m_currentRow < first || m_currentRow > last) {
            continue;
        }
        // The entry after the run took its place: its row is the run's first less what went above it.
        int above = 0;
        for (const auto& [otherFirst, otherLast] : m_removedRuns) {
            if (otherLast < first) {
                above += otherLast - otherFirst + 1;
            }
        }
        // With row 7 current and the runs 2 to 3 and 6 to 8 removed, two rows went above, so the
        // entry formerly at 9 is now at 6 - 2 = 4. If 8 was the last row, four rows remain and the
        // cap gives 3, the entry formerly at 5. An emptied list gives -1.
        return std::min(first - above, (m_source ? m_source->count() : 0) - 1);
    }
    return -1;
}

void LinkWindowModel::endSourceChange() {
    const LinkListIdentity identity = identityOfSource();
    if (!m_sourceChanging) {
        // Only fields changed (already announced), or nothing at all.
        m_identity = identity;
        return;
    }
    // Cleared before the signals below, so that views reading rows in answer to them can ask for
    // missing entries again.
    m_sourceChanging = false;
    // Worked out before m_keptPlaceFor is cleared, which it compares with, and after the source
    // has its new count, which caps the result.
    const int successor = rowAfterCurrentRemoved();
    // The place was kept for the delete this change brought, or the list changed otherwise before
    // it came: either way it is not kept for a later change.
    m_keptPlaceFor.clear();
    // A delete alters the length and so the identity; a found successor overrides that, and the
    // window keeps its size.
    const bool different = successor < 0 && identity.differsFrom(m_identity);
    if (different) {
        m_window = LinkListWindow::kStep;
    }
    m_identity = identity;
    // The cards already built show the new rows in place (the views keep and rebind them instead of
    // making every card again); only the difference in number is inserted or removed at the end.
    const int built = builtNow();
    if (built < m_built) {
        beginRemoveRows(QModelIndex(), built, m_built - 1);
        m_built = built;
        endRemoveRows();
    }
    // The rows that were there before and still are. From 30 built to 20, rows 20 to 29 are
    // removed and 0 to 19 announced as changed; from 20 to 30, rows 20 to 29 are inserted and
    // again only 0 to 19 need announcing.
    const int kept = m_built;
    if (built > m_built) {
        beginInsertRows(QModelIndex(), m_built, built - 1);
        m_built = built;
        endInsertRows();
    }
    if (kept > 0) {
        emit dataChanged(index(0), index(kept - 1));
    }
    emit windowChanged();
    // Sent last, when rows and window are settled, so that a view can move at once. A change that
    // keeps the identity and has no successor sends neither signal.
    if (different) {
        emit listReplaced();
    } else if (successor >= 0) {
        emit currentEntryRemoved(successor, m_removedCurrentId);
    }
}

void LinkWindowModel::sourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
    // Dropped during a change, since endSourceChange() announces the kept rows for all roles.
    if (m_sourceChanging || m_built == 0) {
        return;
    }
    const int from = first.row();
    // Views know only the built rows. With 20 built, a change of rows 15 to 40 is passed on as 15
    // to 19, and one of rows 25 to 40 not at all.
    const int to = std::min(last.row(), m_built - 1);
    if (from > to) {
        return;
    }
    emit dataChanged(index(from), index(to), roles);
}

void LinkWindowModel::readCategories() {
    m_categoryNames = namesOf(m_categories, "id", "name", false);
    extrasChanged(CategoryNameRole);
}

void LinkWindowModel::readMembers() {
    // Unlike a category, a member without a display name is listed under the id, so the initials
    // have something to come from.
    m_memberNames = namesOf(m_members, "userId", "displayName", true);
    extrasChanged(SaverInitialsRole);
}

void LinkWindowModel::extrasChanged(int role) {
    // The tables do not tell which rows use a name, so all built rows are announced, for this role
    // only. During a change nothing is sent: endSourceChange() names no roles, which in Qt means
    // all of them, these included.
    if (m_built > 0 && !m_sourceChanging) {
        emit dataChanged(index(0), index(m_built - 1), {role});
    }
}

} // namespace qn
