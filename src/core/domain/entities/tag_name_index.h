#pragma once

// The one way a tag name is turned into a tag: the tag of that very name before one whose name only
// compares equal (tagNameKey). Two tags whose names only compare equal ("Über" and "über", or
// "café" composed and with a combining accent) are both kept where the server holds both, so a name
// that finds the first tag comparing equal would give an entry carrying both only one of them.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qn {

class TagNameIndex {
public:
    void reserve(qsizetype size);
    // Of several tags of one very name, or of names that only compare equal, the first added is
    // the one found: callers add in the order their lists are read.
    void add(const QString& name, const QString& id);
    // The id of the tag of that very name, else of the first tag whose name compares equal.
    std::optional<QString> find(const QString& name) const;

private:
    QHash<QString, QString> m_byName;
    QHash<QString, QString> m_byKey;
};

// The ids the names stand for, each tag once, in the order of first appearance: every name (empty
// ones skipped) found through the index, else given to `make`, which makes the tag and gives its
// id; a made tag is found by the names after it, so names that only compare equal and that no tag
// carries yet make one tag between them.
QStringList resolveNamesThroughIndex(TagNameIndex& index, const QStringList& names,
                                     const std::function<QString(const QString& name)>& make);

} // namespace qn
