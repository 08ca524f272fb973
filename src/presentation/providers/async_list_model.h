#pragma once

#include "presentation/providers/async_value.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <utility>

namespace qn {

// What every loaded list offers the screens besides its rows: whether it is loading, whether the
// last load failed and why, and how many rows there are.
class AsyncListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    virtual bool isLoading() const = 0;
    virtual bool hasError() const = 0;
    virtual QString errorText() const = 0;
    virtual int count() const = 0;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : count(); }

signals:
    void stateChanged();
};

// A list loaded in the background as a list model: loading, the rows or an error, keeping the last
// rows while it reloads or after a failure.
template <typename T>
class AsyncListModel : public AsyncListModelBase {
public:
    using AsyncListModelBase::AsyncListModelBase;

    const AsyncValue<QList<T>>& state() const { return m_state; }
    // The rows on screen (none while nothing has loaded).
    QList<T> items() const { return m_state.valueOr({}); }

    bool isLoading() const override { return m_state.isLoading(); }
    bool hasError() const override { return m_state.hasError(); }
    QString errorText() const override { return m_state.errorText(); }
    int count() const override { return m_state.hasValue() ? static_cast<int>(m_state.value()->size()) : 0; }

protected:
    // The row of a valid index (callers check the index first).
    const T& itemAt(int row) const { return m_state.value()->at(row); }
    bool isValidRow(const QModelIndex& index) const { return index.isValid() && index.row() < count(); }

    void apply(AsyncValue<QList<T>> next) {
        const bool rowsChange = next.hasValue() || m_state.hasValue();
        if (rowsChange) {
            beginResetModel();
        }
        m_state = std::move(next);
        if (rowsChange) {
            endResetModel();
        }
        emit stateChanged();
    }

private:
    AsyncValue<QList<T>> m_state;
};

} // namespace qn
