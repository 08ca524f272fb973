#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// A tag as the screens see it. Tags made before workspaces existed carry no workspace and belong to
// the owner's personal scope.
struct TagEntity {
    QString id;
    QString userId;
    QString name;
    QDateTime createdAt;
    std::optional<QString> workspaceId;
    int linkCount = 0;

    // A tag is the same tag whatever its current name or count: identity is the id.
    bool operator==(const TagEntity& other) const { return id == other.id; }

    QString toString() const;
};

// The form tag names are compared in wherever one name is looked up against another (the editor, the
// AI pass, the database's tag_key(), the sync): the name in Unicode normalisation form C, then
// simple case folding (QString::toCaseFolded: one code point for one, so "Über" and "über",
// "σίσυφος" and "ΣΊΣΥΦΟΣ", the Kelvin sign and "k" are one name, and "café" typed with a combining
// accent is the "café" written with the accented letter). Simple folding, not ICU's full folding:
// it never makes one name of two that differ in more than letter case or composition ("ß" and "ss",
// "ﬁ" and "fi" stay two), as the server's case-folded uniqueness does not. No key is ever stored:
// the database compares through tag_key() at each query, so no file holds keys that could go stale.
QString tagNameKey(const QString& name);

inline size_t qHash(const TagEntity& tag, size_t seed = 0) { return qHash(tag.id, seed); }

} // namespace qn

template <>
struct std::hash<qn::TagEntity> {
    size_t operator()(const qn::TagEntity& tag) const noexcept { return qHash(tag.id); }
};
