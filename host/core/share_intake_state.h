#pragma once

// The shared items waiting for the library, read over the host's share channels: the method
// channel ("getInitialMedia", "reset") and the event channel (listen, cancel). An item arriving
// while the library listens is emitted at once; otherwise it waits, behind the items before it,
// until the library takes it. Several starts at once (a file manager opens one process per file)
// hand over several items before the library listens; none of them is lost. Used on the window's
// thread only.

#include "share_item.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qn::host {

inline constexpr std::string_view kShareMethodChannel = "share_intake/messages";
inline constexpr std::string_view kShareEventChannel = "share_intake/events-media";

struct MethodResult {
    enum class Status { success, notImplemented };
    Status status = Status::success;
    // The item text, or none for the channel's null.
    std::optional<std::string> value;

    bool operator==(const MethodResult&) const = default;
};

class ShareIntakeState {
public:
    using Sink = std::function<void(const std::string& item)>;

    // The oldest item the library has not taken yet: what "getInitialMedia" answers.
    std::optional<std::string> initial() const;
    // The most recent item stored since the last "reset".
    const std::optional<std::string>& latest() const { return m_latest; }
    // Whether every waiting item has been emitted.
    bool delivered() const;
    bool listening() const { return static_cast<bool>(m_sink); }
    std::size_t waiting() const { return m_waiting.size(); }

    // "getInitialMedia" (the oldest waiting item, handed out), "reset" (the items handed out are
    // taken); any other method is not implemented.
    MethodResult handleMethod(std::string_view method);
    // The library listens: the sink replaces the current one, and every waiting item not yet
    // emitted is emitted, in the order the items arrived.
    void listen(Sink sink);
    void cancel();
    void storeShareItem(const std::string& item);

private:
    struct Waiting {
        std::string item;
        // Answered by "getInitialMedia" or emitted: the library has seen it, and its next "reset"
        // takes it.
        bool handedOut = false;
        bool emitted = false;
    };

    void emitWaiting();

    std::deque<Waiting> m_waiting;
    std::optional<std::string> m_latest;
    Sink m_sink;
    bool m_emitting = false;
};

// Every outside text goes through here: items into the slot, our own addresses to the router.
class ShareArgumentHandler {
public:
    ShareArgumentHandler(ShareIntakeState& state, const HostFileSystem& files,
                         std::function<void(const std::string& address)> openAddress);

    Classified::Kind handleShareArgument(const std::string& text);

private:
    ShareIntakeState& m_state;
    const HostFileSystem& m_files;
    std::function<void(const std::string&)> m_openAddress;
};

} // namespace qn::host
