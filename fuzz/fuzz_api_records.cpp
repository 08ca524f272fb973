// The API record decoders read whatever the backend (or anything in between) answers.

#include "backend/network/mobile_account_models.h"
#include "backend/network/mobile_api_json.h"
#include "backend/network/mobile_link_models.h"
#include "backend/network/mobile_sync_delta_models.h"
#include "fuzz_input.h"

#include <stdexcept>

namespace {

template <typename Record>
void decode(const qn::Json& json) {
    (void)Record::fromJson(json);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto json = qn::parseJson(qn::fuzz::bytes(data + 1, size - 1));
    if (!json) {
        return 0;
    }
    using Decoder = void (*)(const qn::Json&);
    static constexpr Decoder kDecoders[] = {
        &decode<qn::MobileLinkRecord>,          &decode<qn::MobileTagRecord>,
        &decode<qn::MobileCategoryRecord>,      &decode<qn::MobileLinkUserStateRecord>,
        &decode<qn::MobileMediaRecord>,         &decode<qn::MobileSyncDeltaPage>,
        &decode<qn::MobileDevicesPage>,         &decode<qn::MobileTeamListResponse>,
        &decode<qn::MobileMemberListResponse>,  &decode<qn::MobileInviteListResponse>,
        &decode<qn::MobileSyncConflictsPage>,   &decode<qn::MobileLinksImportResponse>,
        &decode<qn::MobileProfileRecord>,       &decode<qn::MobileAcceptInviteResponse>,
    };
    try {
        kDecoders[data[0] % std::size(kDecoders)](*json);
    } catch (const qn::JsonDecodeError&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
