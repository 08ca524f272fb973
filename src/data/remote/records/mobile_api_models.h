#pragma once

// Every record of the mobile API in one include.
#include "data/remote/records/mobile_account_models.h"
#include "data/remote/records/mobile_api_json.h"
#include "data/remote/records/mobile_link_models.h"
