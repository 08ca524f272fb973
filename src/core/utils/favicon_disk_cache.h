#pragma once

#include "core/utils/clock.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

// Site icons of the link list kept as files, one per key and pixel size, so they are not fetched
// again on every start. Files older than seven days are ignored (not deleted); the next write
// replaces them.
class FaviconDiskCache {
public:
    static constexpr std::chrono::seconds kMaxAge{604800};

    // The cache folder: the application's cache folder + "/qn_favicons", created private to the
    // user (0700).
    static QString defaultFolder();

    FaviconDiskCache(QString folder, std::shared_ptr<Clock> clock);

    const QString& folder() const { return m_folder; }

    // The stored bytes when the file exists and is fresh; absent otherwise and on any file error.
    QCoro::Task<std::optional<QByteArray>> read(QString key, int size) const;
    // Replaces the file with the bytes and flushes it to disk; empty bytes write nothing. File
    // errors are swallowed.
    QCoro::Task<> write(QString key, int size, QByteArray bytes) const;

private:
    bool ensureFolder() const;

    QString m_folder;
    std::shared_ptr<Clock> m_clock;
};

// The file name of (key, size): unsafe characters of the key become "_", then "_<size>.png".
QString faviconCacheFileName(const QString& key, int size);

// The process's cache in the application's cache folder.
QCoro::Task<std::optional<QByteArray>> faviconCacheRead(QString key, int size, std::shared_ptr<Clock> clock);
QCoro::Task<> faviconCacheWrite(QString key, int size, QByteArray bytes, std::shared_ptr<Clock> clock);

} // namespace qn
