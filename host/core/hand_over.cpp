#include "hand_over.h"

namespace qn::host {

namespace {

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::uint32_t readBigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

} // namespace

std::string encodeHandOver(std::string_view argument) {
    std::string out;
    out.reserve(kHandOverHeaderSize + argument.size());
    appendBigEndian(out, kHandOverTag);
    appendBigEndian(out, static_cast<std::uint32_t>(argument.size()));
    out.append(argument);
    return out;
}

HandOverReader::State HandOverReader::feed(std::string_view bytes) {
    if (m_state != State::incomplete) {
        return m_state;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() >= 4 && readBigEndian(m_buffer) != kHandOverTag) {
        return m_state = State::refused;
    }
    if (m_buffer.size() < kHandOverHeaderSize) {
        return m_state;
    }
    const std::uint32_t length = readBigEndian(std::string_view(m_buffer).substr(4));
    if (length > kHandOverMaxBytes || m_buffer.size() > kHandOverHeaderSize + length) {
        return m_state = State::refused;
    }
    if (m_buffer.size() < kHandOverHeaderSize + length) {
        return m_state;
    }
    m_argument = m_buffer.substr(kHandOverHeaderSize);
    m_buffer.clear();
    return m_state = State::complete;
}

std::optional<int> reachWithRetries(const std::function<bool()>& tryReach,
                                    const std::function<void(std::chrono::milliseconds)>& pause, int attempts,
                                    std::chrono::milliseconds pauseLength) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (tryReach()) {
            return attempt;
        }
        if (attempt < attempts) {
            pause(pauseLength);
        }
    }
    return std::nullopt;
}

} // namespace qn::host
