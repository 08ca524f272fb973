// The operations of MobileApiClient: one request each (the page reads and the capped count send
// several), every one through execute() so failures arrive as QuorvelinApiException.

#include "backend/network/mobile_api_client.h"

#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/mobile_api_json.h"
#include "core/utils/run_in_pool.h"

#include <QSet>

#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qn {

namespace {

// Starts from an explicit array because a default Json is null: an empty list of ids must go out
// as [] and not as null.
Json jsonList(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) {
        list.push_back(toJson(text));
    }
    return list;
}

// The records are moved into the list: batches of links and read states are large.
Json jsonList(std::vector<Json>&& records) {
    // The array type is set at once, since get_ref below throws when the value is not an array. An
    // empty batch also stays [].
    Json list(Json::value_t::array);
    // Works on the vector inside the JSON value, so the space can be reserved in one step and each
    // record moved in instead of copied.
    auto& elements = list.get_ref<Json::array_t&>();
    elements.reserve(records.size());
    std::move(records.begin(), records.end(), std::back_inserter(elements));
    return list;
}

// The id enters through value() and constant text through the constructor or fixed(), which lets
// ApiPath tell data from literal path text. Keep that split when adding an operation.
ApiPath linkPath(const QString& linkId) { return ApiPath(QStringLiteral("/links")).value(linkId); }

// The records of the two kinds of link page.
std::vector<MobileLinkRecord>& recordsOf(MobileLinksPage& page) { return page.data; }
// The wire page calls its list records where the other pages call it data. walkPages and
// fetchAllLinkPages go through recordsOf to stay the same for every page type, so a new page type
// needs an overload here.
std::vector<Json>& recordsOf(MobileLinkWirePage& page) { return page.records; }
std::vector<MobileTagRecord>& recordsOf(MobileTagsPage& page) { return page.data; }

} // namespace

// Builds a POST whose body is {"records":[...]}. The arguments are taken by value because this
// coroutine suspends while the body is encoded, and a reference could outlive what the caller
// passed.
QCoro::Task<MobileApiClient::RequestSpec> MobileApiClient::withRecords(ApiPath path, std::vector<Json> records,
                                                                       ApiQuery query) {
    auto encode = [records = std::move(records)]() mutable {
        // The exchange takes the records out of the lambda, so a second call would encode an empty
        // list. A single pair that begins with a text makes the braces an object, not an array.
        return dumpJson(Json{{"records", jsonList(std::exchange(records, {}))}});
    };
    RequestSpec spec = withoutBody("POST", std::move(path));
    spec.query = std::move(query);
    // The encoding runs on the pool and this coroutine resumes with the finished bytes, so a large
    // batch does not hold up the calling thread.
    spec.body = co_await runInPool(std::move(encode));
    co_return spec;
}

// ---- Pages ----

