#pragma once

#include "screens/home/home_rules.h"
#include "state/common/entity_list_model.h"
#include "state/home/link_rows_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class AppState;

// The cards the home list builds: the first `window` rows of a list of entries, widened as the
// user scrolls near the end of what is built (or takes the view past it with the scroll bar), and
// started again at one step when a different list arrives (another length, first or last entry).
// The list reads whole entries only for the rows a view shows: a row whose entry has not arrived
// answers its id only, and the view's reading it (its data) has the list read it with the rows
// around it; the row is announced as changed once it is in. Besides the entry's roles each row
// carries the name of its category, in a team workspace the initials of the member who saved it,
// and whether its entry has arrived.
//
// A new list reaches the views as changed data of the rows already built, plus the rows inserted
// or removed at the end, never as a reset: a view keeps its cards and gives them the new entries,
// which costs far less than making them all again when a filter changes.
//
// The view's current row is the one exception to a different list: when the entry the list stood on
// was deleted from its own page (the list is told so before the delete is written) and its change
// only removes entries, the list stays the same one, window and place, and the row of the entry
// that took the current one's place (the one before it when it was the last) is announced. The
// shape of a change alone does not tell: a filter that hides the current entry with others, or a
// sync that removes it, looks the same, and such a list starts at its top.
class LinkWindowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.linkWindowModel")
    Q_PROPERTY(qn::LinkRowsModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int window READ window NOTIFY windowChanged)
    Q_PROPERTY(int count READ count NOTIFY windowChanged)
    // The row the view holds current (the view keeps it told), -1 for none.
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow NOTIFY currentRowChanged)

public:
    // entryRead: whether the row's entry has arrived (a row far down the scroll bar took the view
    // to shows as a skeleton until it has).
    enum ExtraRole { CategoryNameRole = Qt::UserRole + 1000, SaverInitialsRole, EntryReadRole };

    explicit LinkWindowModel(QObject* parent = nullptr);

    LinkRowsModel* source() const { return m_source; }
    void setSource(LinkRowsModel* source);
    // The run's state (AppState.linkWindowModel gives it): the category names come from its
    // category list; in a team workspace the saver initials from the active workspace's members.
    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);
    // Category id → name of the loaded categories (the list's "id" and "name" roles).
    void setCategories(EntityListModelBase* categories);
    // The team's members ("userId" and "displayName" roles); none outside a team.
    void setMembers(EntityListModelBase* members);
    // Cards get saver initials only in a team workspace.
    void setTeam(bool team);
    bool team() const { return m_team; }
    int window() const { return m_window; }
    int count() const { return m_built; }
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_built; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list scrolled to `offset` of `maxExtent`: near the end, one more step of cards is built.
    Q_INVOKABLE void scrolled(double offset, double maxExtent);
    // The view is to stand at `offset` from the start of the first card (its scroll bar, which
    // stands for the whole list, was moved there): when it would show rows past the cards built so
    // far (`cardsExtent` high; the rows after them `rowHeight` a row), cards are built down to the
    // view's end. Gives the row for the view's top when that lies past the cards built before,
    // else -1 (the view moves among the cards).
    Q_INVOKABLE int cardsForOffset(double offset, double viewHeight, double cardsExtent, double rowHeight);
    // Cards for the first `rows` rows at least (the End key: the whole list); the entries of those
    // a view shows are read as it asks for them.
    Q_INVOKABLE void widenTo(int rows);
    // Cards down to the row and a step past it (a view goes back to a place it kept).
    Q_INVOKABLE void reach(int row);
    // The entry is being deleted from its own page: when its removal takes the current row, the
    // list keeps its place (once). An empty id: none is (its delete failed).
    Q_INVOKABLE void keepPlaceOnRemoval(const QString& id);

signals:
    void sourceChanged();
    void appStateChanged();
    void windowChanged();
    void currentRowChanged();
    // The source is about to be replaced by another list (a view keeps its place in the one going).
    void sourceAboutToChange();
    // A different list arrived (see above): a view shows it from its start.
    void listReplaced();
    // The current row's entry (of that id) went with others only removed: the row of the entry in
    // its place.
    void currentEntryRemoved(int row, const QString& id);

private:
    LinkListIdentity identityOfSource() const;
    void beginSourceChange();
    // Entries are about to be inserted, reordered or all replaced: a new list, whatever its identity.
    void sourceRebuilding();
    void sourceRowsRemoving(int first, int last);
    void endSourceChange();
    // The row of the current entry's successor after the removals of this change; -1 when the
    // current entry stays, was not deleted from its page, or the change did more than remove.
    int rowAfterCurrentRemoved() const;
    void sourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    // Cards for the window.
    int builtNow() const;
    // A view read the row, whose entry has not arrived: it is asked for, with the others the view
    // reads in the same turn of the event loop.
    void askFor(int row) const;
    void askNow();
    void setBuilt(int built);
    void readCategories();
    void readMembers();
    void extrasChanged(int role);
    void followState();
    void followWorkspace();

    QPointer<LinkRowsModel> m_source;
    QPointer<AppState> m_appState;
    QList<QMetaObject::Connection> m_stateConnections;
    QPointer<EntityListModelBase> m_ownMembers;
    QString m_membersFor;
    QPointer<EntityListModelBase> m_categories;
    QPointer<EntityListModelBase> m_members;
    QList<QMetaObject::Connection> m_sourceConnections;
    QList<QMetaObject::Connection> m_categoryConnections;
    QList<QMetaObject::Connection> m_memberConnections;
    QHash<QString, QString> m_categoryNames;
    QHash<QString, QString> m_memberNames;
    bool m_team = false;
    int m_window = LinkListWindow::kStep;
    int m_built = 0;
    LinkListIdentity m_identity;
    bool m_sourceChanging = false;
    int m_currentRow = -1;
    // The change under way inserted, reordered or replaced rows, not only removed some.
    bool m_sourceRebuilt = false;
    // The runs of rows it removes [first, last], in the rows before the change.
    QList<std::pair<int, int>> m_removedRuns;
    // The current row's entry, when this change removes it.
    QString m_removedCurrentId;
    // The entry whose removal as the current row keeps the place (keepPlaceOnRemoval).
    QString m_keptPlaceFor;
    // The rows asked for in this turn of the event loop (-1: none), and whether the ask is queued.
    mutable int m_askFirst = -1;
    mutable int m_askLast = -1;
    mutable bool m_askQueued = false;
};

} // namespace qn
