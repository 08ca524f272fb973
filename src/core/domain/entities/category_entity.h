#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// A category with the number of entries that use it. Categories of the global catalogue have no
// workspace.
struct CategoryEntity {
    QString id;
    std::optional<QString> workspaceId;
    QString name;
    std::optional<QString> color;
    std::optional<QString> icon;
    int linkCount = 0;

    bool operator==(const CategoryEntity& other) const { return id == other.id; }

    QString toString() const;
};

inline size_t qHash(const CategoryEntity& category, size_t seed = 0) { return qHash(category.id, seed); }

} // namespace qn

template <>
struct std::hash<qn::CategoryEntity> {
    size_t operator()(const qn::CategoryEntity& category) const noexcept { return qHash(category.id); }
};
