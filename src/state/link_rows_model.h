#pragma once

#include "core/domain/entities/link_entity.h"
#include "state/entity_list_model.h"
#include "state/async_value.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <variant>
#include <vector>

namespace qn {

// The fields of an entry as the screens read them: the same keys serve the list roles and the
// detail's map.
QVariantMap linkToVariantMap(const LinkEntity& link);

// A list of entries for the screens, loaded in the background: a list model whose rows are a
// selection (and order) of the entries of the last list a watch delivered, plus the list's state
// (loading, error, or loaded), which keeps the rows on screen while it reloads or after a failure.
//
// A new selection reaches the views as fine-grained changes while it differs from the shown one by
// a few inserted and removed rows (a new entry, a delete: the view keeps its scroll position), and
// as one reset when it is a different list (another filter or order). Rows that stay are announced
// as changed in one signal, since any of their fields may have changed.
class LinkRowsModel : public EntityListModelBase {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        UrlRole,
        DescriptionRole,
        SummaryRole,
        CategoryIdRole,
        SourceTypeRole,
        ContentTypeRole,
        IsFavoriteRole,
        IsReadRole,
        IsPrivateRole,
        CreatedAtRole,
        UpdatedAtRole,
        AiProcessingStateRole,
        LocalMediaPathRole,
        WorkspaceIdRole,
        TagsRole,
        HttpStatusCodeRole,
        ContentLanguageRole,
        IsTeamLinkRole,
        StoredTitleRole,
        RemoteMediaPathRole,
        AiProcessingErrorRole,
        SyncBlockedReasonRole,
        UserIdRole,
    };
    Q_ENUM(Role)

    // Above this many rows in the changed middle of a list a reset is cheaper than a diff.
    static constexpr int kMaxDiffRows = 1000;
    // Above this many inserted or removed runs, one reset.
    static constexpr int kMaxDiffRuns = 64;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const override { return static_cast<int>(m_rows.size()); }
    bool isLoading() const override { return m_state.isLoading(); }
    bool hasError() const override { return m_state.hasError(); }
    // The failure's text form while the last load failed, else "".
    QString errorText() const override { return m_state.errorText(); }
    bool hasValue() const override { return m_state.hasValue(); }
    std::exception_ptr error() const { return m_state.error(); }
    // The identity of the shown list: its length and its first and last ids.
    QString firstId() const { return m_rows.empty() ? QString() : linkAt(0).id; }
    QString lastId() const { return m_rows.empty() ? QString() : linkAt(count() - 1).id; }

    // The entry shown in the row (row must be valid).
    const LinkEntity& linkAt(int row) const { return m_source.at(m_rows.at(static_cast<size_t>(row))); }
    // The shown entries, in order.
    QList<LinkEntity> links() const;
    // The shown entries' ids, in order.
    QStringList ids() const;

signals:
    // A newly delivered list is on show: the row changes that brought it have all been announced.
    void rowsShown();

protected:
    explicit LinkRowsModel(QObject* parent = nullptr);

    // Shows rows (indices into source, in display order) of a newly delivered list, and marks the
    // list loaded.
    void showRows(QList<LinkEntity> source, std::vector<int> rows);
    void markLoading();
    void markError(std::exception_ptr error);

private:
    void applyDiff(QList<LinkEntity>& source, std::vector<int>& rows, int prefix, int oldEnd, int newEnd);
    void reset(QList<LinkEntity> source, std::vector<int> rows);
    // Whether what the screens see of the state changed.
    bool setState(AsyncValue<std::monostate> state);

    QList<LinkEntity> m_source;
    std::vector<int> m_rows;
    AsyncValue<std::monostate> m_state;
};

} // namespace qn