template <typename Page, typename OnPage>
QCoro::Task<> MobileApiClient::walkPages(ApiPath path, std::optional<QString> updatedAfter,
                                         std::optional<QString> locale, QString workspaceId, OnPage onPage,
                                         const char* overflowMessage) {
    // Follows the server's cursor from page to page: request, count, check the limits, hand the
    // page to onPage, then decide whether to go on. The walk ends normally when onPage returns
    // true or the server names no further page. It throws when a limit is passed, when a cursor
    // comes back, or when kMaxPages pages have each asked for another.
    std::optional<QString> cursor;
    // Keeps all cursors followed so far, not just the last, so a longer loop is caught too: if the
    // pages name A, B and then A again, the walk is refused at the third page.
    QSet<QString> cursorsGiven;
    qint64 records = 0;
    qint64 bytes = 0;
    int emptyInARow = 0;
    // A copy, so a change of the client's limits while a request is awaited does not alter a walk
    // under way.
    const ListingLimits limits = m_listingLimits;
    // Builds the exception and leaves the throw to the caller. It names the listing through
    // loggable(), not the raw path. The captured path belongs to this coroutine's frame, so the
    // reference holds across the awaits.
    auto refuse = [&path](const QString& why) {
        return QuorvelinApiException(QStringLiteral("Listing of ") + path.loggable() + QStringLiteral(" given up: ") + why);
    };
    int pages = 0;
    while (pages < kMaxPages) {
        // Rebuilt for each page because get() takes it over. The filters stay the same throughout;
        // only the cursor changes, and the first request has none. The overflow messages passed in
        // spell out page count and page size as text, so changes to kMaxPages or kPageLimit must
        // be carried over to them by hand.
        ApiQuery query{{QStringLiteral("limit"), QString::number(kPageLimit)}};
        if (cursor) {
            query.emplace_back(QStringLiteral("cursor"), *cursor);
        }
        if (updatedAfter) {
            query.emplace_back(QStringLiteral("updated_after"), *updatedAfter);
        }
        if (locale) {
            query.emplace_back(QStringLiteral("locale"), *locale);
        }
        withWorkspaceId(query, workspaceId);
        RequestSpec spec = get(path, std::move(query));
        Page page;
        qint64 pageBytes = 0;
        if constexpr (std::is_same_v<Page, MobileLinkWirePage>) {
            // Shared by the callback, which fills it while the body is decoded, and this loop,
            // which then asks it for the page. A new decoder for every request keeps one page's
            // state out of the next.
            auto decoder = std::make_shared<MobileLinkWirePageDecoder>();
            spec.decodeBody = [decoder](const QByteArray& raw) { return decoder->decode(raw); };
            const TransportResponse response = co_await execute(spec);
            pageBytes = response.rawBody.size();
            page = decoder->page(requiredData(response, spec));
        } else {
            const TransportResponse response = co_await execute(spec);
            pageBytes = response.rawBody.size();
            page = Page::fromJson(requiredData(response, spec));
        }
        // Must be read before onPage runs, because the merging callbacks move the records out and
        // the empty-page check below would then see every page as empty.
        const qint64 pageRecords = static_cast<qint64>(recordsOf(page).size());
        records += pageRecords;
        bytes += pageBytes;
        // Checked before the page is handed on, so a page that goes over is never merged. With a
        // limit of 1000 and pages of 500, the first two pass, since 1000 is not more than 1000,
        // and the third throws.
        if (records > limits.maxRecords) {
            throw refuse(QStringLiteral("more than %1 records").arg(limits.maxRecords));
        }
        if (bytes > limits.maxBytes) {
            throw refuse(QStringLiteral("more than %1 bytes").arg(limits.maxBytes));
        }
        // The callback may end the walk early. That is an ordinary end, and the page's cursor is
        // then not looked at.
        if (onPage(page)) {
            co_return;
        }
        // An absent hasMore does not equal false, so in that case the cursor alone decides. An
        // explicit false ends the walk even if a cursor came with it.
        if (!page.nextCursor || page.nextCursor->isEmpty() || page.hasMore == std::optional<bool>(false)) {
            co_return;
        }
        // Only pages without records that follow each other directly add up. Pages of 0, 0, 5 and
        // 0 records give 1, 2, 0 and 1, so a limit of 3 is not reached; a third empty page in
        // direct succession would be refused.
        emptyInARow = pageRecords == 0 ? emptyInARow + 1 : 0;
        if (emptyInARow >= limits.maxEmptyPagesInARow) {
            throw refuse(QStringLiteral("%1 empty pages in a row still claim more").arg(emptyInARow));
        }
        if (cursorsGiven.contains(*page.nextCursor)) {
            throw refuse(QStringLiteral("the server gave the same page cursor twice"));
        }
        cursorsGiven.insert(*page.nextCursor);
        cursor = page.nextCursor;
        ++pages;
    }
    // Reached only after kMaxPages pages that each named a further one. It is a std::logic_error,
    // so a handler for QuorvelinApiException does not catch it.
    throw std::logic_error(overflowMessage);
}

// Merges the whole /links listing into one page, for typed records and wire records alike. Page
// must have an overload of recordsOf and the locale text members used below. If the walk throws,
// the pages gathered so far are dropped, so a caller never gets part of a listing.
template <typename Page>
QCoro::Task<Page> MobileApiClient::fetchAllLinkPages(std::optional<QString> updatedAfter, QString workspaceId) {
    const QString locale = co_await readContentLocale();
    // The callback refers to this local, which is sound because walkPages is awaited to its end
    // before this coroutine returns.
    Page merged;
    auto merge = [&merged](Page& page) {
        auto& into = recordsOf(merged);
        // While nothing is gathered yet the page's vector is taken over whole, which spares a
        // listing of one page the moving of single records. Later pages are appended.
        if (into.empty()) {
            into = std::move(recordsOf(page));
        } else {
            std::move(recordsOf(page).begin(), recordsOf(page).end(), std::back_inserter(into));
        }
        std::move(page.linkLocaleText.begin(), page.linkLocaleText.end(), std::back_inserter(merged.linkLocaleText));
        merged.clearedLinkLocaleText += page.clearedLinkLocaleText;
        merged.serverTime = maxDateTime(merged.serverTime, page.serverTime);
        // Never asks for an early end, as the merged listing has to be complete.
        return false;
    };
    co_await walkPages<Page>(ApiPath(QStringLiteral("/links")), std::move(updatedAfter), locale,
                             std::move(workspaceId), std::move(merge),
                             "Mobile links GET exceeded 100000 pages (limit=500).");
    // The merged page stands for the complete listing, so it must not invite its reader to ask for
    // another page.
    merged.hasMore = false;
    merged.nextCursor.reset();
    co_return merged;
}

// The same walk and merge as for links, but without a locale in the query and without locale texts
// to gather.
QCoro::Task<MobileTagsPage> MobileApiClient::fetchAllTagPages(std::optional<QString> updatedAfter,
                                                              QString workspaceId) {
    MobileTagsPage merged;
    auto merge = [&merged](MobileTagsPage& page) {
        for (auto& record : page.data) {
            merged.data.push_back(std::move(record));
        }
        merged.serverTime = maxDateTime(merged.serverTime, page.serverTime);
        return false;
    };
    co_await walkPages<MobileTagsPage>(ApiPath(QStringLiteral("/tags")), std::move(updatedAfter), std::nullopt,
                                       std::move(workspaceId), std::move(merge),
                                       "Mobile tags GET exceeded 100000 pages (limit=500).");
    merged.hasMore = false;
    merged.nextCursor.reset();
    co_return merged;
}

// ---- Shared by links and tags ----

