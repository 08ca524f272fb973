/*
 * Turns the state of one entry into values that QML binds to, and passes the screen's actions on
 * to the objects given in Deps. Changes of the detail, the translation, the session, the opened
 * file and the write right all end in the changed signal, upon which QML reads the getters again.
 * Getters that need the entry take a fresh copy from link(), or from displayed() where a
 * translation belongs over its texts. Tags go through refreshTagChips and have a signal of their
 * own. The first entry to appear also starts the load of its file and, if the user's settings ask
 * for it, a stored translation.
 */
#include "screens/detail/link_detail_view.h"

#include "core/utils/content_locale.h"
#include "core/utils/processing_error_classifier.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_url_policy.h"
#include "l10n/app_localizations.h"
#include "state/workspace/can_write_in_workspace.h"
#include "state/categories/category_list_model.h"
#include "state/detail/link_detail_rules.h"
#include "state/home/link_rows_model.h"
#include "state/common/session_scope.h"
#include "state/common/qml_action.h"
#include "state/settings/user_settings_notifier.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

// An absent text and an empty one count alike, so a true answer also allows the caller to
// dereference the optional.
bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

const QString kProcessing = QStringLiteral("processing");

// Translates the rules' mode into the enum that QML knows. Link is also the answer for a value
// outside the cases.
LinkDetailView::Mode detailViewMode(const LinkEntity& link) {
    switch (link_detail_rules::detectMode(link)) {
    case link_detail_rules::Mode::image: return LinkDetailView::Mode::Image;
    case link_detail_rules::Mode::document: return LinkDetailView::Mode::Document;
    case link_detail_rules::Mode::link: break;
    }
    return LinkDetailView::Mode::Link;
}

} // namespace

