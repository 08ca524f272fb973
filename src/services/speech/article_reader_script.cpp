#include "services/speech/article_reader_script.h"

#include "core/constants/app_constants.h"
#include "services/speech/tts_preferences.h"

#include <QRegularExpression>

namespace qn {

namespace {

// A longer text is probed at its start before the whole of it is made plain.
constexpr qsizetype kArticleSpeechProbeChars = 20000;

bool articleSpeechReadsSomething(const QString& text) {
    if (text.size() > kArticleSpeechProbeChars) {
        // The probe ends at a paragraph break, outside any fenced block it opened, so what it
        // keeps the whole text keeps too.
        qsizetype cut = text.lastIndexOf(QLatin1String("\n\n"), kArticleSpeechProbeChars);
        if (cut <= 0) {
            cut = kArticleSpeechProbeChars;
        }
        const QString probe = text.left(cut);
        if (probe.count(QLatin1String("```")) % 2 == 0 && !plainSpeech(probe).isEmpty()) {
            return true;
        }
    }
    return !plainSpeech(text).isEmpty();
}

} // namespace

std::optional<QString> articleReaderScript(const LinkEntity& entry) {
    if (AppConstants::isFileCapture(entry.sourceType)) {
        return std::nullopt;
    }
    const QString description = entry.description.value_or(QString()).trimmed();
    if (description.size() >= kScriptMinDescription) {
        return plainSpeech(description);
    }
    const QString summary = entry.contentSummary.value_or(QString()).trimmed();
    if (!summary.isEmpty()) {
        return plainSpeech(summary);
    }
    return std::nullopt;
}

QString plainSpeech(const QString& text) {
    static const QRegularExpression fenced(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression inlineCode(QStringLiteral("`[^`]+`"));
    static const QRegularExpression image(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    static const QRegularExpression marks(QStringLiteral("[#>*_~]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(fenced, QStringLiteral(" "));
    out.replace(inlineCode, QStringLiteral(" "));
    out.replace(image, QStringLiteral(" "));
    out.replace(link, QStringLiteral("\\1"));
    out.replace(marks, QStringLiteral(" "));
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

QStringList splitSpeechChunks(const QString& text) {
    QStringList chunks;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        const qsizetype limit = start + kSpeechChunkLength;
        qsizetype cut = n;
        if (limit < n) {
            const qsizetype space = text.lastIndexOf(QLatin1Char(' '), limit);
            cut = (space < 0 || space <= start + kSpeechChunkMinimum) ? limit : space;
        }
        const QString chunk = text.mid(start, cut - start).trimmed();
        if (!chunk.isEmpty()) {
            chunks.append(chunk);
        }
        start = cut;
    }
    return chunks;
}

QString articleSpeechLocale(const QString& fallbackLocale, const LinkEntity& link, const QString& source,
                            const QString& overlayLocale) {
    if (source == QStringLiteral("translation")) {
        if (!overlayLocale.isEmpty()) {
            const QString primary = ttsPrimaryLanguage(overlayLocale);
            if (!primary.isEmpty()) {
                return primary;
            }
        }
    } else {
        const QString language = link.contentLanguage.value_or(QString());
        if (!language.isEmpty()) {
            const QString primary = ttsPrimaryLanguage(language);
            if (!primary.isEmpty()) {
                return primary;
            }
        }
    }
    return speechLanguageOf(articleReaderScript(link).value_or(QString()), fallbackLocale);
}

QString articleApiSource(const QString& source) {
    return source == QStringLiteral("translation") ? QStringLiteral("translation") : QStringLiteral("original");
}

// Whether the entry's reader script has anything to read, without making the whole script of a
// body of megabytes each time the screen asks (six replacements over all of it): such a body is
// probed at its start first. The choice of text is the script's own.
bool articleReaderScriptOffered(const LinkEntity& entry) {
    if (AppConstants::isFileCapture(entry.sourceType)) {
        return false;
    }
    const QString description = entry.description.value_or(QString()).trimmed();
    if (description.size() >= kScriptMinDescription) {
        return articleSpeechReadsSomething(description);
    }
    return articleSpeechReadsSomething(entry.contentSummary.value_or(QString()).trimmed());
}

} // namespace qn
