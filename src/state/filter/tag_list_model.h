#pragma once

#include "core/domain/entities/tag_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/entity_list_model.h"
#include "state/common/session_scope.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class TagRepository;
class TaskScope;

// The tags the filter views and the editor offer, live from the database, ordered by name.
//
// Made with `TagListModel(deps)` it is the tag list of the list scope (it follows the scope and the
// user), each tag with its number of entries; made with `catalog(…)` it is the tag catalogue of one
// fixed workspace (plus the tags without a workspace when asked), followed across users, with the
// counts the repository gives.
class TagListModel : public QN_ENTITY_LIST_MODEL(TagEntity) {
    Q_OBJECT
public:
    // Number of entries per tag id.
    using TagLinkCounts = std::function<QCoro::Task<QHash<QString, int>>()>;

    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<TagRepository> tags;
        // Counts of the scope's list; unused by a catalogue.
        TagLinkCounts linkCounts;
        std::shared_ptr<TaskScope> tasks;
    };

    // The tag list of the list scope. Throws std::invalid_argument when a collaborator is missing.
    explicit TagListModel(Deps deps, QObject* parent = nullptr);
    // The catalogue of one workspace.
    static TagListModel* catalog(Deps deps, QString workspaceId, bool includeNullWorkspace, QObject* parent = nullptr);
    ~TagListModel() override;

    enum Role { IdRole = Qt::UserRole + 1, NameRole, LinkCountRole, WorkspaceIdRole };

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct CatalogKey {
        QString workspaceId;
        bool includeNullWorkspace = false;
    };
    TagListModel(Deps deps, std::optional<CatalogKey> key, QObject* parent);

    void rebuild();
    void onTags(const QList<TagEntity>& tags);
    QCoro::Task<> countAndShow(QList<TagEntity> tags, quint64 generation, quint64 delivery);
    void show(QList<TagEntity> tags);
    void fail(std::exception_ptr error);

    Deps m_deps;
    std::optional<CatalogKey> m_catalogKey;
    quint64 m_generation = 0;
    // Counts each list the stream delivered.
    quint64 m_delivery = 0;
    StreamSubscription m_subscription;
};

// The outcome of the last tag write of the editor: idle, busy, done or failed.
class TagActionsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
public:
    enum class Status { idle, busy, done, failed };
    Q_ENUM(Status)

    explicit TagActionsNotifier(std::shared_ptr<TagRepository> tags, QObject* parent = nullptr);

    Status status() const { return m_status; }
    bool loading() const { return m_status == Status::busy; }
    bool hasError() const { return m_status == Status::failed; }
    const QString& errorText() const { return m_errorText; }
    std::exception_ptr error() const { return m_error; }

    // Replaces the entry's tags in one transaction; a failure ends as the failed status, never
    // thrown.
    QCoro::Task<> setTagsForLink(QString linkId, QStringList tagIds);

signals:
    void statusChanged();

private:
    void set(Status status, std::exception_ptr error = nullptr);

    std::shared_ptr<TagRepository> m_tags;
    Status m_status = Status::idle;
    std::exception_ptr m_error;
    QString m_errorText;
};

} // namespace qn
