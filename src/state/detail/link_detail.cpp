/*
 * Holds the state behind an entry's detail page: the entry as last read, the actions on it and its
 * translation. An action writes through the link repository, has the entry read again where it is
 * still needed, and then starts a sync or the processing queue. The translation lies over the
 * entry without changing it, and turns to the actions when the server says the entry already is in
 * the asked language. The families object makes these three per link id, shares them among the
 * screens that hold them and deletes them with the last holder. Coroutines copy what they need
 * before waiting, because their object can be deleted meanwhile.
 */
#include "state/detail/link_detail.h"

#include "core/errors/exception_type.h"
#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "services/processing/processing_queue_service.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/link_repository.h"
#include "state/home/link_rows_model.h"
#include "state/common/session_scope.h"

#include <stdexcept>

namespace qn {

// Builds the copy that asks for a new processing run. An empty optional given in the changes
// clears that field, while a field not named keeps the entry's value. The designated initializers
// must follow the order in which LinkEntityChanges declares its fields. A url of only blanks
// counts as none, so such an entry keeps its description and content hash.
LinkEntity reprocessCopy(const LinkEntity& entry, const QDateTime& nowUtc) {
    LinkEntityChanges changes{.contentSummary = std::optional<QString>(),
                              .aiTags = std::optional<QString>(),
                              .updatedAt = nowUtc,
                              .rawInformation = std::optional<QString>(),
                              .aiProcessingState = QStringLiteral("pending_reprocess"),
                              .aiProcessedAt = std::optional<QDateTime>(),
                              .aiModelUsed = std::optional<QString>(),
                              .aiProcessingError = std::optional<QString>()};
    // A web link gets both back from processing. A note or a file does not: its description is its
    // text and its content hash its duplicate key.
    if (entry.url && !entry.url->trimmed().isEmpty()) {
        changes.description = std::optional<QString>();
        changes.contentHash = std::optional<QString>();
    }
    return entry.copyWith(changes);
}

namespace {

const QString kReProcessTag = QStringLiteral("ReProcess");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// The server's answer that the entry already is in the asked language.
bool isSameLanguage(const std::exception_ptr& error) {
    // An error of another type gives no value here and so counts as a different failure.
    const std::optional<QuorvelinApiException> api = exceptionAs<QuorvelinApiException>(error);
    return api && api->code() == QStringLiteral("same_language");
}

std::optional<QString> textField(const Json& map, const char* key) { return coerceStringOrNull(jsonField(map, key)); }

} // namespace

// ---- LinkDetail --------------------------------------------------------------------------------

LinkDetail::LinkDetail(QString linkId, Deps deps, QObject* parent)
    : QObject(parent), m_linkId(std::move(linkId)), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.links || !m_deps.clock || !m_deps.tasks) {
        throw std::invalid_argument("LinkDetail needs the session, the link repository, a clock and a task scope");
    }
    // The owner is kept as a member because read() asks for the entry by id and owner. On a change
    // of user it is updated before load(false), which starts from a plain loading value instead of
    // carrying the former user's entry over.
    m_ownerId = m_deps.session->userId();
    connect(m_deps.session, &SessionScope::userIdChanged, this, [this] {
        m_ownerId = m_deps.session->userId();
        load(false);
    });
    load(false);
}

// The timer's callback captures this, so it must not outlive the object.
LinkDetail::~LinkDetail() { m_refreshTimer.cancel(); }

// The value has two layers: whether a read has given a result, and whether that result holds an
// entry. Both "nothing read yet" and "no such entry" come out as nullopt; a caller who must tell
// them apart has to look at the state.
std::optional<LinkEntity> LinkDetail::entity() const {
    return m_state.hasValue() ? *m_state.value() : std::nullopt;
}

QVariantMap LinkDetail::linkMap() const {
    const std::optional<LinkEntity> link = entity();
    return link ? linkToVariantMap(*link) : QVariantMap();
}

