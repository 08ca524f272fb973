#pragma once

#include "core/domain/entities/link_entity.h"
#include "state/common/entity_list_model.h"
#include "state/common/async_value.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <variant>
#include <vector>

namespace qn {

// The fields of an entry as the screens read them: the same keys serve the list roles and the
// detail's map.
QVariantMap linkToVariantMap(const LinkEntity& link);

// A list of entries for the screens, loaded in the background: a list model whose rows are the
// entries of a list in order, plus the list's state (loading, error, or loaded), which keeps the
// rows on screen while it reloads or after a failure.
//
// The entries themselves are loaded for a leading part of the rows (loadedCount(); all of them
// unless the derived list says otherwise) and for the rows a view shows further down: a row
// without its entry answers its id only, until a view asks for it (loadUpTo, loadRows) and it has
// arrived; its row is then announced as changed.
//
// A new order reaches the views as fine-grained changes while it differs from the shown one by a
// few inserted and removed rows (a new entry, a delete: the view keeps its scroll position), and as
// one reset when it is a different list (another filter or order). Rows whose entries changed are
// announced as changed.
class LinkRowsModel : public qn::EntityListModelBase {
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

    int count() const override { return static_cast<int>(m_ids.size()); }
    bool isLoading() const override { return m_state.isLoading(); }
    bool hasError() const override { return m_state.hasError(); }
    // The failure's text form while the last load failed, else "".
    QString errorText() const override { return m_state.errorText(); }
    bool hasValue() const override { return m_state.hasValue(); }
    std::exception_ptr error() const { return m_state.error(); }
    // The identity of the shown list: its length and its first and last ids.
    QString firstId() const { return m_ids.isEmpty() ? QString() : m_ids.front(); }
    QString lastId() const { return m_ids.isEmpty() ? QString() : m_ids.back(); }

    // How many leading rows have their entries loaded.
    int loadedCount() const { return m_loaded; }
    // Asks for the entries of the first `rows` rows (they arrive later; loadedCountChanged tells).
    virtual void loadUpTo(int rows) { (void)rows; }
    // Asks for the entries of the rows `first` to `last`, those a view shows (they arrive later,
    // announced as changed rows), without those between them and the first rows.
    virtual void loadRows(int first, int last) {
        (void)first;
        (void)last;
    }
    // Whether the row (a valid one) wants its entry read: none kept for it, or one that may be old.
    virtual bool wantsEntry(int row) const { return !m_entities.contains(m_ids.at(row)); }

    // The entry shown in the row (row must be valid); an empty entry while the row's has not arrived.
    const LinkEntity& linkAt(int row) const;
    // The shown entries that are loaded, in order.
    QList<LinkEntity> links() const;
    // The shown entries' ids, in order.
    QStringList ids() const { return m_ids; }
    // The id of the row (a valid one).
    const QString& idAt(int row) const { return m_ids.at(row); }

signals:
    // A newly delivered list is on show: the row changes that brought it have all been announced.
    void rowsShown();
    void loadedCountChanged();

protected:
    explicit LinkRowsModel(QObject* parent = nullptr);

    // Shows rows (indices into source, in display order) of a newly delivered list, all loaded,
    // and marks the list loaded.
    void showRows(QList<LinkEntity> source, std::vector<int> rows);
    // Shows the entries of these ids in this order and marks the list loaded. The entries of the
    // ids in `changed` were replaced (storeEntities) since the last showing: their rows are
    // announced as changed; without it every row is.
    void showIds(QStringList ids, const QSet<QString>* changed);
    // Keeps these entries for their ids (in place of older ones); announced by showIds, or by
    // entriesStored() when the order stays.
    void storeEntities(const QList<LinkEntity>& links);
    // Forgets the entries of these ids (no longer listed).
    void dropEntities(const QSet<QString>& ids);
    bool hasEntity(const QString& id) const { return m_entities.contains(id); }
    // The ids whose entries are kept.
    QList<QString> entityIds() const { return m_entities.keys(); }
    // Entries were stored for shown ids without a new order: their rows are announced as changed.
    void entriesStored(const QSet<QString>& ids);
    void markLoading();
    void markError(std::exception_ptr error);

private:
    void applyDiff(QStringList& ids, int prefix, int oldEnd, int newEnd);
    void reset(QStringList ids);
    void announceChanged(const QSet<QString>* changed, int before);
    void updateLoaded();
    // Whether what the screens see of the state changed.
    bool setState(AsyncValue<std::monostate> state);

    QStringList m_ids;
    QHash<QString, LinkEntity> m_entities;
    int m_loaded = 0;
    AsyncValue<std::monostate> m_state;
};

} // namespace qn
