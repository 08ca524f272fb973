/*
 * Runs one entry through the processing API and records the outcome as a state on the entry.
 * processEntry is the outer layer that turns exceptions into a stored failure, while run holds the
 * steps: read, push, mark as processing, build the request, call, apply, write the final state.
 * Storage is reached only through the callbacks. The order matters: the row is pushed before the
 * call, and the final state is written after the enrichment. Error texts begin with a prefix such
 * as "retry:", and the callbacks read the "noretry:" prefix to end a re-run request.
 */
#include "services/processing/content_processing_service.h"

#include "core/errors/exception_type.h"
#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/errors/transport_error.h"
#include "backend/api/api_client.h"
#include "services/processing/title_edit_lock.h"
#include "services/video/video_metadata_service.h"
#include "core/utils/app_logger.h"
#include "core/utils/content_type_detector.h"
#include "core/utils/processing_error_classifier.h"

#include <QUuid>

#include <stdexcept>

namespace qn {

namespace {

const QString kContentProcessingServiceTag = QStringLiteral("ContentProcessing");
const QString kInvalidResponseFormat = QStringLiteral("Invalid response format");

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
bool contentProcessingServiceNonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Names the kind for the log only. Whatever passes the five tests is called a number.
QString jsonKind(const Json& value) {
    if (value.is_object()) {
        return QStringLiteral("object");
    }
    if (value.is_array()) {
        return QStringLiteral("array");
    }
    if (value.is_string()) {
        return QStringLiteral("string");
    }
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    if (value.is_boolean()) {
        return QStringLiteral("boolean");
    }
    return QStringLiteral("number");
}

// The failures of the application's own kinds (network, database, storage, files, the backend's
// answers); anything else is a programming error or a decode failure and goes to the caller.
bool isApplicationFailure(const std::exception_ptr& error) {
    // Decides what processEntry does with an exception: a match is recorded as a failed state,
    // anything else is rethrown before a state is written.
    return isExceptionOf<AppException, QuorvelinApiException, TransportError, std::runtime_error>(error);
}

// These are the call types whose text _buildRequest can extract on the device; the two names must
// match what ContentTypeDetector::detect returns.
bool isVideoCallType(const QString& callType) {
    return callType == u"video_youtube" || callType == u"video_tiktok";
}

} // namespace

std::shared_ptr<ContentProcessingService> ContentProcessingService::create(
    std::shared_ptr<ApiClient> apiClient, ContentProcessingCallbacks callbacks,
    std::shared_ptr<VideoMetadataService> videoMetadata, std::shared_ptr<const TitleEditLock> titleLock) {
    // The object has to be owned by a shared_ptr, because its coroutines call shared_from_this(),
    // which throws on an object that is not.
    return std::shared_ptr<ContentProcessingService>(new ContentProcessingService(
        std::move(apiClient), std::move(callbacks), std::move(videoMetadata), std::move(titleLock)));
}

ContentProcessingService::ContentProcessingService(std::shared_ptr<ApiClient> apiClient,
                                                   ContentProcessingCallbacks callbacks,
                                                   std::shared_ptr<VideoMetadataService> videoMetadata,
                                                   std::shared_ptr<const TitleEditLock> titleLock)
    : m_apiClient(std::move(apiClient)), m_callbacks(std::move(callbacks)),
      m_videoMetadata(std::move(videoMetadata)), m_titleLock(std::move(titleLock)) {
    // The checks read the members, since the parameters have already been moved from. The video
    // service and the title lock may be null and are tested where they are used.
    const ContentProcessingCallbacks& c = m_callbacks;
    if (!m_apiClient || !c.getEntityData || !c.pushLinkBeforeProcessing || !c.updateProcessingState ||
        !c.persistRawInformation || !c.applyEnrichment || !c.appLanguage) {
        throw std::invalid_argument("ContentProcessingService needs the processing client and all six callbacks");
    }
}

// Returns true when the entry needs no failure recorded: it was completed, skipped as private, or
// handed over after a receive timeout. False means the run failed, and the state is then "failed"
// unless the entry was not found or the state could not be written.
QCoro::Task<bool> ContentProcessingService::processEntry(QString linkId) {
    // Holds the service alive until the run ends, even if its owner lets go of it while the
    // coroutine is suspended. run relies on this, as it takes no reference of its own.
    auto self = shared_from_this();
    const QString transactionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    AppLogger::log(QStringLiteral("▶ processEntry START: ") + linkId + QStringLiteral(" (tx: ") + transactionId +
                       QStringLiteral(")"),
                   kContentProcessingServiceTag);
    std::exception_ptr failure;
    try {
        // Awaited inside the try on purpose: a task returned without co_await would throw later,
        // outside this handler.
        co_return co_await run(linkId, transactionId);
    } catch (...) {
        // The exception is only stored here, because recording the failure needs co_await and C++
        // forbids that inside a handler.
        failure = std::current_exception();
    }
    if (!isApplicationFailure(failure)) {
        std::rethrow_exception(failure);
    }
    // The request was sent but no answer came in time, so the server may still be working on it.
    // The entry therefore keeps the state "processing" and no failure is written; "failed" would
    // invite a second call for the same run.
    if (_isReceiveTimeout(failure)) {
        AppLogger::log(QStringLiteral("◀ processEntry HANDOVER (receive timeout): ") + linkId +
                           QStringLiteral(" stays processing"),
                       kContentProcessingServiceTag);
        co_return true;
    }
    AppLogger::error(QStringLiteral("◀ processEntry EXCEPTION: ") + linkId, kContentProcessingServiceTag, failure);
    const QString error = ProcessingErrorClassifier::classifyException(failure);
    try {
        const auto updateState = m_callbacks.updateProcessingState;
        co_await updateState(linkId, QStringLiteral("failed"), error);
    } catch (...) {
        // The run already failed; a failure to record that changes nothing for the caller.
    }
    co_return false;
}

QCoro::Task<bool> ContentProcessingService::run(QString linkId, QString transactionId) {
    // The coroutine works on its own copy of the callbacks, so the functions it awaits live as
    // long as its frame.
    const ContentProcessingCallbacks callbacks = m_callbacks;

    const std::optional<ProcessingEntityData> found = co_await callbacks.getEntityData(linkId);
    // Without an entry there is no row to put a state on, so this ends with false and no state
    // change.
    if (!found) {
        AppLogger::error(QStringLiteral("Entity not found: ") + linkId, kContentProcessingServiceTag);
        co_return false;
    }
    const ProcessingEntityData& data = *found;
    AppLogger::log(QStringLiteral("  Entity data: url=%1, source_type=%2, force_reprocess=%3, content_hash=%4, "
                                  "has_description=%5, has_raw_info=%6")
                       .arg(orNull(data.url), orNull(data.sourceType), flag(data.forceReprocess),
                            orNull(data.contentHash), flag(data.description.has_value()),
                            flag(data.rawInformation.has_value())),
                   kContentProcessingServiceTag);

    const bool pushed = co_await callbacks.pushLinkBeforeProcessing(linkId);
    // The server has not got the current row, so the API is not called. The entry goes straight to
    // "failed" without having been "processing", and the "retry:" prefix leaves a forced re-run
    // request standing.
    if (!pushed) {
        AppLogger::error(QStringLiteral("Aborting /process: link row not pushed to server for ") + linkId, kContentProcessingServiceTag);
        co_await callbacks.updateProcessingState(linkId, QStringLiteral("failed"),
                                                 QStringLiteral("retry:remote_push_failed"));
        co_return false;
    }

    co_await callbacks.updateProcessingState(linkId, QStringLiteral("processing"), std::nullopt);
    AppLogger::log(QStringLiteral("  State → processing"), kContentProcessingServiceTag);

    const ProcessingRequest request = co_await _buildRequest(linkId, transactionId, data);
    AppLogger::log(QStringLiteral("  Request built: callType=%1, forceReprocess=%2, url=%3, contentHash=%4, "
                                  "hasRawInfo=%5")
                       .arg(request.callType, flag(request.forceReprocess), orNull(request.url),
                            orNull(request.contentHash), flag(contentProcessingServiceNonEmpty(request.rawInformation))),
                   kContentProcessingServiceTag);

    // Extracted text replaces a missing or short description only: one of 99 characters is
    // overwritten, one of 100 is kept. It is saved before the call, so it is there even if the
    // call fails. The callback still refuses if the user set the description.
    if (contentProcessingServiceNonEmpty(request.rawInformation) && (!data.description || data.description->size() < 100)) {
        AppLogger::log(QStringLiteral("  Persisting extracted content to description (%1 chars)")
                           .arg(request.rawInformation->size()),
                       kContentProcessingServiceTag);
        co_await callbacks.persistRawInformation(linkId, *request.rawInformation);
    }

    AppLogger::log(QStringLiteral("  Calling API..."), kContentProcessingServiceTag);
    Json answer = co_await _callApi(request);
    AppLogger::log(QStringLiteral("  API response type: ") + jsonKind(answer), kContentProcessingServiceTag);

    // An answer that cannot be read (a proxy's page, a body cut short) says nothing about the
    // entry: it is a failed answer that is worth trying again.
    const bool unreadable = !answer.is_object();
    if (unreadable) {
        answer = Json{{"link_id", toStdString(linkId)},
                      {"transaction_id", toStdString(transactionId)},
                      {"state", "failed"},
                      {"state_message", toStdString(kInvalidResponseFormat)}};
    }
    const ProcessingResponse response = ProcessingResponse::fromJson(answer);
    AppLogger::log(QStringLiteral("  Response: state=%1, msg=%2, title=%3, category=%4, tags=%5, model=%6")
                       .arg(response.state, orNull(response.stateMessage), orNull(response.suggestedTitle),
                            orNull(response.suggestedCategoryName),
                            response.suggestedTagNames
                                ? QStringLiteral("[") + response.suggestedTagNames->join(QStringLiteral(", ")) +
                                      QStringLiteral("]")
                                : QStringLiteral("null"),
                            orNull(response.aiModelUsed)),
                   kContentProcessingServiceTag);

    // Called for failed answers too; the callback itself turns those down and returns false.
    const bool applied = co_await callbacks.applyEnrichment(linkId, response);

    // Tested before applied, because the callback returns true for a private skip as well and the
    // entry would otherwise end as "completed" without having been processed.
    if (response.stateMessage == u"private_link_no_processing") {
        co_await callbacks.updateProcessingState(linkId, QStringLiteral("none"), std::nullopt);
        AppLogger::log(QStringLiteral("◀ processEntry SUCCESS (private skip): ") + linkId, kContentProcessingServiceTag);
        co_return true;
    }
    if (applied) {
        co_await callbacks.updateProcessingState(linkId, QStringLiteral("completed"), std::nullopt);
        AppLogger::log(QStringLiteral("◀ processEntry SUCCESS: ") + linkId, kContentProcessingServiceTag);
        co_return true;
    }
    QString error;
    if (unreadable) {
        error = QStringLiteral("retry:bad_response:") + kInvalidResponseFormat;
    } else if (response.isSuccess()) {
        error = QStringLiteral("retry:enrichment_write_failed");
    } else {
        error = ProcessingErrorClassifier::classifyBackendResponse(response);
    }
    co_await callbacks.updateProcessingState(linkId, QStringLiteral("failed"), error);
    AppLogger::error(QStringLiteral("◀ processEntry FAILED (enrichment): ") + linkId, kContentProcessingServiceTag);
    co_return false;
}

// Puts the request together from the entry's fields and, for a video without text, from metadata
// fetched on the device. It writes nothing itself: run saves the extracted text afterwards.
QCoro::Task<ProcessingRequest> ContentProcessingService::_buildRequest(QString linkId, QString transactionId,
                                                                        ProcessingEntityData data) {
    auto self = shared_from_this();
    std::optional<QString> raw = data.rawInformation;
    // The default is needed because both the detector and the request take a plain string; an
    // entry without a source type counts as a website.
    const QString sourceType = data.sourceType.value_or(QStringLiteral("website"));
    const QString callType = ContentTypeDetector::detect(data.localMediaPath, sourceType, data.url);
    const QString language = m_callbacks.appLanguage();

    if (data.forceReprocess && isVideoCallType(callType)) {
        // A re-process extracts the video afresh.
        raw.reset();
    }
    // Extraction needs all of these: the entry is not private, it is a video with a URL, no text
    // is at hand and the video service exists. A YouTube link that already has text is sent with
    // that text; when forced, raw was just reset, so it is extracted again. For a private entry no
    // request goes out to the video's site.
    if (!data.isPrivate && isVideoCallType(callType) && data.url && !contentProcessingServiceNonEmpty(raw) && m_videoMetadata) {
        AppLogger::log(QStringLiteral("Extracting ") + callType.section(QLatin1Char('_'), -1) +
                           QStringLiteral(" metadata client-side for ") + linkId,
                       kContentProcessingServiceTag);
        // The local pointer keeps the video service alive while the extraction is awaited.
        const std::shared_ptr<VideoMetadataService> video = m_videoMetadata;
        if (callType == u"video_youtube") {
            raw = co_await video->extractYouTube(*data.url, language);
        } else {
            raw = co_await video->extractTikTok(*data.url);
        }
    }

    ProcessingRequest request;
    request.linkId = linkId;
    request.transactionId = transactionId;
    request.userId = data.userId.value_or(QString());
    request.url = data.url;
    request.title = data.title.value_or(QString());
    request.description = data.description;
    request.sourceType = sourceType;
    request.callType = callType;
    request.rawInformation = raw;
    request.localMediaPath = data.localMediaPath;
    request.contentHash = data.contentHash;
    request.forceReprocess = data.forceReprocess;
    // The lock as it stands now, for the server to know of; applyEnrichment asks again when the
    // answer is in, as the user may edit the title in the meantime.
    request.titleLocked = m_titleLock && m_titleLock->isSet(linkId);
    request.appLanguage = language;
    co_return request;
}

// Sends the request and gives back the parsed body. Exceptions from the client are not caught
// here: they pass through run to processEntry, which sorts out timeouts and classifies the rest.
QCoro::Task<Json> ContentProcessingService::_callApi(ProcessingRequest request) {
    auto self = shared_from_this();
    const std::shared_ptr<ApiClient> client = m_apiClient;
    AppLogger::log(QStringLiteral("API call → endpoint=%1, baseUrl=%2, linkId=%3, callType=%4, hasFile=%5")
                       .arg(QString::fromLatin1(kEndpoint), client->config().baseUrl, request.linkId,
                            request.callType, flag(request.hasFile())),
                   kContentProcessingServiceTag);
    if (!request.hasFile()) {
        // The payload carries the entry's content: the log names the entry and the size only.
        AppLogger::log(QStringLiteral("Request payload: linkId=%1, %2 bytes")
                           .arg(request.linkId, QString::number(request.toJsonString().size())),
                       kContentProcessingServiceTag);
    }
    const TransportResponse response = co_await client->process(request);
    // Bodies never go to the log: the answer carries the entry's content.
    AppLogger::log(QStringLiteral("API response ← status=%1, data=%2 bytes")
                       .arg(QString::number(response.statusCode), QString::number(response.rawBody.size())),
                   kContentProcessingServiceTag);
    // Handed on whatever its JSON kind; run checks that it is an object.
    co_return response.body;
}

// True only for a NetworkException whose cause is a TransportError of the kind ReceiveTimeout. A
// TransportError that arrives unwrapped, or a timeout of another kind, gives false and is recorded
// as a failure.
bool ContentProcessingService::_isReceiveTimeout(const std::exception_ptr& error) {
    const std::optional<NetworkException> network = exceptionAs<NetworkException>(error);
    const std::optional<TransportError> transport =
        network ? exceptionAs<TransportError>(network->cause()) : std::nullopt;
    return transport && transport->kind() == TransportErrorKind::ReceiveTimeout;
}

} // namespace qn
