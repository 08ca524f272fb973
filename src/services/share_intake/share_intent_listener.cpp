/*
 * Brings shared items from a source to the process callback. Batches come in on two paths,
 * repeated questions after a cold start and the media stream, and meet in handleSharedFiles, which
 * drops auth callbacks and re-deliveries. Accepted batches then queue on a chain of completions,
 * so that one at a time is parsed, waits for readiness and is processed item by item. Both paths
 * share the chain tail and the last signature with its time. The listener must be owned by a
 * shared_ptr before initialize is called, since it takes weak and shared pointers to itself.
 */
#include "services/share_intake/share_intent_listener.h"

#include "core/utils/app_logger.h"
#include "core/utils/run_in_pool.h"
#include "services/share_intake/share_data_parser.h"
#include "services/share_intake/share_intent_diag.h"

#include <QStringList>
#include <QUrl>

#include <coroutine>

namespace qn {

namespace detail {

// A one-shot completion that any number of coroutines can await; the chain of batches is built of
// them. It outlives the listener in the frames that wait on it.
class ShareCompletion {
public:
    bool done() const { return m_done; }
    // Done is set before anyone is resumed, so a coroutine that comes to wait meanwhile goes
    // straight through. The waiters are swapped out first because resuming runs them inside this
    // loop, where they could otherwise change the list under it. No lock guards either member, so
    // completing and waiting belong on one thread.
    void complete() {
        m_done = true;
        for (auto waiter : std::exchange(m_waiters, {})) {
            waiter.resume();
        }
    }

