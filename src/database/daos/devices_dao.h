#pragma once

#include "database/app_database.h"

namespace qn {

// The devices table has no fixed queries of its own: the code that keeps device rows reads and writes
// the table through the database object. The access object exists so every table has its accessor.
class DevicesDao {
public:
    explicit DevicesDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

private:
    AppDatabase& m_db;
};

} // namespace qn
