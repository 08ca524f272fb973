#include "services/repositories/link_repository_impl.h"

#include "services/processing/reprocess_request_lock.h"
#include "services/processing/title_edit_lock.h"
#include "services/repositories/link_list_source_impl.h"
#include "database/daos/link_list_rows.h"

#include "core/constants/app_constants.h"
#include "core/errors/app_exception.h"
#include "backend/network/cancel_token.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "database/daos/dao_support.h"
#include "database/daos/categories_dao.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "services/models/entity_mappers.h"
#include "services/models/link_mapper.h"
#include "services/models/mobile_link_record_companion.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "services/repositories/link_sync_hooks.h"
#include "services/files/local_file_service.h"
#include "services/repositories/repository_errors.h"
#include "services/repositories/watch_stream.h"

#include <QDir>

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace qn {

namespace {

using LinkRepositoryImplSharedPtr = std::shared_ptr<const LinkRepositoryDeps>;
using LinkRepositoryImplRows = std::vector<LinkEntry>;

const QString kLinkRepositoryImplTag = QStringLiteral("LinkRepositoryImpl");
const QString kTranslated = QStringLiteral("translated");

// The tags of entries with their link counts, most used first. Each tag's entity is made once and
// shared by every entry that carries it: a whole list has a few dozen tags over thousands of entries.
class TagEntities {
public:
    explicit TagEntities(const QHash<QString, int>& counts) : m_counts(counts) {}

    QList<TagEntity> of(const std::vector<Tag>& rows) {
        QList<TagEntity> tags;
        tags.reserve(static_cast<qsizetype>(rows.size()));
        for (const Tag& row : rows) {
            auto it = m_made.constFind(row.id);
            if (it == m_made.cend()) {
                it = m_made.insert(row.id, TagMapper::toEntity(row, m_counts.value(row.id, 0)));
            }
            tags.append(*it);
        }
        std::stable_sort(tags.begin(), tags.end(),
                         [](const TagEntity& a, const TagEntity& b) { return a.linkCount > b.linkCount; });
        return tags;
    }

private:
    const QHash<QString, int>& m_counts;
    QHash<QString, TagEntity> m_made;
};

QList<ExtractedUrlEntity> urlEntities(const std::vector<ExtractedUrl>& rows) {
    QList<ExtractedUrlEntity> urls;
    urls.reserve(static_cast<qsizetype>(rows.size()));
    for (const ExtractedUrl& row : rows) {
        urls.append(LinkMapper::toEntity(row));
    }
    return urls;
}

// One entry with its tags and extracted URLs, as the single lookups answer it: what the row
// carries is read and made into the entity in one worker job (an entry may carry thousands of tags:
// none of that is work for the UI thread). The counts are those of the entry's own tags, not of
// every tag of every workspace.
QCoro::Task<LinkEntity> withTagsAndUrls(LinkRepositoryImplSharedPtr s, LinkEntry row) {
    auto job = [row = std::move(row)](db::DbConnection& c) {
        const QStringList ids{row.id};
        const QHash<QString, int> counts = TagsDao::tagLinkCountsOfLink(c, row.id);
        const std::vector<Tag> tags = TagsDao::tagsByLinkIds(c, ids).value(ids.front());
        const std::vector<ExtractedUrl> urls = LinksDao::extractedUrlsByLinkIds(c, ids).value(ids.front());
        return LinkMapper::toEntity(row, {TagEntities(counts).of(tags), urlEntities(urls), std::nullopt, std::nullopt});
    };
    co_return co_await s->linksDao->database().run(std::move(job));
}

QCoro::Task<std::optional<LinkEntity>> lookup(LinkRepositoryImplSharedPtr s, QCoro::Task<std::optional<LinkEntry>> read,
                                              QString failure) {
    try {
        std::optional<LinkEntry> row = co_await std::move(read);
        if (!row) {
            co_return std::nullopt;
        }
        LinkEntity entity = co_await withTagsAndUrls(s, std::move(*row));
        co_return entity;
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), failure);
    }
}

QCoro::Task<std::optional<QString>> readPreference(std::shared_ptr<PreferencesStore> preferences, QString key) {
    co_return preferences->getString(key);
}

// The content locale the list texts are shown in, when the user chose translated lists; none
// otherwise. A preferences store that cannot be read means the entries' own texts, as when nothing
// was chosen: the choice is read again at the list's next change.
QCoro::Task<std::optional<QString>> listTextLocale(LinkRepositoryImplSharedPtr s) {
    if (!s->preferences) {
        co_return std::nullopt;
    }
    try {
        if (s->preferences->getString(QString::fromLatin1(LinkRepositoryImpl::kListTextModeKey)) != kTranslated) {
            co_return std::nullopt;
        }
        auto preferences = s->preferences;
        PreferenceReader reader = [preferences](QString key) { return readPreference(preferences, std::move(key)); };
        co_return co_await readContentLocale(std::move(reader), s->deviceLocale);
    } catch (...) {
        AppLogger::log(QStringLiteral("List text mode unreadable, showing the entries' own texts: ") +
                           describeError(std::current_exception()),
                       kLinkRepositoryImplTag);
    }
    co_return std::nullopt;
}

