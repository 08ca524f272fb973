#pragma once

#include "host/core/share_item.h"

namespace qn::host {

// The desktop's file system as the classification asks it; paths are UTF-8.
class QtFileSystem final : public HostFileSystem {
public:
    EntryKind kind(const std::string& path) const override;
    std::optional<std::string> read(const std::string& path, std::size_t maxBytes) const override;
};

} // namespace qn::host