// Listeners hear of it before the new read begins. The current value is kept during the read, so
// the page doesn't fall back to its loading view.
void LinkDetail::invalidate() {
    emit invalidated();
    load(true);
}

void LinkDetail::load(bool keepValue) {
    const quint64 generation = ++m_generation;
    // Published before the read is made, because a QCoro task starts running as soon as it is
    // called. In the other order, a read that finished without waiting would have its result
    // overwritten by the loading state.
    publish(keepValue ? m_state.reloading() : AsyncValue<std::optional<LinkEntity>>::loading());
    m_deps.tasks->spawn(read(generation), QStringLiteral("LinkDetail"), QStringLiteral("read entry ") + m_linkId);
}

QCoro::Task<> LinkDetail::read(quint64 generation) {
    // Everything the read needs is copied before the wait. The owner is fixed here too, so a
    // change of user during the read can't mix two users in one query.
    QPointer<LinkDetail> self(this);
    std::shared_ptr<LinkRepository> links = m_deps.links;
    const QString linkId = m_linkId;
    const QString ownerId = m_ownerId;
    std::optional<LinkEntity> link;
    std::exception_ptr failure;
    try {
        link = co_await links->getLinkById(linkId, ownerId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the latest read is shown: an older one may be of another user.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (failure) {
        self->publish(self->m_state.withError(failure, describeError(failure)));
    } else {
        self->publish(self->m_state.withValue(std::move(link)));
    }
}

// Gives the actions an entry to work on. When the state is settled data, the held value is
// returned, which may be "no entry"; in any other status the repository is asked directly, and the
// result goes to the caller without being published. A failing read throws into the action that
// awaits it.
QCoro::Task<std::optional<LinkEntity>> LinkDetail::entry() {
    if (m_state.status() == AsyncValue<std::optional<LinkEntity>>::Status::data) {
        std::optional<LinkEntity> loaded = *m_state.value();
        co_return loaded;
    }
    std::shared_ptr<LinkRepository> links = m_deps.links;
    std::optional<LinkEntity> fresh = co_await links->getLinkById(m_linkId, m_ownerId);
    co_return fresh;
}

// The state is stored before the signal, so handlers read the new value. The timer comes last,
// because whether to go on refreshing depends on the state just stored.
void LinkDetail::publish(AsyncValue<std::optional<LinkEntity>> state) {
    m_state = std::move(state);
    emit stateChanged();
    syncRefreshTimer();
}

void LinkDetail::setRefreshWhileOpen(bool open) {
    if (open == m_refreshWhileOpen) {
        return;
    }
    m_refreshWhileOpen = open;
    emit refreshWhileOpenChanged();
    syncRefreshTimer();
}

// Refreshing goes on as long as the processing state may still change. "pending_reprocess" is
// polled, "completed", "failed" and "partial" are final. "none" is polled for an ordinary entry
// but not for a private one.
bool LinkDetail::shouldPollLinkDetailWhileOpen(const std::optional<LinkEntity>& link) {
    if (!link) {
        return false;
    }
    const QString& state = link->aiProcessingState;
    if (state == QLatin1String("completed") || state == QLatin1String("failed") || state == QLatin1String("partial")) {
        return false;
    }
    return !(link->isPrivate && state == QLatin1String("none"));
}

void LinkDetail::syncRefreshTimer() {
    // The page on screen: the error page after a failed read, else the entry (also while it is read
    // again), else the loading page.
    const std::optional<LinkEntity> shown = m_state.hasError() ? std::nullopt : entity();
    if (!m_refreshWhileOpen || !shouldPollLinkDetailWhileOpen(shown)) {
        m_refreshTimer.cancel();
        return;
    }
    // A running timer is left alone. Otherwise every publish, such as the one after an action,
    // would start the interval anew and push the next refresh further away.
    if (m_refreshTimer.active()) {
        return;
    }
    m_refreshTimer = ScopedTimer(m_deps.clock, kRefreshInterval, [this] {
        // Cancelled first so that the publish inside invalidate() finds no active timer and can
        // set the next one. The closing syncRefreshTimer() then finds that one active and returns.
        m_refreshTimer.cancel();
        invalidate();
        // The re-read keeps the entry on screen, so the refresh goes on until it finishes.
        syncRefreshTimer();
    });
}

// ---- actions -----------------------------------------------------------------------------------

LinkDetailActionsNotifier::LinkDetailActionsNotifier(LinkDetail* detail, Deps deps, QObject* parent)
    : QObject(parent), m_detail(detail), m_deps(std::move(deps)) {
    if (!detail || !m_deps.session || !m_deps.links || !m_deps.clock || !m_deps.processingQueue ||
        !m_deps.triggerSync || !m_deps.resetTranslation) {
        throw std::invalid_argument("LinkDetailActionsNotifier needs the entry, the session, the link repository, a "
                                    "clock, the processing queue, the sync trigger and the translation reset");
    }
    // Kept as a copy, so deleting and logging still have the id once the detail object is gone.
    m_linkId = detail->linkId();
}

QString LinkDetailActionsNotifier::ownerId() const { return m_deps.session->userId(); }

// Status, error and text change together before the signal. Without an error argument both error
// members are cleared, so the message of an earlier failure doesn't stay beside a later loading or
// done.
void LinkDetailActionsNotifier::setStatus(Status status, std::exception_ptr error) {
    m_status = status;
    m_error = error;
    m_errorText = error ? describeError(error) : QString();
    emit stateChanged();
}

// Runs without touching the status, so the page shows no progress for it; an error goes to the
// awaiting caller. The members are copied first, and nothing of this object is used after the
// first wait.
QCoro::Task<> LinkDetailActionsNotifier::markRead() {
    QPointer<LinkDetail> detail = m_detail;
    std::shared_ptr<LinkRepository> links = m_deps.links;
    const QDateTime now = m_deps.clock->now();
    auto triggerSync = m_deps.triggerSync;
    if (!detail) {
        co_return;
    }
    const std::optional<LinkEntity> entry = co_await detail->entry();
    // An entry already read ends here, so opening it again causes neither a write nor a sync.
    if (!entry || entry->isRead) {
        co_return;
    }
    co_await links->setReadState(entry->id, true, now);
    if (detail) {
        detail->invalidate();
    }
    co_await triggerSync();
}

QCoro::Task<> LinkDetailActionsNotifier::toggleFavorite() {
    QPointer<LinkDetailActionsNotifier> self(this);
    QPointer<LinkDetail> detail = m_detail;
    std::shared_ptr<LinkRepository> links = m_deps.links;
    std::shared_ptr<Clock> clock = m_deps.clock;
    auto triggerSync = m_deps.triggerSync;
    std::exception_ptr failure;
    try {
        const std::optional<LinkEntity> entry = detail ? co_await detail->entry() : std::nullopt;
        // Leaves before the status was ever set to loading, so there is nothing to put back.
        if (!entry || !self) {
            co_return;
        }
        self->setStatus(Status::loading);
        // The new value is the opposite of the entry just obtained, not of what a button shows.
        // The catch below covers the write and the sync alike, so an error in either one ends in
        // the failed status.
        co_await links->updateLink(entry->copyWith({.isFavorite = !entry->isFavorite, .updatedAt = clock->now()}));
        if (detail) {
            detail->invalidate();
        }
        co_await triggerSync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->setStatus(failure ? Status::failed : Status::done, failure);
    }
}

QCoro::Task<bool> LinkDetailActionsNotifier::deleteLink() {
    QPointer<LinkDetailActionsNotifier> self(this);
    std::shared_ptr<LinkRepository> links = m_deps.links;
    auto triggerSync = m_deps.triggerSync;
    const QString linkId = m_linkId;
    const QString owner = ownerId();
    // Status and signal go out before the first wait, so the screen hears of the deletion within
    // the call that asked for it.
    setStatus(Status::loading);
    emit deleteStarted();
    bool deleted = false;
    try {
        const int changed = co_await links->deleteLink(linkId, owner);
        // Zero changed rows means that no entry with this id could be deleted for this owner. The
        // throw leads it into the same catch as a repository error.
        if (changed == 0) {
            throw std::runtime_error(("Link " + linkId + " was not deletable by " + owner).toStdString());
        }
        // Marks the point after which the entry is gone. An error from the sync that follows still
        // sets the failed status and gives false, but deleteFailed is not emitted, since the
        // deletion itself went through.
        deleted = true;
        if (self) {
            self->setStatus(Status::done);
        }
        co_await triggerSync();
        co_return true;
    } catch (...) {
        if (self) {
            self->setStatus(Status::failed, std::current_exception());
            if (!deleted) {
                emit self->deleteFailed();
            }
        }
    }
    co_return false;
}

QCoro::Task<> LinkDetailActionsNotifier::setContentLanguage(QString language) {
    QPointer<LinkDetailActionsNotifier> self(this);
    QPointer<LinkDetail> detail = m_detail;
    std::shared_ptr<LinkRepository> links = m_deps.links;
    std::shared_ptr<Clock> clock = m_deps.clock;
    auto triggerSync = m_deps.triggerSync;
    auto resetTranslation = m_deps.resetTranslation;
    const QString linkId = m_linkId;
    if (!detail) {
        co_return;
    }
    const std::optional<LinkEntity> entry = co_await detail->entry();
    if (!entry || !self) {
        co_return;
    }
    const QString trimmed = language.trimmed();
    // The language is compared and stored in one form: " DE " becomes "de", and blank text becomes
    // no language at all. If that equals the entry's language, the next check ends the call before
    // any write.
    const std::optional<QString> normalized =
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed.toLower());
    if (normalized == entry->contentLanguage) {
        co_return;
    }
    self->setStatus(Status::loading);
    std::exception_ptr failure;
    try {
        // Emptying syncedAt marks the row as unsynced, which is what lets the inner catch below
        // treat a failed send as a mere delay. This write must therefore come before the direct
        // call to the backend.
        co_await links->updateLink(entry->copyWith({.syncedAt = std::optional<QDateTime>(),
                                                    .updatedAt = clock->now(),
                                                    .contentLanguage = normalized}));
        // A translation on screen was made under the former language, so it is dropped before the
        // entry is read again.
        resetTranslation();
        if (detail) {
            detail->invalidate();
        }
        try {
            co_await links->setContentLanguage(linkId, normalized);
        } catch (...) {
            // Nothing is lost: the row was saved unsynced above, so the next sync carries the
            // language to the backend as well.
            AppLogger::log(QStringLiteral("Content language not sent now, the next sync sends it: ") +
                               describeError(std::current_exception()),
                           QStringLiteral("LinkDetail"));
        }
        co_await triggerSync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->setStatus(failure ? Status::failed : Status::done, failure);
    }
}

QCoro::Task<bool> LinkDetailActionsNotifier::reProcess() {
    // The rerun doesn't depend on the page. If this object is deleted during a wait, the request
    // and the queue trigger still go on with the copies, and only the status updates are skipped.
    QPointer<LinkDetailActionsNotifier> self(this);
    QPointer<LinkDetail> detail = m_detail;
    std::shared_ptr<LinkRepository> links = m_deps.links;
    std::shared_ptr<Clock> clock = m_deps.clock;
    std::shared_ptr<ProcessingQueueService> queue = m_deps.processingQueue;
    const QString linkId = m_linkId;
    AppLogger::log(QStringLiteral("▶ reProcess START for ") + linkId, kReProcessTag);
    try {
        const std::optional<LinkEntity> entry = detail ? co_await detail->entry() : std::nullopt;
        if (!entry) {
            AppLogger::error(QStringLiteral("Link not found: ") + linkId, kReProcessTag);
            co_return false;
        }
        AppLogger::log(QStringLiteral("  Current state: aiProcessingState=") + entry->aiProcessingState +
                           QStringLiteral(", contentHash=") + entry->contentHash.value_or(QStringLiteral("null")) +
                           QStringLiteral(", hasDescription=") + flag(nonEmpty(entry->description)) +
                           QStringLiteral(", hasSummary=") + flag(nonEmpty(entry->contentSummary)),
                       kReProcessTag);
        if (self) {
            self->setStatus(Status::loading);
        }
        // The same test as in reprocessCopy(), used here only to choose the log text. The two must
        // be changed together, or the log would name fields that were not cleared.
        const bool hasUrl = entry->url && !entry->url->trimmed().isEmpty();
        // The request is stored before the queue is triggered, so the queue can find the entry as
        // pending. The first invalidation shows that pending state at once, the second reads what
        // the queue's call left behind.
        co_await links->askRerun(reprocessCopy(*entry, clock->now()));
        AppLogger::log(hasUrl ? QStringLiteral("  DB updated: state=pending_reprocess, cleared AI fields + "
                                               "rawInformation + contentHash")
                              : QStringLiteral("  DB updated: state=pending_reprocess, cleared AI fields + "
                                               "rawInformation (no URL: description and contentHash kept)"),
                       kReProcessTag);
        if (detail) {
            detail->invalidate();
        }
        AppLogger::log(QStringLiteral("  Providers invalidated (pre-process)"), kReProcessTag);
        AppLogger::log(QStringLiteral("  Queue state before trigger: ") + toString(queue->currentProgress().state),
                       kReProcessTag);
        co_await queue->triggerIfIdle();
        AppLogger::log(QStringLiteral("  Queue state after trigger: ") + toString(queue->currentProgress().state),
                       kReProcessTag);
        if (detail) {
            detail->invalidate();
        }
        AppLogger::log(QStringLiteral("  Providers invalidated (post-process)"), kReProcessTag);
        if (self) {
            self->setStatus(Status::done);
        }
        AppLogger::log(QStringLiteral("◀ reProcess DONE for ") + linkId, kReProcessTag);
        co_return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        AppLogger::error(QStringLiteral("reProcess FAILED for ") + linkId, kReProcessTag, failure);
        if (self) {
            self->setStatus(Status::failed, failure);
        }
    }
    co_return false;
}

// ---- translation -------------------------------------------------------------------------------

DetailTranslation DetailTranslation::loadingValue() {
    DetailTranslation value;
    value.isLoading = true;
    return value;
}

DetailTranslation DetailTranslation::shown(const Json& translation, const LinkEntity& entry) {
    DetailTranslation value;
    value.isShowing = true;
    // Ties the translation to the text it was made from; apply() compares this hash with that of
    // the entry it is given.
    value.bodyHash = entry.bodyHash;
    value.title = textField(translation, "title");
    value.contentSummary = textField(translation, "content_summary");
    value.description = textField(translation, "description");
    value.sourceLanguage = textField(translation, "source_language");
    return value;
}

// Lays the translation over a copy of the entry, field by field. If only the title was translated,
// the summary and the description stay in the original. When the entry's body hash has changed
// since, for instance after a refresh brought new text, the entry is returned untouched.
LinkEntity DetailTranslation::apply(const LinkEntity& entry) const {
    if (!isShowing || bodyHash != entry.bodyHash) {
        return entry;
    }
    return entry.copyWith({.title = title.value_or(entry.title),
                           .description = description ? description : entry.description,
                           .contentSummary = contentSummary ? contentSummary : entry.contentSummary});
}

DetailTranslationNotifier::DetailTranslationNotifier(QString linkId, std::shared_ptr<LinkRepository> links,
                                                     LinkDetailActionsNotifier* actions, QObject* parent)
    : QObject(parent), m_linkId(std::move(linkId)), m_links(std::move(links)), m_actions(actions) {
    if (!m_links || !actions) {
        throw std::invalid_argument("DetailTranslationNotifier needs the link repository and the entry's actions");
    }
}

// An equal state is dropped without a signal, so bindings are not run again for nothing.
void DetailTranslationNotifier::publish(DetailTranslation state) {
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit stateChanged();
}

// One call serves both directions: a shown translation is hidden, none shown is fetched. The
// loading value is published before the first wait, so a second call during the fetch returns at
// the first check and sends no second request.
QCoro::Task<> DetailTranslationNotifier::toggle(LinkEntity entry, QString locale) {
    if (m_state.isLoading) {
        co_return;
    }
    if (m_state.isShowing) {
        publish(DetailTranslation::idle());
        co_return;
    }
    publish(DetailTranslation::loadingValue());
    QPointer<DetailTranslationNotifier> self(this);
    QPointer<LinkDetailActionsNotifier> actions = m_actions;
    std::shared_ptr<LinkRepository> links = m_links;
    const QString linkId = m_linkId;

    std::optional<Json> translation;
    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the same-language case below has to wait for the actions.
    std::exception_ptr failure;
    try {
        // A stored translation that fits this body hash is preferred; the backend is asked only
        // when there is none.
        translation = co_await links->freshTranslation(linkId, locale, entry.bodyHash);
        if (!translation) {
            translation = co_await links->requestTranslation(linkId, locale);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        self->publish(DetailTranslation::shown(*translation, entry));
        co_return;
    }
    // Any failure, of the stored read as of the request, ends the loading value.
    self->publish(DetailTranslation::idle());
    // Any other error goes on to the caller, after the loading value was taken back. The
    // same-language answer is not treated as an error: the asked locale is saved as the entry's
    // content language, which by way of the actions also resets this translation.
    if (!isSameLanguage(failure)) {
        std::rethrow_exception(failure);
    }
    if (actions) {
        co_await actions->setContentLanguage(locale);
    }
}

// Shows a translation only if one is already stored. It never asks the backend and publishes no
// loading value, so a miss leaves the page exactly as it was.
QCoro::Task<> DetailTranslationNotifier::applyCached(LinkEntity entry, QString locale) {
    if (m_state.isShowing || m_state.isLoading) {
        co_return;
    }
    QPointer<DetailTranslationNotifier> self(this);
    std::shared_ptr<LinkRepository> links = m_links;
    const std::optional<Json> translation = co_await links->freshTranslation(m_linkId, locale, entry.bodyHash);
    // A toggle may have happened meanwhile; it wins.
    if (!translation || !self || self->m_state.isShowing || self->m_state.isLoading) {
        co_return;
    }
    self->publish(DetailTranslation::shown(*translation, entry));
}

// ---- families ----------------------------------------------------------------------------------

LinkDetailFamilies::LinkDetailFamilies(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

// The objects are children of this one, but they are deleted here so that the order is fixed by
// destroy() and not left to QObject's deletion of children.
LinkDetailFamilies::~LinkDetailFamilies() {
    // In the order they refer to each other (the holders' connections end with this object).
    for (Entry& entry : m_entries) {
        destroy(entry);
    }
}

// Records that the owner uses this entry. Holding the same entry twice changes nothing, as holders
// and ids are kept in sets, so the three getters can each call it for the same screen.
LinkDetailFamilies::Entry& LinkDetailFamilies::hold(const QString& linkId, QObject* owner) {
    if (!owner) {
        throw std::invalid_argument("The entry's detail state needs the screen that holds it");
    }
    Entry& entry = m_entries[linkId];
    entry.holders.insert(owner);
    QSet<QString>& held = m_heldBy[owner];
    // An empty set means the owner is new here, so destroyed is connected once per owner, however
    // many entries it holds.
    if (held.isEmpty()) {
        connect(owner, &QObject::destroyed, this, [this](QObject* gone) { release(gone); });
    }
    held.insert(linkId);
    return entry;
}

LinkDetail* LinkDetailFamilies::detailOf(Entry& entry, const QString& linkId) {
    if (!entry.detail) {
        entry.detail = new LinkDetail(linkId, {m_deps.session, m_deps.links, m_deps.clock, m_deps.tasks}, this);
    }
    return entry.detail;
}

LinkDetailActionsNotifier* LinkDetailFamilies::actionsOf(Entry& entry, const QString& linkId) {
    if (!entry.actions) {
        LinkDetailActionsNotifier::Deps deps;
        deps.session = m_deps.session;
        deps.links = m_deps.links;
        deps.clock = m_deps.clock;
        deps.processingQueue = m_deps.processingQueue;
        deps.triggerSync = m_deps.triggerSync;
        QPointer<LinkDetailFamilies> self(this);
        // The translation is looked up when the reset is called, not when it is set up. The
        // translation object needs the actions in its constructor, so it comes into being after
        // them, or not at all if no screen asks for it.
        deps.resetTranslation = [self, linkId] {
            if (!self) {
                return;
            }
            const auto it = self->m_entries.constFind(linkId);
            if (it != self->m_entries.cend() && it->translation) {
                it->translation->reset();
            }
        };
        entry.actions = new LinkDetailActionsNotifier(detailOf(entry, linkId), std::move(deps), this);
    }
    return entry.actions;
}

LinkDetail* LinkDetailFamilies::linkDetail(const QString& linkId, QObject* owner) {
    return detailOf(hold(linkId, owner), linkId);
}

LinkDetailActionsNotifier* LinkDetailFamilies::linkDetailActions(const QString& linkId, QObject* owner) {
    return actionsOf(hold(linkId, owner), linkId);
}

DetailTranslationNotifier* LinkDetailFamilies::detailTranslation(const QString& linkId, QObject* owner) {
    Entry& entry = hold(linkId, owner);
    if (!entry.translation) {
        // Asking for the translation also makes the actions, and those make the detail, so an
        // object's partners exist before it does.
        entry.translation = new DetailTranslationNotifier(linkId, m_deps.links, actionsOf(entry, linkId), this);
    }
    return entry.translation;
}

void LinkDetailFamilies::invalidate(const QString& linkId) {
    // Only an entry that is held and has been read by a screen is refreshed; for any other id
    // nothing is created.
    const auto it = m_entries.constFind(linkId);
    if (it != m_entries.cend() && it->detail) {
        it->detail->invalidate();
    }
}

// Called while the owner is being destroyed, so the pointer serves only as a key and is not
// dereferenced. With two screens on one entry, the first to go just leaves the holders, and the
// second takes the three objects with it.
void LinkDetailFamilies::release(QObject* owner) {
    const QSet<QString> held = m_heldBy.take(owner);
    for (const QString& linkId : held) {
        auto it = m_entries.find(linkId);
        if (it == m_entries.end()) {
            continue;
        }
        it->holders.remove(owner);
        if (it->holders.isEmpty()) {
            // Taken out of the map before the objects are deleted, so a lookup made during their
            // deletion doesn't find pointers to them.
            Entry gone = *it;
            m_entries.erase(it);
            destroy(gone);
        }
    }
}

// The translation refers to the actions and the actions to the detail, so they are deleted from
// the dependent end. Objects that were never made are null, which delete accepts. The entry is
// emptied afterwards so that no old pointer stays in it.
void LinkDetailFamilies::destroy(Entry& entry) {
    // Their work in flight holds them weakly and ends quietly.
    delete entry.translation;
    delete entry.actions;
    delete entry.detail;
    entry = Entry{};
}

} // namespace qn
