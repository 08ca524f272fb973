#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace qn {

// One change page as the content sources hand it to the sync passes.
template <typename Record = Json>
struct RemoteSyncPage {
    std::vector<Record> records;
    std::optional<QDateTime> serverTime;
    // Links only; empty for the other entities.
    std::vector<Json> linkLocaleTexts;
    QStringList clearedLinkLocaleTexts;
};

} // namespace qn
