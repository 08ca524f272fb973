#pragma once

// The rules behind the link cards and the small shared views: what an entry's favicon, type badge,
// meta line and tag row show, computed from plain values so the views only lay out the answers.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qn::card_rules {

// ---- Addresses ----

// The host of a leniently parsed address without a leading "www."; none for an empty address or
// one without a host.
std::optional<QString> extractDomain(const QString& url);

enum class Brand { youtube, tiktok };
// By substring of the lower-cased address: YouTube's main or short-link domain, then TikTok's main
// domain or short-link host prefix.
std::optional<Brand> detectBrand(const QString& url);
bool isYouTubeUrl(const QString& url);
bool isTikTokUrl(const QString& url);
bool isVideoUrl(const QString& url);

// ---- Favicon ----

enum class FaviconKind { document, imageThumbnail, brand, siteIcon, letter };
// First match wins: a document, a local picture, a brand address, any address with a host, else
// the letter circle.
FaviconKind faviconKind(const QString& sourceType, const QString& localMediaPath, const QString& url);
// A local media path ending in a picture extension (letter case ignored).
bool isImageEntry(const QString& localMediaPath);
// The title without an address; the host without "www." when there is one; else the title.
QString domainOrTitle(const QString& url, const QString& title);
// The first character, upper-cased, of the host without "www.", else of the title, else "?".
QString initialLetter(const QString& url, const QString& title);
// The palette index of a text: a wrapping 64-bit polynomial hash (h × 31 + c over UTF-16 units).
int hashColorIndex(const QString& text);
QColor hashColor(const QString& text);
// WCAG relative luminance of an opaque colour (0 black … 1 white).
double relativeLuminance(const QColor& color);
// The pixel size a favicon is fetched and cached at: size × pixel ratio in 16…256, truncated.
int faviconPixelSize(double size, double devicePixelRatio);

// ---- Type badge ----

enum class ContentKind { link, youtube, tiktok, video, image, text, pdf, docText, markdown };
ContentKind resolveContentKind(const QString& sourceType, const std::optional<QString>& url,
                               const QString& localMediaPath);
// "link", "youtube", … as QML names the kind.
QString contentKindName(ContentKind kind);

// ---- Processing badge ----

// Whether the state shows a badge at all ("pending", "processing", "failed").
bool showsProcessingBadge(const QString& state);
enum class PendingReason { none, needsConsent, offline };
// Only a pending entry has a reason: consent not granted, else offline.
PendingReason pendingReason(const QString& state, bool consentGranted, bool offline);

// ---- Card texts ----

enum class AgeUnit { now, minutes, hours, days, weeks, months, years };
struct RelativeAge {
    AgeUnit unit = AgeUnit::now;
    qint64 count = 0;
    bool operator==(const RelativeAge&) const = default;
};
// The short age of a time by whole units of the difference; any future time is "now".
RelativeAge relativeAge(const QDateTime& now, const QDateTime& time);

// The last piece of the local, then the remote path (backslashes count as slashes); else the title.
QString fileRowFilename(const QString& localMediaPath, const QString& remoteMediaPath, const QString& title);
// Whether a tag name, trimmed and lower-cased, reads "invalid-link" (nothing is copied: an entry may
// carry a hundred thousand tags).
bool isInvalidLinkTagName(QStringView name);
// Whether one of the tags reads so.
bool hasInvalidLinkTag(const QStringList& tagNames);
// The compact card's meta line: file name or domain, category, first tag, joined by " · ".
QString compactMetaText(const QString& sourceType, const QString& url, const QString& fileName,
                        const QString& categoryName, const QStringList& tagNames);

// A tag's label: cut to 9 characters and "…" above 10 in the single-line row; in full with
// " (count)" for a positive count in the wrapping row.
QString tagLabel(const QString& name, int linkCount, bool detailed);

// How many leading candidates of the single-line tag row fit the width, by estimated widths, and
// how many are left for the overflow badge.
struct TagRowFit {
    int taken = 0;
    int overflow = 0;
    bool operator==(const TagRowFit&) const = default;
};
inline constexpr double kOverflowReserve = 36.4;
// The category (when given) and the tags' single-line labels, in order.
TagRowFit fitTagRow(double maxWidth, const std::optional<QString>& categoryName, const QStringList& tagLabels);
// The detailed card's wrapped tag area, kept to `lines` lines: how many leading candidates (the
// category when given, then the tags) fit, by estimated widths, and how many are left for the
// overflow badge, which takes its room on the last line. An entry may carry thousands of tags, so
// `tagLabels` may hold the labels of the first tags only (see `tagLinesCapacity`); `tagCount`
// counts them all.
TagRowFit fitTagLines(double maxWidth, int lines, const std::optional<QString>& categoryName,
                      const QStringList& tagLabels, int tagCount);
// The most tags that can show on `lines` lines of the width, each as the narrowest badge.
int tagLinesCapacity(double maxWidth, int lines);
// Estimated widths: the category and further tags at 6.2 px per character, the first tag at 6.8,
// each plus 12 px of padding.
double estimatedBadgeWidth(const QString& label, bool highlighted);

// ---- Workspace views ----

// "?" for a blank name; one word: its first two characters; more: the first of the first two.
QString avatarInitialsFromName(const QString& name);
// The bundled icon file (without ".svg") of a short icon name; unknown names give an empty circle.
QString lucideIconFile(const QString& name);
// Of the ids, the position of the current one, else 0; -1 for an empty list.
int selectorCurrentIndex(const QStringList& optionIds, const QString& currentId);

} // namespace qn::card_rules
