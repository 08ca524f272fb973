/*
 * Feeds tag lists to the views from a live repository stream and reports the outcome of tag
 * writes. Each change of scope or user runs rebuild(), which drops the old subscription and
 * listens anew. A catalogue shows a delivered list directly; the scope's list first goes through
 * countAndShow(), which fetches the counts and joins them in the thread pool. Because these steps
 * suspend, a generation number and a delivery number decide whether a result is still current.
 * State changes happen on the model's side of the awaits, through show() and fail().
 */
#include "state/filter/tag_list_model.h"

#include "core/errors/app_exception.h"
#include "core/utils/run_in_pool.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/tag_repository.h"

#include <QPointer>
#include <QThreadPool>

#include <stdexcept>

namespace qn {

TagListModel::TagListModel(Deps deps, QObject* parent) : TagListModel(std::move(deps), std::nullopt, parent) {}

TagListModel* TagListModel::catalog(Deps deps, QString workspaceId, bool includeNullWorkspace, QObject* parent) {
    // The parent owns the new model; without a parent the caller has to delete it.
    return new TagListModel(std::move(deps), CatalogKey{std::move(workspaceId), includeNullWorkspace}, parent);
}

TagListModel::TagListModel(Deps deps, std::optional<CatalogKey> key, QObject* parent)
    : EntityListModel<TagEntity>(parent),
      m_deps(std::move(deps)),
      m_catalogKey(std::move(key)) {
    if (!m_deps.session || !m_deps.tags || !m_deps.tasks || (!m_catalogKey && !m_deps.linkCounts)) {
        throw std::invalid_argument("TagListModel needs the session, the tag repository, a task scope and, for the "
                                    "scope's list, the link counts");
    }
    // A catalogue's workspace is fixed, so just a change of user concerns it; the scope's list
    // must also follow the workspace.
    if (m_catalogKey) {
        connect(m_deps.session, &SessionScope::userIdChanged, this, &TagListModel::rebuild);
    } else {
        connect(m_deps.session, &SessionScope::listScopeChanged, this, &TagListModel::rebuild);
    }
    rebuild();
}

TagListModel::~TagListModel() { m_subscription.cancel(); }

void TagListModel::rebuild() {
    m_subscription.cancel();
    // Cancelling stops further deliveries, but a countAndShow() already running goes on. The new
    // number makes it discard its result when it resumes.
    ++m_generation;
    apply(state().reloading());
    bool includeNull = false;
    QString workspaceId;
    if (m_catalogKey) {
        workspaceId = m_catalogKey->workspaceId;
        includeNull = m_catalogKey->includeNullWorkspace;
    } else {
        const LinkListScope scope = m_deps.session->linkListWorkspaceScope();
        workspaceId = scope.workspaceId;
        includeNull = scope.treatNullAsPersonal;
    }
    Stream<QList<TagEntity>> source;
    try {
        // The call itself may throw before there is a stream. That ends as the error state, with
        // no subscription until the next rebuild.
        source = m_deps.tags->watchAll(includeNull, workspaceId);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    // The callbacks hold a guarded pointer instead of this, so a delivery after the model's
    // destruction does nothing.
    QPointer<TagListModel> self(this);
    m_subscription = source.listen(
        [self](const QList<TagEntity>& tags) {
            if (self) {
                self->onTags(tags);
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->fail(std::move(error));
            }
        });
}

void TagListModel::onTags(const QList<TagEntity>& tags) {
    if (m_catalogKey) {
        show(tags);
        return;
    }
    // Both numbers are passed by value, fixing what was current at this delivery; the members may
    // move on while the task waits.
    m_deps.tasks->spawn(countAndShow(tags, m_generation, ++m_delivery), QStringLiteral("TagList"),
                        QStringLiteral("tag counts"));
}

QCoro::Task<> TagListModel::countAndShow(QList<TagEntity> tags, quint64 generation, quint64 delivery) {
    QPointer<TagListModel> self(this);
    // The model may be destroyed during an await, so the function is copied into the coroutine,
    // which keeps it and whatever it captured alive until the counts arrive.
    TagLinkCounts counts = m_deps.linkCounts;
    QHash<QString, int> byTag;
    std::exception_ptr failure;
    try {
        byTag = co_await counts();
    } catch (...) {
        // The error is kept rather than reported at once, so that the check below can drop a
        // failure that belongs to an outdated scope.
        failure = std::current_exception();
    }
    // A list of an outdated scope is never shown after the new one.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (failure) {
        self->fail(failure);
        co_return;
    }
    // The counts go onto a copy of every tag: made in the pool, with the counts freed there too.
    auto join = [tags = std::move(tags), byTag = std::move(byTag)]() mutable {
        for (TagEntity& tag : tags) {
            // A tag missing from the counts has no entries and gets 0.
            tag.linkCount = byTag.value(tag.id, 0);
        }
        return std::make_shared<QList<TagEntity>>(std::move(tags));
    };
    const std::shared_ptr<QList<TagEntity>> counted = co_await runInPool(std::move(join));
    // Joins may end out of order: a list older than one that came after it is never shown.
    if (!self || self->m_generation != generation || self->m_delivery != delivery) {
        co_return;
    }
    self->show(std::move(*counted));
}

void TagListModel::show(QList<TagEntity> tags) {
    // The list shown so far is freed in the pool: a workspace's hundred thousand tags took a
    // stretch of the UI thread to free.
    QList<TagEntity> previous = items();
    // previous still holds the old list at this point, so replacing the state does not free it on
    // this thread. The pool task below then releases it.
    apply(state().withValue(std::move(tags)));
    if (!previous.isEmpty()) {
        QThreadPool::globalInstance()->start([previous = std::move(previous)]() mutable { previous = {}; });
    }
}

void TagListModel::fail(std::exception_ptr error) {
    // The text is taken first because the next statement moves the error away; within one call the
    // order of the arguments would not be certain.
    const QString text = describeError(error);
    apply(state().withError(std::move(error), text));
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const TagEntity& tag = itemAt(index.row());
    switch (role) {
    // Views that ask for the plain display role get the name as well.
    case Qt::DisplayRole:
    case NameRole: return tag.name;
    case IdRole: return tag.id;
    case LinkCountRole: return tag.linkCount;
    // A tag without a workspace gives an invalid QVariant, which QML sees as undefined, distinct
    // from an empty id.
    case WorkspaceIdRole: return tag.workspaceId ? QVariant(*tag.workspaceId) : QVariant();
    default: return {};
    }
}

QHash<int, QByteArray> TagListModel::roleNames() const {
    return {{IdRole, "id"}, {NameRole, "name"}, {LinkCountRole, "linkCount"}, {WorkspaceIdRole, "workspaceId"}};
}

// ---- tag actions -------------------------------------------------------------------------------

TagActionsNotifier::TagActionsNotifier(std::shared_ptr<TagRepository> tags, QObject* parent)
    : QObject(parent), m_tags(std::move(tags)) {
    if (!m_tags) {
        throw std::invalid_argument("TagActionsNotifier needs the tag repository");
    }
}

// The arguments are taken by value and the repository pointer is copied, so the write can finish
// after the notifier is gone; then just the status report is dropped.
QCoro::Task<> TagActionsNotifier::setTagsForLink(QString linkId, QStringList tagIds) {
    QPointer<TagActionsNotifier> self(this);
    std::shared_ptr<TagRepository> tags = m_tags;
    set(Status::busy);
    std::exception_ptr failure;
    try {
        co_await tags->setTagsForLink(std::move(linkId), std::move(tagIds));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->set(failure ? Status::failed : Status::done, failure);
    }
}

// All three fields are set before the one signal, since loading, hasError and errorText are all
// notified by it. Going busy also clears the error of the previous write.
void TagActionsNotifier::set(Status status, std::exception_ptr error) {
    m_status = status;
    m_error = error;
    m_errorText = error ? describeError(error) : QString();
    emit statusChanged();
}

} // namespace qn
