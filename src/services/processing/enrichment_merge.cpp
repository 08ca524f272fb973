/*
 * Folds an AI processing answer into a stored entry and works out the text and language values
 * that go with it. mergeEnrichmentIntoLink collects just the fields to change and leaves the
 * others to copyWith; title, category and description reach it already decided.
 * buildFinalDescription produces a description by cutting labelled sections out of the entry's
 * current text, but only for hosts that isVideoSiteLink accepts. Results depend on the arguments
 * alone, and the caller does the storing.
 */
#include "services/processing/enrichment_merge.h"

#include "core/models/processing_response.h"
#include "core/utils/content_locale.h"

#include <QRegularExpression>
#include <QUrl>

namespace qn {

namespace {

// The pattern must have a capture group, whose trimmed text is the result. A missing section and
// one of nothing but whitespace both give none, so callers need a single test.
std::optional<QString> section(const QString& text, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString found = match.captured(1).trimmed();
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found;
}

bool enrichmentMergeNonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

} // namespace

LinkEntity mergeEnrichmentIntoLink(const LinkEntity& link, const ProcessingResponse& response,
                                   const std::optional<QString>& categoryId,
                                   const std::optional<QString>& description, const QDateTime& now,
                                   const QString& title) {
    LinkEntityChanges changes;
    changes.title = title;
    // An empty resolved address counts as absent, so it cannot wipe the entry's own.
    if (enrichmentMergeNonEmpty(response.resolvedUrl)) {
        changes.url = response.resolvedUrl;
    }
    if (description) {
        changes.description = description;
    }
    if (response.contentSummary) {
        changes.contentSummary = response.contentSummary;
    }
    if (response.contentFormat) {
        changes.contentFormat = response.contentFormat;
    }
    if (response.contentAccess) {
        changes.contentAccess = response.contentAccess;
    }
    changes.categoryId = categoryId;
    if (response.contentLanguage) {
        changes.contentLanguage = response.contentLanguage;
    }
    // A present but empty list joins to an empty string and so replaces earlier tags; only an
    // absent list keeps them. The names "a" and "b" are stored as "a,b".
    if (response.suggestedTagNames) {
        changes.aiTags = std::optional<QString>(response.suggestedTagNames->join(QLatin1Char(',')));
    }
    changes.aiProcessedAt = std::optional<QDateTime>(now);
    changes.aiModelUsed = response.aiModelUsed;
    // A row last synced before now thereby counts as changed in
    // ProcessingLinkPollMerger::hasUnsyncedLocalChanges.
    changes.updatedAt = now;
    if (response.extractedUrls) {
        changes.extractedUrls = *response.extractedUrls;
    }
    return link.copyWith(changes);
}

bool isVideoSiteLink(const std::optional<QString>& url) {
    if (!url) {
        return false;
    }
    const QString host = QUrl(*url, QUrl::TolerantMode).host().toLower();
    // Text without a scheme, such as "youtube.com/x", parses as a bare path and has no host, so it
    // is not taken for a video link.
    if (host.isEmpty()) {
        return false;
    }
    // The leading dot matters: "vm.tiktok.com" passes while "nottiktok.com" does not.
    return host == u"youtube.com" || host == u"www.youtube.com" || host == u"youtu.be" || host == u"tiktok.com" ||
           host.endsWith(QStringLiteral(".tiktok.com"));
}

std::optional<QString> buildFinalDescription(const std::optional<QString>& currentDescription,
                                             const std::optional<QString>& answerDescription,
                                             const std::optional<QString>& url) {
    if (!isVideoSiteLink(url)) {
        return answerDescription;
    }
    // The lazy capture stops at a blank line followed by a single word and a colon or line break,
    // else at the end of the text. A paragraph opening with "More here" therefore stays in the
    // description, while "Tags:" ends it.
    static const QRegularExpression descriptionPattern(
        QStringLiteral("Description:\\n(.*?)(?=\\n\\n\\w+[:\\n]|\\n\\nTranscript:|\\n\\nStats:|\\z)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression transcriptPattern(QStringLiteral("Transcript:\\n(.*?)(?=\\n\\nStats:|\\z)"),
                                                      QRegularExpression::DotMatchesEverythingOption);
    const QString current = currentDescription.value_or(QString());

    std::optional<QString> description = answerDescription;
    if (!enrichmentMergeNonEmpty(description)) {
        description = section(current, descriptionPattern);
    }
    if (!enrichmentMergeNonEmpty(description)) {
        // With no description from either source the transcript is not added, and absent stays
        // distinct from empty for the caller.
        return answerDescription;
    }
    const std::optional<QString> transcript = section(current, transcriptPattern);
    if (!transcript) {
        return description;
    }
    // The first 100 characters of the transcript stand for the whole. A description of 200
    // characters or fewer gets the transcript appended even if it contains them.
    if (description->size() > 200 && description->contains(transcript->left(100))) {
        return description;
    }
    return *description + QStringLiteral("\n\n----- Transcription -----\n\n") + *transcript;
}

QString processAppLanguage(const std::optional<QString>& languagePreference, const AppLocale& device) {
    const QString choice = languagePreference.value_or(QString()).trimmed();
    QString code;
    if (choice.isEmpty() || choice.compare(QStringLiteral("system"), Qt::CaseInsensitive) == 0) {
        code = device.languageCode();
    } else if (choice.compare(QStringLiteral("zhHk"), Qt::CaseInsensitive) == 0) {
        code = QStringLiteral("zh");
    } else {
        code = choice.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0);
    }
    code = code.trimmed().toLower();
    return code.isEmpty() ? QStringLiteral("en") : code;
}

} // namespace qn
