#pragma once

// What the detail screen of one entry shows and does, adapted from the entry's detail state and
// its opener: the page, the mode, the texts chosen by the entry's fields (the rules are
// state/link_detail_rules.h) and the catalogue's texts for the opener's answers. Made by
// `AppState.linkDetailView(screen, id)`; the screen holds it.

#include "core/domain/entities/link_entity.h"
#include "screens/detail/detail_tag_chips_model.h"
#include "state/detail/link_detail.h"
#include "state/detail/link_detail_opener.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppLocalizations;
class CanWriteInWorkspace;
class CategoryListModel;
class SessionScope;
class TaskScope;
class UserSettingsNotifier;

class LinkDetailView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.linkDetailView")

    Q_PROPERTY(qn::LinkDetail* detail READ detail CONSTANT)
    Q_PROPERTY(qn::LinkDetailActionsNotifier* actions READ actions CONSTANT)
    Q_PROPERTY(qn::DetailTranslationNotifier* translation READ translation CONSTANT)
    Q_PROPERTY(Page page READ page NOTIFY changed)
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    // The shown entry's fields, with a shown translation laid over its texts.
    Q_PROPERTY(QVariantMap entry READ entryMap NOTIFY changed)
    // Whether the user may change the entry (a team entry: the workspace's write right).
    // Whether the user may change the entry: always for a personal one; for a team entry, the
    // write right in its workspace (asked once per workspace the entry is in).
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY changed)
    Q_PROPERTY(bool isTeamLink READ isTeamLink NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool showMore READ showMore NOTIFY changed)
    Q_PROPERTY(bool showTranslate READ showTranslate NOTIFY changed)
    Q_PROPERTY(bool translationShown READ translationShown NOTIFY changed)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    Q_PROPERTY(bool titleInvalid READ titleInvalid NOTIFY tagChipsChanged)
    Q_PROPERTY(QString addressText READ addressText NOTIFY changed)
    Q_PROPERTY(bool showOpen READ showOpen NOTIFY changed)
    Q_PROPERTY(QString openLabel READ openLabel NOTIFY changed)
    Q_PROPERTY(QString openIcon READ openIcon NOTIFY changed)
    // The address line's icon: the browser's for a link, else the file's.
    Q_PROPERTY(QString addressIcon READ addressIcon NOTIFY changed)
    Q_PROPERTY(QVariantMap badge READ badge NOTIFY changed)
    Q_PROPERTY(QString createdText READ createdText NOTIFY changed)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
    // The tags as chips, read row by row as the strip shows them.
    Q_PROPERTY(qn::DetailTagChipsModel* tagChips READ tagChips CONSTANT)
    Q_PROPERTY(QVariantList extractedLinks READ extractedLinks NOTIFY changed)
    Q_PROPERTY(bool summaryMarkdown READ markdown NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString fileIcon READ fileIcon NOTIFY changed)
    Q_PROPERTY(QString fileInfoText READ fileInfoText NOTIFY changed)
    // The image file for the thumbnail (image mode, once resolved), else empty.
    Q_PROPERTY(QString thumbnailSource READ thumbnailSource NOTIFY changed)
    Q_PROPERTY(bool canReProcess READ canReProcess NOTIFY changed)
    // Whether the entry shown has a text to read aloud.
    Q_PROPERTY(bool readAloudOffered READ readAloudOffered NOTIFY changed)

