#pragma once

#include "core/models/processing_request.h"
#include "core/models/processing_response.h"
#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class ApiClient;
class TitleEditLock;
class VideoMetadataService;

// What the processing service reads of one entry.
struct ProcessingEntityData {
    std::optional<QString> userId;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> sourceType;
    // Absolute path of the file to upload with the request (for images an optimised copy).
    std::optional<QString> localMediaPath;
    std::optional<QString> rawInformation;
    std::optional<QString> contentHash;
    // The entry is in "pending_reprocess".
    bool forceReprocess = false;
    bool isPrivate = false;
};

// The six callbacks through which the processing service reads and writes entries; the state layer
// supplies them over the repositories, so the service knows neither the database nor the user.
struct ContentProcessingCallbacks {
    // The entry's fields, or none when it is not found.
    std::function<QCoro::Task<std::optional<ProcessingEntityData>>(QString linkId)> getEntityData;
    // True when the entry's row is on the backend or no push is needed.
    std::function<QCoro::Task<bool>(QString linkId)> pushLinkBeforeProcessing;
    // Writes the entry's processing state and error (none clears it) and stamps its update time.
    std::function<QCoro::Task<>(QString linkId, QString state, std::optional<QString> processingError)>
        updateProcessingState;
    // Writes the text into the entry's description.
    std::function<QCoro::Task<>(QString linkId, QString text)> persistRawInformation;
    // True when the answer's enrichment was written to the entry.
    std::function<QCoro::Task<bool>(QString linkId, ProcessingResponse response)> applyEnrichment;
    // The user's interface language as a lower-case code.
    std::function<QString()> appLanguage;
};

// Runs one saved entry through the server-side AI enrichment: reads it, makes sure its row is on
// the backend, marks it "processing", builds the request (extracting a video's text on the client
// first), posts it to "/process", hands the answer to the enrichment writer and writes the final
// processing state and error. Logs under "ContentProcessing".
class ContentProcessingService : public std::enable_shared_from_this<ContentProcessingService> {
public:
    static constexpr const char* kEndpoint = "/process";

    // The video service may be null (no client-side extraction); so may the title lock.
    static std::shared_ptr<ContentProcessingService> create(std::shared_ptr<ApiClient> apiClient,
                                                            ContentProcessingCallbacks callbacks,
                                                            std::shared_ptr<VideoMetadataService> videoMetadata,
                                                            std::shared_ptr<const TitleEditLock> titleLock);

    // True when done as far as this client is concerned: enrichment applied ("completed"), a
    // private entry declined by the server ("none"), or the call outlived its receive time-out and
    // the server finishes on its own (stays "processing"). False when the entry was not found,
    // could not be pushed or processing failed (then "failed" with an error text). Application
    // failures are handled here; programming errors and an answer object that cannot be read reach
    // the caller.
    QCoro::Task<bool> processEntry(QString linkId);

    QCoro::Task<ProcessingRequest> _buildRequest(QString linkId, QString transactionId, ProcessingEntityData data);
    // The decoded answer body (any JSON value).
    QCoro::Task<Json> _callApi(ProcessingRequest request);
    // A NetworkException whose cause is the HTTP client's receive time-out.
    static bool _isReceiveTimeout(const std::exception_ptr& error);

private:
    ContentProcessingService(std::shared_ptr<ApiClient> apiClient, ContentProcessingCallbacks callbacks,
                             std::shared_ptr<VideoMetadataService> videoMetadata,
                             std::shared_ptr<const TitleEditLock> titleLock);

    QCoro::Task<bool> run(QString linkId, QString transactionId);

    std::shared_ptr<ApiClient> m_apiClient;
    ContentProcessingCallbacks m_callbacks;
    std::shared_ptr<VideoMetadataService> m_videoMetadata;
    std::shared_ptr<const TitleEditLock> m_titleLock;
};

} // namespace qn