QCoro::Task<MobileIdRecordsPage> MobileApiClient::fetchDeletedIds(QString resource, QString workspaceId) {
    // One request with no cursor followed, unlike the full listings: the caller gets the ids that
    // a single answer holds. Links and tags share it and differ in the resource path alone.
    ApiQuery query{{QStringLiteral("is_deleted"), QStringLiteral("true")}};
    withWorkspaceId(query, workspaceId);
    RequestSpec spec = get(ApiPath(resource), std::move(query));
    const TransportResponse response = co_await execute(spec);
    co_return MobileIdRecordsPage::fromJson(requiredData(response, spec));
}

// Serves links and tags. The records are encoded off the calling thread by withRecords before the
// request goes out.
QCoro::Task<MobileBatchUpsertResponse> MobileApiClient::postBatchUpsert(QString path, std::vector<Json> records,
                                                                        QString workspaceId) {
    RequestSpec spec = co_await withRecords(ApiPath(path), std::move(records), workspaceOnlyQuery(workspaceId));
    const TransportResponse response = co_await execute(spec);
    co_return MobileBatchUpsertResponse::fromJson(requiredData(response, spec));
}

QCoro::Task<MobileBatchSoftDeleteResponse> MobileApiClient::postBatchSoftDelete(QString path, QStringList ids,
                                                                                QString workspaceId) {
    // The ids are encoded in place, without the detour over the pool that records take. Two ids
    // "a" and "b" make the body {"ids":["a","b"]}.
    RequestSpec spec = withJson("POST", ApiPath(path), Json{{"ids", jsonList(ids)}}, workspaceOnlyQuery(workspaceId));
    const TransportResponse response = co_await execute(spec);
    co_return MobileBatchSoftDeleteResponse::fromJson(requiredData(response, spec));
}

// ---- Links ----

QCoro::Task<MobileLinksPage> MobileApiClient::getLinks(QString workspaceId) {
    co_return co_await fetchAllLinkPages<MobileLinksPage>(std::nullopt, std::move(workspaceId));
}

QCoro::Task<MobileLinksPage> MobileApiClient::getLinksUpdatedAfter(QString updatedAfter, QString workspaceId) {
    co_return co_await fetchAllLinkPages<MobileLinksPage>(std::move(updatedAfter), std::move(workspaceId));
}

// Takes the same walk as getLinks, but the page type makes walkPages decode through
// MobileLinkWirePageDecoder and leaves the records as JSON values instead of MobileLinkRecord.
QCoro::Task<MobileLinkWirePage> MobileApiClient::getLinkWireRecords(QString workspaceId) {
    co_return co_await fetchAllLinkPages<MobileLinkWirePage>(std::nullopt, std::move(workspaceId));
}

QCoro::Task<MobileLinkWirePage> MobileApiClient::getLinkWireRecordsUpdatedAfter(QString updatedAfter,
                                                                               QString workspaceId) {
    co_return co_await fetchAllLinkPages<MobileLinkWirePage>(std::move(updatedAfter), std::move(workspaceId));
}

// Counts by reading whole pages, so the limits of walkPages apply here too. The result is exact up
// to kCountCap; one more than the cap means "more than the cap", not a true number.
QCoro::Task<int> MobileApiClient::countLinksUpdatedAfterCapped(QString updatedAfter, QString workspaceId) {
    int sum = 0;
    // Stops at the first page that takes the sum past the cap.
    auto count = [&sum](MobileLinksPage& page) {
        sum += static_cast<int>(page.data.size());
        return sum > kCountCap;
    };
    // No locale is sent and none is looked up, since the records are counted and then dropped.
    co_await walkPages<MobileLinksPage>(ApiPath(QStringLiteral("/links")), std::move(updatedAfter), std::nullopt,
                                        std::move(workspaceId), std::move(count),
                                        "Mobile links count exceeded 100000 pages (limit=500).");
    // With a cap of 1000 and pages of 500, the sums run 500, 1000, 1500. The walk stops at 1500
    // and the caller gets 1001.
    co_return sum > kCountCap ? kCountCap + 1 : sum;
}

QCoro::Task<MobileIdRecordsPage> MobileApiClient::getDeletedLinkIds(QString workspaceId) {
    co_return co_await fetchDeletedIds(QStringLiteral("/links"), std::move(workspaceId));
}

QCoro::Task<MobileLinkRecord> MobileApiClient::getLinkById(QString linkId, Attempts attempts) {
    RequestSpec spec = get(linkPath(linkId));
    // Passes the caller's choice of a single attempt on to the request; otherwise it is sent like
    // the other reads.
    spec.once = attempts == Attempts::once;
    const TransportResponse response = co_await execute(spec);
    // body and list refer into the answer, so response has to stay a named local until the record
    // has been made.
    const Json& body = mobile_json::requireObject(requiredData(response, spec), "body");
    const Json* list = mobile_json::strictList(body, "data");
    // A single link also arrives as a list under "data", of which the first entry is used. An
    // absent or empty list means there is no such link. The exception thrown for it does not
    // derive from QuorvelinApiException, so callers need a handler of its own.
    if (list == nullptr || list->empty()) {
        throw MobileApiNotFoundException::instance();
    }
    co_return MobileLinkRecord::fromJson(mobile_json::requireObject(list->front(), "data"));
}

