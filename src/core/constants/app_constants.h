#pragma once

#include <QString>

namespace qn {

// Which source types are captured files rather than web links.
class AppConstants {
public:
    // The reverse-domain identifier of the application; its sign-in callback scheme begins with it.
    static inline const QString kAppIdentifier = QStringLiteral("com.quorvelin.app");
    // The application's own URI scheme.
    static inline const QString kAppScheme = QStringLiteral("quorvelin");

    // The longest content (description) an entry takes: what the editor lets the user type, and
    // what shared text is kept to.
    static constexpr qsizetype kMaxContentChars = 50000;

    static inline const QString kSourceTypeDocumentPdf = QStringLiteral("document_pdf");
    static inline const QString kSourceTypeDocumentText = QStringLiteral("document_text");
    static inline const QString kSourceTypeDocumentMarkdown = QStringLiteral("document_markdown");
    static inline const QString kSourceTypeImage = QStringLiteral("image");

    static bool isDocumentType(const QString& sourceType) {
        return sourceType == kSourceTypeDocumentPdf || sourceType == kSourceTypeDocumentText ||
               sourceType == kSourceTypeDocumentMarkdown;
    }
    static bool isImageType(const QString& sourceType) { return sourceType == kSourceTypeImage; }
    static bool isFileCapture(const QString& sourceType) {
        return isDocumentType(sourceType) || isImageType(sourceType);
    }
};

} // namespace qn
