/*
 * Turns tag and category lists, with the current choices, into the chips, labels and sort
 * positions the filter views show. The free functions hold the rules on plain lists. FilterRules
 * wraps them for QML: it reads a list model into a plain list, empty when the model is null, not
 * loaded or failed, applies a rule and hands back maps or strings. Tag chips take two steps: pick
 * positions in the list, then size the chips against the picked tags alone. No state is kept
 * between calls; chooseSort, showAll and resetAll act only on the notifiers passed in.
 */
#include "screens/filter/filter_rules.h"

#include "l10n/app_localizations.h"
#include "state/categories/category_list_model.h"
#include "state/filter/tag_list_model.h"

#include <QVariantMap>

#include <algorithm>

namespace qn {

// The position of an entry is the index that sortLabels, sortIndex and chooseSort share with the
// selector, so the three must keep reading this one array. The first entry doubles as the fallback
// for a sort that is not listed.
const std::array<LinkSortCatalogEntry, 5> kLinkSortCatalog = {{
    {LinkSortField::createdAt, SortDirection::descending, &AppLocalizations::filterSortDateCreatedNewest},
    {LinkSortField::createdAt, SortDirection::ascending, &AppLocalizations::filterSortDateCreatedOldest},
    {LinkSortField::title, SortDirection::ascending, &AppLocalizations::filterSortTitleAZ},
    {LinkSortField::title, SortDirection::descending, &AppLocalizations::filterSortTitleZA},
    {LinkSortField::updatedAt, SortDirection::descending, &AppLocalizations::filterSortLastUpdated},
}};

// Field and direction must both match: title descending gives 3, while updatedAt ascending has no
// entry and falls through to 0.
int linkSortCatalogIndex(const LinkSort& sort) {
    for (size_t i = 0; i < kLinkSortCatalog.size(); ++i) {
        if (kLinkSortCatalog[i].field == sort.field && kLinkSortCatalog[i].direction == sort.direction) {
            return static_cast<int>(i);
        }
    }
    // A caller can't tell this fallback from a real match on the first entry.
    return 0;
}

// Grows linearly with the share of the largest count: 5 of 10 gives 12 + 2.5 = 14.5, and 10 of 10
// gives 17. The 5.0 keeps the division from being cut to whole numbers.
double tagFontSize(int count, int maxCount) {
    // Without entries on any shown tag the division below would be by zero, so the smallest size
    // is used.
    if (maxCount <= 0) {
        return 12;
    }
    return 12 + 5.0 * count / maxCount;
}

// Only the outer spaces of the search are dropped: " New " finds "Renewal", but "a b" still needs
// the space within the name.
bool matchesNameSearch(const QString& name, const QString& search) {
    const QString needle = search.trimmed().toLower();
    return needle.isEmpty() || name.toLower().contains(needle);
}

namespace {

// Chips for the tags at those positions, sized against the most used of them.
QList<TagChip> sizedChips(const QList<TagEntity>& tags, const std::vector<int>& rows, const QStringList& selectedIds) {
    // The maximum covers the picked rows only, so the same tag can be drawn at another size in
    // another selection of tags. It stays 0 for no rows or unused tags, which tagFontSize answers
    // with 12.
    int maxCount = 0;
    for (const int row : rows) {
        maxCount = std::max(maxCount, tags[row].linkCount);
    }
    QList<TagChip> chips;
    chips.reserve(static_cast<qsizetype>(rows.size()));
    for (const int row : rows) {
        const TagEntity& tag = tags[row];
        chips.append(TagChip{tag.id, tag.name, tag.linkCount, selectedIds.contains(tag.id),
                             tagFontSize(tag.linkCount, maxCount)});
    }
    return chips;
}

QVariantList tagChipMaps(const QList<TagChip>& chips) {
    QVariantList out;
    out.reserve(chips.size());
    for (const TagChip& chip : chips) {
        out.append(QVariantMap{{QStringLiteral("id"), chip.id},
                               {QStringLiteral("name"), chip.name},
                               {QStringLiteral("linkCount"), chip.linkCount},
                               {QStringLiteral("selected"), chip.selected},
                               {QStringLiteral("fontSize"), chip.fontSize}});
    }
    return out;
}

QVariantList categoryChipMaps(const QList<CategoryChip>& chips) {
    QVariantList out;
    out.reserve(chips.size());
    for (const CategoryChip& chip : chips) {
        out.append(QVariantMap{{QStringLiteral("id"), chip.id},
                               {QStringLiteral("label"), chip.label},
                               {QStringLiteral("selected"), chip.selected}});
    }
    return out;
}

// What a list shows while it has not loaded, or after a failure: nothing.
QList<TagEntity> tagsOf(const TagListModel* tags) {
    return tags && tags->hasValue() && !tags->hasError() ? tags->items() : QList<TagEntity>();
}

QList<CategoryEntity> categoriesOf(const CategoryListModel* categories) {
    return categories && categories->hasValue() && !categories->hasError() ? categories->items()
                                                                           : QList<CategoryEntity>();
}

// QML passes a plain string, where empty means that no category is chosen; the chip rules take
// that as nullopt, so it can't match a category's id.
std::optional<QString> optionalId(const QString& id) {
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

} // namespace

QList<TagChip> tagCloudChips(const QList<TagEntity>& tags, const QStringList& selectedIds) {
    // The rows are positions in this very list, so picking and sizing must be given the same one.
    return sizedChips(tags, tagCloudRows(tags, selectedIds), selectedIds);
}

QList<TagChip> tagSearchChips(const QList<TagEntity>& tags, const QStringList& selectedIds, const QString& search) {
    return sizedChips(tags, tagSearchRows(tags, search), selectedIds);
}

std::vector<int> tagCloudRows(const QList<TagEntity>& tags, const QStringList& selectedIds) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const TagEntity& tag = tags[i];
        // With counts 3, 0, 0 and the second tag chosen, the rows are 0 and 1: a chosen tag stays
        // in the cloud so that it can be unchosen there.
        if (tag.linkCount >= 1 || selectedIds.contains(tag.id)) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

std::vector<int> tagSearchRows(const QList<TagEntity>& tags, const QString& search) {
    // matchesNameSearch, with the search folded once rather than for every tag.
    const QString needle = search.trimmed().toLower();
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (needle.isEmpty() || tags[i].name.toLower().contains(needle)) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

std::optional<QString> selectedTagName(const QList<TagEntity>& tags, const QStringList& selectedIds) {
    if (selectedIds.isEmpty()) {
        return std::nullopt;
    }
    // The list's order decides, not the order of choosing: for listed tags A, B and chosen ids B,
    // A the result is A's name.
    for (const TagEntity& tag : tags) {
        if (selectedIds.contains(tag.id)) {
            return tag.name;
        }
    }
    return std::nullopt;
}

QList<CategoryChip> filterBarCategoryChips(const QList<CategoryEntity>& categories,
                                           const std::optional<QString>& selectedId) {
    QList<CategoryChip> chips;
    for (const CategoryEntity& category : categories) {
        const bool selected = selectedId && *selectedId == category.id;
        // An unused category is left out unless it is the chosen one, which would otherwise vanish
        // from the bar while still filtering.
        if (category.linkCount < 1 && !selected) {
            continue;
        }
        // A count of 3 reads "Work (3)"; a chosen category without entries reads just "Work",
        // never "Work (0)".
        const QString label = category.linkCount >= 1
                                  ? category.name + QStringLiteral(" (") + QString::number(category.linkCount) + u')'
                                  : category.name;
        chips.append(CategoryChip{category.id, label, selected});
    }
    return chips;
}

QList<CategoryChip> categorySearchChips(const QList<CategoryEntity>& categories,
                                        const std::optional<QString>& selectedId, const QString& search) {
    QList<CategoryChip> chips;
    for (const CategoryEntity& category : categories) {
        if (matchesNameSearch(category.name, search)) {
            chips.append(CategoryChip{category.id, category.name, selectedId && *selectedId == category.id});
        }
    }
    return chips;
}

QVariantList FilterRules::cloudTags(const TagListModel* tags, const QStringList& selectedIds) {
    return tagChipMaps(tagCloudChips(tagsOf(tags), selectedIds));
}

QVariantList FilterRules::searchTags(const TagListModel* tags, const QStringList& selectedIds, const QString& search) {
    return tagChipMaps(tagSearchChips(tagsOf(tags), selectedIds, search));
}

QString FilterRules::selectedTag(const TagListModel* tags, const QStringList& selectedIds) {
    // Nothing chosen and a chosen id that is not listed both end up as the empty string here.
    return selectedTagName(tagsOf(tags), selectedIds).value_or(QString());
}

QVariantList FilterRules::barCategories(const CategoryListModel* categories, const QString& selectedId) {
    return categoryChipMaps(filterBarCategoryChips(categoriesOf(categories), optionalId(selectedId)));
}

QVariantList FilterRules::searchCategories(const CategoryListModel* categories, const QString& selectedId,
                                           const QString& search) {
    return categoryChipMaps(categorySearchChips(categoriesOf(categories), optionalId(selectedId), search));
}

QString FilterRules::categoryName(const CategoryListModel* categories, const QString& categoryId) {
    if (categoryId.isEmpty()) {
        return {};
    }
    for (const CategoryEntity& category : categoriesOf(categories)) {
        if (category.id == categoryId) {
            return category.name;
        }
    }
    return {};
}

QString FilterRules::activeFilterText(const AppLocalizations* localizations, int count) {
    return localizations ? localizations->filterActiveCount(count) : QString();
}

QStringList FilterRules::sortLabels(const AppLocalizations* localizations) {
    QStringList out;
    for (const LinkSortCatalogEntry& entry : kLinkSortCatalog) {
        // Without localizations an empty label still goes in for each entry, so the positions keep
        // matching the catalogue.
        out.append(localizations ? (localizations->*entry.label)() : QString());
    }
    return out;
}

int FilterRules::sortIndex(const LinkSortNotifier* sort) { return sort ? linkSortCatalogIndex(sort->sort()) : 0; }

void FilterRules::chooseSort(LinkSortNotifier* sort, int index) {
    // An index outside the catalogue, such as -1 for no selection, leaves the sort untouched.
    if (!sort || index < 0 || index >= static_cast<int>(kLinkSortCatalog.size())) {
        return;
    }
    const LinkSortCatalogEntry& entry = kLinkSortCatalog[static_cast<size_t>(index)];
    sort->setSort(LinkSort{entry.field, entry.direction});
}

// Any of the three may be null and is then skipped, the others still being cleared.
void FilterRules::showAll(LinkFilterNotifier* filter, LinkListSwitchNotifier* privateOnly,
                          LinkListSwitchNotifier* filesOnly) {
    if (filter) {
        filter->clearFilters();
    }
    // toggle() flips the switch, so it is called only while the switch is on; on one that is off
    // it would turn the filter on.
    if (privateOnly && privateOnly->enabled()) {
        privateOnly->toggle();
    }
    if (filesOnly && filesOnly->enabled()) {
        filesOnly->toggle();
    }
}

void FilterRules::resetAll(LinkFilterNotifier* filter, LinkListSwitchNotifier* privateOnly, LinkSortNotifier* sort) {
    if (filter) {
        filter->clearFilters();
    }
    if (privateOnly) {
        // Sets the state outright, so unlike the toggles in showAll it needs no look at the
        // current one.
        privateOnly->setEnabled(false);
    }
    if (sort) {
        // A default-built LinkSort is the reset order, so changing the defaults of that type
        // changes what a reset does.
        sort->setSort(LinkSort{});
    }
}

} // namespace qn
