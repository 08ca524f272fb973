#pragma once

#include "screens/home/home_rules.h"
#include "state/link_rows_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

// The cards the home list builds: the first `window` rows of a list of entries, widened as the
// user scrolls near the end of what is built, and started again at one step when a different list
// arrives (another length, first or last entry). Besides the entry's roles each row carries the
// name of its category and, in a team workspace, the initials of the member who saved it.
class LinkWindowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qn::LinkRowsModel* source READ source WRITE setSource NOTIFY sourceChanged)
    // Category id → name of the loaded categories (the list's "id" and "name" roles).
    Q_PROPERTY(qn::EntityListModelBase* categories READ categories WRITE setCategories NOTIFY categoriesChanged)
    // The active team workspace's members ("userId" and "displayName" roles); null outside a team.
    Q_PROPERTY(qn::EntityListModelBase* members READ members WRITE setMembers NOTIFY membersChanged)
    // Cards get saver initials only in a team workspace.
    Q_PROPERTY(bool team READ team WRITE setTeam NOTIFY teamChanged)
    Q_PROPERTY(int window READ window NOTIFY windowChanged)
    Q_PROPERTY(int count READ count NOTIFY windowChanged)

public:
    enum ExtraRole { CategoryNameRole = Qt::UserRole + 1000, SaverInitialsRole };

    explicit LinkWindowModel(QObject* parent = nullptr);

    LinkRowsModel* source() const { return m_source; }
    void setSource(LinkRowsModel* source);
    EntityListModelBase* categories() const { return m_categories; }
    void setCategories(EntityListModelBase* categories);
    EntityListModelBase* members() const { return m_members; }
    void setMembers(EntityListModelBase* members);
    bool team() const { return m_team; }
    void setTeam(bool team);
    int window() const { return m_window; }
    int count() const { return m_built; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_built; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list scrolled to `offset` of `maxExtent`: near the end, one more step of cards is built.
    Q_INVOKABLE void scrolled(double offset, double maxExtent);

signals:
    void sourceChanged();
    void categoriesChanged();
    void membersChanged();
    void teamChanged();
    void windowChanged();

private:
    LinkListIdentity identityOfSource() const;
    void beginSourceChange();
    void endSourceChange();
    void sourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    void readCategories();
    void readMembers();
    void extrasChanged(int role);
    void setWindow(int window, int built);

    QPointer<LinkRowsModel> m_source;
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
    bool m_resetting = false;
};

} // namespace qn
