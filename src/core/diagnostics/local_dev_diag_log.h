#pragma once

#include "core/diagnostics/dev_diag_entry.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qn {

class Clock;
class DevDiagDisk;
struct LogRecord;

// The local diagnostic log: a categorised record of what the share, sync, timer, retry and backend
// components did and of every error the application logged, kept across restarts so a developer
// or tester can read it on the device (the diagnostics screen). It runs only in the development
// environment; disabled, every operation does nothing.
//
// Up to kMaxEntries entries live in memory and are mirrored, once restored, into a JSON-lines file
// in its folder; entries older than kMaxAge are dropped at restore. `add` (and the logger's
// hand-over) may be called from any thread, since the logger's lines come from the database worker
// too; everything else belongs to the log's own thread. The file work runs on a thread of its own
// (DevDiagDisk). Adding never throws and never waits for the disk. Listeners hear `changed` on the
// log's thread after every add (adds from other threads are announced together), restore and clear.
class LocalDevDiagLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 5000;
    static constexpr std::chrono::seconds kMaxAge{2592000}; // 30 days
    static constexpr const char* kFolderName = "dev_diag";

    // `folder` is the log's own folder (see devDiagFolderIn).
    LocalDevDiagLog(bool enabled, QString folder, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~LocalDevDiagLog() override;

    bool isEnabled() const { return m_enabled.load(); }
    // The environment decides, and the start-up may run again with another one.
    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    // True once a restore succeeded: entries are mirrored into the file from then on.
    bool isPersisting() const;
    QString filePath() const;

    // Loads the file: expired files of the folder go, lines that do not decode or are older than
    // 30 days are dropped, the newest kMaxEntries are kept and the file is rewritten with them.
    // Entries added while the file was being read follow the restored ones. A failure (no folder,
    // unreadable file) leaves the log working in memory only and is not reported.
    QCoro::Task<> restore();

    // Appends one entry (stamped now, local time).
    void add(DevDiagCategory category, const QString& tag, const QString& message,
             const std::optional<QString>& detail = std::nullopt, bool isError = false) noexcept;
    // The logger's hand-over: every error, and the information lines of the share, sync, timer and
    // retry components, categorised by tag.
    void recordFromAppLogger(bool isError, const QString& message, const QString& tag,
                             const std::optional<QString>& error = std::nullopt,
                             const std::optional<QString>& stackTrace = std::nullopt) noexcept;
    void record(const LogRecord& record) noexcept;

    // A copy of the entries, oldest first.
    std::vector<DevDiagEntry> entries() const;
    int count() const;
    // Empties the entries and, when persisting, the file. The id counter goes on.
    void clear();

    // Completes once every file write asked so far has been made.
    QCoro::Task<> flushed();
    // File writes that failed since the start (they are never passed on).
    int failedWrites() const;

    // The category an information line of this tag is recorded under; none when it is not recorded.
    static std::optional<DevDiagCategory> informationCategory(const QString& tag);
    // The category of an error line of this tag.
    static DevDiagCategory errorCategory(const QString& tag);

signals:
    void changed();

private:
    void notify() noexcept;

    std::atomic<bool> m_enabled;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<DevDiagDisk> m_disk;
    // An announcement of adds from other threads is on its way to the log's thread.
    std::atomic<bool> m_notifyPosted{false};
    // Guards the members below: adds come from any thread.
    mutable std::mutex m_mutex;
    std::deque<DevDiagEntry> m_entries;
    std::int64_t m_lastId = 0;
    bool m_persisting = false;
    // While a restore reads the file: the entries added meanwhile, kept after the restored ones.
    bool m_restoring = false;
    std::vector<DevDiagEntry> m_addedWhileRestoring;
};

// The log's folder in the application support folder.
QString devDiagFolderIn(const QString& applicationSupportFolder);

} // namespace qn