LinkDetailView::LinkDetailView(Deps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_tagChips(new DetailTagChipsModel(this)) {
    // Session, user settings and write right may be missing: the getters then treat the user as a
    // guest, private processing as not allowed and the entry as writable.
    if (!m_deps.detail || !m_deps.actions || !m_deps.translation || !m_deps.opener || !m_deps.tasks ||
        !m_deps.uiContentLocale) {
        throw std::invalid_argument("LinkDetailView needs the entry's state, its opener and tasks");
    }
    // Taken over only after the check above, so an opener passed to a constructor that throws
    // keeps the parent it had.
    m_deps.opener->setParent(this);
    connect(m_deps.opener, &LinkDetailOpener::fileChanged, this, &LinkDetailView::changed);
    // A QPointer turns null when its object is destroyed, while the raw pointer in m_deps would
    // dangle. Code that may run after the detail is gone asks this one.
    m_detailAlive = m_deps.detail;
    m_session = m_deps.session;
    if (m_session) {
        connect(m_session, &SessionScope::userIdChanged, this, &LinkDetailView::changed);
    }
    m_translationAlive = m_deps.translation;
    connect(m_deps.detail, &LinkDetail::stateChanged, this, &LinkDetailView::onDetailChanged);
    connect(m_deps.translation, &DetailTranslationNotifier::stateChanged, this, &LinkDetailView::changed);
    // Connected before any outside listener can be, and Qt calls slots in the order of connection,
    // so the chips already match the entry when the screen reacts to changed.
    connect(this, &LinkDetailView::changed, this, &LinkDetailView::refreshTagChips);
    if (m_deps.userSettings) {
        connect(m_deps.userSettings, &UserSettingsNotifier::stateChanged, this, &LinkDetailView::tryAutoTranslate);
    }
    m_deps.detail->setRefreshWhileOpen(true);
    // Called once by hand, because the detail may already hold its entry and then has no change
    // left to report.
    onDetailChanged();
    refreshTagChips();
}

// Ends the refresh that the constructor switched on. The detail may have been destroyed first, in
// which case there is nothing to switch off.
LinkDetailView::~LinkDetailView() {
    if (m_detailAlive) {
        m_detailAlive->setRefreshWhileOpen(false);
    }
}


// ---- texts of the catalogue ---------------------------------------------------------------------

QString LinkDetailView::contentPlaceholderCopy(const AppLocalizations& messages, const LinkEntity& link) {
    // Three states have texts of their own; any other value, an empty one included, reads as
    // pending.
    const QString& state = link.aiProcessingState;
    if (state == kProcessing) {
        return messages.detailContentPlaceholderProcessing();
    }
    if (state == QLatin1String("failed")) {
        QString text = messages.detailContentPlaceholderFailed();
        // The classifier may have nothing fit to show for an error, so its answer is tested again
        // below. With a detail the text is the general message, a blank line and the detail;
        // without one, the general message alone.
        const QString detail =
            nonEmpty(link.aiProcessingError) ? ProcessingErrorClassifier::userFacingDetail(*link.aiProcessingError) : QString();
        if (!detail.isEmpty()) {
            text += QStringLiteral("\n\n") + messages.detailProcessingErrorDetail(detail);
        }
        return text;
    }
    if (state == QLatin1String("completed")) {
        return messages.detailContentPlaceholderEmpty();
    }
    return messages.detailContentPlaceholderPending();
}

QString LinkDetailView::contentAccessText(const AppLocalizations& messages, const std::optional<QString>& access) {
    // An optional without a value equals none of these strings, so an absent access falls through
    // to the empty text, as does an unknown one.
    if (access == QStringLiteral("paywall")) {
        return messages.detailContentAccessPaywall();
    }
    if (access == QStringLiteral("blocked")) {
        return messages.detailContentAccessBlocked();
    }
    if (access == QStringLiteral("unavailable")) {
        return messages.detailContentAccessUnavailable();
    }
    return {};
}

// ---- the shown entry -----------------------------------------------------------------------------

std::optional<LinkEntity> LinkDetailView::link() const {
    // Gives a copy, so callers may keep it while the state changes. It is empty both when the
    // detail is gone and when it holds no entry.
    return m_detailAlive ? m_detailAlive->entity() : std::nullopt;
}

// The entry with the translation's state applied to it. Once the translation object is gone the
// plain entry is returned, so callers need no check of their own.
std::optional<LinkEntity> LinkDetailView::displayed() const {
    std::optional<LinkEntity> entry = link();
    if (entry && m_translationAlive) {
        return m_deps.translation->state().apply(*entry);
    }
    return entry;
}

QVariantMap LinkDetailView::readAloudInputs() const {
    // All four keys are set from the start, so the caller finds the same ones whether or not a
    // translation shows.
    QVariantMap inputs{{QStringLiteral("source"), QStringLiteral("original")},
                       {QStringLiteral("fallbackLocale"), QString()},
                       {QStringLiteral("overlayLocale"), QString()},
                       {QStringLiteral("overrides"), QVariantMap()}};
    const std::optional<LinkEntity> shown = displayed();
    if (!shown || !translationShown()) {
        return inputs;
    }
    // The translation was asked for in the content language of the interface.
    const QString language = m_deps.uiContentLocale();
    QVariantMap overrides{{QStringLiteral("title"), shown->title}};
    // An absent text gets no key instead of an empty override, which keeps "no translated text"
    // apart from "translated to nothing".
    if (shown->description) {
        overrides.insert(QStringLiteral("description"), *shown->description);
    }
    if (shown->contentSummary) {
        overrides.insert(QStringLiteral("contentSummary"), *shown->contentSummary);
    }
    inputs.insert(QStringLiteral("source"), QStringLiteral("translation"));
    inputs.insert(QStringLiteral("fallbackLocale"), language);
    inputs.insert(QStringLiteral("overlayLocale"), language);
    inputs.insert(QStringLiteral("overrides"), overrides);
    return inputs;
}

void LinkDetailView::onDetailChanged() {
    // Runs for the first state that holds an entry, which may be the constructor's own call. The
    // flag is set before the tasks start, so a state change arriving meanwhile cannot start them
    // twice; later changes of the entry do not load the file again.
    if (link() && !m_firstShownStarted) {
        m_firstShownStarted = true;
        m_deps.tasks->spawn(m_deps.opener->loadFile(*link()), QStringLiteral("LinkDetailView"),
                            QStringLiteral("loading the entry's file"));
        tryAutoTranslate();
    }
    // Comes before the signal, so whoever reads canWrite in answer to changed gets the right for
    // the workspace the entry is in now.
    followWriteRight();
    emit changed();
}

// Keeps at most one write right object, the one for the current team workspace. Moving from team
// "a" to team "b" deletes the object for "a" and asks for "b"; moving on to a personal entry
// deletes that one and asks for nothing, after which canWrite() is true.
void LinkDetailView::followWriteRight() {
    const std::optional<LinkEntity> entry = link();
    // A personal entry, a missing entry and a team entry without a workspace id all become the
    // empty string, which stands for no right to follow.
    const QString workspace = entry && entry->isTeamLink() ? entry->workspaceId.value_or(QString()) : QString();
    if (workspace == m_writeRightWorkspace || !m_deps.writeRight) {
        return;
    }
    // Remembered before the right is asked for, so a null answer is not asked for again at each
    // state change.
    m_writeRightWorkspace = workspace;
    // Deleting null is allowed, and the QPointer clears itself, so no old right stays behind if
    // the function returns below.
    delete m_writeRight.data();
    if (workspace.isEmpty()) {
        return;
    }
    m_writeRight = m_deps.writeRight(workspace);
    if (m_writeRight) {
        m_writeRight->setParent(this);
        connect(m_writeRight, &CanWriteInWorkspace::canWriteChanged, this, &LinkDetailView::changed);
    }
}

// Needs both the settings and the entry, which may arrive in either order. It is called at the
// first entry and at each change of the settings, so the later of the two gets it through.
void LinkDetailView::tryAutoTranslate() {
    if (m_autoTranslateAttempted || !m_deps.userSettings || !m_deps.userSettings->state().hasValue()) {
        return;
    }
    const std::optional<LinkEntity> entry = link();
    if (!entry) {
        return;
    }
    // Tried once, and only in the translated mode: a mode switched on while the entry is open
    // still applies a stored translation.
    if (m_deps.userSettings->listTextMode() != QLatin1String("translated")) {
        return;
    }
    // Set only when every condition above has been met; the earlier returns leave the attempt open
    // for the next call.
    m_autoTranslateAttempted = true;
    m_deps.tasks->spawn(m_deps.translation->applyCached(*entry, m_deps.uiContentLocale()),
                        QStringLiteral("LinkDetailView"), QStringLiteral("applying a stored translation"));
}

// The order of the tests decides: a detail with both an error and a value shows Error, and one
// with neither shows Loading, as does a detail that is gone. Only a value without an error is
// asked whether the entry exists.
LinkDetailView::Page LinkDetailView::page() const {
    const LinkDetail* detail = m_detailAlive;
    if (!detail || (!detail->hasError() && !detail->hasValue())) {
        return Page::Loading;
    }
    if (detail->hasError()) {
        return Page::Error;
    }
    return detail->exists() ? Page::Data : Page::NotFound;
}

LinkDetailView::Mode LinkDetailView::mode() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? detailViewMode(*entry) : Mode::Link;
}

