/*
 * Keeps the choices that narrow and order the link list, and tells the views when one changes.
 * Filter operations build a whole new LinkFilter, by copyWith or from the default, and hand it to
 * publish(), which stores it and emits filterChanged() when the value differs. The sort follows
 * the same pattern with its own signal. The on/off switches differ in that they read their value
 * from the preferences store on construction and write it back on setEnabled().
 */
#include "state/filter/link_filter_notifier.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"

namespace qn {

namespace {

const QString kLinkFilterNotifierTag = QStringLiteral("LinkListFilters");

} // namespace

// createdAt breaks out of the switch to the return below it, so a value outside the enumeration
// also reads as createdAt and the function cannot end without a result.
QString toString(LinkSortField field) {
    switch (field) {
    case LinkSortField::updatedAt: return QStringLiteral("LinkSortField.updatedAt");
    case LinkSortField::title: return QStringLiteral("LinkSortField.title");
    case LinkSortField::createdAt: break;
    }
    return QStringLiteral("LinkSortField.createdAt");
}

QString toString(SortDirection direction) {
    return direction == SortDirection::ascending ? QStringLiteral("SortDirection.ascending")
                                                 : QStringLiteral("SortDirection.descending");
}

QString contentTypeName(ContentType type) {
    switch (type) {
    case ContentType::image: return QStringLiteral("image");
    case ContentType::video: return QStringLiteral("video");
    case ContentType::text: return QStringLiteral("text");
    case ContentType::link: break;
    }
    return QStringLiteral("link");
}

// Searches by way of contentTypeName(), so the spelling lives in one place. The match is exact:
// "Image" or an empty text gives none. A new ContentType must be added to this list too, or its
// name will not be found.
std::optional<ContentType> contentTypeFromName(const QString& name) {
    for (ContentType type : {ContentType::link, ContentType::image, ContentType::video, ContentType::text}) {
        if (contentTypeName(type) == name) {
            return type;
        }
    }
    return std::nullopt;
}

// ---- filter ------------------------------------------------------------------------------------

bool LinkFilter::hasActiveFilters() const {
    return categoryId.has_value() || favoritesOnly || contentType.has_value() || !tagIds.isEmpty();
}

int LinkFilter::activeFilterCount() const {
    // Two tags and a category with favourites off count as 2 + 1 + 0 + 0 = 3.
    return static_cast<int>(tagIds.size()) + (categoryId ? 1 : 0) + (favoritesOnly ? 1 : 0) + (contentType ? 1 : 0);
}

// A change left out of the argument keeps the field, while one holding an empty optional clears
// it; setTagFilter() names no category, so the category stays.
LinkFilter LinkFilter::copyWith(const LinkFilterChanges& changes) const {
    LinkFilter copy = *this;
    applyValue(copy.categoryId, changes.categoryId);
    applyValue(copy.favoritesOnly, changes.favoritesOnly);
    applyValue(copy.contentType, changes.contentType);
    applyValue(copy.tagIds, changes.tagIds);
    return copy;
}

QString LinkFilter::toString() const {
    const QString null = QStringLiteral("null");
    return QStringLiteral("LinkFilter(categoryId: ") + categoryId.value_or(null) + QStringLiteral(", favoritesOnly: ") +
           (favoritesOnly ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", contentType: ") +
           (contentType ? contentTypeName(*contentType) : null) + QStringLiteral(", tagIds: [") +
           tagIds.join(QStringLiteral(", ")) + QStringLiteral("])");
}

QString LinkFilterNotifier::contentTypeText() const {
    return m_filter.contentType ? contentTypeName(*m_filter.contentType) : QString();
}

void LinkFilterNotifier::setCategory(std::optional<QString> categoryId) {
    // Favourites go off because a category and favourites only exclude each other, just as
    // toggleFavorites() drops the category.
    publish(m_filter.copyWith({.categoryId = std::move(categoryId), .favoritesOnly = false}));
}

void LinkFilterNotifier::toggleFavorites() {
    if (!m_filter.favoritesOnly) {
        // Starting from a default filter instead of a copy is what drops the category, content
        // type and tags.
        LinkFilter favorites;
        favorites.favoritesOnly = true;
        publish(std::move(favorites));
    } else {
        publish(m_filter.copyWith({.favoritesOnly = false}));
    }
}

void LinkFilterNotifier::setContentType(std::optional<ContentType> type) {
    // Favourites stay as they are here, so favourites only can be combined with a content type,
    // which then counts as two active filters.
    publish(m_filter.copyWith({.contentType = type}));
}

void LinkFilterNotifier::setTagFilter(const QStringList& tagIds) {
    publish(m_filter.copyWith({.favoritesOnly = false, .tagIds = tagIds}));
}

void LinkFilterNotifier::clearFilters() { publish(LinkFilter()); }

void LinkFilterNotifier::setCategoryId(const QString& categoryId) {
    // An optional holding an empty text would still count as an active filter, so the empty text
    // has to become none.
    setCategory(categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId));
}

// An unknown name clears the content type just as an empty one does.
void LinkFilterNotifier::setContentTypeName(const QString& name) { setContentType(contentTypeFromName(name)); }

void LinkFilterNotifier::publish(LinkFilter filter) {
    // Every operation publishes a new filter, as the list rebuilds on each; a value equal to the
    // current one changes nothing the list would show, so it is not announced.
    const bool same = filter.categoryId == m_filter.categoryId && filter.favoritesOnly == m_filter.favoritesOnly &&
                      filter.contentType == m_filter.contentType && filter.tagIds == m_filter.tagIds;
    // The comparison has to come before this move, which empties the argument and overwrites the
    // old value. Tag order matters in it: [a, b] after [b, a] is announced.
    m_filter = std::move(filter);
    if (!same) {
        emit filterChanged();
    }
}

// ---- sort --------------------------------------------------------------------------------------

void LinkSortNotifier::setSort(LinkSort sort) {
    if (sort == m_sort) {
        return;
    }
    // Stored before the signal, so a slot that reads sort() gets the new order.
    m_sort = sort;
    emit sortChanged();
}

// ---- switches ----------------------------------------------------------------------------------

LinkListSwitchNotifier::LinkListSwitchNotifier(std::shared_ptr<PreferencesStore> store, QString key, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_key(std::move(key)) {
    // setEnabled() uses the store without a check and relies on this one.
    if (!m_store) {
        throw std::logic_error(
            "The preferences store has not been supplied: the start-up must hand in the store it loaded");
    }
    try {
        // Just the exact text "true" switches it on. No signal is needed, as nothing can be
        // connected during construction.
        m_enabled = m_store->getString(m_key) == QStringLiteral("true");
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Failed to read preference ") + m_key, kLinkFilterNotifierTag, error);
    }
}

void LinkListSwitchNotifier::setEnabled(bool enabled) {
    if (enabled != m_enabled) {
        m_enabled = enabled;
        emit enabledChanged();
    }
    // The write also runs when the value has not changed, so setting the same value again retries
    // a save that failed before.
    try {
        m_store->setString(m_key, enabled ? QStringLiteral("true") : QStringLiteral("false"));
    } catch (const std::exception& error) {
        // The value stays in memory for this run.
        AppLogger::error(QStringLiteral("Failed to save preference ") + m_key, kLinkFilterNotifierTag, error);
    }
}

} // namespace qn