// A stored translation is shown only while it was made from the entry's current body.
std::optional<QString> translatedText(const LinkEntry& row, const LinkLocaleText* translation,
                                      const std::optional<QString>& text) {
    if (!translation || !row.bodyHash || row.bodyHash->isEmpty() || translation->bodyHash != *row.bodyHash || !text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// What a list's entries carry besides their rows, read in one worker job.
struct ListExtras {
    QHash<QString, int> tagCounts;
    QHash<QString, std::vector<Tag>> tags;
    QHash<QString, std::vector<ExtractedUrl>> urls;
    // Present when the list shows translated texts.
    std::optional<QHash<QString, LinkLocaleText>> texts;
};

// The entities of a list's rows with what they carry.
QList<LinkEntity> listEntities(const LinkRepositoryImplRows& rows, const ListExtras& extras) {
    static const std::vector<Tag> kNoTags;
    static const std::vector<ExtractedUrl> kNoUrls;
    QList<LinkEntity> out;
    TagEntities tagEntities(extras.tagCounts);
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const LinkEntry& row : rows) {
        const auto tagIt = extras.tags.constFind(row.id);
        const auto urlIt = extras.urls.constFind(row.id);
        LinkMapper::Extras entityExtras{tagEntities.of(tagIt == extras.tags.cend() ? kNoTags : *tagIt),
                                        urlEntities(urlIt == extras.urls.cend() ? kNoUrls : *urlIt), std::nullopt,
                                        std::nullopt};
        if (extras.texts) {
            const auto textIt = extras.texts->constFind(row.id);
            const LinkLocaleText* translation = textIt == extras.texts->cend() ? nullptr : &*textIt;
            entityExtras.displayTitle = translatedText(row, translation, translation ? translation->title : std::nullopt);
            entityExtras.displaySummary =
                translatedText(row, translation, translation ? translation->contentSummary : std::nullopt);
        }
        out.append(LinkMapper::toEntity(row, std::move(entityExtras)));
    }
    return out;
}

// One emission of a list watch: tags, extracted URLs and translated texts of all entries in one
// round trip to the worker, with a fixed number of queries whatever the list's length. One job also
// reads them all at the same state of the database, and makes the entities there: a list of
// thousands of entries, or one entry with thousands of tags, is no work for the UI thread.
QCoro::Task<QList<LinkEntity>> resolveList(LinkRepositoryImplSharedPtr s, std::shared_ptr<const LinkRepositoryImplRows> rows) {
    if (rows->empty()) {
        co_return QList<LinkEntity>();
    }
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(rows->size()));
    for (const LinkEntry& row : *rows) {
        ids.append(row.id);
    }
    const std::optional<QString> locale = co_await listTextLocale(s);
    auto job = [ids, locale, rows](db::DbConnection& c) {
        ListExtras extras;
        extras.tagCounts = TagsDao::tagLinkCounts(c);
        extras.tags = TagsDao::tagsByLinkIds(c, ids);
        extras.urls = LinksDao::extractedUrlsByLinkIds(c, ids);
        if (locale) {
            extras.texts = LinksDao::localeTextsByLinkIds(c, *locale, ids);
        }
        return listEntities(*rows, extras);
    };
    co_return co_await s->linksDao->database().run(std::move(job));
}

Stream<QList<LinkEntity>> listStream(LinkRepositoryImplSharedPtr s, std::function<WatchPtr<LinkRepositoryImplRows>()> open) {
    WatchStream<LinkRepositoryImplRows, QList<LinkEntity>>::Resolve resolve = [s](std::shared_ptr<const LinkRepositoryImplRows> rows) {
        return resolveList(s, std::move(rows));
    };
    return WatchStream<LinkRepositoryImplRows, QList<LinkEntity>>::create(s->tasks, std::move(open), std::move(resolve));
}

// The list item of a row of a whole list.
LinkListItem listItemOf(LinkListRow&& row) {
    LinkEntity kind;
    kind.sourceType = row.sourceType;
    kind.url = row.url;
    kind.localMediaPath = row.localMediaPath;
    LinkListItem item;
    item.id = std::move(row.id);
    item.userId = std::move(row.userId);
    item.workspaceId = std::move(row.workspaceId);
    item.title = std::move(row.title);
    item.contentType = classifyContentType(kind);
    item.createdAt = row.createdAt;
    item.updatedAt = row.updatedAt;
    item.tagIds = std::move(row.tagIds);
    return item;
}

// A list watch's runs as list updates, one after the other in the order the runs ended: a change
// applies to what came before it, so none is dropped or overtaken (a whole list needs no work
// here; a change waits for what its entries carry).
class LinkListUpdates {
public:
    static Stream<LinkListUpdate> create(LinkRepositoryImplSharedPtr s, LinkListSelection selection) {
        auto state = std::make_shared<State>();
        state->shared = std::move(s);
        state->selection = std::move(selection);
        auto controller = std::make_shared<StreamController<LinkListUpdate>>();
        std::weak_ptr<StreamController<LinkListUpdate>> weakController = controller;
        controller->setOnListen([state, weakController] {
            if (auto strong = weakController.lock()) {
                start(state, strong);
            }
        });
        controller->setOnCancel([state] { stop(*state); });
        return controller->stream();
    }

private:
    using Controller = StreamController<LinkListUpdate>;
    struct ContextDeleter {
        void operator()(QObject* context) const { context->deleteLater(); }
    };
    struct State {
        LinkRepositoryImplSharedPtr shared;
        LinkListSelection selection;
        KeyedWatchPtr<LinkListRows> watch;
        std::unique_ptr<QObject, ContextDeleter> context;
        quint64 generation = 0;
        std::deque<LinkListRows> waiting;
        bool working = false;
    };

