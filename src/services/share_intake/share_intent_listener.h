#pragma once

#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/share_intake/share_intent_source.h"
#include "services/share_intake/share_processing_result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

enum class ShareDeliveryOrigin { coldStart, stream };

// "cold_start" or "stream".
QString toString(ShareDeliveryOrigin origin);

namespace detail {
class ShareCompletion;
}

// Takes batches from the host: the one kept from before start (a few tries) and the live ones.
// Drops the application's own sign-in and invite URIs, ignores a batch that arrives again through the
// other channel within the re-delivery window, tells the host to clear its item for every non-empty
// batch, waits until the sign-in state is known and hands the usable items, one batch after
// another, to the process callback. Create with std::make_shared; everything runs on the UI thread.
class ShareIntentListener : public std::enable_shared_from_this<ShareIntentListener> {
public:
    using EmitCallback = std::function<void(const ShareProcessingResult&)>;
    using ProcessCallback = std::function<QCoro::Task<>(SharedMediaFile)>;
    using WaitCallback = std::function<QCoro::Task<>()>;

    struct Options {
        std::chrono::milliseconds redeliveryWindow{3000};
        std::vector<std::chrono::milliseconds> coldStartDelays{std::chrono::milliseconds(0),
                                                               std::chrono::milliseconds(350),
                                                               std::chrono::milliseconds(900)};
        // Begins the sign-in callback scheme; a "join" or "login-callback" URI under it is the
        // application's own.
        QString appIdentifier;
    };

    ShareIntentListener(std::shared_ptr<ShareIntentSource> source, EmitCallback emitResult, ProcessCallback process,
                        WaitCallback waitUntilReady, std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks,
                        Options options);
    ~ShareIntentListener();

    // Starts the cold-start fetch (not awaited) and subscribes to the live stream.
    void initialize();
    // Stops both; a batch already being processed runs to its end.
    void dispose();

    // Filters, de-duplicates and resets for one batch, then processes it after the batches before
    // it. Completes when this batch has been processed (at once for a batch that is not).
    QCoro::Task<> handleSharedFiles(SharedMediaBatch batch, ShareDeliveryOrigin origin);

private:
    QCoro::Task<> loadColdStart();
    QCoro::Task<> doHandleSharedFiles(SharedMediaBatch items);
    bool isAuthCallbackUri(const SharedMediaFile& item) const;
    bool isRedelivery(const SharedMediaBatch& items);
    void resetPlugin(const QString& reason);

    std::shared_ptr<ShareIntentSource> m_source;
    EmitCallback m_emit;
    ProcessCallback m_process;
    WaitCallback m_waitUntilReady;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    Options m_options;
    StreamSubscription m_subscription;
    bool m_disposed = false;
    std::optional<QString> m_lastSignature;
    std::optional<QDateTime> m_lastSignatureAt;
    std::shared_ptr<detail::ShareCompletion> m_chainTail;
    int m_streamEvents = 0;
};

// The lines of a batch for log lines: "files=<n>" and one line per item.
QString shareBatchDetail(const SharedMediaBatch& batch);

} // namespace qn
