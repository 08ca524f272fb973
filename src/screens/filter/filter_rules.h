#pragma once

// The rules of the filter bar, its tag sheet and the filter screen: which category and tag chips
// show, how large a tag is drawn, what the search fields match, the count line and the sort
// catalogue. QML calls them through `FilterRules` with the list models it shows.

#include "core/domain/entities/category_entity.h"
#include "core/domain/entities/tag_entity.h"
#include "state/filter/link_filter_notifier.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QtQmlIntegration/qqmlintegration.h>

#include <array>
#include <optional>
#include <vector>

namespace qn {

class AppLocalizations;
class CategoryListModel;
class TagListModel;

// One chip of a tag cloud.
struct TagChip {
    QString id;
    QString name;
    int linkCount = 0;
    bool selected = false;
    // 12 for the least used, up to 17 for the most used.
    double fontSize = 12;

    bool operator==(const TagChip&) const = default;
};

// One category chip.
struct CategoryChip {
    QString id;
    QString label;
    bool selected = false;

    bool operator==(const CategoryChip&) const = default;
};

// One of the sort orders the application offers.
struct LinkSortCatalogEntry {
    LinkSortField field;
    SortDirection direction;
    QString (AppLocalizations::*label)() const;
};

// The five offered sort orders, in the order the sort selector lists them.
extern const std::array<LinkSortCatalogEntry, 5> kLinkSortCatalog;
// The position of the sort in the catalogue; the first entry when it is not there.
int linkSortCatalogIndex(const LinkSort& sort);

// The text size of a tag with `count` entries when the most used shown tag has `maxCount`.
double tagFontSize(int count, int maxCount);
// Whether a name matches a search text: the trimmed, lower-cased text is part of the lower-cased
// name; an empty text matches every name.
bool matchesNameSearch(const QString& name, const QString& search);

// The tag sheet's chips: the tags with at least one entry and the chosen ones, in the list's order.
QList<TagChip> tagCloudChips(const QList<TagEntity>& tags, const QStringList& selectedIds);
// The filter screen's tag chips: every tag whose name matches the search, in the list's order.
QList<TagChip> tagSearchChips(const QList<TagEntity>& tags, const QStringList& selectedIds, const QString& search);
// The same choices as positions in the list, for a view that reads the tags where they are.
std::vector<int> tagCloudRows(const QList<TagEntity>& tags, const QStringList& selectedIds);
std::vector<int> tagSearchRows(const QList<TagEntity>& tags, const QString& search);
// The name of the first listed tag among the chosen ids; none when no listed tag is chosen.
std::optional<QString> selectedTagName(const QList<TagEntity>& tags, const QStringList& selectedIds);

// The bar's category chips: the categories with entries and the chosen one, in the list's order,
// labelled with the name and the count when there is one.
QList<CategoryChip> filterBarCategoryChips(const QList<CategoryEntity>& categories,
                                           const std::optional<QString>& selectedId);
// The filter screen's category chips: the categories whose name matches the search, in the
// list's order, labelled with the bare name.
QList<CategoryChip> categorySearchChips(const QList<CategoryEntity>& categories,
                                        const std::optional<QString>& selectedId, const QString& search);

class FilterRules : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("l10n/app_localizations.h")
    Q_MOC_INCLUDE("state/categories/category_list_model.h")
    Q_MOC_INCLUDE("state/filter/tag_list_model.h")
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FilterRules(QObject* parent = nullptr) : QObject(parent) {}

    // Lists of maps for the views: tag chips {id, name, linkCount, selected, fontSize}, category
    // chips {id, label, selected}. A list that has not loaded (or failed) counts as empty.
    Q_INVOKABLE static QVariantList cloudTags(const qn::TagListModel* tags, const QStringList& selectedIds);
    Q_INVOKABLE static QVariantList searchTags(const qn::TagListModel* tags, const QStringList& selectedIds,
                                               const QString& search);
    // "" when no listed tag is chosen.
    Q_INVOKABLE static QString selectedTag(const qn::TagListModel* tags, const QStringList& selectedIds);
    Q_INVOKABLE static QVariantList barCategories(const qn::CategoryListModel* categories, const QString& selectedId);
    Q_INVOKABLE static QVariantList searchCategories(const qn::CategoryListModel* categories,
                                                     const QString& selectedId, const QString& search);

    // The name of the listed category of that id; "" when it is not listed.
    Q_INVOKABLE static QString categoryName(const qn::CategoryListModel* categories, const QString& categoryId);

    // "2 filters active".
    Q_INVOKABLE static QString activeFilterText(const qn::AppLocalizations* localizations, int count);
    // The sort catalogue's labels for a selector, in order.
    Q_INVOKABLE static QStringList sortLabels(const qn::AppLocalizations* localizations);
    // The catalogue position of the current sort (the first when it is not there), and the choice
    // of one.
    Q_INVOKABLE static int sortIndex(const qn::LinkSortNotifier* sort);
    Q_INVOKABLE static void chooseSort(qn::LinkSortNotifier* sort, int index);

    // The bar's "All": no filter, and both switches off.
    Q_INVOKABLE static void showAll(qn::LinkFilterNotifier* filter, qn::LinkListSwitchNotifier* privateOnly,
                                    qn::LinkListSwitchNotifier* filesOnly);
    // The filter screen's "Reset All": no filter, private entries off, newest created first; the
    // files switch stays as it is.
    Q_INVOKABLE static void resetAll(qn::LinkFilterNotifier* filter, qn::LinkListSwitchNotifier* privateOnly,
                                     qn::LinkSortNotifier* sort);
};

} // namespace qn
