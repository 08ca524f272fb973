/*
 * Defines only the accessor that hands out the devices access object.
 */
#include "database/daos/devices_dao.h"

namespace qn {

DevicesDao& AppDatabase::devicesDao() { return dao<DevicesDao>(); }

} // namespace qn
