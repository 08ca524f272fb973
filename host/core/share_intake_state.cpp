#include "share_intake_state.h"

#include <utility>

namespace qn::host {

MethodResult ShareIntakeState::handleMethod(std::string_view method) {
    if (method == "getInitialMedia") {
        return {MethodResult::Status::success, m_initial};
    }
    if (method == "reset") {
        m_initial.reset();
        m_latest.reset();
        m_delivered = false;
        return {MethodResult::Status::success, std::nullopt};
    }
    return {MethodResult::Status::notImplemented, std::nullopt};
}

void ShareIntakeState::listen(Sink sink) {
    m_sink = std::move(sink);
    if (m_sink && m_latest && !m_delivered) {
        m_delivered = true;
        // A copy: the sink may store a new item or reset the slot while it runs.
        const std::string item = *m_latest;
        Sink current = m_sink;
        current(item);
    }
}

void ShareIntakeState::cancel() { m_sink = nullptr; }

void ShareIntakeState::storeShareItem(const std::string& item) {
    m_latest = item;
    m_delivered = false;
    if (!m_sink) {
        m_initial = item;
        return;
    }
    m_delivered = true;
    Sink current = m_sink;
    current(item);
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
