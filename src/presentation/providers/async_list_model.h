#pragma once

#include "presentation/providers/async_status.h"

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantMap>

#include <exception>

namespace qn {

// A short list loaded in the background (tags, categories, conflicts), for the screens: each row is
// a map whose keys are the roles, the list is replaced whole on every load, and the state (loading,
// error, or loaded) keeps the last rows while it reloads or after a failure.
class AsyncListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY statusChanged)
    // The failure's text form while the last load failed, else "".
    Q_PROPERTY(QString error READ errorText NOTIFY statusChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    bool loading() const { return m_status.isLoading(); }
    bool hasValue() const { return m_status.hasValue(); }
    QString errorText() const { return m_status.errorText(); }
    std::exception_ptr error() const { return m_status.error(); }
    // The row's map ({} for an invalid row).
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void statusChanged();
    void countChanged();

protected:
    // The roles in order: the first is also the display role.
    AsyncListModel(QByteArrayList roles, QObject* parent);

    void showRows(QList<QVariantMap> rows);
    void markLoading();
    void markError(std::exception_ptr error);

private:

    QByteArrayList m_roles;
    QList<QVariantMap> m_rows;
    AsyncStatus m_status;
};

} // namespace qn
