#pragma once

// Every record of the mobile API in one include.
#include "backend/network/mobile_account_models.h"
#include "backend/network/mobile_api_json.h"
#include "backend/network/mobile_link_models.h"