QCoro::Task<MobileLinkStatus> MobileApiClient::getLinkStatus(QString linkId) {
    RequestSpec spec = get(linkPath(linkId).fixed(QStringLiteral("/status")));
    const TransportResponse response = co_await execute(spec);
    const Json& body = mobile_json::requireObject(requiredData(response, spec), "body");
    const Json* data = mobile_json::strictObject(body, "data");
    // Here "data" is an object, not a list as in getLinkById. Its absence is reported with the
    // same not-found exception.
    if (data == nullptr) {
        throw MobileApiNotFoundException::instance();
    }
    co_return MobileLinkStatus::fromJson(*data);
}

QCoro::Task<MobileBatchUpsertResponse> MobileApiClient::batchUpsertLinks(std::vector<Json> records,
                                                                         QString workspaceId) {
    co_return co_await postBatchUpsert(QStringLiteral("/links/batch"), std::move(records), std::move(workspaceId));
}

QCoro::Task<> MobileApiClient::softDeleteLink(QString linkId) {
    // Nothing is read from the answer: returning without an exception is the success. The
    // temporary request lives until the awaited expression ends, so it is still there while the
    // coroutine is suspended.
    co_await execute(withoutBody("DELETE", linkPath(linkId)));
}

QCoro::Task<MobileBatchSoftDeleteResponse> MobileApiClient::batchSoftDeleteLinks(QStringList ids,
                                                                                 QString workspaceId) {
    co_return co_await postBatchSoftDelete(QStringLiteral("/links/soft-delete-batch"), std::move(ids),
                                           std::move(workspaceId));
}

// The text of action counts twice: it ends the path, and its "/copy" ending decides whether the
// request is marked as creating something. A move is not marked. The action goes in through
// fixed(), so pass literals only.
QCoro::Task<MobileLinkRecord> MobileApiClient::copyOrMove(QString action, QString linkId,
                                                          std::shared_ptr<CancelToken> cancelToken,
                                                          bool preservePrivate, QString targetWorkspaceId) {
    Json body = Json::object();
    body["target_workspace_id"] = toJson(targetWorkspaceId);
    body["preserve_private"] = preservePrivate;
    RequestSpec spec = withJson("POST", linkPath(linkId).fixed(action), body);
    spec.cancel = std::move(cancelToken);
    // A copy the server made once must not be made again by a retry.
    spec.createsOnServer = action.endsWith(QLatin1String("/copy"));
    const TransportResponse response = co_await execute(spec);
    co_return parseSingleLinkRecord(requiredData(response, spec));
}

QCoro::Task<MobileLinkRecord> MobileApiClient::copyLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                                        bool preservePrivate, QString targetWorkspaceId) {
    co_return co_await copyOrMove(QStringLiteral("/copy"), std::move(linkId), std::move(cancelToken), preservePrivate,
                                  std::move(targetWorkspaceId));
}

QCoro::Task<MobileLinkRecord> MobileApiClient::moveLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                                        bool preservePrivate, QString targetWorkspaceId) {
    co_return co_await copyOrMove(QStringLiteral("/move"), std::move(linkId), std::move(cancelToken), preservePrivate,
                                  std::move(targetWorkspaceId));
}

QCoro::Task<Json> MobileApiClient::postLinkTranslation(QString linkId, QString locale) {
    RequestSpec spec = withJson("POST", linkPath(linkId).fixed(QStringLiteral("/translation")),
                                Json{{"locale", toJson(locale)}});
    const TransportResponse response = co_await execute(spec);
    // The caller gets the JSON object itself and not a typed record, so what it contains is not
    // checked here beyond its being an object.
    co_return mobile_json::requireObject(requiredData(response, spec), "body");
}

QCoro::Task<> MobileApiClient::postLinkLanguage(QString linkId, QString contentLanguage) {
    co_await execute(withJson("POST", linkPath(linkId).fixed(QStringLiteral("/language")),
                              Json{{"content_language", toJson(contentLanguage)}}));
}

QCoro::Task<Json> MobileApiClient::postLinkSpeech(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                                  QString locale, QString source) {
    Json body = Json::object();
    body["locale"] = toJson(locale);
    body["source"] = toJson(source);
    RequestSpec spec = withJson("POST", linkPath(linkId).fixed(QStringLiteral("/speech")), body);
    spec.cancel = std::move(cancelToken);
    // The retry count starts at its maximum instead of zero. The two limits after it replace the
    // usual ones: as HttpClientTimeouts defines them, the receive limit restarts with every chunk,
    // so only the total limit bounds an answer that arrives slowly.
    spec.presetRetryCount = kMaxRetries;
    spec.receiveTimeout = kSpeechReceiveTimeout;
    spec.totalTimeout = kSpeechTotalTimeout;
    // The call goes to dispatch instead of execute, so this method sorts the errors itself. After
    // the try block exactly one of the two optionals is filled; an exception that is no
    // TransportError passes straight through.
    std::optional<TransportResponse> response;
    std::optional<TransportError> failure;
    try {
        response = co_await dispatch(spec, 0);
    } catch (const TransportError& error) {
        failure = error;
    }
    if (failure) {
        // The reader tells a user's cancel from a failure, so the cancellation goes up unchanged.
        if (failure->kind() == TransportErrorKind::Cancel) {
            throw *failure;
        }
        // Other failures are turned into the type that callers get from the rest of the
        // operations, so one handler serves them all.
        throw QuorvelinApiException::fromTransportError(*failure);
    }
    co_return mobile_json::requireObject(requiredData(*response, spec), "body");
}

