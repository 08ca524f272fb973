#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// Which content hash an entry gets. These helpers take shared and stored input, so a URL whose
// query cannot be decoded gives no hash here instead of an error.

// The trimmed new hash when not empty, else the trimmed stored hash when not empty, else nullopt.
std::optional<QString> contentHashToStore(const std::optional<QString>& newHash,
                                          const std::optional<QString>& storedHash);

// The URL's hash when the trimmed URL is not empty (even when that gives none, the file is then
// not tried); else the hash of the file at the trimmed path when that is not empty; else nullopt.
QCoro::Task<std::optional<QString>> resolveCaptureContentHash(std::optional<QString> localFilePath,
                                                              std::optional<QString> url);

// The trimmed stored hash when not empty; else the hash of the trimmed URL when not empty; else
// nullopt.
std::optional<QString> contentHashForMoveCheck(const std::optional<QString>& storedHash,
                                               const std::optional<QString>& url);

} // namespace qn
