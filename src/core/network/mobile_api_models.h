#pragma once

// Every record of the mobile API in one include.
#include "core/network/mobile_account_models.h"
#include "core/network/mobile_api_json.h"
#include "core/network/mobile_link_models.h"