// ---- Tags ----

QCoro::Task<MobileTagsPage> MobileApiClient::getTags(QString workspaceId) {
    co_return co_await fetchAllTagPages(std::nullopt, std::move(workspaceId));
}

QCoro::Task<MobileTagsPage> MobileApiClient::getTagsUpdatedAfter(QString updatedAfter, QString workspaceId) {
    co_return co_await fetchAllTagPages(std::move(updatedAfter), std::move(workspaceId));
}

QCoro::Task<MobileIdRecordsPage> MobileApiClient::getDeletedTagIds(QString workspaceId) {
    co_return co_await fetchDeletedIds(QStringLiteral("/tags"), std::move(workspaceId));
}

QCoro::Task<MobileBatchUpsertResponse> MobileApiClient::batchUpsertTags(std::vector<Json> records,
                                                                        QString workspaceId) {
    co_return co_await postBatchUpsert(QStringLiteral("/tags/batch"), std::move(records), std::move(workspaceId));
}

QCoro::Task<> MobileApiClient::softDeleteTag(QString tagId) {
    co_await execute(withoutBody("DELETE", ApiPath(QStringLiteral("/tags")).value(tagId)));
}

QCoro::Task<MobileBatchSoftDeleteResponse> MobileApiClient::batchSoftDeleteTags(QStringList ids,
                                                                                QString workspaceId) {
    co_return co_await postBatchSoftDelete(QStringLiteral("/tags/soft-delete-batch"), std::move(ids),
                                           std::move(workspaceId));
}

// ---- Categories ----

QCoro::Task<MobileGlobalCategoriesPage> MobileApiClient::getGlobalCategories(QString locale) {
    // The locale is part of the query in every case: an empty one asks for "en", while "de" goes
    // out as it is.
    RequestSpec spec = get(ApiPath(QStringLiteral("/global-categories")),
                           {{QStringLiteral("locale"), locale.isEmpty() ? QStringLiteral("en") : locale}});
    const TransportResponse response = co_await execute(spec);
    co_return MobileGlobalCategoriesPage::fromJson(requiredData(response, spec));
}

// ---- Per-user link state ----

QCoro::Task<MobileLinkUserStatePage> MobileApiClient::getLinkUserStateUpdatedAfter(QString updatedAfter,
                                                                                   QString workspaceId) {
    // A single request without limit or cursor, so just one answer is read.
    ApiQuery query{{QStringLiteral("updated_after"), updatedAfter}};
    withWorkspaceId(query, workspaceId);
    RequestSpec spec = get(ApiPath(QStringLiteral("/link-user-state")), std::move(query));
    const TransportResponse response = co_await execute(spec);
    co_return MobileLinkUserStatePage::fromJson(requiredData(response, spec));
}

QCoro::Task<MobileLinkUserStateBatchResponse> MobileApiClient::batchUpsertLinkUserState(std::vector<Json> records,
                                                                                        QString workspaceId) {
    // Uses withRecords directly because postBatchUpsert parses a different answer type.
    RequestSpec spec = co_await withRecords(ApiPath(QStringLiteral("/link-user-state/batch")), std::move(records),
                                            workspaceOnlyQuery(workspaceId));
    const TransportResponse response = co_await execute(spec);
    co_return MobileLinkUserStateBatchResponse::fromJson(requiredData(response, spec));
}

// ---- Sync ----

QCoro::Task<MobileSyncDeltaPage> MobileApiClient::getSyncDelta(QDateTime updatedAfter, QString workspaceId) {
    const QString locale = co_await readContentLocale();
    // The workspace goes in directly and not through withWorkspaceId, so the key is sent even when
    // the id is empty. The time is turned to UTC first and keeps its milliseconds: 12:00:00.250 at
    // two hours ahead of UTC goes out as 10:00:00.250Z.
    ApiQuery query{{QStringLiteral("workspace_id"), workspaceId},
                   {QStringLiteral("updated_after"), updatedAfter.toUTC().toString(Qt::ISODateWithMs)},
                   {QStringLiteral("locale"), locale}};
    RequestSpec spec = get(ApiPath(QStringLiteral("/sync/delta")), std::move(query));
    // Not const, because the body is moved out below. requiredData must run before that move,
    // while the body is still in place; its result is dropped and only the check counts.
    TransportResponse response = co_await execute(spec);
    (void)requiredData(response, spec);
    // A page of thousands of changed rows: its records are made, and the decoded answer freed, on a
    // pool thread; on the UI thread that held the window for a second in a sanitizer build.
    auto convert = [body = std::move(response.body)]() mutable {
        // Moving the body into a local ends its life inside this call, on the pool thread. Left in
        // the capture, it would be freed wherever the lambda itself is destroyed.
        const Json decoded = std::move(body);
        // Handed back through a shared pointer, so passing the result between threads moves a
        // pointer and not the rows.
        return std::make_shared<MobileSyncDeltaPage>(MobileSyncDeltaPage::fromJson(decoded));
    };
    const std::shared_ptr<MobileSyncDeltaPage> page = co_await runInPool(std::move(convert));
    // The pointer is const but the page behind it is not, so its records can be moved out instead
    // of copied.
    co_return std::move(*page);
}

