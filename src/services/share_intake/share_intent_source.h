#pragma once

#include "core/domain/repositories/stream.h"
#include "services/share_intake/shared_media_file.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// The host program's side of the two share-intake channels, as the library reaches it: a method
// channel "share_intake/messages" ("getInitialMedia", "reset") and an event channel
// "share_intake/events-media". Every batch crosses as a JSON text; an absent text is the channel's
// null. The host program implements it.
class ShareIntakeChannel {
public:
    static inline const QString kMethodChannel = QStringLiteral("share_intake/messages");
    static inline const QString kEventChannel = QStringLiteral("share_intake/events-media");

    virtual ~ShareIntakeChannel() = default;
    // Invokes a method of the method channel without arguments and answers its result.
    virtual QCoro::Task<std::optional<QString>> invokeMethod(QString method) = 0;
    // The event channel's events.
    virtual Stream<std::optional<QString>> events() = 0;
};

// Where shared batches come from.
class ShareIntentSource {
public:
    virtual ~ShareIntentSource() = default;
    // The batch shared before anybody listened; empty when there is none.
    virtual QCoro::Task<SharedMediaBatch> getInitialMedia() = 0;
    // Batches shared from now on. A batch that cannot be decoded arrives as an error event.
    virtual Stream<SharedMediaBatch> getMediaStream() = 0;
    // Tells the host to clear the item it keeps.
    virtual QCoro::Task<> reset() = 0;
};

// ShareIntentSource over the host's channels.
class ChannelShareIntentSource : public ShareIntentSource {
public:
    explicit ChannelShareIntentSource(std::shared_ptr<ShareIntakeChannel> channel);

    // Throws ShareBatchFormatException for an answer that is not a batch.
    QCoro::Task<SharedMediaBatch> getInitialMedia() override;
    // Made on the first call; later calls answer the same stream.
    Stream<SharedMediaBatch> getMediaStream() override;
    // The answer is ignored.
    QCoro::Task<> reset() override;

private:
    std::shared_ptr<ShareIntakeChannel> m_channel;
    std::shared_ptr<StreamController<SharedMediaBatch>> m_batches;
    StreamSubscription m_events;
};

} // namespace qn
