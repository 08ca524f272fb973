#pragma once

// While nobody is signed in, everything saved belongs to the guest user id, which is also the id of
// the guest's personal workspace. At sign-in these rows are handed over to the account in one
// transaction; the full sync that follows sends them to the server.

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class AppDatabase;
class Clock;

class GuestMigrationService {
public:
    GuestMigrationService(AppDatabase& database, QString guestUserId, std::shared_ptr<Clock> clock);

    // Re-owns the guest's links, categories, tags and devices (deleted rows included) for the user,
    // in the user's legacy personal workspace (the user's own id, which the next sync run moves to
    // the server's personal workspace). Answers the number of rows changed; nothing changes when
    // the database fails.
    QCoro::Task<int> migrateGuestData(QString userId);

private:
    AppDatabase& m_db;
    QString m_guestUserId;
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
