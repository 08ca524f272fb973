/*
 * Turns what the platform channel delivers into batches of shared items: one call asks for the
 * initial batch, and the channel's events become a stream. The stream controller is made on the
 * first request and reused after that, so one source listens to the channel once.
 */
#include "services/share_intake/share_intent_source.h"

namespace qn {

ChannelShareIntentSource::ChannelShareIntentSource(std::shared_ptr<ShareIntakeChannel> channel)
    : m_channel(std::move(channel)) {}

QCoro::Task<SharedMediaBatch> ChannelShareIntentSource::getInitialMedia() {
    const std::optional<QString> answer = co_await m_channel->invokeMethod(QStringLiteral("getInitialMedia"));
    co_return decodeSharedMediaBatch(answer);
}

Stream<SharedMediaBatch> ChannelShareIntentSource::getMediaStream() {
    if (!m_batches) {
        m_batches = std::make_shared<StreamController<SharedMediaBatch>>();
        // The callbacks hold the controller weakly, so they do not keep it alive by themselves; an
        // event that finds it gone is dropped.
        std::weak_ptr<StreamController<SharedMediaBatch>> weakBatches = m_batches;
        m_events = m_channel->events().listen(
            [weakBatches](const std::optional<QString>& text) {
                const auto batches = weakBatches.lock();
                if (!batches) {
                    return;
                }
                SharedMediaBatch batch;
                try {
                    batch = decodeSharedMediaBatch(text);
                } catch (...) {
                    // A text that cannot be decoded becomes an error on the stream, which stays
                    // open for later events.
                    batches->addError(std::current_exception());
                    return;
                }
                batches->add(batch);
            },
            [weakBatches](std::exception_ptr error) {
                if (const auto batches = weakBatches.lock()) {
                    batches->addError(error);
                }
            },
            [weakBatches] {
                if (const auto batches = weakBatches.lock()) {
                    batches->close();
                }
            });
    }
    return m_batches->stream();
}

QCoro::Task<> ChannelShareIntentSource::reset() { co_await m_channel->invokeMethod(QStringLiteral("reset")); }

} // namespace qn
