#pragma once

#include "services/clipboard/clipboard_detection_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class LinkRepository;
class OpenLinkOriginalUrlNotifier;
class SessionScope;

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
    std::optional<ClipboardContent> m_offer;
};

} // namespace qn
