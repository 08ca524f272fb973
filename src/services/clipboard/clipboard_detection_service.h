#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// The system clipboard, read as plain text.
class ClipboardTextSource {
public:
    virtual ~ClipboardTextSource() = default;
    // Absent when the clipboard holds no text.
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
};

// The clipboard of the Qt application (QClipboard).
class QtClipboardTextSource : public ClipboardTextSource {
public:
    QCoro::Task<std::optional<QString>> readText() override;
};

enum class ClipboardContentType { url, document, image };

QString toString(ClipboardContentType type);

struct ClipboardContent {
    ClipboardContentType type = ClipboardContentType::url;
    QString rawText; // the whole trimmed clipboard text
    std::optional<QString> url; // for url only
    bool operator==(const ClipboardContent&) const = default;
    // "ClipboardContent(type: <type>, rawText: <text>)"
    QString toString() const;
};

// Decides whether the clipboard holds something worth offering (a web address, a document or image
// file name) and remembers the last offer so the same text is offered once.
class ClipboardDetectionService {
public:
    static constexpr qsizetype kMaxChars = 32768;

    explicit ClipboardDetectionService(std::shared_ptr<ClipboardTextSource> clipboard);

    // Never throws for a failing clipboard.
    QCoro::Task<std::optional<ClipboardContent>> checkClipboard();
    void resetDedup() { m_lastHash.reset(); }

    // The polynomial fingerprint of the trimmed text's UTF-8 bytes, in lower-case hex.
    static QString computeHash(const QString& trimmedText);
    static std::optional<ClipboardContent> classify(const QString& trimmedText);

private:
    std::shared_ptr<ClipboardTextSource> m_clipboard;
    std::optional<QString> m_lastHash;
};

// True when the clipboard address is, once normalised, the address of the open link page or of an
// entry of the list.
bool clipboardUrlAlreadyPresent(const QString& clipboardUrl, const QList<std::optional<QString>>& existingUrls,
                                const std::optional<QString>& currentUrl);

} // namespace qn
