#pragma once

#include "core/domain/entities/link_entity.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace qn {

class AppLocale;
struct ProcessingResponse;

// The entry as it stands after a successful processing answer. The caller decides the title (the
// entry's own when it is locked or the answer suggests none), the category id (absent leaves the
// entry without category) and the description (absent keeps the entry's); the processing state and
// error are written separately.
LinkEntity mergeEnrichmentIntoLink(const LinkEntity& link, const ProcessingResponse& response,
                                   const std::optional<QString>& categoryId,
                                   const std::optional<QString>& description, const QDateTime& now,
                                   const QString& title);

// Whether the address is a link to a video of the video site or the short-video site, as the
// enrichment writer tells them: the host, lower-cased, is the video site's domain (with or without
// "www."), its short-link domain, or the short-video site's domain or one of its subdomains.
bool isVideoSiteLink(const std::optional<QString>& url);

// The description the enrichment writer stores. For a web link the answer's description as it is.
// For a video link the answer's description (or, when it is empty, the "Description:" section of
// the text extracted on the client), followed by the extracted "Transcript:" section after a
// separator line, unless the description already carries the transcript.
std::optional<QString> buildFinalDescription(const std::optional<QString>& currentDescription,
                                             const std::optional<QString>& answerDescription,
                                             const std::optional<QString>& url);

// The interface language sent with a processing request: for the system choice (or none) the
// device's language code, else the chosen language's code up to the first "_" or "-" (the Hong
// Kong Chinese choice gives "zh"); lower-cased; "en" when none.
QString processAppLanguage(const std::optional<QString>& languagePreference, const AppLocale& device);

} // namespace qn
