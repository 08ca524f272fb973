/*
 * Fetches the global categories for a locale and turns each typed record back into JSON, in the
 * order received; a failure of the client reaches the caller unchanged.
 */
#include "backend/remote/mobile_category_remote_source.h"

namespace qn {

MobileCategoryRemoteSourceImpl::MobileCategoryRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<std::vector<Json>> MobileCategoryRemoteSourceImpl::fetchGlobalCatalogue(QString locale) {
    const MobileGlobalCategoriesPage page = co_await m_client->getGlobalCategories(locale);
    std::vector<Json> entries;
    entries.reserve(page.data.size());
    for (const MobileGlobalCategoryRecord& record : page.data) {
        entries.push_back(record.toJson());
    }
    co_return entries;
}

} // namespace qn