    static void start(const std::shared_ptr<State>& state, const std::shared_ptr<Controller>& controller) {
        ++state->generation;
        state->waiting.clear();
        state->working = false;
        try {
            state->watch = watchLinkListRows(state->shared->linksDao->database(), state->selection);
        } catch (...) {
            controller->addError(std::current_exception());
            return;
        }
        state->context.reset(new QObject());
        std::weak_ptr<State> weakState = state;
        state->watch->subscribe(
            state->context.get(),
            [weakState, controller](LinkListRows&& rows) {
                if (auto strong = weakState.lock()) {
                    strong->waiting.push_back(std::move(rows));
                    if (!strong->working) {
                        strong->working = true;
                        strong->shared->tasks->spawn(work(strong, controller, strong->generation),
                                                     QStringLiteral("LinkListUpdates"), QStringLiteral("list update"));
                    }
                }
            },
            [controller](std::exception_ptr error) { controller->addError(std::move(error)); });
    }

    static void stop(State& state) {
        ++state.generation;
        state.waiting.clear();
        state.working = false;
        state.context.reset();
        state.watch.reset();
    }

    static QCoro::Task<> work(std::shared_ptr<State> state, std::shared_ptr<Controller> controller,
                              quint64 generation) {
        while (state->generation == generation && !state->waiting.empty()) {
            LinkListRows rows = std::move(state->waiting.front());
            state->waiting.pop_front();
            LinkListUpdate update;
            std::exception_ptr error;
            try {
                update.whole = rows.whole;
                update.changed = std::move(rows.changed);
                if (rows.whole) {
                    update.writes = rows.writes;
                    update.items.reserve(static_cast<qsizetype>(rows.rows.size()));
                    for (LinkListRow& row : rows.rows) {
                        update.items.append(listItemOf(std::move(row)));
                    }
                } else if (!rows.entries.empty()) {
                    auto entries = std::make_shared<const LinkRepositoryImplRows>(std::move(rows.entries));
                    update.entities = co_await resolveList(state->shared, std::move(entries));
                    update.items.reserve(update.entities.size());
                    for (const LinkEntity& link : std::as_const(update.entities)) {
                        update.items.append(linkListItemOf(link));
                    }
                }
            } catch (...) {
                error = std::current_exception();
            }
            if (state->generation != generation) {
                co_return;
            }
            if (error) {
                controller->addError(error);
            } else {
                controller->add(update);
            }
        }
        if (state->generation == generation) {
            state->working = false;
        }
    }
};

QCoro::Task<QList<LinkEntity>> linksByIdsImpl(LinkRepositoryImplSharedPtr s, QStringList ids) {
    try {
        auto read = [ids](db::DbConnection& c) { return linkRowsByIds(c, ids); };
        LinkRepositoryImplRows readRows = co_await s->linksDao->database().run(std::move(read));
        auto rows = std::make_shared<const LinkRepositoryImplRows>(std::move(readRows));
        QList<LinkEntity> links = co_await resolveList(s, std::move(rows));
        co_return links;
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get links"));
    }
}

QCoro::Task<int> counted(QCoro::Task<int> count, QString failure) {
    try {
        co_return co_await std::move(count);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), failure);
    }
}

QCoro::Task<std::optional<QString>> processingStateImpl(LinkRepositoryImplSharedPtr s, QString linkId, QString userId) {
    try {
        co_return co_await s->linksDao->getProcessingState(linkId, userId);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get processing state"));
    }
}

QCoro::Task<QStringList> pendingIdsImpl(LinkRepositoryImplSharedPtr s, QString userId) {
    try {
        co_return co_await s->linksDao->getPendingProcessingIds(userId);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get pending processing IDs"));
    }
}

QCoro::Task<QString> saveLinkImpl(LinkRepositoryImplSharedPtr s, LinkEntity link) {
    try {
        co_await s->linksDao->insertLink(LinkMapper::toCompanion(link));
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to save link"));
    }
    co_return link.id;
}

// What a batch save did on the worker: per entry whether it was saved, up to the first failure.
struct BatchSaveOutcome {
    QList<bool> saved;
    std::exception_ptr failure;
    bool failedInLookup = false;
};