QVariantMap LinkDetailView::entryMap() const {
    const std::optional<LinkEntity> entry = displayed();
    if (!entry) {
        return {};
    }
    // The tags go to the screen as chips (`tagChips`); as a list of maps here they would be made and
    // handed over again at each change of the screen, thousands of them for some entries.
    LinkEntity shown = *entry;
    // Done on a copy, since the texts below are still taken from the entry itself.
    shown.tags.clear();
    QVariantMap map = linkToVariantMap(shown);
    // The texts as shown (the list's title is a translated one when stored).
    map.insert(QStringLiteral("title"), entry->title);
    // These inserts replace what the conversion put under the same keys. Absent optional texts
    // become "", so QML gets a string for each of them.
    map.insert(QStringLiteral("storedTitle"), entry->title);
    map.insert(QStringLiteral("contentSummary"), entry->contentSummary.value_or(QString()));
    map.insert(QStringLiteral("description"), entry->description.value_or(QString()));
    map.insert(QStringLiteral("aiProcessingError"), entry->aiProcessingError.value_or(QString()));
    return map;
}

// No write right object means the user may write: that is the case for a personal entry, and also
// when Deps has no writeRight function or it returned null.
bool LinkDetailView::canWrite() const { return !m_writeRight || m_writeRight->canWrite(); }

bool LinkDetailView::isTeamLink() const {
    const std::optional<LinkEntity> entry = link();
    return entry && entry->isTeamLink();
}

// A personal entry is always the user's to change.
static bool effectiveCanWrite(const std::optional<LinkEntity>& entry, bool canWrite) {
    return !entry || !entry->isTeamLink() || canWrite;
}

