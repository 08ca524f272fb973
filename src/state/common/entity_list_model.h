#pragma once

#include "core/domain/repositories/stream.h"
#include "state/common/async_value.h"
#include "state/common/state_errors.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

namespace qn {

// A list of records loaded in the background, as a list model whose rows are the records
// themselves (the derived model names their roles).
//
// What every loaded list offers the screens besides its rows: whether it is loading, whether the
// last load failed and why, and how many rows there are.
class EntityListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    virtual bool isLoading() const = 0;
    // Whether rows have loaded (they stay while the list reloads or after a failure).
    virtual bool hasValue() const = 0;
    virtual bool hasError() const = 0;
    virtual QString errorText() const = 0;
    virtual int count() const = 0;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : count(); }

signals:
    void stateChanged();
};

// A list loaded in the background as a list model: loading, the rows or an error, keeping the last
// rows while it reloads or after a failure.
//
// A model derives from it as `public QN_ENTITY_LIST_MODEL(Row)`: the template adds no meta-object of
// its own, so moc is shown the base class that has one, and QML (and qmllint) see the derived
// model's `loading`, `hasValue`, `hasError`, `errorText` and `count`.
template <typename T>
class EntityListModel : public EntityListModelBase {
public:
    using EntityListModelBase::EntityListModelBase;

    const AsyncValue<QList<T>>& state() const { return m_state; }
    // The rows on screen (none while nothing has loaded).
    QList<T> items() const { return m_state.valueOr({}); }

    bool isLoading() const override { return m_state.isLoading(); }
    bool hasValue() const override { return m_state.hasValue(); }
    bool hasError() const override { return m_state.hasError(); }
    QString errorText() const override { return m_state.errorText(); }
    int count() const override { return m_state.hasValue() ? static_cast<int>(m_state.value()->size()) : 0; }

protected:
    // The row of a valid index (callers check the index first).
    const T& itemAt(int row) const { return m_state.value()->at(row); }
    bool isValidRow(const QModelIndex& index) const { return index.isValid() && index.row() < count(); }

    // Shows the stream's lists from now on, keeping the last rows until its first list (and through
    // its failures); none: an empty list at once, and no stream.
    void followStream(std::optional<Stream<QList<T>>> stream) {
        m_subscription.cancel();
        if (!stream) {
            apply(AsyncValue<QList<T>>::data({}));
            return;
        }
        apply(m_state.reloading());
        QPointer<EntityListModel> self(this);
        m_subscription = stream->listen(
            [self](const QList<T>& rows) {
                if (self) {
                    self->apply(self->m_state.withValue(rows));
                }
            },
            [self](std::exception_ptr error) {
                if (self) {
                    self->apply(self->m_state.withError(error, stateErrorMessage(error)));
                }
            });
    }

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
    StreamSubscription m_subscription;
};

#ifdef Q_MOC_RUN
#define QN_ENTITY_LIST_MODEL(Row) qn::EntityListModelBase
#else
#define QN_ENTITY_LIST_MODEL(Row) EntityListModel<Row>
#endif

} // namespace qn