QCoro::Task<QList<bool>> saveLinksSkippingDuplicatesImpl(LinkRepositoryImplSharedPtr s, QList<LinkEntity> links, QString userId,
                                                         std::optional<QString> workspaceId) {
    // The failure is caught inside the transaction so that it commits the entries saved before it,
    // as saving them one by one would have. Each entry becomes its row on the worker, one at a time,
    // rather than a whole batch of rows being built up front and held until the end.
    auto work = [links = std::move(links), userId, workspaceId](db::DbConnection& c) {
        BatchSaveOutcome outcome;
        outcome.saved.reserve(links.size());
        std::optional<LinksDao::ContentHashProbe> existing;
        for (const LinkEntity& link : links) {
            const bool hashed = link.contentHash && !link.contentHash->isEmpty();
            try {
                outcome.failedInLookup = true;
                if (hashed && !existing) {
                    existing.emplace(c, userId, workspaceId);
                }
                if (hashed && existing->contains(*link.contentHash)) {
                    outcome.saved.append(false);
                    continue;
                }
                outcome.failedInLookup = false;
                const LinksCompanion row = LinkMapper::toCompanion(link);
                LinksDao::insertLink(c, row);
                if (existing) {
                    existing->inserted(row);
                }
                outcome.saved.append(true);
            } catch (...) {
                outcome.failure = std::current_exception();
                break;
            }
        }
        return outcome;
    };
    BatchSaveOutcome outcome;
    try {
        outcome = co_await s->linksDao->database().transaction(std::move(work));
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to save link"));
    }
    if (outcome.failure) {
        rethrowAsDatabase(outcome.failure, outcome.failedInLookup ? QStringLiteral("Failed to find link by content hash")
                                                                  : QStringLiteral("Failed to save link"));
    }
    co_return outcome.saved;
}

std::vector<ExtractedUrlsCompanion> urlCompanions(const LinkEntity& link) {
    std::vector<ExtractedUrlsCompanion> urls;
    urls.reserve(static_cast<std::size_t>(link.extractedUrls.size()));
    for (const ExtractedUrlEntity& url : link.extractedUrls) {
        ExtractedUrlsCompanion c;
        c.linkId = link.id;
        c.url = url.url;
        c.description = url.description;
        c.urlType = url.type;
        urls.push_back(std::move(c));
    }
    return urls;
}