// The session is held by a QPointer, so one that has been destroyed reads as a guest too.
bool LinkDetailView::isGuest() const { return !m_session || m_session->isGuest(); }

bool LinkDetailView::showMore() const {
    const std::optional<LinkEntity> entry = link();
    return entry && link_detail_rules::showMoreFor(*entry, effectiveCanWrite(entry, canWrite()));
}

bool LinkDetailView::canReProcess() const {
    const std::optional<LinkEntity> entry = link();
    // Plain canWrite() is enough for a personal entry, because followWriteRight has already
    // dropped any team right.
    return entry && link_detail_rules::canReProcessFor(*entry, canWrite());
}

bool LinkDetailView::showTranslate() const {
    const std::optional<LinkEntity> entry = link();
    return entry && showTranslationControl(m_deps.uiContentLocale(), entry->contentLanguage, isGuest());
}

// A translation counts only for the body it was made from. If it was made for hash "a1" and a
// refresh brings a body with hash "b2", the answer turns false, and the language chip, the
// "translated from" text and the read-aloud inputs return to the original with it.
bool LinkDetailView::translationShown() const {
    const std::optional<LinkEntity> entry = link();
    if (!entry || !m_translationAlive) {
        return false;
    }
    const DetailTranslation& state = m_translationAlive->state();
    return state.isShowing && state.bodyHash == entry->bodyHash;
}

QString LinkDetailView::languageCode() const {
    const std::optional<LinkEntity> entry = link();
    if (!entry) {
        return {};
    }
    return detailLanguageChipCode(m_deps.uiContentLocale(), entry->contentLanguage, translationShown()).value_or(QString());
}

bool LinkDetailView::titleInvalid() const { return m_titleInvalid; }

QString LinkDetailView::addressText() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? link_detail_rules::addressLineFor(*entry, link_detail_rules::detectMode(*entry)) : QString();
}

bool LinkDetailView::showOpen() const {
    const std::optional<LinkEntity> entry = link();
    // A picture or document can be opened without a web address; a link needs one.
    return entry && (mode() != Mode::Link || nonEmpty(entry->url));
}

QString LinkDetailView::openLabel() const {
    const std::optional<LinkEntity> entry = link();
    // Before the entry arrives the label is that of a link, in step with mode(), openIcon() and
    // addressIcon().
    return link_detail_rules::openLabel(entry ? link_detail_rules::detectMode(*entry) : link_detail_rules::Mode::link);
}

QString LinkDetailView::openIcon() const {
    const std::optional<LinkEntity> entry = link();
    return link_detail_rules::openIcon(entry ? link_detail_rules::detectMode(*entry) : link_detail_rules::Mode::link);
}

QString LinkDetailView::addressIcon() const {
    const std::optional<LinkEntity> entry = link();
    return link_detail_rules::addressIcon(entry ? link_detail_rules::detectMode(*entry) : link_detail_rules::Mode::link);
}

QVariantMap LinkDetailView::badge() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? link_detail_rules::badgeFor(*entry) : QVariantMap();
}

QString LinkDetailView::createdText() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? link_detail_rules::formatDetailDate(entry->createdAt) : QString();
}

QString LinkDetailView::updatedText() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? link_detail_rules::formatDetailDate(entry->updatedAt) : QString();
}

// Runs at every changed signal, but gets past setTags only when the tags differ. A vanished entry
// counts as an empty list, which clears the chips and the invalid mark.
void LinkDetailView::refreshTagChips() {
    const std::optional<LinkEntity> entry = link();
    if (!m_tagChips->setTags(entry ? entry->tags : QList<TagEntity>())) {
        return;
    }
    // Set before the signal, since titleInvalid is read again in answer to tagChipsChanged.
    m_titleInvalid = entry && link_detail_rules::hasInvalidLinkTag(*entry);
    emit tagChipsChanged();
}

QVariantList LinkDetailView::extractedLinks() const {
    const std::optional<LinkEntity> entry = link();
    QVariantList links;
    if (!entry) {
        return links;
    }
    for (const ExtractedUrlEntity& url : entry->extractedUrls) {
        // The label is the description when there is one, else a shortened address; the full
        // address stays under "url" for opening.
        links.append(QVariantMap{
            {QStringLiteral("url"), url.url},
            {QStringLiteral("label"), nonEmpty(url.description) ? *url.description : link_detail_rules::shortenUrl(url.url)},
            {QStringLiteral("icon"), link_detail_rules::extractedLinkIcon(url.type)}});
    }
    return links;
}

