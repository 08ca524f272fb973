#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// One file handed to the share sheet.
struct ShareSheetFile {
    QString path;
    QString mimeType;
    bool operator==(const ShareSheetFile&) const = default;
};

enum class ShareSheetOutcome { shared, dismissed, unavailable };

// The system share sheet: takes a text, files, or both.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<ShareSheetOutcome> share(std::optional<QString> text, QList<ShareSheetFile> files) = 0;
    // A text with a subject (also the sheet's title), opened beside the anchor (the calling view's
    // box on screen) when there is one. A sheet without subjects shares the text alone.
    virtual QCoro::Task<ShareSheetOutcome> shareText(QString text, QString subject, std::optional<QRectF> anchor) {
        Q_UNUSED(subject)
        Q_UNUSED(anchor)
        return share(std::move(text), {});
    }
};

// The save-file dialog: the user picks a place and the dialog writes the bytes there. Answers the
// chosen path, absent when the user cancelled.
class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    virtual QCoro::Task<std::optional<QString>> saveFile(QString dialogTitle, QString suggestedName,
                                                         QByteArray bytes) = 0;
    // The folder of a saved file as the user saw it in the dialog.
    virtual QString shownFolder(const QString& filePath) const;
};

// A sheet that is never there: every share answers unavailable, which the screens show as their
// share-failure message.
class UnavailableShareSheet : public ShareSheet {
public:
    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> text, QList<ShareSheetFile> files) override;
};

} // namespace qn
