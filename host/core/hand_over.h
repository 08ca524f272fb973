#pragma once

// The hand-over from a second start to the running first instance: one framed message, the tag
// "QNSH", the argument's length as a 32-bit big-endian number and its UTF-8 bytes (no terminating
// zero; zero bytes ask only for the window to come forward). The first instance answers one byte.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::host {

inline constexpr std::uint32_t kHandOverTag = 0x514E5348; // "QNSH"
inline constexpr std::size_t kHandOverHeaderSize = 8;
// Longer arguments are no path or address a user hands over; the reader refuses them.
inline constexpr std::uint32_t kHandOverMaxBytes = 64 * 1024;
inline constexpr char kHandOverAnswer = 1;

// A second start looks for the first instance this often, pausing between misses: a first
// instance still starting has about 2 s to be reachable.
inline constexpr int kHandOverAttempts = 40;
inline constexpr std::chrono::milliseconds kHandOverPause{50};

std::string encodeHandOver(std::string_view argument);

// Reads one message from bytes as they arrive.
class HandOverReader {
public:
    enum class State { incomplete, complete, refused };

    State feed(std::string_view bytes);
    State state() const { return m_state; }
    // The argument of a complete message; empty asks only to raise the window.
    const std::string& argument() const { return m_argument; }

private:
    std::string m_buffer;
    std::string m_argument;
    State m_state = State::incomplete;
};

// Tries to reach the first instance up to `attempts` times, pausing after every miss but the last.
// Returns the attempt that succeeded (1-based), or none.
std::optional<int> reachWithRetries(const std::function<bool()>& tryReach,
                                    const std::function<void(std::chrono::milliseconds)>& pause,
                                    int attempts = kHandOverAttempts,
                                    std::chrono::milliseconds pauseLength = kHandOverPause);

} // namespace qn::host