// asked: the write is the user's ask of a re-run (askRerun), not an edit of an entry that waits.
QCoro::Task<bool> updateLinkImpl(LinkRepositoryImplSharedPtr s, LinkEntity link, bool asked) {
    // Every way of asking a re-run (the detail's action, the editor's duplicate answer, a share of a
    // saved address) writes the entry through here. The request is recorded before the row shows
    // it, so that a sync pass that reads the row awaiting its re-run also finds the request.
    const bool rerunAsked = s->reprocessRequests && link.aiProcessingState == u"pending_reprocess";
    const bool newlyAsked = rerunAsked && !s->reprocessRequests->isSet(link.id);
    // An ask asked again (after a failed call, or while the first waits) is an ask all the same;
    // an edit of an entry that waits (a description typed or cleared) is the user's act and is
    // written as it is.
    const bool isAsk = link.aiProcessingState == u"pending_reprocess" && (asked || newlyAsked);
    if (newlyAsked) {
        try {
            s->reprocessRequests->mark(link.id);
        } catch (...) {
            // Held for this run all the same; only its keeping across runs failed.
            AppLogger::error(QStringLiteral("Could not store the re-run asked for ") + link.id, kLinkRepositoryImplTag,
                             std::current_exception());
        }
    }
    bool replaced = false;
    std::exception_ptr failure;
    try {
        // An edit on this device keeps the columns the entry does not carry and counts as newer than
        // the stored copy, so the next sync sends it instead of taking the server's older row back.
        // The row and its extracted URLs change in one transaction: one edit, one change notice, so
        // the watched lists run their queries once and never see the row without its new URLs; and a
        // failure leaves the entry as it was.
        // The re-run copy clears the run's outputs; a description the user set is no run's output.
        const bool keepDescription =
            isAsk && s->userSetFields && s->userSetFields->isSet(UserSetField::description, link.id);
        auto work = [companion = LinkMapper::toCompanion(link), id = link.id, urls = urlCompanions(link),
                     keepDescription, isAsk](db::DbConnection& c) {
            LinksCompanion row = companion;
            if (keepDescription) {
                if (const std::optional<LinkEntry> stored = LinksDao::linkRowById(c, id)) {
                    row.description = stored->description;
                }
            }
            const bool written = LinksDao::updateLinkAsLocalEdit(c, row);
            if (written && isAsk) {
                // The outputs an ask empties are no change the user made: the server's values of
                // them are not the user's to replace. While the request is held the row keeps them
                // empty by itself; once it ends unanswered, the server's run stands.
                LinksDao::forgetEmptiedRunOutputs(c, id, keepDescription);
            }
            LinksDao::replaceExtractedUrls(c, id, urls);
            return written;
        };
        replaced = co_await s->linksDao->database().transaction(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (newlyAsked && (failure || !replaced)) {
        // The entry never showed the request.
        s->reprocessRequests->release(link.id);
    }
    if (failure) {
        rethrowAsDatabase(failure, QStringLiteral("Failed to update link"));
    }
    co_return replaced;
}

QCoro::Task<bool> setReadStateImpl(LinkRepositoryImplSharedPtr s, QString linkId, bool isRead, QDateTime at) {
    try {
        co_return co_await s->linksDao->recordReadToggle(std::move(linkId), isRead, at.toUTC());
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to update link"));
    }
}

QCoro::Task<int> deleteLinkImpl(LinkRepositoryImplSharedPtr s, QString linkId, QString userId) {
    std::optional<LinkEntry> row;
    int changed = 0;
    try {
        row = co_await s->linksDao->getLinkById(linkId, userId);
        changed = co_await s->linksDao->softDeleteLink(linkId, userId, s->clock->now().toUTC());
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to delete link"));
    }
    // A deleted entry is processed no more: its request ends here.
    if (changed > 0 && s->reprocessRequests) {
        s->reprocessRequests->release(linkId);
    }
    // A document's copy is the entry's own; an image may have been shared from elsewhere and stays.
    // A file another row still names is that row's too and stays with it.
    if (changed > 0 && row && row->localMediaPath && !row->localMediaPath->isEmpty() &&
        AppConstants::isDocumentType(row->sourceType)) {
        try {
            const QString stored = *row->localMediaPath;
            QStringList names{stored};
            if (LocalFileService::normalizedRelativePath(stored)) {
                names << co_await s->files->getDocumentPath(stored);
            }
            if (co_await s->linksDao->isMediaPathNamedByOtherLink(linkId, names)) {
                AppLogger::log(QStringLiteral("Kept document another entry names: ") + stored, kLinkRepositoryImplTag);
                co_return changed;
            }
            co_await s->files->deleteDocument(stored);
        } catch (...) {
            AppLogger::error(QStringLiteral("Document cascade delete failed (non-fatal)"), kLinkRepositoryImplTag, std::current_exception());
        }
    }
    co_return changed;
}

QCoro::Task<std::optional<QString>> optimizedMediaPathImpl(LinkRepositoryImplSharedPtr s, QString linkId, QString userId) {
    try {
        std::optional<LinkEntry> row = co_await s->linksDao->getLinkById(linkId, userId);
        if (!row || !row->localMediaPath || row->localMediaPath->isEmpty()) {
            co_return std::nullopt;
        }
        const QString path = co_await s->files->getDocumentPath(*row->localMediaPath);
        if (AppConstants::isImageType(row->sourceType)) {
            co_return co_await s->imageOptimizer.optimizeForOcr(path);
        }
        co_return path;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to get optimized media path"), kLinkRepositoryImplTag, std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<QMap<QString, int>> processingStatsImpl(LinkRepositoryImplSharedPtr s, QString userId) {
    try {
        QMap<QString, int> stats;
        stats.insert(QStringLiteral("total"), co_await s->linksDao->getTotalEntryCount(userId));
        stats.insert(QStringLiteral("private_not_processed"), co_await s->linksDao->getPrivateNotProcessedEntryCount(userId));
        stats.insert(QStringLiteral("processed"), co_await s->linksDao->getProcessedEntryCount(userId));
        stats.insert(QStringLiteral("pending"), co_await s->linksDao->getPendingEntryCount(userId));
        stats.insert(QStringLiteral("failed"), co_await s->linksDao->getFailedEntryCount(userId));
        co_return stats;
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get processing stats"));
    }
}

QCoro::Task<QList<LinkEntity>> healthCandidatesImpl(LinkRepositoryImplSharedPtr s, QString userId) {
    try {
        const std::vector<LinkEntry> rows = co_await s->linksDao->getLinksNeedingHealthCheck(userId);
        QList<LinkEntity> links;
        for (const LinkEntry& row : rows) {
            links.append(LinkMapper::toEntity(row));
        }
        co_return links;
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get links needing health check"));
    }
}

template <typename T>
QCoro::Task<> discarding(QCoro::Task<T> work, QString failure) {
    try {
        co_await std::move(work);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), failure);
    }
}

// The five texts of a translation, each a text or null.
Json translationMap(const std::optional<QString>& title, const std::optional<QString>& summary,
                    const std::optional<QString>& description, const std::optional<QString>& sourceLanguage,
                    const std::optional<QString>& bodyHash) {
    Json map = Json::object();
    map["title"] = toJson(title);
    map["content_summary"] = toJson(summary);
    map["description"] = toJson(description);
    map["source_language"] = toJson(sourceLanguage);
    map["body_hash"] = toJson(bodyHash);
    return map;
}

QCoro::Task<Json> requestTranslationImpl(LinkRepositoryImplSharedPtr s, QString linkId, QString locale) {
    if (!s->remote) {
        throw NetworkException(QStringLiteral("Link remote source not configured"));
    }
    const Json answer = co_await s->remote->requestTranslation(linkId, locale);
    const auto text = [&answer](const char* key) { return coerceStringOrNull(jsonField(answer, key)); };
    const std::optional<QString> answeredLocale = text("locale");
    const std::optional<QString> bodyHash = text("body_hash");
    LinkLocaleTextsCompanion row;
    row.linkId = linkId;
    row.locale = answeredLocale.value_or(locale);
    row.bodyHash = bodyHash.value_or(QString());
    row.title = text("title");
    row.contentSummary = text("content_summary");
    row.description = text("description");
    row.sourceLanguage = text("source_language");
    // A translation without its body hash could never be told current or stale: it is not kept.
    if (!linkId.isEmpty() && !row.locale->isEmpty() && !row.bodyHash->isEmpty()) {
        co_await s->linksDao->database().upsert(row);
    }
    co_return translationMap(*row.title, *row.contentSummary, *row.description, *row.sourceLanguage, bodyHash);
}

QCoro::Task<std::optional<Json>> freshTranslationImpl(LinkRepositoryImplSharedPtr s, QString linkId, QString locale,
                                                      std::optional<QString> bodyHash) {
    // Without the entry's body hash no stored translation can be told current.
    if (!bodyHash || bodyHash->isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<LinkLocaleText> row = co_await s->linksDao->database().selectSingleRow<LinkLocaleText>(
        QStringLiteral("SELECT * FROM link_locale_texts WHERE link_id = ? AND locale = ?"), {linkId, locale});
    if (!row || row->bodyHash != *bodyHash) {
        co_return std::nullopt;
    }
    co_return translationMap(row->title, row->contentSummary, row->description, row->sourceLanguage, row->bodyHash);
}

QCoro::Task<> setContentLanguageImpl(LinkRepositoryImplSharedPtr s, QString linkId, std::optional<QString> language) {
    if (s->remote) {
        co_await s->remote->setContentLanguage(linkId, language);
    }
}

QCoro::Task<QString> moveOrCopy(LinkRepositoryImplSharedPtr s, bool move, QString linkId, QString targetWorkspaceId,
                                std::shared_ptr<RequestCancel> cancel, bool preservePrivate) {
    const UserEntity user = co_await requireSignedInUser(s->auth);
    if (!s->remote) {
        throw NetworkException(QStringLiteral("Link remote source not configured"));
    }
    const QString what = move ? QStringLiteral("move") : QStringLiteral("copy");
    if (move && s->pusher) {
        // The server moves its own copy and the answer replaces the local row: edits not sent yet
        // go first, or the move would undo them.
        std::optional<LinkEntry> row;
        try {
            row = co_await s->linksDao->getLinkRowById(linkId);
        } catch (...) {
            rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to move link"));
        }
        const bool unsent = row && (!row->syncedAt || row->updatedAt > *row->syncedAt);
        if (unsent && !co_await s->pusher->pushLinkToRemoteIfOnline(linkId)) {
            throw NetworkException(QStringLiteral("Failed to move link"));
        }
    }
    auto token = std::make_shared<CancelToken>();
    if (cancel) {
        std::weak_ptr<CancelToken> weakToken = token;
        cancel->bind([weakToken] {
            if (auto strong = weakToken.lock()) {
                strong->cancel();
            }
        });
    }
    MobileLinkRecord record;
    try {
        QCoro::Task<MobileLinkRecord> call =
            move ? s->remote->moveLink(linkId, token, preservePrivate, targetWorkspaceId)
                 : s->remote->copyLink(linkId, token, preservePrivate, targetWorkspaceId);
        record = co_await std::move(call);
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to ") + what + QStringLiteral(" link"));
    }
    // The server has done it. Reporting a failure of the local copy now would make the user try
    // again (and a copy twice); the next sync brings the row instead.
    try {
        LinksCompanion moved = MobileLinkRecordToCompanion::toLinksCompanion(record, s->clock->now());
        // The server moved the entry as it holds it: a re-run asked here and not yet answered
        // stays asked, not the run it replaces.
        const bool rerunAsked =
            move && record.id == linkId && s->reprocessRequests && s->reprocessRequests->isSet(linkId);
        // A category of the workspace the entry left is none of its new workspace's.
        auto write = [moved, linkId = record.id, rerunAsked, isMove = move && record.id == linkId,
                      now = s->clock->now()](db::DbConnection& c) mutable {
            if (rerunAsked) {
                LinksDao::keepAskedRerun(c, moved, linkId);
            }
            // A field changed here and not sent yet is no part of the move: it keeps its value.
            const std::optional<LinkEntry> before = isMove ? LinksDao::linkRowById(c, linkId) : std::nullopt;
            const std::optional<QString> category = moved.categoryId.present() ? moved.categoryId.value() : std::nullopt;
            if (category && !CategoriesDao::categoryFitsWorkspace(CategoriesDao::categoryWorkspaces(c), *category,
                                                                  moved.workspaceId.value())) {
                AppLogger::log(QStringLiteral("Link %1: category_id %2 is not a category of its new workspace — "
                                              "taken as no category")
                                   .arg(linkId, *category),
                               kLinkRepositoryImplTag);
                moved.categoryId = std::optional<QString>();
            }
            LinksDao::upsertLink(c, moved);
            if (before) {
                LinksDao::keepFieldsChangedHere(c, *before, now);
            }
        };
        co_await s->linksDao->database().transaction(std::move(write));
        co_await s->tagRebinder->rebindLinkTagsToWorkspace(linkId, record.id, targetWorkspaceId, user.id);
    } catch (...) {
        AppLogger::error(QStringLiteral("Local write after the server's ") + what + QStringLiteral(" of ") + linkId +
                             QStringLiteral(" failed; the next sync brings the entry"),
                         kLinkRepositoryImplTag, std::current_exception());
    }
    co_return record.id;
}

} // namespace

LinkRepositoryImpl::LinkRepositoryImpl(LinkRepositoryDeps deps) {
    if (!deps.linksDao || !deps.tagsDao || !deps.files || !deps.tagRebinder || !deps.clock || !deps.tasks) {
        throw std::invalid_argument("LinkRepositoryImpl: links and tags access objects, file store, tag rebinder, "
                                    "clock and task scope are required");
    }
    m_shared = std::make_shared<const LinkRepositoryDeps>(std::move(deps));
}

LinkRepositoryImpl::~LinkRepositoryImpl() = default;

QCoro::Task<QString> LinkRepositoryImpl::saveLink(LinkEntity link) {
    return saveLinkImpl(m_shared, std::move(link));
}

QCoro::Task<bool> LinkRepositoryImpl::updateLink(LinkEntity link) {
    return updateLinkImpl(m_shared, std::move(link), false);
}

QCoro::Task<bool> LinkRepositoryImpl::askRerun(LinkEntity copy) {
    return updateLinkImpl(m_shared, std::move(copy), true);
}

QCoro::Task<bool> LinkRepositoryImpl::setReadState(QString linkId, bool isRead, QDateTime at) {
    return setReadStateImpl(m_shared, std::move(linkId), isRead, std::move(at));
}

QCoro::Task<std::optional<LinkEntity>> LinkRepositoryImpl::getLinkById(QString linkId, QString userId) {
    return lookup(m_shared, m_shared->linksDao->getLinkById(std::move(linkId), std::move(userId)),
                  QStringLiteral("Failed to get link by id"));
}

QCoro::Task<std::optional<LinkEntity>> LinkRepositoryImpl::findByContentHash(QString contentHash, QString userId,
                                                                             std::optional<QString> workspaceId) {
    return lookup(m_shared,
                  m_shared->linksDao->findByContentHash(std::move(contentHash), std::move(userId), std::move(workspaceId)),
                  QStringLiteral("Failed to find link by content hash"));
}

QCoro::Task<QList<bool>> LinkRepositoryImpl::saveLinksSkippingDuplicates(QList<LinkEntity> links, QString userId,
                                                                         std::optional<QString> workspaceId) {
    return saveLinksSkippingDuplicatesImpl(m_shared, std::move(links), std::move(userId), std::move(workspaceId));
}

QCoro::Task<int> LinkRepositoryImpl::deleteLink(QString linkId, QString userId) {
    return deleteLinkImpl(m_shared, std::move(linkId), std::move(userId));
}

Stream<QList<LinkEntity>> LinkRepositoryImpl::watchAllLinks(QString userId, std::optional<QString> workspaceId,
                                                            LinkListFilter f) {
    LinksDao* links = m_shared->linksDao;
    if (!workspaceId) {
        return listStream(m_shared, [links, userId] { return links->watchAllLinks(userId); });
    }
    return listStream(m_shared, [links, userId, ws = *workspaceId, f] {
        return links->watchAllLinksInWorkspace(ws, f.includeLegacyPersonal, f.onlyFiles, f.onlyPrivate, userId);
    });
}

Stream<QList<LinkEntity>> LinkRepositoryImpl::watchFavorites(QString userId, std::optional<QString> workspaceId,
                                                             LinkListFilter f) {
    LinksDao* links = m_shared->linksDao;
    return listStream(m_shared, [links, userId, ws = workspaceId.value_or(QString()), f] {
        return links->watchFavoriteLinksInWorkspace(ws, f.includeLegacyPersonal, f.onlyFiles, f.onlyPrivate, userId);
    });
}

Stream<QList<LinkEntity>> LinkRepositoryImpl::watchLinksByCategory(QString categoryId, QString userId,
                                                                   std::optional<QString> workspaceId,
                                                                   LinkListFilter f) {
    LinksDao* links = m_shared->linksDao;
    return listStream(m_shared, [links, categoryId, userId, ws = workspaceId.value_or(QString()), f] {
        return links->watchLinksByCategoryInWorkspace(categoryId, ws, f.includeLegacyPersonal, f.onlyFiles,
                                                      f.onlyPrivate, userId);
    });
}

Stream<QList<LinkEntity>> LinkRepositoryImpl::watchSearchResults(QString query, QString userId,
                                                                 std::optional<QString> workspaceId,
                                                                 LinkListFilter f) {
    LinksDao* links = m_shared->linksDao;
    return listStream(m_shared, [links, query, userId, ws = workspaceId.value_or(QString()), f] {
        return links->searchLinksInWorkspace(query, ws, f.includeLegacyPersonal, f.onlyFiles, f.onlyPrivate, userId);
    });
}

QCoro::Task<int> LinkRepositoryImpl::countLinksInWorkspace(QString userId, bool includeLegacyPersonal,
                                                           std::optional<QString> workspaceId) {
    return m_shared->linksDao->countLinksInWorkspace(workspaceId.value_or(QString()), includeLegacyPersonal,
                                                 std::move(userId));
}

QCoro::Task<int> LinkRepositoryImpl::getFileEntryCount(QString userId) {
    return counted(m_shared->linksDao->getFileEntryCount(std::move(userId)), QStringLiteral("Failed to get file entry count"));
}

QCoro::Task<std::optional<QString>> LinkRepositoryImpl::getProcessingState(QString linkId, QString userId) {
    return processingStateImpl(m_shared, std::move(linkId), std::move(userId));
}

QCoro::Task<QStringList> LinkRepositoryImpl::getPendingProcessingIds(QString userId) {
    return pendingIdsImpl(m_shared, std::move(userId));
}

QCoro::Task<int> LinkRepositoryImpl::resetStaleProcessingEntries(QString userId) {
    return counted(m_shared->linksDao->resetStaleProcessingEntries(std::move(userId)),
                   QStringLiteral("Failed to reset stale processing entries"));
}

namespace {

QCoro::Task<> markPermanentlyFailedImpl(LinkRepositoryImplSharedPtr s, QString linkId, QString userId) {
    co_await discarding(s->linksDao->markProcessingPermanentlyFailed(linkId, std::move(userId)),
                        QStringLiteral("Failed to mark processing permanently failed"));
    // The queue gave the entry up: no answer to its request comes any more.
    if (s->reprocessRequests) {
        s->reprocessRequests->release(linkId);
    }
}

} // namespace

QCoro::Task<> LinkRepositoryImpl::markProcessingPermanentlyFailed(QString linkId, QString userId) {
    return markPermanentlyFailedImpl(m_shared, std::move(linkId), std::move(userId));
}

QCoro::Task<QMap<QString, int>> LinkRepositoryImpl::getProcessingStats(QString userId) {
    return processingStatsImpl(m_shared, std::move(userId));
}

QCoro::Task<std::optional<QString>> LinkRepositoryImpl::getOptimizedMediaPath(QString linkId, QString userId) {
    return optimizedMediaPathImpl(m_shared, std::move(linkId), std::move(userId));
}

QCoro::Task<QList<LinkEntity>> LinkRepositoryImpl::getLinksNeedingHealthCheck(QString userId, HealthCheckBatchLimits) {
    // The access object applies the batch rules itself (10 links; 3 days after a failure, 7 after
    // a success), which are the defaults of the limits.
    return healthCandidatesImpl(m_shared, std::move(userId));
}

QCoro::Task<> LinkRepositoryImpl::updateHealthCheck(QString linkId, QString userId, QDateTime checkedAt,
                                                    std::optional<int> httpStatusCode) {
    return discarding(m_shared->linksDao->updateHealthCheck(std::move(linkId), std::move(userId), std::move(checkedAt),
                                                        httpStatusCode),
                      QStringLiteral("Failed to update health check"));
}

QCoro::Task<> LinkRepositoryImpl::setContentLanguage(QString linkId, std::optional<QString> languageCode) {
    return setContentLanguageImpl(m_shared, std::move(linkId), std::move(languageCode));
}

QCoro::Task<Json> LinkRepositoryImpl::requestTranslation(QString linkId, QString locale) {
    return requestTranslationImpl(m_shared, std::move(linkId), std::move(locale));
}

QCoro::Task<std::optional<Json>> LinkRepositoryImpl::freshTranslation(QString linkId, QString locale,
                                                                      std::optional<QString> bodyHash) {
    return freshTranslationImpl(m_shared, std::move(linkId), std::move(locale), std::move(bodyHash));
}

QCoro::Task<QString> LinkRepositoryImpl::copyLink(QString linkId, QString targetWorkspaceId,
                                                  std::shared_ptr<RequestCancel> cancel, bool preservePrivate) {
    return moveOrCopy(m_shared, false, std::move(linkId), std::move(targetWorkspaceId), std::move(cancel),
                      preservePrivate);
}

QCoro::Task<QString> LinkRepositoryImpl::moveLink(QString linkId, QString targetWorkspaceId,
                                                  std::shared_ptr<RequestCancel> cancel, bool preservePrivate) {
    return moveOrCopy(m_shared, true, std::move(linkId), std::move(targetWorkspaceId), std::move(cancel),
                      preservePrivate);
}

namespace {

LinkListSelection selectionOf(const LinkListQuery& query) {
    LinkListSelection selection;
    selection.workspaceId = query.workspaceId;
    selection.includeLegacyPersonal = query.filter.includeLegacyPersonal;
    selection.onlyFiles = query.filter.onlyFiles;
    selection.onlyPrivate = query.filter.onlyPrivate;
    selection.userId = query.userId;
    selection.favoritesOnly = query.favoritesOnly;
    selection.categoryId = query.favoritesOnly ? std::nullopt : query.categoryId;
    selection.search = query.search;
    return selection;
}

QCoro::Task<LinkListHead> listHeadImpl(LinkRepositoryImplSharedPtr s, LinkListSelection selection, int limit) {
    try {
        auto read = [selection = std::move(selection), limit](db::DbConnection& c) {
            return linkListHeadRows(c, selection, limit);
        };
        LinkListHeadRows head = co_await s->linksDao->database().run(std::move(read));
        LinkListHead out;
        out.writes = head.writes;
        out.links = co_await resolveList(s, std::make_shared<const LinkRepositoryImplRows>(std::move(head.rows)));
        co_return out;
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get the first links of a list"));
    }
}

class DatabaseLinkListSource final : public LinkListSource {
public:
    explicit DatabaseLinkListSource(LinkRepositoryDeps deps)
        : m_shared(std::make_shared<const LinkRepositoryDeps>(std::move(deps))) {}

    Stream<LinkListUpdate> watchLinkList(LinkListQuery query) override {
        return LinkListUpdates::create(m_shared, selectionOf(query));
    }

    QCoro::Task<QList<LinkEntity>> getLinksByIds(QStringList ids, QString /*userId*/) override {
        return linksByIdsImpl(m_shared, std::move(ids));
    }

    QCoro::Task<LinkListHead> getListHead(LinkListQuery query, int limit) override {
        return listHeadImpl(m_shared, selectionOf(query), limit);
    }

private:
    LinkRepositoryImplSharedPtr m_shared;
};

} // namespace

std::shared_ptr<LinkListSource> makeDatabaseLinkListSource(LinkRepositoryDeps deps) {
    if (!deps.linksDao || !deps.tasks) {
        throw std::invalid_argument("The link list source needs the links access object and the task scope");
    }
    return std::make_shared<DatabaseLinkListSource>(std::move(deps));
}

} // namespace qn
