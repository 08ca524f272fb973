#include "presentation/providers/async_list_model.h"


namespace qn {

AsyncListModel::AsyncListModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

int AsyncListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant AsyncListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const int position = role == Qt::DisplayRole ? 0 : role - Qt::UserRole - 1;
    if (position < 0 || position >= m_roles.size()) {
        return {};
    }
    return m_rows.at(index.row()).value(QString::fromLatin1(m_roles.at(position)));
}

QHash<int, QByteArray> AsyncListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i) {
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    }
    return names;
}

QVariantMap AsyncListModel::get(int row) const { return row >= 0 && row < count() ? m_rows.at(row) : QVariantMap(); }

void AsyncListModel::showRows(QList<QVariantMap> rows) {
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (m_status.markLoaded()) {
        emit statusChanged();
    }
    if (count() != before) {
        emit countChanged();
    }
}

void AsyncListModel::markLoading() {
    if (m_status.markLoading()) {
        emit statusChanged();
    }
}

void AsyncListModel::markError(std::exception_ptr error) {
    if (m_status.markError(std::move(error))) {
        emit statusChanged();
    }
}

} // namespace qn
