/*
 * Lets a test feed the share intake both ways: queued answers are pulled through invokeMethod,
 * while batches and texts are pushed as strings through one event stream.
 */
#pragma once

#include "services/share_intake/share_intent_source.h"

#include <QStringList>

#include <deque>

namespace qn::test {

// The host program's side of the share channels: answers "getInitialMedia" from a queue (then
// null), records every method call, and emits events when the test says so.
class FakeShareHost : public ShareIntakeChannel {
public:
    std::deque<std::optional<QString>> initialAnswers;
    // Wins over queued answers, which stay in the queue for a later call.
    bool failInitial = false;
    QStringList calls;
    std::shared_ptr<StreamController<std::optional<QString>>> eventController =
        std::make_shared<StreamController<std::optional<QString>>>();

    QCoro::Task<std::optional<QString>> invokeMethod(QString method) override {
        // Recorded before anything can throw, so failed calls count too.
        calls.append(method);
        if (method == QLatin1String("getInitialMedia")) {
            if (failInitial) {
                throw std::runtime_error("channel failed");
            }
            if (initialAnswers.empty()) {
                co_return std::nullopt;
            }
            // Each answer is used once; a queued nullopt looks to the caller just like an empty
            // queue.
            auto answer = initialAnswers.front();
            initialAnswers.pop_front();
            co_return answer;
        }
        co_return std::nullopt;
    }
    Stream<std::optional<QString>> events() override { return eventController->stream(); }

    // Encoded first, because the stream carries strings, as the real channel interface does.
    void emitBatch(const SharedMediaBatch& batch) { eventController->add(encodeSharedMediaBatch(batch)); }
    void emitText(const QString& text) { eventController->add(text); }
    int count(const QString& method) const { return static_cast<int>(calls.count(method)); }
};

inline SharedMediaFile sharedItem(SharedMediaType type, QString path, std::optional<QString> message = std::nullopt) {
    SharedMediaFile item;
    item.type = type;
    item.path = std::move(path);
    item.message = std::move(message);
    return item;
}

} // namespace qn::test
