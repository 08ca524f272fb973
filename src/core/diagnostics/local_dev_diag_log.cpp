/*
 * Sorts log lines into categories by tag, keeps the entries in a bounded deque and mirrors them to
 * a file through DevDiagDisk. Logger records pass from record through recordFromAppLogger to add,
 * which appends to memory and, once a restore has succeeded, to the file. A restore rebuilds the
 * deque and rewrites the file, while entries added meanwhile wait in a side buffer. One mutex
 * guards the deque, the id counter, the buffer and the two state flags, and changed is announced
 * after it is released.
 */
#include "core/diagnostics/local_dev_diag_log.h"

#include "core/diagnostics/dev_diag_disk.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <cstdio>

namespace qn {

namespace {

// The static set is built once, thread-safely, on first use and only read afterwards, so lookups
// from any thread need no lock.
const QSet<QString>& shareTags() {
    static const QSet<QString> tags{QStringLiteral("ShareIntentService"), QStringLiteral("ShareIntentProvider"),
                                    QStringLiteral("ShareIntake"), QStringLiteral("AddLinkSession"),
                                    QStringLiteral("ShareNative")};
    return tags;
}

const QSet<QString>& syncTags() {
    static const QSet<QString> tags{
        QStringLiteral("SyncEngine"),    QStringLiteral("SyncTrigger"),    QStringLiteral("FullSync"),
        QStringLiteral("DiffSync"),      QStringLiteral("MediaSync"),      QStringLiteral("SoftDelete"),
        QStringLiteral("SyncLogger"),    QStringLiteral("DeviceRemote"),   QStringLiteral("DeviceReg"),
        QStringLiteral("GuestMigration"), QStringLiteral("RetryInterceptor"), QStringLiteral("ProfileScreen")};
    return tags;
}

bool isBackendTag(const QString& tag) {
    static const QSet<QString> extra{QStringLiteral("IdentityService"), QStringLiteral("BackendVersion"),
                                     QStringLiteral("LinkHealthProvider"), QStringLiteral("MobileSync")};
    return syncTags().contains(tag) || extra.contains(tag) || shareTags().contains(tag);
}

} // namespace

QString devDiagFolderIn(const QString& applicationSupportFolder) {
    return QDir(applicationSupportFolder).filePath(QString::fromLatin1(LocalDevDiagLog::kFolderName));
}

LocalDevDiagLog::LocalDevDiagLog(bool enabled, QString folder, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_enabled(enabled),
      m_clock(requireClock(clock, "LocalDevDiagLog")),
      m_disk(std::make_shared<DevDiagDisk>(std::move(folder), kMaxEntries)) {}

LocalDevDiagLog::~LocalDevDiagLog() = default;

QString LocalDevDiagLog::filePath() const { return m_disk->filePath(); }

bool LocalDevDiagLog::isPersisting() const {
    const std::lock_guard lock(m_mutex);
    return m_persisting;
}

int LocalDevDiagLog::count() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

// The single-tag tests must precede the set lookups, because SyncTrigger and RetryInterceptor are
// also in syncTags. SyncTrigger is thus filed under timer, while FullSync falls through to sync.
std::optional<DevDiagCategory> LocalDevDiagLog::informationCategory(const QString& tag) {
    if (tag == QLatin1String("SideloadApk") || tag == QLatin1String("AppUpdateService")) {
        return DevDiagCategory::appError;
    }
    if (tag == QLatin1String("SyncTrigger") || tag == QLatin1String("LinkHealthProvider")) {
        return DevDiagCategory::timer;
    }
    if (tag == QLatin1String("RetryInterceptor")) {
        return DevDiagCategory::communication;
    }
    if (shareTags().contains(tag)) {
        return DevDiagCategory::share;
    }
    if (syncTags().contains(tag)) {
        return DevDiagCategory::sync;
    }
    return std::nullopt;
}

// A tag can land elsewhere than its information lines do: SyncTrigger is timer there and
// backendError here. Share tags are tested first because isBackendTag accepts them too.
DevDiagCategory LocalDevDiagLog::errorCategory(const QString& tag) {
    if (shareTags().contains(tag)) {
        return DevDiagCategory::share;
    }
    if (isBackendTag(tag)) {
        return DevDiagCategory::backendError;
    }
    return DevDiagCategory::appError;
}

// The entry is stamped before the lock is taken, so two threads racing here can get ids in the
// opposite order of their times.
void LocalDevDiagLog::add(DevDiagCategory category, const QString& tag, const QString& message,
                          const std::optional<QString>& detail, bool isError) noexcept {
    if (!m_enabled) {
        return;
    }
    try {
        DevDiagEntry entry;
        entry.at = m_clock->now().toLocalTime();
        entry.category = category;
        entry.tag = tag;
        entry.message = message;
        entry.detail = detail;
        entry.isError = isError;
        // Ids and the file's line order follow the order entries are taken in.
        const std::lock_guard lock(m_mutex);
        entry.id = ++m_lastId;
        if (m_persisting) {
            // The disk compacts on its own thread once the file holds twice the cap.
            m_disk->appendLine(entry.encode());
        }
        if (m_restoring) {
            m_addedWhileRestoring.push_back(entry);
        }
        m_entries.push_back(std::move(entry));
        while (m_entries.size() > static_cast<size_t>(kMaxEntries)) {
            m_entries.pop_front();
        }
    } catch (...) {
        // Called from the logger and from catch blocks: losing one entry is the only outcome.
        std::fputs("[LocalDevDiagLog] an entry could not be recorded\n", stderr);
        return;
    }
    // The lock ended with the try block. A changed listener calling entries or count would
    // otherwise deadlock on the non-recursive mutex.
    notify();
}

void LocalDevDiagLog::recordFromAppLogger(bool isError, const QString& message, const QString& tag,
                                          const std::optional<QString>& error,
                                          const std::optional<QString>& stackTrace) noexcept {
    if (!m_enabled) {
        return;
    }
    if (isError) {
        std::optional<QString> detail;
        // Error text and stack trace are joined on separate lines, and a blank result counts as no
        // detail. If building the text throws, the error is still recorded without it.
        try {
            QString text;
            if (error) {
                text += *error + QLatin1Char('\n');
            }
            if (stackTrace) {
                text += *stackTrace + QLatin1Char('\n');
            }
            text = text.trimmed();
            if (!text.isEmpty()) {
                detail = std::move(text);
            }
        } catch (...) {
            detail.reset();
        }
        add(errorCategory(tag), tag, message, detail, true);
        return;
    }
    if (const std::optional<DevDiagCategory> category = informationCategory(tag)) {
        add(*category, tag, message);
    }
}

void LocalDevDiagLog::record(const LogRecord& record) noexcept {
    recordFromAppLogger(record.isError, record.message, record.tag, record.error, record.stackTrace);
}

std::vector<DevDiagEntry> LocalDevDiagLog::entries() const {
    const std::lock_guard lock(m_mutex);
    return std::vector<DevDiagEntry>(m_entries.begin(), m_entries.end());
}

void LocalDevDiagLog::clear() {
    if (!m_enabled) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_addedWhileRestoring.clear();
        // Asked for under the lock, so no add can slip its line in between emptying the deque and
        // emptying the file.
        if (m_persisting) {
            m_disk->replace({});
        }
    }
    notify();
}

QCoro::Task<> LocalDevDiagLog::restore() {
    if (!m_enabled) {
        co_return;
    }
    // The log may be destroyed while the file is being read, so this pointer is tested before any
    // member is touched again.
    QPointer<LocalDevDiagLog> self(this);
    // A reference of the coroutine's own keeps the disk alive even if the log goes away during the
    // wait.
    std::shared_ptr<DevDiagDisk> disk = m_disk;
    // The limit is 2592000 seconds: a restore at noon on 31 January gives noon on 1 January, and
    // an entry stamped exactly then is kept.
    const QDateTime cutoff = m_clock->now().addSecs(-kMaxAge.count());
    {
        const std::lock_guard lock(m_mutex);
        // With mirroring off, adds do not append to a file that is about to be read and rewritten.
        m_persisting = false;
        m_restoring = true;
        m_addedWhileRestoring.clear();
    }
    QList<QByteArray> lines;
    try {
        lines = co_await disk->loadLines(cutoff);
    } catch (...) {
        // A log that cannot be read goes on in memory only; there is nothing to report it to but
        // the log itself.
        if (self) {
            const std::lock_guard lock(m_mutex);
            m_restoring = false;
            m_addedWhileRestoring.clear();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Decoding runs under the lock: an add meanwhile would take an id the restored lines still use.
    std::unique_lock lock(m_mutex);
    m_restoring = false;
    std::vector<DevDiagEntry> added;
    added.swap(m_addedWhileRestoring);

    m_entries.clear();
    m_lastId = 0;
    QList<QByteArray> kept;
    for (const QByteArray& line : lines) {
        // An id is used up only when its line is accepted: if the second of three lines is broken,
        // the other two get 1 and 2.
        std::optional<DevDiagEntry> entry = DevDiagEntry::decode(line, m_lastId + 1);
        if (!entry || entry->at < cutoff) {
            continue;
        }
        m_lastId = entry->id;
        kept.append(entry->encode());
        m_entries.push_back(std::move(*entry));
    }
    // These entries got their ids from the old counter, so they are renumbered: after 40 restored
    // entries the first becomes 41.
    for (DevDiagEntry& entry : added) {
        entry.id = ++m_lastId;
        kept.append(entry.encode());
        m_entries.push_back(std::move(entry));
    }
    // kept holds one line per deque entry in the same order, so both must lose their front
    // together.
    while (m_entries.size() > static_cast<size_t>(kMaxEntries)) {
        m_entries.pop_front();
        kept.removeFirst();
    }
    // The rewrite is asked for before mirroring resumes and before the lock is released, so the
    // line of a later add is handed over after it.
    disk->replace(std::move(kept));
    m_persisting = true;
    lock.unlock();
    notify();
}

QCoro::Task<> LocalDevDiagLog::flushed() {
    std::shared_ptr<DevDiagDisk> disk = m_disk;
    co_await disk->flushed();
}

int LocalDevDiagLog::failedWrites() const { return m_disk->failedWrites(); }

void LocalDevDiagLog::notify() noexcept {
    try {
        if (QThread::currentThread() != thread()) {
            // Listeners run on the log's thread; a burst of adds from elsewhere is one announcement.
            if (!m_notifyPosted.exchange(true)) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Cleared before announcing, so an add that arrives while listeners run
                        // posts a further call. Three adds from a worker before this runs give one
                        // changed.
                        m_notifyPosted.store(false);
                        notify();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        emit changed();
    } catch (...) {
        std::fputs("[LocalDevDiagLog] a listener failed\n", stderr);
    }
}

} // namespace qn
