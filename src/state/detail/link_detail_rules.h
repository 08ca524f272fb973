#pragma once

// The rules behind an entry's detail screen: how the entry shows (its mode), its kind badge, the
// labels and icons of its file and open button, when the more button and processing again are
// offered, and the formatting of its dates, sizes, addresses and tags. Plain functions of the entry,
// so the screen only lays out the answers.

#include "core/domain/entities/link_entity.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace qn::link_detail_rules {

// A document (by source type), else a picture (by source type, or a file without an address),
// else a link.
enum class Mode { link, image, document };
Mode detectMode(const LinkEntity& link);

// Whether a tag of the entry marks its address as invalid (the card's rule).
bool hasInvalidLinkTag(const LinkEntity& link);
// An address, or (when the user may change the entry) processing that has ended.
bool showMoreFor(const LinkEntity& link, bool canWrite);
// Processing has ended and the user may change the entry (a personal entry always).
bool canReProcessFor(const LinkEntity& link, bool canWrite);
// A private entry is not sent to AI processing unless the user allowed that for private data.
bool keptOutOfAiFor(const LinkEntity& link, bool processPrivateEnabled);

// The kind badge: {label, icon, color (ARGB text), brand ("youtube", "tiktok" or "")}. The kind is
// the card's, except that a picture is one whatever its address, and a note counts as a link.
QVariantMap badgeFor(const LinkEntity& link);
// A document's kind by its source type ("PDF", "Text", "Markdown"), else "File".
QString fileKindLabel(const QString& sourceType);
// A document's icon by its source type, else the plain file icon.
QString fileIcon(const QString& sourceType);
// The open button's label and icon, and the address line's icon, by mode.
QString openLabel(Mode mode);
QString openIcon(Mode mode);
QString addressIcon(Mode mode);
// An extracted address's icon by its type ("qr", "contact", else a link).
QString extractedLinkIcon(const QString& type);

// "dd.MM.yyyy HH:mm" on the local clock; "" for no time.
QString formatDetailDate(const QDateTime& time);
// Bytes, KB or MB with one decimal.
QString formatFileSize(qint64 bytes);
// The address as it will be opened: the link's address in link mode, else its file (or address).
QString addressLineFor(const LinkEntity& link, Mode mode);
// The tags by link count, highest first, equal counts in their given order; a list already in
// that order (as the repository reads an entry's tags) is handed back shared, not copied.
QList<TagEntity> tagsByLinkCount(const QList<TagEntity>& tags);
// A tag chip's label: the name, with the link count in parentheses from one link on.
QString tagChipLabel(const TagEntity& tag);
// The host without "www.", else the address as it will be opened.
QString shortenUrl(const QString& url);

// Whether the entry shown has a text to read aloud.
bool readAloudOffered(const LinkEntity& link);

} // namespace qn::link_detail_rules