QCoro::Task<MobileSyncConflictsPage> MobileApiClient::getUnresolvedConflicts() {
    RequestSpec spec = get(ApiPath(QStringLiteral("/sync/conflicts")),
                           {{QStringLiteral("resolution"), QStringLiteral("pending")}});
    const TransportResponse response = co_await execute(spec);
    co_return MobileSyncConflictsPage::fromJson(requiredData(response, spec));
}

QCoro::Task<MobileSyncConflict> MobileApiClient::resolveConflict(QString id, QString resolution) {
    RequestSpec spec = withJson("PATCH", ApiPath(QStringLiteral("/sync/conflicts")).value(id),
                                Json{{"resolution", toJson(resolution)}});
    const TransportResponse response = co_await execute(spec);
    // dataObject takes the record out of its wrapper first; the page type above parses the answer
    // body itself.
    co_return MobileSyncConflict::fromJson(dataObject(requiredData(response, spec)));
}

QCoro::Task<> MobileApiClient::postSyncLog(std::optional<QString> deviceId, Json eventData, QString eventType,
                                           bool isDebug, QString severity, std::optional<QString> userId) {
    Json body = Json::object();
    body["user_id"] = toJson(userId);
    body["device_id"] = toJson(deviceId);
    // The key is part of every log entry, with null as its value, as this method takes no sync id.
    body["sync_id"] = nullptr;
    body["event_type"] = toJson(eventType);
    body["event_data"] = std::move(eventData);
    body["severity"] = toJson(severity);
    body["is_debug"] = isDebug;
    co_await execute(withJson("POST", ApiPath(QStringLiteral("/sync/log")), body));
}

// ---- Media ----

QCoro::Task<MobileMediaRecord> MobileApiClient::uploadMedia(QByteArray bytes, QString filename, QString linkId,
                                                            QString workspaceId) {
    std::vector<MultipartPart> form;
    // The fields are given by position: name, data, file name, content type, file path. With the
    // third left empty the part is a plain form field.
    form.push_back(MultipartPart{"link_id", linkId.toUtf8(), std::nullopt, std::nullopt, std::nullopt});
    form.push_back(MultipartPart{"filename", filename.toUtf8(), std::nullopt, std::nullopt, std::nullopt});
    // The file name makes this a file part, and the same name also went out as its own field
    // above. The bytes are moved because this is their last use, which spares a copy of the whole
    // file.
    form.push_back(MultipartPart{"file", std::move(bytes), filename, std::nullopt, std::nullopt});
    // An empty id leaves the field out of the form instead of sending an empty value.
    if (!workspaceId.isEmpty()) {
        form.push_back(MultipartPart{"workspace_id", workspaceId.toUtf8(), std::nullopt, std::nullopt, std::nullopt});
    }
    // Filled by hand, since the body is a list of form parts and withJson and withoutBody do not
    // take one.
    RequestSpec spec;
    spec.method = "POST";
    spec.path = ApiPath(QStringLiteral("/media/upload"));
    spec.body = std::move(form);
    const TransportResponse response = co_await execute(spec);
    co_return MobileMediaRecord::fromJson(dataObject(requiredData(response, spec)));
}

QCoro::Task<MobileSignedUrl> MobileApiClient::getMediaSignedUrl(QString path) {
    // The path goes in through segments() and not value(), because it may consist of several parts
    // itself.
    RequestSpec spec = get(ApiPath(QStringLiteral("/media")).segments(path));
    const TransportResponse response = co_await execute(spec);
    co_return MobileSignedUrl::fromJson(dataObject(requiredData(response, spec)));
}

// ---- Devices and pairing ----

QCoro::Task<MobileDeviceRecord> MobileApiClient::upsertDevice(Json device) {
    RequestSpec spec = withJson("POST", ApiPath(QStringLiteral("/devices")), device);
    const TransportResponse response = co_await execute(spec);
    co_return MobileDeviceRecord::fromJson(dataObject(requiredData(response, spec)));
}

QCoro::Task<MobileDevicesPage> MobileApiClient::getDevices() {
    RequestSpec spec = get(ApiPath(QStringLiteral("/devices")));
    const TransportResponse response = co_await execute(spec);
    co_return MobileDevicesPage::fromJson(requiredData(response, spec));
}

QCoro::Task<DeviceResolveResponse> MobileApiClient::postDevicesResolve(std::optional<QString> deviceName,
                                                                       std::optional<QString> existingDeviceId,
                                                                       QString platform) {
    Json body = Json::object();
    body["platform"] = toJson(platform);
    // An absent id and an empty one are treated alike: the key is left out, so the server never
    // sees an empty id. The device name below follows the same rule.
    if (existingDeviceId && !existingDeviceId->isEmpty()) {
        body["existing_device_id"] = toJson(*existingDeviceId);
    }
    if (deviceName && !deviceName->isEmpty()) {
        body["device_name"] = toJson(*deviceName);
    }
    RequestSpec spec = withJson("POST", ApiPath(QStringLiteral("/api/v1/devices/resolve")), body);
    // The path is already complete from /api/v1 on, so it must not be put behind the base address
    // that the other operations share.
    spec.outsideMobileBase = true;
    // Resolving may register the device: retried only when it cannot have reached the server.
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return DeviceResolveResponse::fromJson(requiredData(response, spec));
}

