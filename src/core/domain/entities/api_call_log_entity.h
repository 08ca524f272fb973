/*
 * Holds four texts about one logged call, with equality and both hashes resting on the id, so it
 * can key Qt and standard hash containers.
 */
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>

namespace qn {

// One logged AI processing call of an entry.
struct ApiCallLogEntity {
    QString id;
    QString linkId;
    QString callType;
    QString state;

    // Records with one id but different states are equal.
    bool operator==(const ApiCallLogEntity& other) const { return id == other.id; }

    QString toString() const;
};

inline size_t qHash(const ApiCallLogEntity& log, size_t seed = 0) { return qHash(log.id, seed); }

} // namespace qn

template <>
struct std::hash<qn::ApiCallLogEntity> {
    size_t operator()(const qn::ApiCallLogEntity& log) const noexcept { return qHash(log.id); }
};
