#pragma once

// The detail's tag strip: the entry's tags as chips, the most used first, the first highlighted.
// A chip's label is made when the strip asks for its row, so the strip's work follows the chips in
// view: an entry may carry a hundred thousand tags, and a list of all their chips, made whole and
// handed to QML, held the window for a long stretch at each opening.

#include "core/domain/entities/tag_entity.h"

#include <QAbstractListModel>
#include <QList>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class DetailTagChipsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkDetailView")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, HighlightedRole };

    explicit DetailTagChipsModel(QObject* parent = nullptr);

    // Shows these tags; the same tags (the same list, or equal one by one in id, name and count)
    // keep their rows. Whether the rows changed.
    bool setTags(const QList<TagEntity>& tags);
    // The shown tags in their order.
    const QList<TagEntity>& tags() const { return m_tags; }

    int count() const { return static_cast<int>(m_tags.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    // As given, to tell a new list from the same one.
    QList<TagEntity> m_given;
    QList<TagEntity> m_tags;
};

} // namespace qn
