#include "share_intake_state.h"

#include <algorithm>
#include <utility>

namespace qn::host {

std::optional<std::string> ShareIntakeState::initial() const {
    if (m_waiting.empty()) {
        return std::nullopt;
    }
    return m_waiting.front().item;
}

bool ShareIntakeState::delivered() const {
    for (const Waiting& waiting : m_waiting) {
        if (!waiting.emitted) {
            return false;
        }
    }
    return true;
}

MethodResult ShareIntakeState::handleMethod(std::string_view method) {
    if (method == "getInitialMedia") {
        if (m_waiting.empty()) {
            return {MethodResult::Status::success, std::nullopt};
        }
        m_waiting.front().handedOut = true;
        return {MethodResult::Status::success, m_waiting.front().item};
    }
    if (method == "reset") {
        // The library resets after every batch it took in: the items it has seen are gone, the
        // ones it has not seen yet still wait for it.
        std::erase_if(m_waiting, [](const Waiting& waiting) { return waiting.handedOut; });
        if (m_waiting.empty()) {
            m_latest.reset();
        }
        return {MethodResult::Status::success, std::nullopt};
    }
    return {MethodResult::Status::notImplemented, std::nullopt};
}

void ShareIntakeState::listen(Sink sink) {
    m_sink = std::move(sink);
    emitWaiting();
}

void ShareIntakeState::cancel() { m_sink = nullptr; }

void ShareIntakeState::storeShareItem(const std::string& item) {
    m_latest = item;
    if (m_sink && !m_emitting && delivered()) {
        // Emitted at once; nothing waits for a listening library.
        Sink current = m_sink;
        current(item);
        return;
    }
    m_waiting.push_back({item});
    emitWaiting();
}

void ShareIntakeState::emitWaiting() {
    // A sink may store a new item, reset or cancel while it runs: the loop looks again each time,
    // and an item stored meanwhile is emitted after the ones before it.
    if (m_emitting) {
        return;
    }
    m_emitting = true;
    while (m_sink) {
        const auto next = std::find_if(m_waiting.begin(), m_waiting.end(),
                                       [](const Waiting& waiting) { return !waiting.emitted; });
        if (next == m_waiting.end()) {
            break;
        }
        next->emitted = true;
        next->handedOut = true;
        const std::string item = next->item;
        Sink current = m_sink;
        current(item);
    }
    m_emitting = false;
}

ShareArgumentHandler::ShareArgumentHandler(ShareIntakeState& state, const HostFileSystem& files,
                                           std::function<void(const std::string&)> openAddress)
    : m_state(state), m_files(files), m_openAddress(std::move(openAddress)) {}

Classified::Kind ShareArgumentHandler::handleShareArgument(const std::string& text) {
    const Classified classified = classifyShareArgument(text, m_files);
    switch (classified.kind) {
    case Classified::Kind::item:
        m_state.storeShareItem(classified.value);
        break;
    case Classified::Kind::address:
        if (m_openAddress) {
            m_openAddress(classified.value);
        }
        break;
    case Classified::Kind::nothing:
        break;
    }
    return classified.kind;
}

} // namespace qn::host
