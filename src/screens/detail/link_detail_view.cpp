#include "screens/detail/link_detail_view.h"

#include "services/speech/article_reader_script.h"

#include "core/constants/app_constants.h"
#include "core/utils/content_locale.h"
#include "core/utils/media_file_resolver.h"
#include "core/utils/processing_error_classifier.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_url_policy.h"
#include "l10n/app_localizations.h"
#include "services/files/local_file_service.h"
#include "services/launcher/url_launcher.h"
#include "services/share/desktop_share_sheet.h"
#include "state/card_rules.h"
#include "state/category_list_model.h"
#include "state/link_rows_model.h"
#include "state/qml_action.h"
#include "state/user_settings_notifier.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

const QString kProcessing = QStringLiteral("processing");

QString fileKindOf(const QString& sourceType) {
    if (sourceType == QLatin1String("document_pdf")) {
        return QStringLiteral("PDF");
    }
    if (sourceType == QLatin1String("document_text")) {
        return QStringLiteral("Text");
    }
    if (sourceType == QLatin1String("document_markdown")) {
        return QStringLiteral("Markdown");
    }
    return QStringLiteral("File");
}

QVariantMap makeBadge(const char* label, const char* icon, const char* color, const char* brand = "") {
    return {{QStringLiteral("label"), QString::fromLatin1(label)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("color"), QString::fromLatin1(color)},
            {QStringLiteral("brand"), QString::fromLatin1(brand)}};
}

} // namespace

LinkDetailView::LinkDetailView(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.detail || !m_deps.actions || !m_deps.translation || !m_deps.files || !m_deps.resolver ||
        !m_deps.launcher || !m_deps.clipboard || !m_deps.tasks || !m_deps.uiContentLocale) {
        throw std::invalid_argument("LinkDetailView needs the entry's state, files, launcher, clipboard and tasks");
    }
    m_detailAlive = m_deps.detail;
    m_translationAlive = m_deps.translation;
    connect(m_deps.detail, &LinkDetail::stateChanged, this, &LinkDetailView::onDetailChanged);
    connect(m_deps.translation, &DetailTranslationNotifier::stateChanged, this, &LinkDetailView::changed);
    connect(this, &LinkDetailView::changed, this, &LinkDetailView::refreshTagChips);
    if (m_deps.userSettings) {
        connect(m_deps.userSettings, &UserSettingsNotifier::stateChanged, this, &LinkDetailView::tryAutoTranslate);
    }
    m_deps.detail->setRefreshWhileOpen(true);
    onDetailChanged();
    refreshTagChips();
}

LinkDetailView::~LinkDetailView() {
    if (m_detailAlive) {
        m_detailAlive->setRefreshWhileOpen(false);
    }
}


// ---- rules ---------------------------------------------------------------------------------------

LinkDetailView::Mode LinkDetailView::detectMode(const LinkEntity& link) {
    if (AppConstants::isDocumentType(link.sourceType)) {
        return Mode::document;
    }
    if (link.sourceType == QLatin1String("image") || (nonEmpty(link.localMediaPath) && !nonEmpty(link.url))) {
        return Mode::image;
    }
    return Mode::link;
}

QString LinkDetailView::modeName(Mode mode) {
    switch (mode) {
    case Mode::image:
        return QStringLiteral("image");
    case Mode::document:
        return QStringLiteral("document");
    case Mode::link:
        break;
    }
    return QStringLiteral("link");
}

bool LinkDetailView::hasInvalidLinkTag(const LinkEntity& link) {
    QStringList names;
    for (const TagEntity& tag : link.tags) {
        names.append(tag.name);
    }
    return card_rules::hasInvalidLinkTag(names);
}

// Processing has ended one way or the other: it may be asked for again.
static bool processingEnded(const LinkEntity& link) {
    return link.aiProcessingState == QLatin1String("completed") || link.aiProcessingState == QLatin1String("failed");
}

bool LinkDetailView::showMoreFor(const LinkEntity& link, bool canWrite) {
    return nonEmpty(link.url) || (canWrite && processingEnded(link));
}

