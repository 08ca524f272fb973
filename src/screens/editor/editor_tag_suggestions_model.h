#pragma once

// The tag field's suggestions as a list model: the catalogue's tags that contain the typed text,
// ranked as the editor ranks them, a row each. A view builds the rows in sight only; an entry may
// carry tens of thousands of chosen tags, all of them matching, and a list of every match handed to
// the view whole held the window for a second at each letter. Every match stays a row, so the
// arrows and the scroll bar reach all of them. A large catalogue is matched in the pool: lower-casing,
// searching and ordering a hundred thousand names was most of a tenth of a second on the UI thread.

#include "core/domain/entities/tag_entity.h"
#include "state/editor/link_editor_tags.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qn {

class EditorTagSuggestionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The editor's tags: the catalogue suggested from and the chosen ones (marked, first).
    Q_PROPERTY(qn::LinkEditorTags* tags READ tags WRITE setTags NOTIFY tagsChanged)
    // What the user typed; below two letters nothing is suggested.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TagIdRole = Qt::UserRole + 1, NameRole, ChosenRole, BeforeRole, MatchRole, AfterRole };

    // From this many tags (catalogue and chosen together) on, the matches are gathered in the pool.
    static constexpr qsizetype kMatchedInThePool = 5000;

    explicit EditorTagSuggestionsModel(QObject* parent = nullptr);

    LinkEditorTags* tags() const { return m_tags; }
    void setTags(LinkEditorTags* tags);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    int count() const { return static_cast<int>(m_matches.size()); }

    // The tag id of the row ("" for none) and whether it is chosen already.
    Q_INVOKABLE QString tagIdAt(int row) const;
    Q_INVOKABLE bool chosenAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void tagsChanged();
    void queryChanged();
    void countChanged();

private:
    // A match: the order key and the catalogue row.
    struct Match {
        bool chosen;
        bool prefix;
        qsizetype index;
    };
    using LowerNames = std::shared_ptr<const QStringList>;
    // The matches of one query, the first of them in order, and the lower-case names they index.
    struct Matched {
        LowerNames lowerNames;
        std::vector<Match> matches;
        int ordered = 0;
    };
    static Matched match(const QList<TagEntity>& catalogue, LowerNames lowerNames, const QList<TagEntity>& chosen,
                         const QString& query);
    // Gathers the catalogue's matches anew for the query, the chosen tags and the catalogue as they
    // are now: at once for a small catalogue, else in the pool (the rows shown so far stay until
    // the new ones come).
    void refresh();
    QCoro::Task<> matchInThePool(quint64 generation, QList<TagEntity> catalogue, LowerNames lowerNames,
                                 QList<TagEntity> chosen, QString query);
    void show(Matched matched);
    void catalogueChanged();
    // Puts the matches in their order up to `row` at least: the rows in sight are ordered at once,
    // the rest a growing slice at a time as the view reaches them, so a query matching a hundred
    // thousand tags costs a pass over them and not a sort of all.
    void orderUpTo(int row) const;
    static void orderUpTo(std::vector<Match>& matches, int& ordered, int row, const QStringList& lowerNames);
    static bool before(const Match& a, const Match& b, const QStringList& lowerNames);

    QPointer<LinkEditorTags> m_tags;
    QList<QMetaObject::Connection> m_connections;
    QString m_query;
    // The catalogue and its names in lower case, made once for each catalogue.
    QList<TagEntity> m_catalogue;
    LowerNames m_lowerNames;
    bool m_catalogueRead = false;
    // Counts the refreshes: matches of an earlier one that come from the pool are dropped.
    quint64 m_generation = 0;
    mutable std::vector<Match> m_matches;
    mutable int m_ordered = 0;
};

} // namespace qn