bool LinkDetailView::markdown() const {
    const std::optional<LinkEntity> entry = link();
    // Markdown is the default: only the exact value "plain" turns it off, and a missing entry
    // leaves it on.
    return !entry || entry->contentFormat != QStringLiteral("plain");
}

QString LinkDetailView::fileName() const {
    const std::optional<LinkEntity> entry = link();
    if (!entry || !nonEmpty(entry->localMediaPath)) {
        return {};
    }
    const QString& path = *entry->localMediaPath;
    // For "docs/a.pdf" the last slash is at 4, so the name starts at 5: "a.pdf". Without a slash
    // lastIndexOf gives -1, the start becomes 0 and the whole path is the name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString LinkDetailView::fileIcon() const {
    const std::optional<LinkEntity> entry = link();
    return link_detail_rules::fileIcon(entry ? entry->sourceType : QString());
}

QString LinkDetailView::fileInfoText() const {
    const std::optional<LinkEntity> entry = link();
    const std::optional<qint64> size = m_deps.opener->fileSize();
    // A size not yet known and a size of zero both leave the line empty, so the kind is not shown
    // without a size.
    if (!entry || !size || *size <= 0) {
        return {};
    }
    return link_detail_rules::fileKindLabel(entry->sourceType) + QStringLiteral(" · ") + link_detail_rules::formatFileSize(*size);
}

QString LinkDetailView::thumbnailSource() const {
    const std::optional<LinkEntity> entry = link();
    const std::optional<QString>& media = m_deps.opener->resolvedMedia();
    if (!entry || detailViewMode(*entry) != Mode::Image || !media) {
        return {};
    }
    return QUrl::fromLocalFile(*media).toString();
}

QString LinkDetailView::placeholderText(const AppLocalizations* messages) const {
    const std::optional<LinkEntity> entry = displayed();
    // The placeholder is for a link with an address and no description. The description is tested
    // on displayed(), so one that comes from the translation also suppresses it.
    if (!messages || !entry || nonEmpty(entry->description) || detailViewMode(*entry) != Mode::Link || !nonEmpty(entry->url)) {
        return {};
    }
    return contentPlaceholderCopy(*messages, *entry);
}

QString LinkDetailView::accessNoticeText(const AppLocalizations* messages) const {
    const std::optional<LinkEntity> entry = link();
    return messages && entry ? contentAccessText(*messages, entry->contentAccess) : QString();
}

QString LinkDetailView::translatedFromText(const AppLocalizations* messages) const {
    if (!messages || !translationShown()) {
        return {};
    }
    // Can be dereferenced here because translationShown() is true only while the translation
    // object exists.
    const DetailTranslation& state = m_translationAlive->state();
    if (!nonEmpty(state.sourceLanguage)) {
        return {};
    }
    return messages->detailTranslatedFrom(*state.sourceLanguage);
}

QString LinkDetailView::shareText(const AppLocalizations* messages, Mode mode) {
    if (!messages) {
        return {};
    }
    return mode == Mode::Link ? messages->actionShare() : messages->actionShareFile();
}

QString LinkDetailView::privateTitleText(const AppLocalizations* messages, Mode mode) {
    if (!messages) {
        return {};
    }
    // Pictures and documents share the file text.
    return mode == Mode::Link ? messages->privateLinkTitle() : messages->privateNotSentToAi();
}

QString LinkDetailView::categoryName(CategoryListModel* categories) const {
    const std::optional<LinkEntity> entry = link();
    if (!categories || !entry || !nonEmpty(entry->categoryId) || !categories->hasValue()) {
        return {};
    }
    // The first category with the entry's id wins; an id that the list lacks falls through to the
    // empty name.
    for (const CategoryEntity& category : categories->items()) {
        if (category.id == *entry->categoryId) {
            return category.name;
        }
    }
    return {};
}

// ---- actions -------------------------------------------------------------------------------------