public:
    // How opening an address from the content ended; capitalised for QML.
    enum class AddressOutcome { Ignored, Opened, Copied, Failed };
    Q_ENUM(AddressOutcome)

    // The page shown: while the entry is read, its read failed, there is no such entry, or the entry.
    enum class Page { Loading, Error, NotFound, Data };
    Q_ENUM(Page)
    // How the entry shows: a link, a picture or a document.
    enum class Mode { Link, Image, Document };
    Q_ENUM(Mode)

    struct Deps {
        LinkDetail* detail = nullptr;
        LinkDetailActionsNotifier* actions = nullptr;
        DetailTranslationNotifier* translation = nullptr;
        UserSettingsNotifier* userSettings = nullptr;
        // Who is signed in (none: a guest).
        SessionScope* session = nullptr;
        // Becomes the view's child.
        LinkDetailOpener* opener = nullptr;
        std::shared_ptr<TaskScope> tasks;
        // The language entry texts are shown and translated in.
        std::function<QString()> uiContentLocale;
        // The write right in a team workspace (it becomes the view's child); none: the user may write.
        std::function<CanWriteInWorkspace*(const QString& workspaceId)> writeRight;
    };

    // Throws std::invalid_argument when a collaborator is missing. Starts the refresh while open.
    explicit LinkDetailView(Deps deps, QObject* parent = nullptr);
    ~LinkDetailView() override;

    // ---- texts of the catalogue ----
    static QString contentPlaceholderCopy(const AppLocalizations& messages, const LinkEntity& link);
    static QString contentAccessText(const AppLocalizations& messages, const std::optional<QString>& access);

    LinkDetail* detail() const { return m_deps.detail; }
    LinkDetailActionsNotifier* actions() const { return m_deps.actions; }
    DetailTranslationNotifier* translation() const { return m_deps.translation; }
    Page page() const;
    Mode mode() const;
    QVariantMap entryMap() const;
    bool canWrite() const;
    bool isTeamLink() const;
    bool isGuest() const;
    bool showMore() const;
    bool showTranslate() const;
    bool translationShown() const;
    QString languageCode() const;
    bool titleInvalid() const;
    QString addressText() const;
    bool showOpen() const;
    QString openLabel() const;
    QString openIcon() const;
    QString addressIcon() const;
    QVariantMap badge() const;
    QString createdText() const;
    QString updatedText() const;
    DetailTagChipsModel* tagChips() const { return m_tagChips; }
    QVariantList extractedLinks() const;
    bool markdown() const;
    QString fileName() const;
    QString fileIcon() const;
    QString fileInfoText() const;
    QString thumbnailSource() const;
    bool canReProcess() const;
    bool readAloudOffered() const;

    // ---- texts of the catalogue that depend on the entry ----
    // The text in place of missing content ("" when the content section shows the description or
    // nothing).
    Q_INVOKABLE QString placeholderText(const qn::AppLocalizations* messages) const;
    Q_INVOKABLE QString accessNoticeText(const qn::AppLocalizations* messages) const;
    Q_INVOKABLE QString translatedFromText(const qn::AppLocalizations* messages) const;
    // The share button's text for the mode: sharing the link, else the file.
    Q_INVOKABLE static QString shareText(const qn::AppLocalizations* messages, qn::LinkDetailView::Mode mode);
    // The private entry's note for the mode: a link that goes to no AI, else a file that was not
    // sent to one.
    Q_INVOKABLE static QString privateTitleText(const qn::AppLocalizations* messages, qn::LinkDetailView::Mode mode);
    // The entry's category in the loaded list ("" while it loads, failed, or has no such category).
    Q_INVOKABLE QString categoryName(qn::CategoryListModel* categories) const;
    // What the read-aloud bar reads: the texts on screen. While a translation shows, {source
    // "translation", its language as fallbackLocale and overlayLocale, its "title", "description"
    // and "contentSummary" as overrides}; otherwise the entry itself ({source "original"}).
    Q_INVOKABLE QVariantMap readAloudInputs() const;

    // ---- actions ----
    // Each answers the failure text to show, "" when there is none.
    QCoro::Task<QString> open(const AppLocalizations* messages);
    Q_INVOKABLE QCoro::QmlTask openAsync(const qn::AppLocalizations* messages);
    // An address from the content: a web address opens in the browser (Opened, or Failed); with
    // `copyOtherwise` anything else goes to the clipboard (Copied), otherwise nothing (Ignored).
    QCoro::Task<AddressOutcome> openAddress(QString url, bool copyOtherwise);
    Q_INVOKABLE QCoro::QmlTask openAddressAsync(const QString& url, bool copyOtherwise);
    Q_INVOKABLE void copyUrl();
    QCoro::Task<> toggleTranslation();
    Q_INVOKABLE QCoro::QmlTask toggleTranslationAsync();
    Q_INVOKABLE QCoro::QmlTask toggleFavoriteAsync();
    Q_INVOKABLE QCoro::QmlTask deleteLinkAsync();
    Q_INVOKABLE QCoro::QmlTask reProcessAsync();
    // Whether the entry stays out of AI processing: a private one, while the user has not allowed
    // processing of private data (or the settings have not loaded). Re-process and Summarize then
    // send nothing and say why.
    Q_INVOKABLE bool keptOutOfAi() const;
    // Marks the entry read (the read-aloud bar was closed).
    Q_INVOKABLE QCoro::QmlTask markReadAsync();

signals:
    void changed();
    // Only when the entry's tags change: what depends on all of them (thousands, for some entries)
    // is not worked out again at every other change of the screen.
    void tagChipsChanged();

private:
    std::optional<LinkEntity> link() const;
    std::optional<LinkEntity> displayed() const;
    void onDetailChanged();
    // Asks for the write right of the workspace the entry is now in, when that is a new team one.
    void followWriteRight();
    void tryAutoTranslate();
    void refreshTagChips();

    static QString openFailureText(const AppLocalizations& messages, LinkDetailOpener::OpenFailure failure);

    Deps m_deps;
    // The entry's objects belong to their family, which lets them go when the screen goes: possibly
    // before this view, its child.
    QPointer<LinkDetail> m_detailAlive;
    QPointer<DetailTranslationNotifier> m_translationAlive;
    // The write right of the team workspace the entry is in, and that workspace.
    QPointer<CanWriteInWorkspace> m_writeRight;
    QString m_writeRightWorkspace;
    QPointer<SessionScope> m_session;
    bool m_firstShownStarted = false;
    bool m_autoTranslateAttempted = false;
    // The shown tags as chips, and whether one of them marks the entry's address invalid, both
    // taken once for each new tag list.
    DetailTagChipsModel* m_tagChips = nullptr;
    bool m_titleInvalid = false;
};

} // namespace qn