bool LinkDetailView::canReProcessFor(const LinkEntity& link, bool canWrite) {
    return (!link.isTeamLink() || canWrite) && processingEnded(link);
}

QVariantMap LinkDetailView::badgeFor(const LinkEntity& link) {
    const QString& type = link.sourceType;
    if (type == QLatin1String("document_pdf")) {
        return makeBadge("PDF", "file-text", "#99DC2626");
    }
    if (type == QLatin1String("document_text")) {
        return makeBadge("Text", "file-type", "#66000000");
    }
    if (type == QLatin1String("document_markdown")) {
        return makeBadge("Markdown", "file-code", "#66000000");
    }
    if (type == QLatin1String("image") || (nonEmpty(link.localMediaPath) && !nonEmpty(link.url))) {
        return makeBadge("Picture", "image", "#66000000");
    }
    const QString url = link.url.value_or(QString()).toLower();
    if (url.contains(QLatin1String("youtube.com")) || url.contains(QLatin1String("youtu.be"))) {
        return makeBadge("YouTube", "", "#99FF0000", "youtube");
    }
    if (url.contains(QLatin1String("tiktok.com")) || url.contains(QLatin1String("vm.tiktok"))) {
        return makeBadge("TikTok", "", "#99010101", "tiktok");
    }
    if (type == QLatin1String("video") || url.contains(QLatin1String("vimeo.com"))) {
        return makeBadge("Video", "play", "#66000000");
    }
    return makeBadge("Link", "link", "#66000000");
}

QString LinkDetailView::formatDetailDate(const QDateTime& time) {
    // Stored in UTC; the user reads the clock of where they are.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

QString LinkDetailView::formatFileSize(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    if (bytes < 1048576) {
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

// The address as it will be opened: a stored text may hide characters that make it read as another.
QString LinkDetailView::addressLineFor(const LinkEntity& link, Mode mode) {
    if (mode == Mode::link) {
        return webAddressDisplayText(link.url.value_or(QString()));
    }
    return webAddressDisplayText(nonEmpty(link.localMediaPath) ? *link.localMediaPath : link.url.value_or(QString()));
}

QVariantList LinkDetailView::tagChipsFor(const LinkEntity& link) {
    QList<TagEntity> tags = link.tags;
    std::stable_sort(tags.begin(), tags.end(),
                     [](const TagEntity& a, const TagEntity& b) { return a.linkCount > b.linkCount; });
    QVariantList chips;
    for (const TagEntity& tag : tags) {
        const QString label =
            tag.linkCount >= 1 ? QStringLiteral("%1 (%2)").arg(tag.name).arg(tag.linkCount) : tag.name;
        chips.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("highlighted"), chips.isEmpty()}});
    }
    return chips;
}

QString LinkDetailView::shortenUrl(const QString& url) {
    const QUrl parsed(url);
    QString host = parsed.isValid() ? webUrlDisplayHost(parsed) : QString();
    const qsizetype www = host.indexOf(QLatin1String("www."));
    if (www >= 0) {
        host.remove(www, 4);
    }
    return host.isEmpty() ? webAddressDisplayText(url) : host;
}

QString LinkDetailView::contentPlaceholderCopy(const AppLocalizations& messages, const LinkEntity& link) {
    const QString& state = link.aiProcessingState;
    if (state == kProcessing) {
        return messages.detailContentPlaceholderProcessing();
    }
    if (state == QLatin1String("failed")) {
        QString text = messages.detailContentPlaceholderFailed();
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
    return m_detailAlive ? m_detailAlive->entity() : std::nullopt;
}

std::optional<LinkEntity> LinkDetailView::displayed() const {
    std::optional<LinkEntity> entry = link();
    if (entry && m_translationAlive) {
        return m_deps.translation->state().apply(*entry);
    }
    return entry;
}

QVariantMap LinkDetailView::readAloudInputs() const {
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
    if (link() && !m_firstShownStarted) {
        m_firstShownStarted = true;
        m_deps.tasks->spawn(firstShown(), QStringLiteral("LinkDetailView"), QStringLiteral("loading the entry's file"));
        tryAutoTranslate();
    }
    emit changed();
}

QCoro::Task<> LinkDetailView::firstShown() {
    QPointer<LinkDetailView> self(this);
    const std::optional<LinkEntity> entry = link();
    if (!entry || !nonEmpty(entry->localMediaPath)) {
        co_return;
    }
    const QString path = *entry->localMediaPath;
    std::shared_ptr<MediaFileResolver> resolver = m_deps.resolver;
    std::shared_ptr<LocalFileService> files = m_deps.files;
    const bool document = detectMode(*entry) == Mode::document;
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
    self->m_fileSize = size;
    emit self->changed();
}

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
    m_autoTranslateAttempted = true;
    m_deps.tasks->spawn(m_deps.translation->applyCached(*entry, m_deps.uiContentLocale()),
                        QStringLiteral("LinkDetailView"), QStringLiteral("applying a stored translation"));
}