QCoro::Task<> MobileApiClient::postPairingVerify(QString code, QString pairingSessionId) {
    Json body = Json::object();
    body["pairing_session_id"] = toJson(pairingSessionId);
    body["code"] = toJson(code);
    co_await execute(withJson("POST", ApiPath(QStringLiteral("/pairing/verify")), body));
}

// ---- Teams and members ----

QCoro::Task<std::vector<MobileTeamRecord>> MobileApiClient::listTeams() {
    RequestSpec spec = get(ApiPath(QStringLiteral("/teams")));
    const TransportResponse response = co_await execute(spec);
    // A member of a temporary can be moved from, so the vector passes into the result without a
    // copy.
    co_return MobileTeamListResponse::fromJson(requiredData(response, spec)).data;
}

QCoro::Task<MobileTeamRecord> MobileApiClient::createTeam(QString name) {
    RequestSpec spec = withJson("POST", ApiPath(QStringLiteral("/teams")), Json{{"name", toJson(name)}});
    // A repeated request could leave two teams of the same name, so the stricter retry rule for
    // creating requests applies.
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return MobileTeamDetailResponse::fromJson(requiredData(response, spec)).data;
}

QCoro::Task<> MobileApiClient::deleteTeam(QString teamId) {
    co_await execute(withoutBody("DELETE", ApiPath(QStringLiteral("/teams")).value(teamId)));
}

QCoro::Task<MobileDissolveProgress> MobileApiClient::dissolveTeam(QString teamId) {
    RequestSpec spec = withoutBody("POST", ApiPath(QStringLiteral("/teams")).value(teamId).fixed(QStringLiteral("/dissolve")));
    // Nothing is created here, but the flag brings the same retry rule: a dissolve the server has
    // already begun is not started a second time.
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return MobileDissolveProgress::fromJson(requiredData(response, spec));
}

QCoro::Task<std::vector<MobileMemberRecord>> MobileApiClient::listTeamMembers(QString teamId) {
    RequestSpec spec = get(ApiPath(QStringLiteral("/teams")).value(teamId).fixed(QStringLiteral("/members")));
    const TransportResponse response = co_await execute(spec);
    co_return MobileMemberListResponse::fromJson(requiredData(response, spec)).data;
}

QCoro::Task<> MobileApiClient::removeTeamMember(QString teamId, QString userId) {
    // The path names the team first and then the member: team "t1" and user "u2" give
    // /teams/t1/members/u2.
    co_await execute(withoutBody(
        "DELETE", ApiPath(QStringLiteral("/teams")).value(teamId).fixed(QStringLiteral("/members")).value(userId)));
}

// ---- Invites ----

QCoro::Task<std::vector<MobileInviteListItem>> MobileApiClient::listTeamInvites(QString teamId) {
    RequestSpec spec = get(ApiPath(QStringLiteral("/teams")).value(teamId).fixed(QStringLiteral("/invites")));
    const TransportResponse response = co_await execute(spec);
    co_return MobileInviteListResponse::fromJson(requiredData(response, spec)).data;
}

QCoro::Task<MobileCreateInviteResponse> MobileApiClient::createTeamInvite(QString teamId, QString role) {
    RequestSpec spec = withJson("POST", ApiPath(QStringLiteral("/teams")).value(teamId).fixed(QStringLiteral("/invites")),
                                Json{{"role", toJson(role)}});
    // A second run would leave another valid invite, whose token the caller never receives.
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return MobileCreateInviteResponse::fromJson(requiredData(response, spec));
}

QCoro::Task<MobileInvitePreview> MobileApiClient::previewInvite(QString token) {
    // secret() instead of value() marks the token as confidential to ApiPath, whose loggable()
    // text ends up in messages such as those of walkPages. Whoever holds the token can use the
    // invite.
    RequestSpec spec = get(ApiPath(QStringLiteral("/invites")).secret(token));
    const TransportResponse response = co_await execute(spec);
    co_return MobileInvitePreview::fromJson(requiredData(response, spec));
}

QCoro::Task<MobileAcceptInviteResponse> MobileApiClient::acceptInvite(QString token) {
    // Left without createsOnServer, unlike creating an invite. The alreadyMember flag in the
    // answer tells the caller when the user had joined before.
    RequestSpec spec =
        withoutBody("POST", ApiPath(QStringLiteral("/invites")).secret(token).fixed(QStringLiteral("/accept")));
    const TransportResponse response = co_await execute(spec);
    co_return MobileAcceptInviteResponse::fromJson(requiredData(response, spec));
}

// ---- Account link (merge tickets) ----

QCoro::Task<MobileMergeTicketCreated> MobileApiClient::createMergeTicket(QString provider) {
    RequestSpec spec =
        withJson("POST", ApiPath(QStringLiteral("/account-link/tickets")), Json{{"provider", toJson(provider)}});
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return MobileMergeTicketCreated::fromJson(requiredData(response, spec));
}

QCoro::Task<> MobileApiClient::cancelMergeTicket(QString ticketId) {
    // A ticket id is handled like an invite token and goes into the path through secret(), here
    // and when the ticket is executed.
    co_await execute(withoutBody("DELETE", ApiPath(QStringLiteral("/account-link/tickets")).secret(ticketId)));
}

