#pragma once

// The one slot of shared items the library reads over the host's share channels: the method
// channel ("getInitialMedia", "reset") and the event channel (listen, cancel). An item arriving
// while the library listens is emitted at once; otherwise it waits as the initial item. Used on the
// window's thread only.

#include "share_item.h"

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

    const std::optional<std::string>& initial() const { return m_initial; }
    const std::optional<std::string>& latest() const { return m_latest; }
    bool delivered() const { return m_delivered; }
    bool listening() const { return static_cast<bool>(m_sink); }

    // "getInitialMedia", "reset"; any other method is not implemented.
    MethodResult handleMethod(std::string_view method);
    // The library listens: the sink replaces the current one, and an undelivered item is emitted.
    void listen(Sink sink);
    void cancel();
    void storeShareItem(const std::string& item);

private:
    std::optional<std::string> m_initial;
    std::optional<std::string> m_latest;
    bool m_delivered = false;
    Sink m_sink;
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