QString LinkDetailView::openFailureText(const AppLocalizations& messages, LinkDetailOpener::OpenFailure failure) {
    // There is no default case, so a compiler that checks enum switches can report a new failure
    // that has no text here.
    switch (failure) {
    case LinkDetailOpener::OpenFailure::documentMissingFile: return messages.detailDocumentMissingFile();
    case LinkDetailOpener::OpenFailure::documentNoApplication: return messages.detailDocumentNoApplication();
    case LinkDetailOpener::OpenFailure::image: return messages.snackbarCouldNotOpenImage();
    case LinkDetailOpener::OpenFailure::link: return messages.snackbarCouldNotOpenLink();
    case LinkDetailOpener::OpenFailure::none: break;
    }
    return {};
}

QCoro::Task<QString> LinkDetailView::open(const AppLocalizations* messages) {
    // The catalogue may be destroyed while the opener is awaited. The QPointer then reads null and
    // the answer is "", even if opening failed.
    QPointer<const AppLocalizations> texts(messages);
    const std::optional<LinkEntity> entry = link();
    if (!entry) {
        co_return QString();
    }
    // The entry passed on is a copy kept in the coroutine's frame, so it outlives the wait even if
    // the detail changes or drops its own.
    const LinkDetailOpener::OpenFailure failure = co_await m_deps.opener->open(*entry);
    co_return texts ? openFailureText(*texts, failure) : QString();
}

QCoro::QmlTask LinkDetailView::openAsync(const AppLocalizations* messages) { return qmlAction(this, open(messages)); }

// The address is taken by value because the coroutine may go on after its caller has returned; a
// reference to the caller's string could dangle by then.
QCoro::Task<LinkDetailView::AddressOutcome> LinkDetailView::openAddress(QString url, bool copyOtherwise) {
    using Opened = LinkDetailOpener::AddressOutcome;
    switch (co_await m_deps.opener->openAddress(std::move(url), copyOtherwise)) {
    case Opened::opened: co_return AddressOutcome::Opened;
    case Opened::copied: co_return AddressOutcome::Copied;
    case Opened::failed: co_return AddressOutcome::Failed;
    case Opened::ignored: break;
    }
    co_return AddressOutcome::Ignored;
}

QCoro::QmlTask LinkDetailView::openAddressAsync(const QString& url, bool copyOtherwise) {
    return qmlAction(this, openAddress(url, copyOtherwise));
}

void LinkDetailView::copyUrl() {
    const std::optional<LinkEntity> entry = link();
    if (entry && nonEmpty(entry->url)) {
        // The address as the screen shows it, so what is pasted names the host it opens.
        m_deps.opener->copyText(webAddressDisplayText(*entry->url));
    }
}

QCoro::Task<> LinkDetailView::toggleTranslation() {
    // Passes on the entry as stored, not displayed(), so a translation already laid over the texts
    // is never taken for the original.
    const std::optional<LinkEntity> entry = link();
    if (!entry) {
        co_return;
    }
    QPointer<DetailTranslationNotifier> translation = m_deps.translation;
    co_await translation->toggle(*entry, m_deps.uiContentLocale());
}

QCoro::QmlTask LinkDetailView::toggleTranslationAsync() { return qmlAction(this, toggleTranslation()); }

QCoro::QmlTask LinkDetailView::toggleFavoriteAsync() { return qmlAction(this, m_deps.actions->toggleFavorite()); }

QCoro::QmlTask LinkDetailView::deleteLinkAsync() { return qmlAction(this, m_deps.actions->deleteLink()); }

QCoro::QmlTask LinkDetailView::reProcessAsync() { return qmlAction(this, m_deps.actions->reProcess()); }

bool LinkDetailView::keptOutOfAi() const {
    const std::optional<LinkEntity> entry = link();
    // Missing settings count as not allowed, so a private entry stays out of AI processing until
    // the user's consent can be read.
    const bool allowed = m_deps.userSettings && m_deps.userSettings->processPrivateEnabled();
    return entry && link_detail_rules::keptOutOfAiFor(*entry, allowed);
}

QCoro::QmlTask LinkDetailView::markReadAsync() { return qmlAction(this, m_deps.actions->markRead()); }

bool LinkDetailView::readAloudOffered() const {
    // Judged on the texts as shown, the same ones that readAloudInputs hands over while a
    // translation is up.
    const std::optional<LinkEntity> entry = displayed();
    if (!entry) {
        return false;
    }
    return link_detail_rules::readAloudOffered(*entry);
}

} // namespace qn