QString LinkDetailView::page() const {
    const LinkDetail* detail = m_detailAlive;
    if (!detail) {
        return QStringLiteral("loading");
    }
    if (detail->hasError()) {
        return QStringLiteral("error");
    }
    if (!detail->hasValue()) {
        return QStringLiteral("loading");
    }
    return detail->exists() ? QStringLiteral("data") : QStringLiteral("notFound");
}

QString LinkDetailView::mode() const {
    const std::optional<LinkEntity> entry = link();
    return modeName(entry ? detectMode(*entry) : Mode::link);
}

QVariantMap LinkDetailView::entryMap() const {
    const std::optional<LinkEntity> entry = displayed();
    if (!entry) {
        return {};
    }
    // The tags go to the screen as chips (`tagChips`); as a list of maps here they would be made and
    // handed over again at each change of the screen, thousands of them for some entries.
    LinkEntity shown = *entry;
    shown.tags.clear();
    QVariantMap map = linkToVariantMap(shown);
    // The texts as shown (the list's title is a translated one when stored).
    map.insert(QStringLiteral("title"), entry->title);
    map.insert(QStringLiteral("storedTitle"), entry->title);
    map.insert(QStringLiteral("contentSummary"), entry->contentSummary.value_or(QString()));
    map.insert(QStringLiteral("description"), entry->description.value_or(QString()));
    map.insert(QStringLiteral("aiProcessingError"), entry->aiProcessingError.value_or(QString()));
    return map;
}

void LinkDetailView::setCanWrite(bool canWrite) {
    if (m_canWrite != canWrite) {
        m_canWrite = canWrite;
        emit changed();
    }
}

bool LinkDetailView::isTeamLink() const {
    const std::optional<LinkEntity> entry = link();
    return entry && entry->isTeamLink();
}

// A personal entry is always the user's to change.
static bool effectiveCanWrite(const std::optional<LinkEntity>& entry, bool canWrite) {
    return !entry || !entry->isTeamLink() || canWrite;
}

void LinkDetailView::setIsGuest(bool guest) {
    if (m_isGuest != guest) {
        m_isGuest = guest;
        emit changed();
    }
}

bool LinkDetailView::showMore() const {
    const std::optional<LinkEntity> entry = link();
    return entry && showMoreFor(*entry, effectiveCanWrite(entry, m_canWrite));
}

bool LinkDetailView::canReProcess() const {
    const std::optional<LinkEntity> entry = link();
    return entry && canReProcessFor(*entry, m_canWrite);
}

bool LinkDetailView::showTranslate() const {
    const std::optional<LinkEntity> entry = link();
    return entry && showTranslationControl(m_deps.uiContentLocale(), entry->contentLanguage, m_isGuest);
}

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

bool LinkDetailView::titleInvalid() const {
    const std::optional<LinkEntity> entry = link();
    return entry && hasInvalidLinkTag(*entry);
}

QString LinkDetailView::addressText() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? addressLineFor(*entry, detectMode(*entry)) : QString();
}

bool LinkDetailView::showOpen() const {
    const std::optional<LinkEntity> entry = link();
    return entry && (detectMode(*entry) != Mode::link || nonEmpty(entry->url));
}

