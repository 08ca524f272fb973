#include "core/utils/favicon_disk_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace qn {

QString faviconCacheFileName(const QString& key, int size) {
    QString name = key;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                          u == u'.' || u == u'_' || u == u'-';
        if (!safe) {
            c = QLatin1Char('_');
        }
    }
    return name + QLatin1Char('_') + QString::number(size) + QStringLiteral(".png");
}

QString FaviconDiskCache::defaultFolder() {
    // The application's own cache folder, not the shared temporary one: there another user of the
    // machine could read the icons or plant files and links under the names we write.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qn_favicons");
}

FaviconDiskCache::FaviconDiskCache(QString folder, std::shared_ptr<Clock> clock)
    : m_folder(std::move(folder)), m_clock(requireClock(clock, "FaviconDiskCache")) {}

bool FaviconDiskCache::ensureFolder() const {
    QDir dir(m_folder);
    if (dir.exists()) {
        return true;
    }
    if (!dir.mkpath(QStringLiteral("."))) {
        return false;
    }
    // Private to the user: only the owner may list, read or add files.
    return QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QCoro::Task<std::optional<QByteArray>> FaviconDiskCache::read(QString key, int size) const {
    if (!ensureFolder()) {
        co_return std::nullopt;
    }
    const QString path = m_folder + QLatin1Char('/') + faviconCacheFileName(key, size);
    const QFileInfo info(path);
    if (!info.isFile()) {
        co_return std::nullopt;
    }
    const QDateTime modified = info.lastModified().toUTC();
    // Compared to the millisecond: a file one instant past seven days old is stale, which whole
    // seconds (truncated) would hide for up to a second.
    const auto age = std::chrono::milliseconds(modified.msecsTo(m_clock->now()));
    if (!modified.isValid() || age > kMaxAge) {
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        co_return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        co_return std::nullopt;
    }
    co_return bytes;
}

QCoro::Task<> FaviconDiskCache::write(QString key, int size, QByteArray bytes) const {
    if (bytes.isEmpty() || !ensureFolder()) {
        co_return;
    }
    // Written beside the old file and renamed over it, so a reader never sees half an icon.
    QSaveFile file(m_folder + QLatin1Char('/') + faviconCacheFileName(key, size));
    if (!file.open(QIODevice::WriteOnly)) {
        co_return;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
    }
    file.commit();
    co_return;
}

QCoro::Task<std::optional<QByteArray>> faviconCacheRead(QString key, int size, std::shared_ptr<Clock> clock) {
    const FaviconDiskCache cache(FaviconDiskCache::defaultFolder(), std::move(clock));
    co_return co_await cache.read(std::move(key), size);
}

QCoro::Task<> faviconCacheWrite(QString key, int size, QByteArray bytes, std::shared_ptr<Clock> clock) {
    const FaviconDiskCache cache(FaviconDiskCache::defaultFolder(), std::move(clock));
    co_await cache.write(std::move(key), size, std::move(bytes));
}

} // namespace qn
