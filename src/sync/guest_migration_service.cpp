/*
 * Moves rows from the guest id to a signed-in user with one UPDATE per table, all four in a single
 * transaction. Rows are found by the guest's user id alone, so a second call after a successful
 * one matches none of those already moved and counts only what was saved as guest since. The
 * per-table counts come back from the job for the log and are summed for the caller.
 */
#include "sync/guest_migration_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "database/app_database.h"

#include <array>

namespace qn {

namespace {

const QString kGuestMigrationServiceTag = QStringLiteral("GuestMigration");

} // namespace

GuestMigrationService::GuestMigrationService(AppDatabase& database, QString guestUserId, std::shared_ptr<Clock> clock)
    : m_db(database), m_guestUserId(std::move(guestUserId)), m_clock(requireClock(clock, "GuestMigrationService")) {}

QCoro::Task<int> GuestMigrationService::migrateGuestData(QString userId) {
    // With equal ids the updates would match the account's own rows and mark them as changed,
    // clearing synced_at on its links.
    if (userId == m_guestUserId) {
        AppLogger::log(QStringLiteral("Skipping migration — authenticated ID matches guest ID"), kGuestMigrationServiceTag);
        co_return 0;
    }
    AppLogger::log(QStringLiteral("Starting guest → authenticated migration for ") + userId, kGuestMigrationServiceTag);
    const QDateTime now = m_clock->now().toUTC();
    // The job captures copies, the guest id among them, so it does not reach into this object when
    // it runs.
    const QString guest = m_guestUserId;
    auto job = [userId, guest, now](db::DbConnection& c) {
        std::array<int, 4> n{};
        // Migrated links count as changed (no synced_at, a new updated_at); categories and tags
        // through their new updated_at.
        n[0] = c.executeUpdate(QStringLiteral("UPDATE links SET user_id = ?, workspace_id = ?, synced_at = NULL, "
                                              "updated_at = ? WHERE user_id = ?"),
                               {userId, userId, now, guest}, {QStringLiteral("links")});
        n[1] = c.executeUpdate(
            QStringLiteral("UPDATE categories SET user_id = ?, workspace_id = ?, updated_at = ? WHERE user_id = ?"),
            {userId, userId, now, guest}, {QStringLiteral("categories")});
        n[2] = c.executeUpdate(QStringLiteral("UPDATE tags SET user_id = ?, workspace_id = ?, updated_at = ? WHERE user_id = ?"),
                               {userId, userId, now, guest}, {QStringLiteral("tags")});
        // This statement sets no workspace, so the user id is bound once here, not twice as above.
        n[3] = c.executeUpdate(QStringLiteral("UPDATE devices SET user_id = ?, updated_at = ? WHERE user_id = ?"),
                               {userId, now, guest}, {QStringLiteral("devices")});
        return n;
    };
    const std::array<int, 4> n = co_await m_db.transaction(std::move(job));
    AppLogger::log(QStringLiteral("Migrated — links: %1, categories: %2, tags: %3, devices: %4")
                       .arg(n[0])
                       .arg(n[1])
                       .arg(n[2])
                       .arg(n[3]),
                   kGuestMigrationServiceTag);
    const int total = n[0] + n[1] + n[2] + n[3];
    AppLogger::log(QStringLiteral("Migration complete — %1 total records migrated").arg(total), kGuestMigrationServiceTag);
    co_return total;
}

} // namespace qn
