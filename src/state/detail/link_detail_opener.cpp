/*
 * Finds and measures an entry's file on this device, and hands documents, pictures and web
 * addresses to the system launcher. loadFile stores what it found in the members and then emits
 * fileChanged. open takes a picture from that stored path, so a picture opens only after loadFile
 * has found it, while a document is looked up afresh. Outcomes come back as enum values, so the
 * caller can tell a missing file from a failed launch.
 */
#include "state/detail/link_detail_opener.h"

#include "core/utils/media_file_resolver.h"
#include "core/utils/web_url_policy.h"
#include "services/files/local_file_service.h"
#include "services/launcher/url_launcher.h"
#include "services/share/desktop_share_sheet.h"
#include "state/detail/link_detail_rules.h"

#include <QPointer>
#include <QUrl>

#include <stdexcept>

namespace qn {

LinkDetailOpener::LinkDetailOpener(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    // Checked on m_deps because deps has been moved from; a missing collaborator stops
    // construction here rather than a later coroutine at its first use.
    if (!m_deps.files || !m_deps.resolver || !m_deps.launcher || !m_deps.clipboard) {
        throw std::invalid_argument("LinkDetailOpener needs the files, the launcher and the clipboard");
    }
}

QCoro::Task<> LinkDetailOpener::loadFile(LinkEntity entry) {
    if (!entry.localMediaPath || entry.localMediaPath->isEmpty()) {
        co_return;
    }
    // The screen may close during a co_await, so self is tested after each one before a member is
    // touched, and the collaborators used later are copied into locals that keep them alive.
    QPointer<LinkDetailOpener> self(this);
    const QString path = *entry.localMediaPath;
    std::shared_ptr<MediaFileResolver> resolver = m_deps.resolver;
    std::shared_ptr<LocalFileService> files = m_deps.files;
    const bool document = link_detail_rules::detectMode(entry) == link_detail_rules::Mode::document;
    const std::optional<ResolvedMedia> media = co_await resolver->resolve(path);
    if (!self) {
        co_return;
    }
    if (media) {
        self->m_resolvedMedia = media->path();
    }
    std::optional<qint64> size;
    if (document) {
        size = co_await files->getDocumentSize(path);
    }
    if (!self) {
        co_return;
    }
    // Assigned even when empty, so loading a picture after a document clears the old size.
    self->m_fileSize = size;
    emit self->fileChanged();
}

QCoro::Task<LinkDetailOpener::OpenFailure> LinkDetailOpener::open(LinkEntity entry) {
    std::shared_ptr<UrlLauncher> launcher = m_deps.launcher;
    switch (link_detail_rules::detectMode(entry)) {
    case link_detail_rules::Mode::document: {
        if (!entry.localMediaPath || entry.localMediaPath->isEmpty()) {
            co_return OpenFailure::none;
        }
        std::shared_ptr<LocalFileService> files = m_deps.files;
        bool opened = false;
        // A file that is there but that nothing opens is not a missing file: the message says which.
        bool found = false;
        try {
            const QString path = co_await files->getFile(*entry.localMediaPath);
            // Set between the two awaits: a throw from getFile leaves it false and gives
            // documentMissingFile, while a refusal or throw from openLocalFile gives
            // documentNoApplication.
            found = true;
            opened = co_await launcher->openLocalFile(path);
        } catch (...) {
            opened = false;
        }
        if (opened) {
            co_return OpenFailure::none;
        }
        co_return found ? OpenFailure::documentNoApplication : OpenFailure::documentMissingFile;
    }
    case link_detail_rules::Mode::image: {
        // No stored path yet counts as nothing to open, not as a failure.
        if (!m_resolvedMedia) {
            co_return OpenFailure::none;
        }
        const bool opened = co_await launcher->openLocalFile(*m_resolvedMedia);
        co_return opened ? OpenFailure::none : OpenFailure::image;
    }
    case link_detail_rules::Mode::link: {
        const std::optional<QUrl> url = tryParseWebUrl(entry.url);
        if (!url) {
            co_return OpenFailure::none;
        }
        const bool opened = co_await launcher->openUrl(*url);
        co_return opened ? OpenFailure::none : OpenFailure::link;
    }
    }
    co_return OpenFailure::none;
}

QCoro::Task<LinkDetailOpener::AddressOutcome> LinkDetailOpener::openAddress(QString url, bool copyOtherwise) {
    const std::optional<QUrl> web = tryParseWebUrl(url);
    if (!web) {
        if (copyOtherwise) {
            // Copied as it is shown: a line broken inside it must not hide its host where it is pasted.
            m_deps.clipboard->setText(webAddressDisplayText(url));
            co_return AddressOutcome::copied;
        }
        co_return AddressOutcome::ignored;
    }
    std::shared_ptr<UrlLauncher> launcher = m_deps.launcher;
    const bool opened = co_await launcher->openUrl(*web);
    co_return opened ? AddressOutcome::opened : AddressOutcome::failed;
}

void LinkDetailOpener::copyText(const QString& text) { m_deps.clipboard->setText(text); }

} // namespace qn