QString LinkDetailView::openLabel() const {
    const QString current = mode();
    if (current == QLatin1String("document")) {
        return QStringLiteral("Open Document");
    }
    return current == QLatin1String("image") ? QStringLiteral("Open Image") : QStringLiteral("Open Link");
}

QString LinkDetailView::openIcon() const {
    const QString current = mode();
    if (current == QLatin1String("document")) {
        return QStringLiteral("file-text");
    }
    return current == QLatin1String("image") ? QStringLiteral("image") : QStringLiteral("external-link");
}

QVariantMap LinkDetailView::badge() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? badgeFor(*entry) : QVariantMap();
}

QString LinkDetailView::createdText() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? formatDetailDate(entry->createdAt) : QString();
}

QString LinkDetailView::updatedText() const {
    const std::optional<LinkEntity> entry = link();
    return entry ? formatDetailDate(entry->updatedAt) : QString();
}

QVariantList LinkDetailView::tagChips() const { return m_tagChips; }

void LinkDetailView::refreshTagChips() {
    const std::optional<LinkEntity> entry = link();
    const QList<TagEntity> tags = entry ? entry->tags : QList<TagEntity>();
    // The same list (shared, or equal tag by tag with the same names and counts) keeps its chips.
    const bool same = tags.size() == m_chipTags.size() &&
                      (tags.constData() == m_chipTags.constData() ||
                       std::equal(tags.cbegin(), tags.cend(), m_chipTags.cbegin(), [](const TagEntity& a, const TagEntity& b) {
                           return a.id == b.id && a.name == b.name && a.linkCount == b.linkCount;
                       }));
    if (same) {
        return;
    }
    m_chipTags = tags;
    m_tagChips = entry ? tagChipsFor(*entry) : QVariantList();
    emit tagChipsChanged();
}

QVariantList LinkDetailView::extractedLinks() const {
    const std::optional<LinkEntity> entry = link();
    QVariantList links;
    if (!entry) {
        return links;
    }
    for (const ExtractedUrlEntity& url : entry->extractedUrls) {
        const QString type = url.type.toLower();
        const QString icon = type == QLatin1String("qr")        ? QStringLiteral("qr-code")
                             : type == QLatin1String("contact") ? QStringLiteral("contact")
                                                                : QStringLiteral("link");
        links.append(QVariantMap{{QStringLiteral("url"), url.url},
                                 {QStringLiteral("label"), nonEmpty(url.description) ? *url.description : shortenUrl(url.url)},
                                 {QStringLiteral("icon"), icon}});
    }
    return links;
}

bool LinkDetailView::markdown() const {
    const std::optional<LinkEntity> entry = link();
    return !entry || entry->contentFormat != QStringLiteral("plain");
}

