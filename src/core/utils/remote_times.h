#pragma once

// The one check every reader of a server record puts its times through (both sync passes, the
// processing reconciler, the processing poll): a time the server hands over is usable when it is
// a date from 2000 on and no more than a day past the server's time of the answer. A number, a
// text that is no date, or a time outside that span would win every comparison, or be stored as a
// 1970 date and sent back; such a time is taken as no value, and said in the log with the record's
// id. A record without a usable "updated_at" is refused alone.

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace qn::remote_times {

// A time is usable: valid, from 2000 on, and (given the reference, the server's time of the answer
// or, for an answer without one, this device's clock) at most a day past it.
bool usable(const std::optional<QDateTime>& time, const std::optional<QDateTime>& reference);

// The time, or none when it is not usable (logged with the record's id and the field's name).
std::optional<QDateTime> usableOrNone(const std::optional<QDateTime>& time, const std::optional<QDateTime>& reference,
                                      const QString& recordId, const char* field, const QString& logTag);

// The updated_at a row written from a server record keeps: the record's, but never past `writtenAt`
// (this device's time of the write, which becomes the row's synced_at). The record's time was
// written by another clock (the server's, or another device's); kept later than the write, it would
// make the row count as changed here after its last sync, and the row would go back up over what
// the server took since.
QDateTime writtenUpdatedAt(const QDateTime& recordUpdatedAt, const QDateTime& writtenAt);

// Says in the log that a field of the record is not a usable time and is taken as no value.
void logUnusable(const QString& recordId, const QString& field, const QString& logTag);

// Says in the log that the record is refused for want of a usable updated_at.
void logRefused(const QString& recordId, const QString& logTag);

// A record as JSON: every "…_at" field that is not null and not a usable date text becomes null
// (logged); false, logged, when no usable "updated_at" remains.
bool checkRecord(Json& record, const std::optional<QDateTime>& reference, const QString& logTag);

} // namespace qn::remote_times