    struct Awaiter {
        // Held in the awaiting frame, so the completion cannot go away while a handle is stored in
        // it.
        std::shared_ptr<ShareCompletion> completion;
        bool await_ready() const noexcept { return completion->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { completion->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

private:
    bool m_done = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace detail

namespace {

using detail::ShareCompletion;

const QString kShareIntentListenerTag = ShareIntentDiag::kDefaultTag;

// A short stand-in for a text in signatures: its length and a 64-bit FNV-1a hash of its trimmed,
// lower-cased form. Signatures go into the log and a shared text may be private and megabytes long,
// so they never carry the text; the hash is taken in one pass without copying it.
QString shareListenerTextKey(QStringView text) {
    const QStringView trimmed = text.trimmed();
    quint64 hash = 14695981039346656037ULL;
    for (const QChar c : trimmed) {
        // Each UTF-16 unit goes in as two bytes, low then high: "A" folds to 0x0061 and feeds
        // 0x61, then 0x00. " Abc " and "abc" give the same key, beginning with "3#".
        const char16_t folded = c.toLower().unicode();
        hash = (hash ^ (folded & 0xFFu)) * 1099511628211ULL;
        hash = (hash ^ (folded >> 8)) * 1099511628211ULL;
    }
    return QString::number(trimmed.size()) + QLatin1Char('#') + QString::number(hash, 16);
}

// The type and the MIME type stay out of the signature, so a difference in those alone does not
// make an item new. A missing message leaves its part empty.
QString itemSignature(const SharedMediaFile& item) {
    return shareListenerTextKey(item.path) + QStringLiteral("::") +
           (item.message ? shareListenerTextKey(*item.message) : QString());
}

QString batchSignature(const SharedMediaBatch& items) {
    QStringList signatures;
    signatures.reserve(items.size());
    for (const SharedMediaFile& item : items) {
        signatures.append(itemSignature(item));
    }
    return signatures.join(QLatin1Char('|'));
}

QString describeInvalid(const SharedMediaFile& item, ParseSkipReason reason) {
    QString text = item.path.trimmed();
    if (text.isEmpty() && item.message) {
        text = item.message->trimmed();
    }
    if (text.isEmpty()) {
        text = QStringLiteral("(empty)");
    }
    text = cutWithEllipsis(text, 80);
    return (reason == ParseSkipReason::unsupported ? QStringLiteral("Unsupported share content: ")
                                                   : QStringLiteral("Empty share payload: ")) +
           text;
}

// Waits for the batches before this one, processes it, and opens the way for the next one also
// when processing failed; the failure then reaches whoever awaits this batch.
QCoro::Task<> processInChain([[maybe_unused]] std::shared_ptr<ShareIntentListener> listener,
                             std::function<QCoro::Task<>(SharedMediaBatch)> process, SharedMediaBatch batch,
                             std::shared_ptr<ShareCompletion> previous, std::shared_ptr<ShareCompletion> mine) {
    co_await ShareCompletion::Awaiter{previous};
    std::exception_ptr failure;
    try {
        co_await process(std::move(batch));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and failure alike; without it the batches behind this one would wait
    // forever. It resumes the next batch inside this call, so that one may already be running when
    // the failure is rethrown.
    mine->complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

QString toString(ShareDeliveryOrigin origin) {
    return origin == ShareDeliveryOrigin::coldStart ? QStringLiteral("cold_start") : QStringLiteral("stream");
}

QString shareBatchDetail(const SharedMediaBatch& batch) {
    if (batch.isEmpty()) {
        return QStringLiteral("files=[]");
    }
    QString detail = QStringLiteral("files=%1").arg(batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const SharedMediaFile& item = batch.at(i);
        // The four texts go in with one arg call, which does not look for place markers inside
        // them; with chained calls a path holding "%20" could itself be taken for a marker.
        detail += QStringLiteral("\n  [%1] type=%2 path=%3 mime=%4 msg=%5")
                      .arg(i)
                      .arg(toWire(item.type), ShareIntentDiag::clip(item.path),
                           item.mimeType ? *item.mimeType : QStringLiteral("-"), ShareIntentDiag::clip(item.message));
    }
    return detail;
}

ShareIntentListener::ShareIntentListener(std::shared_ptr<ShareIntentSource> source, EmitCallback emitResult,
                                         ProcessCallback process, WaitCallback waitUntilReady,
                                         std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks,
                                         Options options)
    : m_source(std::move(source)), m_emit(std::move(emitResult)), m_process(std::move(process)),
      m_waitUntilReady(std::move(waitUntilReady)), m_clock(requireClock(clock, "ShareIntentListener")),
      m_tasks(std::move(tasks)), m_options(std::move(options)),
      m_chainTail(std::make_shared<ShareCompletion>()) {
    // The first batch awaits this completion, so it has to be finished from the start or that
    // batch would never run.
    m_chainTail->complete();
}

ShareIntentListener::~ShareIntentListener() = default;

void ShareIntentListener::initialize() {
    ShareIntentDiag::log(QStringLiteral("listener.initialize — attach coldStart + stream"));
    m_tasks->spawn(loadColdStart(), kShareIntentListenerTag, QStringLiteral("Share intent error"));
    // Weak, so that the stream callback does not keep the listener alive.
    std::weak_ptr<ShareIntentListener> weakSelf = weak_from_this();
    m_subscription = m_source->getMediaStream().listen(
        [weakSelf](const SharedMediaBatch& batch) {
            const auto self = weakSelf.lock();
            if (!self || self->m_disposed) {
                return;
            }
            ++self->m_streamEvents;
            ShareIntentDiag::log(QStringLiteral("getMediaStream event %1 file(s)").arg(batch.size()),
                                 shareBatchDetail(batch));
            self->m_tasks->spawn(self->handleSharedFiles(batch, ShareDeliveryOrigin::stream), kShareIntentListenerTag,
                          QStringLiteral("Failed to process shared file"));
        },
        [](std::exception_ptr error) { AppLogger::error(QStringLiteral("Share intent error"), kShareIntentListenerTag, error); });
}

// Stops the intake of new batches only: those already accepted, also the ones still queued in the
// chain, are processed to the end. The callbacks must therefore stay usable after this call.
void ShareIntentListener::dispose() {
    ShareIntentDiag::log(QStringLiteral("listener.dispose"));
    m_disposed = true;
    m_subscription.cancel();
}

// Asks for the initial batch once per configured delay, waiting that delay before each attempt,
// and stops at the first batch that is not empty. With delays of 0, 200 and 500 ms it asks at
// once, again 200 ms after an empty answer, and a last time 500 ms after the second. No delays
// means no attempt.
QCoro::Task<> ShareIntentListener::loadColdStart() {
    std::weak_ptr<ShareIntentListener> weakSelf = weak_from_this();
    // Copied into the frame, because the listener may be destroyed during a wait and its members
    // must not be touched then.
    const auto delays = m_options.coldStartDelays;
    const auto clock = m_clock;
    const int total = static_cast<int>(delays.size());
    for (int attempt = 1; attempt <= total; ++attempt) {
        const auto delay = delays.at(static_cast<size_t>(attempt - 1));
        if (delay.count() > 0) {
            co_await clock->delay(delay);
        }
        // The listener has to be looked up again after every suspension. The pointer lives in the
        // loop body, so it is released before the next delay.
        auto self = weakSelf.lock();
        if (!self || self->m_disposed) {
            co_return;
        }
        SharedMediaBatch batch;
        try {
            // Held separately, since releasing the listener on the next line may destroy it
            // together with its own pointer to the source.
            const auto source = self->m_source;
            self.reset(); // not kept alive across the host's answer
            batch = co_await source->getInitialMedia();
        } catch (...) {
            AppLogger::error(QStringLiteral("Share intent error"), kShareIntentListenerTag, std::current_exception());
            // A failure ends the attempts; only an empty answer leads to the next one.
            co_return;
        }
        self = weakSelf.lock();
        if (!self || self->m_disposed) {
            co_return;
        }
        ShareIntentDiag::log(QStringLiteral("getInitialMedia attempt=%1/%2 → %3 file(s)")
                                 .arg(attempt)
                                 .arg(total)
                                 .arg(batch.size()),
                             shareBatchDetail(batch));
        if (!batch.isEmpty()) {
            co_await self->handleSharedFiles(std::move(batch), ShareDeliveryOrigin::coldStart);
            co_return;
        }
    }
    ShareIntentDiag::log(QStringLiteral(
        "cold_start exhausted — getInitialMedia stayed empty (stream re-emit / warm share may still deliver)"));
}

// Nothing is awaited before the batch joins the chain, so a delivery is checked, recorded and
// given its place in one go, and batches are processed in the order they were accepted. The
// returned task ends when the batch has been processed, or at once when it is turned away.
QCoro::Task<> ShareIntentListener::handleSharedFiles(SharedMediaBatch batch, ShareDeliveryOrigin origin) {
    const QString originText = toString(origin);
    if (batch.isEmpty()) {
        ShareIntentDiag::log(QStringLiteral("batch ignored — empty (origin=%1)").arg(originText));
        co_return;
    }
    SharedMediaBatch items;
    for (const SharedMediaFile& item : batch) {
        if (!isAuthCallbackUri(item)) {
            items.append(item);
        }
    }
    // Only a batch made up entirely of auth callbacks stops here; from a mixed one the remaining
    // items go on.
    if (items.isEmpty()) {
        ShareIntentDiag::log(QStringLiteral("Ignoring %1 auth-callback URI(s) misrouted to share intake (origin=%2)")
                                 .arg(batch.size())
                                 .arg(originText));
        resetPlugin(QStringLiteral("auth_callback"));
        co_return;
    }
    // This call also records the signature, so it must run once per batch, and after the
    // filtering, so that auth callbacks do not affect the comparison.
    if (isRedelivery(items)) {
        ShareIntentDiag::log(QStringLiteral("Ignoring re-delivery of the batch already handled via the other channel "
                                            "(origin=%1 signature=%2)")
                                 .arg(originText, itemSignature(items.first())),
                             shareBatchDetail(items));
        resetPlugin(QStringLiteral("redelivery"));
        co_return;
    }
    ShareIntentDiag::log(
        QStringLiteral("%1 shared file(s) accepted (origin=%2 signature=%3)").arg(items.size()).arg(originText,
                                                                                                      batchSignature(items)),
        shareBatchDetail(items));
    resetPlugin(QStringLiteral("accepted_batch"));

    // The old tail is what this batch waits for, and the new one is what it completes. With
    // batches A, B and C, B waits for A's completion and C for B's.
    auto previous = std::exchange(m_chainTail, std::make_shared<ShareCompletion>());
    std::weak_ptr<ShareIntentListener> weakSelf = weak_from_this();
    // The listener is kept alive while its batch is processed: a batch already started runs to its end.
    co_await processInChain(
        shared_from_this(),
        [weakSelf](SharedMediaBatch accepted) -> QCoro::Task<> {
            if (auto self = weakSelf.lock()) {
                co_await self->doHandleSharedFiles(std::move(accepted));
            }
        },
        std::move(items), std::move(previous), m_chainTail);
}

QCoro::Task<> ShareIntentListener::doHandleSharedFiles(SharedMediaBatch items) {
    const auto keepAlive = shared_from_this();
    SharedMediaBatch usable;
    QStringList dropped;
    // Shared texts can be megabytes long: they are read off the UI thread.
    const QList<ParseResult> results = co_await runInPool([items] {
        QList<ParseResult> parsed;
        parsed.reserve(items.size());
        for (const SharedMediaFile& item : items) {
            parsed.append(ShareDataParser::parse(item));
        }
        return parsed;
    });
    // The parser gives one result per item in the same order, so the index pairs them.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SharedMediaFile& item = items.at(i);
        const ParseResult& result = results.at(i);
        if (const auto* skipped = std::get_if<ParseSkipped>(&result)) {
            const QString description = describeInvalid(item, skipped->reason);
            dropped.append(description);
            ShareIntentDiag::log(QStringLiteral("Dropping invalid share record: ") + description);
        } else {
            // The shared item itself is kept, not its parsed form; the process callback receives
            // the item as it arrived.
            usable.append(item);
        }
    }
    if (usable.isEmpty()) {
        // One dropped record is reported with its own description, several with their number
        // alone: three give "No usable content in 3 shared records".
        if (dropped.size() == 1) {
            m_emit(ShareInvalidPayload{dropped.first()});
        } else if (dropped.size() > 1) {
            m_emit(ShareInvalidPayload{QStringLiteral("No usable content in %1 shared records").arg(dropped.size())});
        } else {
            m_emit(ShareEmpty{});
        }
        co_return;
    }
    if (!dropped.isEmpty()) {
        ShareIntentDiag::log(
            QStringLiteral("Ignoring %1 invalid record(s) alongside %2 valid").arg(dropped.size()).arg(usable.size()));
    }
    ShareIntentDiag::log(QStringLiteral("waitUntilReady start"));
    const qint64 waitStart = m_clock->nowMs();
    // The wait is optional, and calling an empty std::function would throw. A failure of the wait
    // leaves this method before any item is processed; processInChain still lets the next batch
    // run.
    if (m_waitUntilReady) {
        co_await m_waitUntilReady();
    }
    ShareIntentDiag::log(QStringLiteral("waitUntilReady done (%1ms)").arg(m_clock->nowMs() - waitStart));
    for (const SharedMediaFile& item : usable) {
        const QString path = ShareIntentDiag::clip(item.path);
        ShareIntentDiag::log(QStringLiteral("onPayload start type=%1 path=%2").arg(toWire(item.type), path));
        // Caught for each item, so one failure does not cost the others: if the second of three
        // throws, one error is emitted and the third is still processed.
        try {
            co_await m_process(item);
            ShareIntentDiag::log(QStringLiteral("onPayload done path=") + path);
        } catch (...) {
            AppLogger::error(QStringLiteral("Failed to process shared file"), kShareIntentListenerTag, std::current_exception());
            m_emit(ShareError::processing());
        }
    }
}

bool ShareIntentListener::isAuthCallbackUri(const SharedMediaFile& item) const {
    if (item.path.isEmpty()) {
        return false;
    }
    // Strict mode rejects malformed input instead of repairing it, so ordinary shared text is less
    // likely to pass for an address.
    const QUrl uri(item.path, QUrl::StrictMode);
    if (!uri.isValid()) {
        return false;
    }
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().toLower();
    const QString identifier = m_options.appIdentifier.toLower();
    // Every string starts with an empty one, so without the first test an unset identifier would
    // make each scheme count as the application's own. The prefix match also admits variants: with
    // the identifier org.example.app, the scheme org.example.app.dev matches.
    const bool ownScheme = !identifier.isEmpty() && scheme.startsWith(identifier);
    if (host == QLatin1String("join") && (ownScheme || scheme == QLatin1String("quorvelin"))) {
        return true;
    }
    // The login-callback host counts only under the application's own scheme, whereas join above
    // is also taken under the fixed one.
    return ownScheme && host == QLatin1String("login-callback");
}

// Compares with the latest batch only, so A, B, A contains no repeat, and the origin plays no
// part. The time is renewed on repeats too, which moves the window along: with a window of 2000
// ms, equal batches at 0, 1500 and 3000 ms make the second and the third repeats.
bool ShareIntentListener::isRedelivery(const SharedMediaBatch& items) {
    const QString signature = batchSignature(items);
    const QDateTime now = m_clock->now();
    const bool repeated = m_lastSignature && *m_lastSignature == signature && m_lastSignatureAt &&
                          m_lastSignatureAt->msecsTo(now) <= m_options.redeliveryWindow.count();
    m_lastSignature = signature;
    m_lastSignatureAt = now;
    return repeated;
}

// The reset is spawned, not awaited, so the batch does not wait for the host's answer and a failed
// reset does not stop it.
void ShareIntentListener::resetPlugin(const QString& reason) {
    ShareIntentDiag::log(QStringLiteral("plugin.reset reason=") + reason);
    m_tasks->spawn(m_source->reset(), kShareIntentListenerTag, QStringLiteral("plugin.reset failed"));
}

} // namespace qn
