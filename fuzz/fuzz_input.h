#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace qn::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace qn::fuzz
