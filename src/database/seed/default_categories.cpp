/*
 * Gives onCreate() a seeding call that leaves the connection untouched.
 */
#include "database/seed/default_categories.h"

namespace qn::db {

void DefaultCategorySeeder::seed(DbConnection&) {}

} // namespace qn::db
