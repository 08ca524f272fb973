/*
 * Decodes a page of category records and writes a single record back as JSON. The page takes its
 * rows through recordList, which calls the record's fromJson on each element, and then checks
 * meta. Wrongly shaped data or meta fails the whole page, while a record's own fields are read
 * tolerantly.
 */
#include "backend/network/mobile_global_category_models.h"

#include "core/utils/json_coercion.h"
#include "backend/network/mobile_api_json.h"

namespace qn {

using namespace mobile_json;

MobileGlobalCategoryRecord MobileGlobalCategoryRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileGlobalCategoryRecord");
    MobileGlobalCategoryRecord r;
    r.id = coerceStringAt(o, "id");
    r.canonicalKey = coerceStringAt(o, "canonical_key");
    r.isActive = coerceBoolAt(o, "is_active", true);
    r.mergedIntoId = coerceStringOrNullAt(o, "merged_into_id");
    // canonicalKey is passed into this read, so canonical_key has to be read before name.
    r.name = coerceNonBlankString(field(o, "name"), r.canonicalKey);
    if (const Json* translations = field(o, "translations"); translations != nullptr && translations->is_object()) {
        for (auto it = translations->begin(); it != translations->end(); ++it) {
            const Json& text = it.value();
            // Null, list and object entries are left out; only a scalar becomes text, and an empty
            // one is dropped below.
            if (!(text.is_string() || text.is_number() || text.is_boolean())) {
                continue;
            }
            QString translated = coerceString(&text);
            if (!translated.isEmpty()) {
                r.translations.emplace_back(toQString(it.key()), std::move(translated));
            }
        }
    }
    return r;
}

Json MobileGlobalCategoryRecord::toJson() const {
    Json texts = Json::object();
    for (const auto& [locale, text] : translations) {
        // The qn:: prefix is needed because the member toJson hides the free function. With a
        // locale stored twice, the later text wins.
        texts[toStdString(locale)] = qn::toJson(text);
    }
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["canonical_key"] = qn::toJson(canonicalKey);
    o["is_active"] = isActive;
    o["merged_into_id"] = textJson(mergedIntoId);
    o["name"] = qn::toJson(name);
    o["translations"] = std::move(texts);
    return o;
}

MobileGlobalCategoriesPage MobileGlobalCategoriesPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileGlobalCategoriesPage");
    MobileGlobalCategoriesPage page;
    page.data = recordList<MobileGlobalCategoryRecord>(body, "data");
    validateCountMeta(body);
    return page;
}

} // namespace qn