QString LinkDetailView::fileName() const {
    const std::optional<LinkEntity> entry = link();
    if (!entry || !nonEmpty(entry->localMediaPath)) {
        return {};
    }
    const QString& path = *entry->localMediaPath;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString LinkDetailView::fileIcon() const {
    const std::optional<LinkEntity> entry = link();
    const QString type = entry ? entry->sourceType : QString();
    if (type == QLatin1String("document_pdf")) {
        return QStringLiteral("file-text");
    }
    if (type == QLatin1String("document_text")) {
        return QStringLiteral("file-type");
    }
    if (type == QLatin1String("document_markdown")) {
        return QStringLiteral("file-code");
    }
    return QStringLiteral("file");
}

QString LinkDetailView::fileInfoText() const {
    const std::optional<LinkEntity> entry = link();
    if (!entry || !m_fileSize || *m_fileSize <= 0) {
        return {};
    }
    return fileKindOf(entry->sourceType) + QStringLiteral(" · ") + formatFileSize(*m_fileSize);
}

QString LinkDetailView::thumbnailSource() const {
    const std::optional<LinkEntity> entry = link();
    if (!entry || detectMode(*entry) != Mode::image || !m_resolvedMedia) {
        return {};
    }
    return QUrl::fromLocalFile(*m_resolvedMedia).toString();
}

QString LinkDetailView::placeholderText(const AppLocalizations* messages) const {
    const std::optional<LinkEntity> entry = displayed();
    if (!messages || !entry || nonEmpty(entry->description) || detectMode(*entry) != Mode::link || !nonEmpty(entry->url)) {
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
    const DetailTranslation& state = m_translationAlive->state();
    if (!nonEmpty(state.sourceLanguage)) {
        return {};
    }
    return messages->detailTranslatedFrom(*state.sourceLanguage);
}

QString LinkDetailView::categoryName(CategoryListModel* categories) const {
    const std::optional<LinkEntity> entry = link();
    if (!categories || !entry || !nonEmpty(entry->categoryId) || !categories->hasValue()) {
        return {};
    }
    for (const CategoryEntity& category : categories->items()) {
        if (category.id == *entry->categoryId) {
            return category.name;
        }
    }
    return {};
}

// ---- actions -------------------------------------------------------------------------------------

QCoro::Task<QString> LinkDetailView::open(const AppLocalizations* messages) {
    QPointer<const AppLocalizations> texts(messages);
    const std::optional<LinkEntity> entry = link();
    if (!entry) {
        co_return QString();
    }
    std::shared_ptr<UrlLauncher> launcher = m_deps.launcher;
    switch (detectMode(*entry)) {
    case Mode::document: {
        if (!nonEmpty(entry->localMediaPath)) {
            co_return QString();
        }
        std::shared_ptr<LocalFileService> files = m_deps.files;
        bool opened = false;
        // A file that is there but that nothing opens is not a missing file: the message says which.
        bool found = false;
        try {
            const QString path = co_await files->getFile(*entry->localMediaPath);
            found = true;
            opened = co_await launcher->openLocalFile(path);
        } catch (...) {
            opened = false;
        }
        if (opened || !texts) {
            co_return QString();
        }
        co_return found ? texts->detailDocumentNoApplication() : texts->detailDocumentMissingFile();
    }
    case Mode::image: {
        if (!m_resolvedMedia) {
            co_return QString();
        }
        const bool opened = co_await launcher->openLocalFile(*m_resolvedMedia);
        co_return opened || !texts ? QString() : texts->snackbarCouldNotOpenImage();
    }
    case Mode::link: {
        const std::optional<QUrl> url = tryParseWebUrl(entry->url);
        if (!url) {
            co_return QString();
        }
        const bool opened = co_await launcher->openUrl(*url);
        co_return opened || !texts ? QString() : texts->snackbarCouldNotOpenLink();
    }
    }
    co_return QString();
}

QCoro::QmlTask LinkDetailView::openAsync(const AppLocalizations* messages) { return qmlAction(this, open(messages)); }

QCoro::Task<LinkDetailView::AddressOutcome> LinkDetailView::openAddress(QString url, bool copyOtherwise) {
    const std::optional<QUrl> web = tryParseWebUrl(url);
    if (!web) {
        if (copyOtherwise) {
            m_deps.clipboard->setText(url);
            co_return AddressOutcome::Copied;
        }
        co_return AddressOutcome::Ignored;
    }
    std::shared_ptr<UrlLauncher> launcher = m_deps.launcher;
    const bool opened = co_await launcher->openUrl(*web);
    co_return opened ? AddressOutcome::Opened : AddressOutcome::Failed;
}

QCoro::QmlTask LinkDetailView::openAddressAsync(const QString& url, bool copyOtherwise) {
    return qmlAction(this, openAddress(url, copyOtherwise));
}

void LinkDetailView::copyUrl() {
    const std::optional<LinkEntity> entry = link();
    if (entry && nonEmpty(entry->url)) {
        m_deps.clipboard->setText(*entry->url);
    }
}

QCoro::Task<> LinkDetailView::toggleTranslation() {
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

QCoro::QmlTask LinkDetailView::markReadAsync() { return qmlAction(this, m_deps.actions->markRead()); }

bool LinkDetailView::readAloudOffered() const {
    const std::optional<LinkEntity> entry = displayed();
    if (!entry) {
        return false;
    }
    return articleReaderScriptOffered(*entry);
}

} // namespace qn
