#include "services/links_export/links_import_guest_applier.h"

#include "core/utils/content_hash_generator.h"
#include "core/utils/run_in_pool.h"
#include "core/utils/web_url_policy.h"

#include <QUuid>

namespace qn {

namespace {

std::optional<QString> hashOfUrl(const QString& url) {
    try {
        return ContentHashGenerator::hashUrl(url);
    } catch (const UrlFormatException&) {
        return std::nullopt;
    }
}

struct ImportEntries {
    QList<LinkEntity> entries;
    // Records whose address is not a web address with a host.
    int refused = 0;
};

// The entries the records become, in document order; records without an address are left out.
// An address that is not a web address with a host (a script, a local file, inline data) would be
// opened from the entry and synced to other devices: it is refused, like a shared one.
// The duplicate key is always computed from the address: a hash carried by the file could hide a
// duplicate or mark an unrelated saved entry as this one.
ImportEntries entriesFor(const QList<LinksExportLinkRecord>& records, const QString& workspaceId,
                         const QString& userId, const QStringList& ids) {
    ImportEntries result;
    QList<LinkEntity>& entries = result.entries;
    entries.reserve(records.size());
    qsizetype nextId = 0;
    for (const LinksExportLinkRecord& record : records) {
        const QString url = record.url.trimmed();
        if (url.isEmpty()) {
            continue;
        }
        if (!isSafeWebUrl(url)) {
            ++result.refused;
            continue;
        }
        const QString title = record.title.trimmed();
        LinkEntity link;
        link.id = ids.at(nextId++);
        link.userId = userId;
        link.workspaceId = workspaceId;
        link.url = url;
        // A title made from the address names the host it opens, as the address line does.
        link.title = title.isEmpty() ? webAddressDisplayText(url) : title;
        link.sourceType = QStringLiteral("manual");
        link.isFavorite = record.isFavorite;
        link.isPrivate = record.isPrivate;
        link.isRead = false;
        link.createdAt = record.createdAt.toUTC();
        link.updatedAt = record.updatedAt.toUTC();
        link.aiProcessingState = QStringLiteral("none");
        link.contentHash = hashOfUrl(url);
        entries.append(std::move(link));
    }
    return result;
}

} // namespace

LinksImportGuestApplier::LinksImportGuestApplier(std::shared_ptr<LinkRepository> links, IdGenerator newId)
    : m_links(std::move(links)), m_newId(newId ? std::move(newId) : IdGenerator([] {
          return QUuid::createUuid().toString(QUuid::WithoutBraces);
      })) {}

QCoro::Task<LinksImportSummary> LinksImportGuestApplier::apply(LinksExportDocument document, QString workspaceId,
                                                               QString userId) {
    // Ids are drawn here, on the caller's thread, since the generator need not be thread-safe.
    QStringList ids;
    ids.reserve(document.links.size());
    for (qsizetype i = 0; i < document.links.size(); ++i) {
        ids.append(m_newId());
    }
    // Normalising and hashing thousands of addresses is too slow for the UI thread.
    ImportEntries prepared = co_await runInPool(
        [records = std::move(document.links), workspaceId, userId, ids = std::move(ids)] {
            return entriesFor(records, workspaceId, userId, ids);
        });
    const QList<bool> saved =
        co_await m_links->saveLinksSkippingDuplicates(std::move(prepared.entries), userId, workspaceId);
    LinksImportSummary summary;
    summary.skippedNotWebAddress = prepared.refused;
    for (const bool wasSaved : saved) {
        ++(wasSaved ? summary.imported : summary.skippedAlreadySaved);
    }
    summary.skipped = summary.skippedNotWebAddress + summary.skippedAlreadySaved;
    co_return summary;
}

} // namespace qn
