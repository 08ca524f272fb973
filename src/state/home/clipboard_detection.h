#pragma once

#include "services/clipboard/clipboard_detection_service.h"
#include "services/share_intake/share_intent_service.h"
#include "services/share_intake/shared_media_file.h"
#include "state/editor/pending_add_link_prefill.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class LinkRepository;
class OpenLinkOriginalUrlNotifier;
class SessionScope;
class ShareBehaviourNotifier;
class TaskScope;

// A copied text that is the path of an existing, readable regular file with one of the
// extensions of that offer type ("image" or "document"); empty otherwise.
QString copiedFilePath(const QString& offerType, const QString& rawText);

// What taking a clipboard offer leads to: at most one of a copied file saved as a shared file, an
// address saved at once, or the editor opened with a prefill; none of them (an empty address) does
// nothing.
struct ClipboardAcceptance {
    std::optional<SharedMediaFile> file;
    std::optional<SharePrefillSaveRequest> save;
    std::optional<PendingAddLinkPrefill> editor;
};

// A copied file name saves the file when the text is the path of one, else the text goes into a
// new entry's content. An address is saved at once into the default save workspace (asked only
// then) when sharing adds directly, else the editor opens with it.
ClipboardAcceptance clipboardAcceptance(const ClipboardContent& content, bool directAdd,
                                        const std::function<QString()>& defaultSaveWorkspaceId);

// What the home screen offers to save from the clipboard when the user comes back to the
// application: the clipboard content on offer, or none. A web address already saved in the list
// scope, or open on the link page, is not offered. The detector's memory of the last offered text
// lives as long as this object (while the home screen is shown).
class ClipboardDetection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY offerChanged)
    // "url", "image" or "document"; "" without an offer.
    Q_PROPERTY(QString offerType READ offerType NOTIFY offerChanged)
    Q_PROPERTY(QString offerUrl READ offerUrl NOTIFY offerChanged)
    Q_PROPERTY(QString offerText READ offerText NOTIFY offerChanged)
public:
    struct Deps {
        std::shared_ptr<ClipboardTextSource> clipboard;
        OpenLinkOriginalUrlNotifier* openLinkUrl = nullptr;
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        // Taking the offer (takeOffer): the run's share intake saves copied files and addresses
        // (in the run's task scope), the share behaviour says whether an address is saved at once,
        // and into which workspace.
        std::shared_ptr<ShareIntentService> shareIntent;
        std::shared_ptr<TaskScope> tasks;
        ShareBehaviourNotifier* shareBehaviour = nullptr;
        std::function<QString()> defaultSaveWorkspaceId;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit ClipboardDetection(Deps deps, QObject* parent = nullptr);

    const std::optional<ClipboardContent>& offer() const { return m_offer; }
    bool hasOffer() const { return m_offer.has_value(); }
    QString offerType() const;
    QString offerUrl() const { return m_offer ? m_offer->url.value_or(QString()) : QString(); }
    QString offerText() const { return m_offer ? m_offer->rawText : QString(); }

    // Looks at the clipboard; the result (none included) replaces the offer. Never throws.
    QCoro::Task<> checkOnResume();
    // Takes the offer, clears it and forgets the text, so the same text can be offered again later.
    std::optional<ClipboardContent> accept();
    // The screens' form of accept: the taken offer as {type, url, rawText}, {} without one.
    Q_INVOKABLE QVariantMap acceptOffer();
    // The prompt's Add: takes the offer and acts on it (clipboardAcceptance). A save runs in the
    // background; the prefill returned is the editor's to open with (none: no editor).
    std::optional<PendingAddLinkPrefill> takeOffer();
    // Clears the offer; the same text is not offered again until the clipboard changes.
    Q_INVOKABLE void dismiss() { setOffer(std::nullopt); }

    // The address is open on the link page or saved in the list scope (compared normalised as for
    // the content hash). A failing lookup counts as not saved.
    QCoro::Task<bool> urlAlreadyPresent(QString url);

signals:
    void offerChanged();

private:
    void setOffer(std::optional<ClipboardContent> offer);

    std::shared_ptr<ClipboardDetectionService> m_service;
    QPointer<OpenLinkOriginalUrlNotifier> m_openLinkUrl;
    QPointer<SessionScope> m_session;
    std::shared_ptr<LinkRepository> m_links;
    std::shared_ptr<ShareIntentService> m_shareIntent;
    std::shared_ptr<TaskScope> m_tasks;
    QPointer<ShareBehaviourNotifier> m_shareBehaviour;
    std::function<QString()> m_defaultSaveWorkspaceId;
    std::optional<ClipboardContent> m_offer;
};

} // namespace qn
