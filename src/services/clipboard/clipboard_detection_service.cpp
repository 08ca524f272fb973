/*
 * Turns the clipboard's text into at most one offer: an address, a document name or an image name.
 * checkClipboard() reads through the injected source, trims, applies the size limit, compares a
 * fingerprint with the last offer and only then classifies. The fingerprint in m_lastHash is the
 * only state kept between checks. A separate function compares addresses in normalised form, so
 * that a caller can tell whether one is already in its list or open.
 */
#include "services/clipboard/clipboard_detection_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/content_hash_generator.h"
#include "core/utils/web_url_policy.h"
#include "services/share_intake/share_data_parser.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace qn {

namespace {

const QString kTag = QStringLiteral("ClipboardDetection");

std::optional<QString> normalized(const QString& url) {
    try {
        return ContentHashGenerator::normalizeUrlForHash(url);
    } catch (const UrlFormatException&) {
        return std::nullopt;
    }
}

// The endings must be in lower case, since the caller lowers only the text.
bool endsWithAny(const QString& lower, std::initializer_list<const char*> endings) {
    for (const char* ending : endings) {
        if (lower.endsWith(QLatin1String(ending))) {
            return true;
        }
    }
    return false;
}

} // namespace

QCoro::Task<std::optional<QString>> QtClipboardTextSource::readText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        co_return std::nullopt;
    }
    const QString text = clipboard->text();
    if (text.isNull()) {
        co_return std::nullopt;
    }
    co_return text;
}

QString toString(ClipboardContentType type) {
    switch (type) {
    case ClipboardContentType::url:
        return QStringLiteral("ClipboardContentType.url");
    case ClipboardContentType::document:
        return QStringLiteral("ClipboardContentType.document");
    case ClipboardContentType::image:
        return QStringLiteral("ClipboardContentType.image");
    }
    return {};
}

QString ClipboardContent::toString() const {
    return QStringLiteral("ClipboardContent(type: ") + qn::toString(type) + QStringLiteral(", rawText: ") + rawText +
           QLatin1Char(')');
}

ClipboardDetectionService::ClipboardDetectionService(std::shared_ptr<ClipboardTextSource> clipboard)
    : m_clipboard(std::move(clipboard)) {}

QString ClipboardDetectionService::computeHash(const QString& trimmedText) {
    quint64 hash = 0;
    for (const char byte : trimmedText.toUtf8()) {
        // The remainder stays below 2^31, so the next product fits easily in 64 bits. For "ab", 97
        // leads to 97 * 31 + 98 = 3105, returned as "c21". The cast keeps bytes from 0x80 up from
        // turning negative where char is signed.
        hash = (hash * 31 + static_cast<unsigned char>(byte)) % (quint64(1) << 31);
    }
    return QString::number(hash, 16);
}

std::optional<ClipboardContent> ClipboardDetectionService::classify(const QString& text) {
    if (const auto match = ShareDataParser::firstUrlMatch(text)) {
        // An accepted address wins over the file endings, so one that ends in ".pdf" is still a
        // url. A rejected one falls through to the ending tests, which look at the end of the
        // whole text.
        const QUrl uri(*match, QUrl::StrictMode);
        // Judged as every address from outside is, too: the strict parse lets control characters
        // past the ASCII range through.
        if (uri.isValid() && !uri.scheme().isEmpty() && !uri.host().isEmpty() && isSafeWebUrl(*match)) {
            return ClipboardContent{ClipboardContentType::url, text, *match};
        }
    }
    const QString lower = text.toLower();
    if (endsWithAny(lower, {".pdf", ".txt", ".md", ".markdown"})) {
        return ClipboardContent{ClipboardContentType::document, text, std::nullopt};
    }
    if (endsWithAny(lower, {".png", ".jpg", ".jpeg", ".gif", ".webp"})) {
        return ClipboardContent{ClipboardContentType::image, text, std::nullopt};
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ClipboardContent>> ClipboardDetectionService::checkClipboard() {
    std::optional<QString> raw;
    try {
        raw = co_await m_clipboard->readText();
    } catch (...) {
        AppLogger::error(QStringLiteral("Clipboard read failed"), kTag, std::current_exception());
        co_return std::nullopt;
    }
    // Absent text and text of blanks alone both become empty here and end the check.
    const QString text = raw ? raw->trimmed() : QString();
    if (text.isEmpty()) {
        AppLogger::log(QStringLiteral("Clipboard empty or no text"), kTag);
        co_return std::nullopt;
    }
    // Tested before hashing and matching to bound their work. The size counts UTF-16 units, and
    // exactly 32768 still passes.
    if (text.size() > kMaxChars) {
        AppLogger::log(QStringLiteral("Clipboard content too large (%1 chars) — ignoring").arg(text.size()), kTag);
        co_return std::nullopt;
    }
    const QString hash = computeHash(text);
    // An unset m_lastHash equals no string, so the first check and the one after resetDedup()
    // always get past this.
    if (m_lastHash == hash) {
        AppLogger::log(QStringLiteral("Clipboard content already offered (dedup)"), kTag);
        co_return std::nullopt;
    }
    auto content = classify(text);
    if (!content) {
        AppLogger::log(QStringLiteral("Clipboard text is plain text, ignoring"), kTag);
        co_return std::nullopt;
    }
    // Remembered only for an offer: after a link, then plain text, then the same link again, the
    // link is still taken as already offered.
    m_lastHash = hash;
    AppLogger::log(QStringLiteral("Detected clipboard: ") + toString(content->type), kTag);
    co_return content;
}

bool clipboardUrlAlreadyPresent(const QString& clipboardUrl, const QList<std::optional<QString>>& existingUrls,
                                const std::optional<QString>& currentUrl) {
    const auto target = normalized(clipboardUrl);
    // Without this return, an address that cannot be normalised would equal any other such
    // address, since two empty optionals compare equal.
    if (!target) {
        return false;
    }
    if (currentUrl && !currentUrl->trimmed().isEmpty() && normalized(*currentUrl) == target) {
        return true;
    }
    for (const auto& url : existingUrls) {
        if (url && !url->trimmed().isEmpty() && normalized(*url) == target) {
            return true;
        }
    }
    return false;
}

} // namespace qn
