/*
 * Keeps tags in a list and their assignments in a map from link id to tag ids.
 * resolveOrCreateByNames is built on searchTags and save, so its work also shows in their counters
 * and passes through onSave when that is set. The assignment methods do not check that a link or
 * tag exists.
 */
#pragma once

#include "core/domain/repositories/tag_repository.h"

#include <QMap>
#include <QSet>

#include <algorithm>

#include <functional>
#include <stdexcept>

namespace qn::test {

// In-memory TagRepository: search is "trimmed, lower-cased query contained in the name" over the
// workspace scope (plus tags without workspace when includeLegacyNullTags), in insertion order;
// assignments are kept per entry.
class FakeTagRepository : public TagRepository {
public:
    QList<TagEntity> tags;
    QMap<QString, QStringList> linkTags;
    int saveCalls = 0;
    int searchCalls = 0;
    int findCalls = 0;
    int resolveCalls = 0;
    std::exception_ptr setTagsError;
    // When set, runs instead of storing the tag (to simulate a concurrent writer or a failure).
    std::function<QString(const TagEntity&)> onSave;

    QCoro::Task<QHash<QString, int>> tagLinkCounts() override {
        QHash<QString, int> counts;
        // Tags without an assignment are absent from the result instead of having a zero. With a
        // holding t1 and t2, and b holding t1, the counts are t1 = 2 and t2 = 1.
        for (const QStringList& ids : std::as_const(linkTags)) {
            for (const QString& id : ids) {
                ++counts[id];
            }
        }
        co_return counts;
    }

    QCoro::Task<QString> save(TagEntity tag) override {
        ++saveCalls;
        // The hook's return value becomes the id the caller sees, and the tag list stays unchanged
        // unless the hook itself appends to it.
        if (onSave) {
            co_return onSave(tag);
        }
        tags.append(tag);
        co_return tag.id;
    }

    QCoro::Task<QList<TagEntity>> searchTags(QString query, QString, bool includeLegacyNullTags,
                                             std::optional<QString> workspaceId) override {
        ++searchCalls;
        // A query of only spaces becomes an empty needle, which every name contains, so all tags
        // in scope are returned.
        const QString needle = query.trimmed().toLower();
        QList<TagEntity> found;
        for (const TagEntity& tag : tags) {
            const bool noWorkspace = !tag.workspaceId || tag.workspaceId->isEmpty();
            // Two missing workspaces compare equal, so a search without a workspace finds tags
            // without one even when the legacy flag is off. A tag whose workspace is an empty
            // string needs the flag for that.
            const bool inScope = tag.workspaceId == workspaceId || (includeLegacyNullTags && noWorkspace);
            if (inScope && tag.name.toLower().contains(needle)) {
                found.append(tag);
            }
        }
        co_return found;
    }

    // The search and the save above, name by name.
    QCoro::Task<QStringList> resolveOrCreateByNames(QStringList names, QString userId, std::optional<QString> workspaceId,
                                                    bool includeLegacyNullTags, QDateTime createdAt) override {
        ++resolveCalls;
        QStringList ids;
        QSet<QString> handled;
        for (const QString& raw : names) {
            const QString name = raw.trimmed();
            // Blank names and repeats are dropped without an id, so the result can be shorter than
            // the input: "Qt", " qt " and "" yield a single id.
            if (name.isEmpty() || handled.contains(name.toLower())) {
                continue;
            }
            handled.insert(name.toLower());
            const QList<TagEntity> found = co_await searchTags(name, userId, includeLegacyNullTags, workspaceId);
            // The search matches substrings, so asking for "qt" may also bring back "PyQt"; only a
            // name equal apart from case counts as the same tag.
            const auto same = std::find_if(found.cbegin(), found.cend(), [&](const TagEntity& tag) {
                return tag.name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (same != found.cend()) {
                ids.append(same->id);
                continue;
            }
            TagEntity tag;
            // Numbered by the current list size: with two tags stored, the next one is made-2. If
            // onSave does not append to the list, the following new tag is offered under the same
            // id.
            tag.id = QStringLiteral("made-%1").arg(tags.size());
            tag.userId = userId;
            tag.name = name;
            tag.createdAt = createdAt;
            tag.workspaceId = workspaceId;
            ids.append(co_await save(tag));
        }
        co_return ids;
    }

    QCoro::Task<std::optional<TagEntity>> findByName(QString name, QString userId) override {
        ++findCalls;
        for (const TagEntity& tag : tags) {
            // Matches by user and ignores the workspace; unlike the resolver above, it does not
            // trim the name.
            if (tag.userId == userId && tag.name.compare(name, Qt::CaseInsensitive) == 0) {
                co_return tag;
            }
        }
        co_return std::nullopt;
    }
    Stream<QList<TagEntity>> watchAll(bool, std::optional<QString>) override { throw unused(); }
    QCoro::Task<> setTagsForLink(QString linkId, QStringList tagIds) override {
        if (setTagsError) {
            std::rethrow_exception(setTagsError);
        }
        // Replaces the link's earlier assignments and stores the ids as given, duplicates
        // included.
        linkTags.insert(linkId, tagIds);
        co_return;
    }
    QCoro::Task<> addTagToLink(QString linkId, QString tagId) override {
        // The index operator creates an empty entry for a link not seen before, so the append
        // needs no separate insert.
        if (!linkTags[linkId].contains(tagId)) {
            linkTags[linkId].append(tagId);
        }
        co_return;
    }
    QCoro::Task<> removeTagFromLink(QString linkId, QString tagId) override {
        linkTags[linkId].removeAll(tagId);
        co_return;
    }
    QCoro::Task<bool> linkHasTag(QString linkId, QString tagId) override {
        // Uses value instead of the index operator, so asking about an unknown link adds no entry.
        co_return linkTags.value(linkId).contains(tagId);
    }

private:
    static std::logic_error unused() { return std::logic_error("FakeTagRepository: operation not faked"); }
};

} // namespace qn::test
