#pragma once

// Versions of synchronised records count their edits; the higher one wins a conflict. A version
// read from outside above kMaxRecordVersion is refused: a local edit must always be able to go one
// higher than any version it meets, and every client of the API must hold the value exactly.

#include <QtGlobal>

#include <limits>
#include <stdexcept>

namespace qn {

inline constexpr qint64 kMaxRecordVersion = (qint64(1) << 53) - 1;

// v + 1, or v itself where that would overflow.
constexpr qint64 nextRecordVersion(qint64 v) { return v < std::numeric_limits<qint64>::max() ? v + 1 : v; }

// The version as read from outside; one above kMaxRecordVersion throws std::out_of_range.
inline qint64 checkedRecordVersion(qint64 v) {
    if (v > kMaxRecordVersion) {
        throw std::out_of_range("record version out of range");
    }
    return v;
}

} // namespace qn
