#pragma once

// A change stream: a typed broadcast of values (plus an error or an end) that the repository
// contracts hand out for their watch operations. Qt signals cannot be templated, so the watch
// operations return this small handle instead; a producer (a watch query, a realtime channel)
// either feeds a StreamController or implements StreamSource itself.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qn {

// Ends one listening when cancelled or destroyed. Move-only.
class StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    StreamSubscription(StreamSubscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    StreamSubscription& operator=(StreamSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    StreamSubscription(const StreamSubscription&) = delete;
    StreamSubscription& operator=(const StreamSubscription&) = delete;
    ~StreamSubscription() { cancel(); }

    void cancel() {
        if (auto cancelFn = std::exchange(m_cancel, {})) {
            cancelFn();
        }
    }
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// Raised by Stream::first when the stream ends before it gave a value.
class StreamClosedError : public std::runtime_error {
public:
    StreamClosedError() : std::runtime_error("Stream closed without a value") {}
};

template <typename T>
struct StreamListener {
    std::function<void(const T&)> onData;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
};

// What a stream is built on.
template <typename T>
class StreamSource {
public:
    virtual ~StreamSource() = default;
    virtual StreamSubscription listen(StreamListener<T> listener) = 0;
};

template <typename T>
class Stream {
public:
    // A stream without a source: it ends as soon as it is listened to.
    Stream() = default;
    explicit Stream(std::shared_ptr<StreamSource<T>> source) : m_source(std::move(source)) {}

    StreamSubscription listen(std::function<void(const T&)> onData,
                              std::function<void(std::exception_ptr)> onError = {},
                              std::function<void()> onDone = {}) const {
        if (!m_source) {
            if (onDone) {
                onDone();
            }
            return {};
        }
        return m_source->listen(StreamListener<T>{std::move(onData), std::move(onError), std::move(onDone)});
    }

    // The first value the stream gives; rethrows its error, or StreamClosedError when it ends first.
    QCoro::Task<T> first() const;

private:
    std::shared_ptr<StreamSource<T>> m_source;
};

// A broadcast source fed by its owner. Create with std::make_shared. Listeners added while a value
// is delivered get only later values; a listener may cancel itself (or others) from its callback.
template <typename T>
class StreamController : public StreamSource<T>, public std::enable_shared_from_this<StreamController<T>> {
public:
    Stream<T> stream() { return Stream<T>(this->shared_from_this()); }

    // Runs when the first listener arrives (e.g. to start a query) and when the last one leaves.
    void setOnListen(std::function<void()> onListen) { m_onListen = std::move(onListen); }
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    bool hasListener() const { return !m_entries.empty(); }
    bool isClosed() const { return m_closed; }

    void add(const T& value) {
        if (m_closed) {
            return;
        }
        for (const auto& entry : snapshot()) {
            if (entry->active && entry->listener.onData) {
                entry->listener.onData(value);
            }
        }
    }

    void addError(std::exception_ptr error) {
        if (m_closed) {
            return;
        }
        for (const auto& entry : snapshot()) {
            if (entry->active && entry->listener.onError) {
                entry->listener.onError(error);
            }
        }
    }

    // Ends the stream: every listener gets onDone once and is dropped.
    void close() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        auto entries = std::exchange(m_entries, {});
        for (const auto& entry : entries) {
            if (entry->active) {
                entry->active = false;
                if (entry->listener.onDone) {
                    entry->listener.onDone();
                }
            }
        }
    }

    StreamSubscription listen(StreamListener<T> listener) override {
        if (m_closed) {
            if (listener.onDone) {
                listener.onDone();
            }
            return {};
        }
        auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
        m_entries.push_back(entry);
        std::weak_ptr<StreamController> weakSelf = this->shared_from_this();
        std::weak_ptr<Entry> weakEntry = entry;
        StreamSubscription subscription([weakSelf, weakEntry] {
            auto self = weakSelf.lock();
            auto removed = weakEntry.lock();
            if (self && removed) {
                self->remove(removed);
            }
        });
        if (m_entries.size() == 1 && m_onListen) {
            m_onListen();
        }
        return subscription;
    }

private:
    struct Entry {
        StreamListener<T> listener;
        bool active = true;
    };

    std::vector<std::shared_ptr<Entry>> snapshot() const { return m_entries; }

    void remove(const std::shared_ptr<Entry>& entry) {
        if (!entry->active) {
            return;
        }
        entry->active = false;
        std::erase(m_entries, entry);
        if (m_entries.empty() && m_onCancel) {
            m_onCancel();
        }
    }

    std::vector<std::shared_ptr<Entry>> m_entries;
    std::function<void()> m_onListen;
    std::function<void()> m_onCancel;
    bool m_closed = false;
};

namespace detail {

template <typename T>
struct FirstState {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    std::coroutine_handle<> waiter;
    StreamSubscription subscription;
};

template <typename T>
class FirstAwaiter {
public:
    FirstAwaiter(Stream<T> stream, std::shared_ptr<FirstState<T>> state)
        : m_stream(std::move(stream)), m_state(std::move(state)) {}
    FirstAwaiter(const FirstAwaiter&) = delete;
    FirstAwaiter& operator=(const FirstAwaiter&) = delete;
    FirstAwaiter(FirstAwaiter&&) = default;
    // A coroutine destroyed while it waits must not be resumed by a later value.
    ~FirstAwaiter() {
        if (m_state) {
            m_state->waiter = {};
            m_state->subscription.cancel();
        }
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = m_state;
        auto finish = [state] {
            state->finished = true;
            state->subscription.cancel();
            if (auto waiter = std::exchange(state->waiter, {})) {
                waiter.resume();
            }
        };
        auto subscription = m_stream.listen(
            [state, finish](const T& value) {
                if (!state->finished) {
                    state->value = value;
                    finish();
                }
            },
            [state, finish](std::exception_ptr error) {
                if (!state->finished) {
                    state->error = error;
                    finish();
                }
            },
            [state, finish] {
                if (!state->finished) {
                    finish();
                }
            });
        if (state->finished) {
            // Answered while listening: do not suspend, and drop the listening at once.
            subscription.cancel();
            return false;
        }
        state->subscription = std::move(subscription);
        state->waiter = handle;
        return true;
    }

    void await_resume() const noexcept {}

private:
    Stream<T> m_stream;
    std::shared_ptr<FirstState<T>> m_state;
};

} // namespace detail

template <typename T>
QCoro::Task<T> Stream<T>::first() const {
    auto state = std::make_shared<detail::FirstState<T>>();
    co_await detail::FirstAwaiter<T>(*this, state);
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if (!state->value) {
        throw StreamClosedError();
    }
    co_return std::move(*state->value);
}

} // namespace qn
