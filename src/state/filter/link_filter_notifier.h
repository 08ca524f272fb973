#pragma once

#include "core/domain/entities/link_entity.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qn {

class PreferencesStore;

// The sort orders of the link list, in this order; screens name their values.
namespace LinkListEnums {
Q_NAMESPACE

enum class LinkSortField { createdAt, updatedAt, title };
Q_ENUM_NS(LinkSortField)

enum class SortDirection { ascending, descending };
Q_ENUM_NS(SortDirection)

} // namespace LinkListEnums

using LinkListEnums::LinkSortField;
using LinkListEnums::SortDirection;

// "LinkSortField.createdAt" and so on.
QString toString(LinkSortField field);
// "SortDirection.ascending" and so on.
QString toString(SortDirection direction);

// "link", "image", "video" or "text"; the inverse gives none for any other text.
QString contentTypeName(ContentType type);
std::optional<ContentType> contentTypeFromName(const QString& name);

// The sort of the link list: newest created first unless the user picks another.
struct LinkSort {
    LinkSortField field = LinkSortField::createdAt;
    SortDirection direction = SortDirection::descending;

    bool operator==(const LinkSort&) const = default;
};

// What narrows the link list beyond its scope. Clearable fields are optionals; copyWith takes them
// as Value<optional<…>> so a copy can clear them as well as keep them.
struct LinkFilterChanges;
struct LinkFilter {
    std::optional<QString> categoryId;
    bool favoritesOnly = false;
    std::optional<ContentType> contentType;
    QStringList tagIds;

    bool hasActiveFilters() const;
    // The tag ids, plus one each for a category, favourites only and a content type.
    int activeFilterCount() const;
    LinkFilter copyWith(const LinkFilterChanges& changes) const;
    // "LinkFilter(categoryId: <id|null>, favoritesOnly: <bool>, contentType: <name|null>, tagIds: [a, b])"
    QString toString() const;
};

struct LinkFilterChanges {
    Value<std::optional<QString>> categoryId;
    Value<bool> favoritesOnly;
    Value<std::optional<ContentType>> contentType;
    Value<QStringList> tagIds;
};

// The list filter of the run; it starts as the default filter in every run and is not stored.
class LinkFilterNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString categoryId READ categoryIdText NOTIFY filterChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly NOTIFY filterChanged)
    // "" when no content type is chosen.
    Q_PROPERTY(QString contentType READ contentTypeText NOTIFY filterChanged)
    Q_PROPERTY(QStringList tagIds READ tagIds NOTIFY filterChanged)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY filterChanged)
    Q_PROPERTY(int activeFilterCount READ activeFilterCount NOTIFY filterChanged)
public:
    explicit LinkFilterNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const LinkFilter& filter() const { return m_filter; }
    QString categoryIdText() const { return m_filter.categoryId.value_or(QString()); }
    bool favoritesOnly() const { return m_filter.favoritesOnly; }
    QString contentTypeText() const;
    QStringList tagIds() const { return m_filter.tagIds; }
    bool hasActiveFilters() const { return m_filter.hasActiveFilters(); }
    int activeFilterCount() const { return m_filter.activeFilterCount(); }

    // The category (none clears it); favourites only goes off, content type and tags stay.
    void setCategory(std::optional<QString> categoryId);
    // Favourites on drops every other filter; favourites off touches nothing else.
    Q_INVOKABLE void toggleFavorites();
    // Only the content type changes (none clears it).
    void setContentType(std::optional<ContentType> type);
    // The tag ids are replaced; favourites only goes off.
    Q_INVOKABLE void setTagFilter(const QStringList& tagIds);
    Q_INVOKABLE void clearFilters();

    // The screens' forms: an empty text clears.
    Q_INVOKABLE void setCategoryId(const QString& categoryId);
    Q_INVOKABLE void setContentTypeName(const QString& name);

signals:
    void filterChanged();

private:
    void publish(LinkFilter filter);

    LinkFilter m_filter;
};

// The list sort of the run; views assign it directly. Not stored.
class LinkSortNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(qn::LinkListEnums::LinkSortField field READ field NOTIFY sortChanged)
    Q_PROPERTY(qn::LinkListEnums::SortDirection direction READ direction NOTIFY sortChanged)
public:
    explicit LinkSortNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const LinkSort& sort() const { return m_sort; }
    LinkSortField field() const { return m_sort.field; }
    SortDirection direction() const { return m_sort.direction; }

    void setSort(LinkSort sort);
    Q_INVOKABLE void setSort(qn::LinkListEnums::LinkSortField field, qn::LinkListEnums::SortDirection direction) {
        setSort(LinkSort{field, direction});
    }

signals:
    void sortChanged();

private:
    LinkSort m_sort;
};

// A persisted on/off switch of the list: read from its key on construction (false when absent or
// unreadable); a change is visible at once and then written, a failed write only logged.
class LinkListSwitchNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
public:
    bool enabled() const { return m_enabled; }
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void toggle() { setEnabled(!m_enabled); }

signals:
    void enabledChanged();

protected:
    LinkListSwitchNotifier(std::shared_ptr<PreferencesStore> store, QString key, QObject* parent);

private:
    std::shared_ptr<PreferencesStore> m_store;
    QString m_key;
    bool m_enabled = false;
};

// "privateLinksFilterOnly": show private entries only.
class PrivateLinksFilterNotifier : public LinkListSwitchNotifier {
    Q_OBJECT
public:
    static constexpr const char* kKey = "privateLinksFilterOnly";
    explicit PrivateLinksFilterNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr)
        : LinkListSwitchNotifier(std::move(store), QString::fromLatin1(kKey), parent) {}
};

// "fileLinksFilterOnly": show captured files (documents and images) only.
class FileLinksFilterNotifier : public LinkListSwitchNotifier {
    Q_OBJECT
public:
    static constexpr const char* kKey = "fileLinksFilterOnly";
    explicit FileLinksFilterNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr)
        : LinkListSwitchNotifier(std::move(store), QString::fromLatin1(kKey), parent) {}
};

} // namespace qn
