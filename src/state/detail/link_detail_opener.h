#pragma once

// What the detail screen of one entry reaches beyond the entry's state: its file (found on this
// device for the thumbnail, measured for a document's size line), opening the entry or an address
// from its content with the system, and the clipboard. Made by the composition root for each
// detail screen, which holds it.

#include "core/domain/entities/link_entity.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class LocalFileService;
class MediaFileResolver;
class TextClipboard;
class UrlLauncher;

class LinkDetailOpener : public QObject {
    Q_OBJECT
public:
    // Why opening the entry did not work; `none` also when there was nothing to open.
    enum class OpenFailure { none, documentMissingFile, documentNoApplication, image, link };
    // How opening an address from the content ended.
    enum class AddressOutcome { ignored, opened, copied, failed };

    struct Deps {
        std::shared_ptr<LocalFileService> files;
        std::shared_ptr<MediaFileResolver> resolver;
        std::shared_ptr<UrlLauncher> launcher;
        std::shared_ptr<TextClipboard> clipboard;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit LinkDetailOpener(Deps deps, QObject* parent = nullptr);

    // Finds the entry's file on this device, and measures a document's; `fileChanged` follows.
    QCoro::Task<> loadFile(LinkEntity entry);
    // The entry's file found on this device, once `loadFile` has found it.
    const std::optional<QString>& resolvedMedia() const { return m_resolvedMedia; }
    // A document's size, once `loadFile` has measured it.
    std::optional<qint64> fileSize() const { return m_fileSize; }

    // Opens the entry's document, its picture (once found) or its web address with the system.
    QCoro::Task<OpenFailure> open(LinkEntity entry);
    // An address from the content: a web address opens in the browser (opened, or failed); with
    // `copyOtherwise` anything else goes to the clipboard (copied), otherwise nothing (ignored).
    QCoro::Task<AddressOutcome> openAddress(QString url, bool copyOtherwise);
    void copyText(const QString& text);

signals:
    void fileChanged();

private:
    Deps m_deps;
    std::optional<QString> m_resolvedMedia;
    std::optional<qint64> m_fileSize;
};

} // namespace qn