QCoro::Task<MobileMergeExecuteResult> MobileApiClient::executeMergeTicket(QString ticketId) {
    RequestSpec spec = withoutBody(
        "POST", ApiPath(QStringLiteral("/account-link/tickets")).secret(ticketId).fixed(QStringLiteral("/execute")));
    // Keeps a merge that has reached the server from being run again by a retry.
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return MobileMergeExecuteResult::fromJson(requiredData(response, spec));
}

// ---- Settings and profile ----

QCoro::Task<Json> MobileApiClient::getSettings() {
    RequestSpec spec = get(ApiPath(QStringLiteral("/settings")));
    const TransportResponse response = co_await execute(spec);
    // Settings stay plain JSON from end to end, so keys this program does not know reach the
    // caller as well.
    co_return dataObject(requiredData(response, spec));
}

QCoro::Task<Json> MobileApiClient::upsertSettings(Json settings) {
    RequestSpec spec = withJson("PUT", ApiPath(QStringLiteral("/settings")), settings);
    const TransportResponse response = co_await execute(spec);
    co_return dataObject(requiredData(response, spec));
}

QCoro::Task<MobileProfileRecord> MobileApiClient::updateProfile(Json fields) {
    // A PATCH, so the caller passes just the keys to change, whereas upsertSettings sends its
    // settings with PUT.
    RequestSpec spec = withJson("PATCH", ApiPath(QStringLiteral("/profile")), fields);
    const TransportResponse response = co_await execute(spec);
    co_return MobileProfileRecord::fromJson(dataObject(requiredData(response, spec)));
}

// ---- Import ----

QCoro::Task<MobileLinksImportResponse> MobileApiClient::postLinksImport(std::optional<Json> exportDocument,
                                                                        bool processPrivate,
                                                                        std::optional<QString> sourceUrl,
                                                                        std::optional<QString> workspaceId) {
    // Optional arguments that are not set leave their key out instead of sending null. A workspace
    // id that is set but empty is still sent, unlike in uploadMedia. Nothing here demands an
    // export document or a source address; that choice lies with the caller.
    Json body = Json::object();
    if (workspaceId) {
        body["workspace_id"] = toJson(*workspaceId);
    }
    if (exportDocument) {
        body["export"] = std::move(*exportDocument);
    }
    if (sourceUrl) {
        body["source_url"] = toJson(*sourceUrl);
    }
    body["process_private"] = processPrivate;
    RequestSpec spec = withJson("POST", ApiPath(QStringLiteral("/links/import")), body);
    // An import the server ran once must not run again.
    spec.createsOnServer = true;
    const TransportResponse response = co_await execute(spec);
    co_return MobileLinksImportResponse::fromJson(requiredData(response, spec));
}

// ---- Personal workspace probe ----

QCoro::Task<std::optional<QString>> MobileApiClient::probePersonalWorkspaceId() {
    // Finds the personal workspace by elimination: it reads one record from each of three listings
    // and takes the first workspace id that is not the id of one of the user's teams. This relies
    // on a team's id also being its workspace id. An empty result means the id could not be found
    // out, not that there is none.
    QStringList teamIds;
    bool teamsKnown = true;
    try {
        const std::vector<MobileTeamRecord> teams = co_await listTeams();
        for (const MobileTeamRecord& team : teams) {
            teamIds.append(team.id);
        }
    } catch (const QuorvelinApiException&) {
        // Only an API failure counts as "teams unknown"; other exceptions go up to the caller.
        teamsKnown = false;
    }
    // Without the team list a team's workspace would pass for the personal one; no conclusion then.
    if (!teamsKnown) {
        co_return std::nullopt;
    }
    // Asked in this order, and the first usable id ends the probe, so the later listings are
    // requested only when the earlier ones told nothing.
    const QStringList resources{QStringLiteral("/links"), QStringLiteral("/categories"), QStringLiteral("/tags")};
    for (const QString& resource : resources) {
        std::optional<TransportResponse> response;
        try {
            // One record is enough to read a workspace id from. No workspace is named in the
            // query, since it is the very thing being looked for.
            response = co_await execute(get(ApiPath(resource), {{QStringLiteral("limit"), QStringLiteral("1")}}));
        } catch (const QuorvelinApiException&) {
            // One listing that fails does not end the probe, as the next may still hold an answer.
            continue;
        }
        const Json& body = response->body;
        if (!body.is_object()) {
            continue;
        }
        const auto data = body.find("data");
        // The order of the tests matters: the iterator must be known to be valid before it is
        // used, and front() may be called only on an array with something in it. An answer of
        // another shape is passed over here, where the require helpers would fail the probe.
        if (data == body.end() || !data->is_array() || data->empty() || !data->front().is_object()) {
            continue;
        }
        const Json& first = data->front();
        const auto workspace = first.find("workspace_id");
        if (workspace == first.end() || !workspace->is_string()) {
            continue;
        }
        const QString id = toQString(workspace->get<std::string>());
        // With teams t1 and t2, a first link in t1 says nothing about the personal workspace and
        // the loop goes on; a first tag in p9 then gives p9.
        if (!id.isEmpty() && !teamIds.contains(id)) {
            co_return id;
        }
    }
    co_return std::nullopt;
}

} // namespace qn
