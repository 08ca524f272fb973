#pragma once

#include "services/health/link_health_service.h"
#include "core/utils/clock.h"

#include <QString>

#include <functional>
#include <memory>

namespace qn {

class LinkRepository;
class TagRepository;

struct LinkHealthBindingsDeps {
    std::shared_ptr<LinkRepository> links;
    std::shared_ptr<TagRepository> tags;
    // The signed-in user's id, or the guest user id.
    std::function<QString()> ownerId;
    std::shared_ptr<Clock> clock;
    // Whether the device is online (the connectivity service's state); none counts as online.
    std::function<bool()> isOnline = {};
};

// The health service's callbacks over the link and tag repositories: at most 10 due entries with a
// web address (failed ones again after 3 days, others after 7), the check recorded on the entry, and
// the owner's "invalid-link" tag, found or created once per owner and remembered for the service's
// life. Logs under "LinkHealthProvider".
LinkHealthCallbacks makeLinkHealthCallbacks(LinkHealthBindingsDeps deps);

} // namespace qn
