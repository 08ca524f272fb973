#pragma once

#include "backend/network/mobile_api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace qn {

// The global category catalogue. Failures are not wrapped.
class MobileCategoryRemoteSource {
public:
    virtual ~MobileCategoryRemoteSource() = default;
    // The catalogue entries in the given locale, each as its JSON map.
    virtual QCoro::Task<std::vector<Json>> fetchGlobalCatalogue(QString locale) = 0;
};

class MobileCategoryRemoteSourceImpl : public MobileCategoryRemoteSource {
public:
    explicit MobileCategoryRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);
    QCoro::Task<std::vector<Json>> fetchGlobalCatalogue(QString locale) override;

private:
    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
