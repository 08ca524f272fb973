#pragma once

#include "database/db_connection.h"

namespace qn::db {

// Runs once when a database is created. A new database starts without categories: the catalogue
// comes from the backend, so this writes nothing.
class DefaultCategorySeeder {
public:
    static void seed(DbConnection& connection);
};

} // namespace qn::db
