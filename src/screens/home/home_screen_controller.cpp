#include "screens/home/home_screen_controller.h"

#include "state/display_preference_choice.h"

#include "core/config/build_settings.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_url_policy.h"
#include "screens/home/home_rules.h"
#include "services/launcher/url_launcher.h"
#include "services/share_intake/share_intent_service.h"
#include "shell/app_services.h"
#include "state/active_workspace.h"
#include "state/link_detail.h"
#include "state/share_return_pending.h"

#include <QGuiApplication>

namespace qn {

// Until this file reads the run through state alone: the run AppState shows, reached past its
// interface (AppState no longer hands it out).
namespace {
struct HomeScreenControllerRunKey {
    using Member = AppServices* AppState::*;
    friend Member homeScreenControllerRunMember(HomeScreenControllerRunKey);
};
template <typename Key, typename Key::Member member>
struct HomeScreenControllerRunAccess {
    friend typename Key::Member homeScreenControllerRunMember(Key) { return member; }
};
template struct HomeScreenControllerRunAccess<HomeScreenControllerRunKey, &AppState::m_services>;
AppServices* homeScreenControllerRun(const AppState* state) {
    return state ? state->*homeScreenControllerRunMember(HomeScreenControllerRunKey{}) : nullptr;
}
} // namespace

namespace {

const QString kHomeScreenControllerTag = QStringLiteral("HomeScreen");
const QString kClipboardSource = QStringLiteral("clipboard");

QCoro::Task<> savePrefill(std::shared_ptr<ShareIntentService> share, SharePrefillSaveRequest request) {
    co_await share->saveFromPrefill(std::move(request));
}

QCoro::Task<> saveSharedFile(std::shared_ptr<ShareIntentService> share, SharedMediaFile file) {
    co_await share->processSharedFile(std::move(file));
}

QCoro::Task<> homeScreenControllerBackgroundSync(QPointer<SyncTriggerNotifier> trigger) {
    if (trigger) {
        co_await trigger->triggerBackgroundSync();
    }
}

QCoro::Task<> clipboardCheck(QPointer<ClipboardDetection> clipboard) {
    if (clipboard) {
        co_await clipboard->checkOnResume();
    }
}

} // namespace

HomeScreenController::HomeScreenController(QObject* parent) : QObject(parent) {
    // On the desktop the application "comes back" when its window becomes active again.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    }
}

HomeScreenController::~HomeScreenController() { stopPromptTimer(); }

void HomeScreenController::startPromptTimer() {
    stopPromptTimer();
    AppServices* root = services();
    if (!root) {
        return;
    }
    m_promptClock = root->clock();
    QPointer<HomeScreenController> self(this);
    m_promptTimer = m_promptClock->schedule(kPromptTimeout, [self] {
        if (self) {
            self->m_promptTimer.reset();
            emit self->promptTimedOut();
        }
    });
}

void HomeScreenController::stopPromptTimer() {
    if (m_promptTimer && m_promptClock) {
        m_promptClock->cancel(*m_promptTimer);
    }
    m_promptTimer.reset();
}

void HomeScreenController::setAppState(AppState* state) {
    if (m_appState == state) {
        return;
    }
    disconnect(m_servicesConnection);
    m_appState = state;
    if (state) {
        m_servicesConnection = connect(state, &AppState::servicesChanged, this, [this] { followServices(); });
    }
    followServices();
}

void HomeScreenController::followServices() {
    disconnect(m_shareReturnConnection);
    for (const QMetaObject::Connection& connection : std::as_const(m_listConnections)) {
        disconnect(connection);
    }
    m_listConnections.clear();
    if (AppServices* root = services()) {
        m_shareReturnConnection = connect(root->shareReturnPending(), &ShareReturnPending::pendingChanged, this,
                                          &HomeScreenController::shareReturnPendingChanged);
        const auto changed = [this] { emit listStateChanged(); };
        m_listConnections = {
            connect(m_appState->viewMode(), &ViewModeNotifier::modeChanged, this, changed),
            connect(m_appState->linkList(), &EntityListModelBase::stateChanged, this, changed),
            connect(m_appState->linkFilter(), &LinkFilterNotifier::filterChanged, this, changed),
            connect(m_appState->privateLinksFilter(), &LinkListSwitchNotifier::enabledChanged, this, changed),
            connect(m_appState->linkSort(), &LinkSortNotifier::sortChanged, this, changed),
        };
        if (ActiveWorkspace* active = m_appState->activeWorkspace()) {
            m_listConnections << connect(active, &ActiveWorkspace::stateChanged, this,
                                         &HomeScreenController::logFooterWorkspaceError);
        }
        logFooterWorkspaceError();
    }
    emit appStateChanged();
    emit shareReturnPendingChanged();
    emit listStateChanged();
}

void HomeScreenController::logFooterWorkspaceError() const {
    const ActiveWorkspace* active = services() ? m_appState->activeWorkspace() : nullptr;
    if (!active || !active->hasError()) {
        return;
    }
    // The footer keeps the last known (or the personal) workspace; the cause goes to the log.
    const std::exception_ptr error = active->state().error();
    if (error) {
        AppLogger::error(QStringLiteral("activeWorkspaceProvider error — showing fallback footer"),
                         QStringLiteral("WorkspaceListFooter"), error);
    } else {
        AppLogger::error(QStringLiteral("activeWorkspaceProvider error — showing fallback footer"),
                         QStringLiteral("WorkspaceListFooter"));
    }
}

int HomeScreenController::viewMode() const {
    return services() ? static_cast<int>(m_appState->viewMode()->mode()) : static_cast<int>(ViewMode::normal);
}

int HomeScreenController::linkCount() const {
    return linkCountKnown() ? m_appState->linkList()->count() : 0;
}

bool HomeScreenController::linkCountKnown() const {
    const LinkListModel* list = services() ? m_appState->linkList() : nullptr;
    // While only the first rows of a large list are in, its count is not known yet.
    return list && list->hasValue() && !list->isPartial();
}

bool HomeScreenController::filterActive() const {
    if (!services()) {
        return false;
    }
    return filterIndicator(m_appState->linkFilter()->hasActiveFilters(), m_appState->privateLinksFilter()->enabled(),
                           static_cast<int>(m_appState->linkSort()->field()),
                           static_cast<int>(m_appState->linkSort()->direction()));
}

bool HomeScreenController::shareReturnPending() const {
    AppServices* root = services();
    return root && root->shareReturnPending()->pending();
}

void HomeScreenController::setRouter(AppRouter* router) {
    if (m_router == router) {
        return;
    }
    m_router = router;
    emit routerChanged();
}

void HomeScreenController::setLocalizations(AppLocalizations* localizations) {
    if (m_localizations == localizations) {
        return;
    }
    m_localizations = localizations;
    emit localizationsChanged();
}

void HomeScreenController::setSearchActive(bool active) {
    if (m_searchActive == active) {
        return;
    }
    m_searchActive = active;
    emit searchActiveChanged();
}

QString HomeScreenController::appTitle() const {
    AppServices* root = services();
    const std::optional<QString> name = root ? root->config().environment.value(QStringLiteral("APP_NAME")) : std::nullopt;
    return name && !name->isEmpty() ? *name : QStringLiteral("Quorvelin");
}

AppServices* HomeScreenController::services() const { return homeScreenControllerRun(m_appState); }

std::shared_ptr<UrlLauncher> HomeScreenController::launcher() const {
    AppServices* root = services();
    if (root && root->config().urlLauncher) {
        return root->config().urlLauncher;
    }
    return std::make_shared<DesktopUrlLauncher>();
}

QString HomeScreenController::languageCode() const {
    const QString locale = m_localizations ? m_localizations->localeName() : QStringLiteral("en");
    return locale.section(u'_', 0, 0).section(u'-', 0, 0);
}

void HomeScreenController::spawn(QCoro::Task<> task, const QString& what) {
    if (AppServices* root = services()) {
        root->tasks()->spawn(std::move(task), kHomeScreenControllerTag, what);
    }
}

void HomeScreenController::applicationStateChanged(int state) {
    if (state != Qt::ApplicationActive) {
        return;
    }
    if (!m_resumeArmed) {
        m_resumeArmed = true;
        emit resumeArmedChanged();
        return;
    }
    if (!services()) {
        return;
    }
    spawn(homeScreenControllerBackgroundSync(m_appState->syncTrigger()), QStringLiteral("sync on return"));
    spawn(clipboardCheck(m_appState->clipboard()), QStringLiteral("clipboard check on return"));
}

void HomeScreenController::setRefreshing(bool refreshing) {
    if (m_refreshing == refreshing) {
        return;
    }
    m_refreshing = refreshing;
    emit refreshingChanged();
}

void HomeScreenController::pullToRefresh() {
    if (m_refreshing || !services()) {
        return;
    }
    setRefreshing(true);
    spawn(refreshTask(QPointer<HomeScreenController>(this)), QStringLiteral("pull to refresh"));
}

QCoro::Task<> HomeScreenController::refreshTask(QPointer<HomeScreenController> self) {
    std::exception_ptr failure;
    try {
        co_await homeScreenControllerBackgroundSync(self->m_appState->syncTrigger());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    self->setRefreshing(false);
    if (failure) {
        std::rethrow_exception(failure);
    }
    self->invalidateShownList();
}

void HomeScreenController::retry() { invalidateShownList(); }

void HomeScreenController::invalidateShownList() {
    if (!services()) {
        return;
    }
    if (m_searchActive) {
        m_appState->searchResults()->reload();
    } else {
        m_appState->linkList()->reload();
    }
}

void HomeScreenController::acceptClipboard() {
    AppServices* root = services();
    if (!root) {
        return;
    }
    const std::optional<ClipboardContent> content = m_appState->clipboard()->accept();
    if (!content) {
        return;
    }
    if (content->type != ClipboardContentType::url) {
        // A copied file name: the file itself when the text is the path of one, else the text
        // goes into a new entry's content.
        const QString type = content->type == ClipboardContentType::image ? QStringLiteral("image")
                                                                           : QStringLiteral("document");
        const QString path = copiedFilePath(type, content->rawText);
        if (!path.isEmpty()) {
            SharedMediaFile file;
            file.path = path;
            file.type = type == QLatin1String("image") ? SharedMediaType::image : SharedMediaType::file;
            spawn(saveSharedFile(root->shareIntentService(), std::move(file)), QStringLiteral("copied file"));
            return;
        }
        PendingAddLinkPrefill prefill;
        prefill.description = content->rawText;
        prefill.sourceType = kClipboardSource;
        openAddLinkWith(std::move(prefill));
        return;
    }
    const QString url = content->url.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        return;
    }
    if (m_appState->shareBehaviour()->behaviour() == ShareBehaviour::directAdd) {
        SharePrefillSaveRequest request;
        request.url = url;
        request.isPrivate = false;
        request.workspaceId = resolveDefaultSaveWorkspaceId(*m_appState->defaultSaveWorkspace(), *m_appState->auth(),
                                                            *m_appState->workspaces());
        request.sourceType = kClipboardSource;
        spawn(savePrefill(root->shareIntentService(), std::move(request)), QStringLiteral("copied link"));
        return;
    }
    PendingAddLinkPrefill prefill;
    prefill.url = url;
    prefill.sourceType = kClipboardSource;
    openAddLinkWith(std::move(prefill));
}

void HomeScreenController::openAddLink() { openAddLinkWith(std::nullopt); }

void HomeScreenController::openAddLinkWith(std::optional<PendingAddLinkPrefill> prefill) {
    if (!services() || !m_router) {
        return;
    }
    AddLinkSessionNotifier* session = m_appState->addLinkSession();
    const AddLinkSessionState& current = session->state();
    if (current.active || current.isNavigating || current.editorOpen) {
        if (prefill && session->request(*prefill) == AddLinkSessionNotifier::AddLinkIntakeOutcome::ignoredDuplicate) {
            return;
        }
        if (m_localizations) {
            showSnackBar(m_localizations->shareAddLinkBusySnackbar());
        }
        return;
    }
    m_router->push(QStringLiteral("/link/new"), prefill ? QVariant::fromValue(*prefill) : QVariant());
}

void HomeScreenController::openLink(const QString& id) {
    if (m_router && !id.isEmpty()) {
        m_router->push(QStringLiteral("/link/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    }
}

void HomeScreenController::editLink(const QString& id) {
    if (m_router && !id.isEmpty()) {
        m_router->push(QStringLiteral("/link/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                       QStringLiteral("/edit"));
    }
}

void HomeScreenController::openRoute(const QString& location) {
    if (m_router) {
        m_router->push(location);
    }
}

void HomeScreenController::showSnackBar(const QString& text) {
    if (m_appState && m_appState->messenger()) {
        m_appState->messenger()->showText(text);
    }
}

void HomeScreenController::openInBrowser(const QString& url) {
    const std::optional<QUrl> address = tryParseWebUrl(url);
    if (!address) {
        return;
    }
    spawn(openInBrowserTask(QPointer<HomeScreenController>(this), launcher(), *address), QStringLiteral("open link"));
}

QCoro::Task<> HomeScreenController::openInBrowserTask(QPointer<HomeScreenController> self,
                                                      std::shared_ptr<UrlLauncher> launcher, QUrl url) {
    const bool opened = co_await launcher->openUrl(std::move(url));
    if (!opened && self && self->m_localizations) {
        self->showSnackBar(self->m_localizations->snackbarCouldNotOpenLink());
    }
}

void HomeScreenController::toggleFavorite(const QString& id) {
    spawn(linkActionTask(QPointer<HomeScreenController>(this), id, true), QStringLiteral("favourite"));
}

void HomeScreenController::markRead(const QString& id) {
    spawn(linkActionTask(QPointer<HomeScreenController>(this), id, false), QStringLiteral("mark read"));
}

QCoro::Task<> HomeScreenController::linkActionTask(QPointer<HomeScreenController> self, QString id, bool favorite) {
    if (!self || !self->services()) {
        co_return;
    }
    // The family owns the entry's actions (an open detail screen may share them); this action holds
    // them through a holder of its own, whose end lets the family release them. The holder is the
    // controller's child, so a controller that goes first lets go too.
    QPointer<QObject> holder(new QObject(self.data()));
    QPointer<LinkDetailActionsNotifier> actions = self->m_appState->linkDetailActions(holder, id);
    if (!actions) {
        delete holder.data();
        co_return;
    }
    try {
        if (favorite) {
            co_await actions->toggleFavorite();
        } else {
            co_await actions->markRead();
        }
    } catch (...) {
        delete holder.data();
        throw;
    }
    delete holder.data();
}

void HomeScreenController::setViewMode(int mode) {
    if (!services() || mode < 0 || mode > static_cast<int>(ViewMode::detailed)) {
        return;
    }
    spawn(chooseViewMode(*m_appState->viewMode(), *m_appState->userSettings(), static_cast<ViewMode>(mode)),
          QStringLiteral("view mode setting"));
}

void HomeScreenController::returnToSharingApp() {
    if (AppServices* root = services()) {
        root->shareReturnPending()->clear();
    }
    qn::returnToSharingApp();
}

void HomeScreenController::openShareHelp() {
    spawn(openInBrowserTask(QPointer<HomeScreenController>(this), launcher(),
                            shareHelpPageUri(BuildSettings::compiled().webSiteUrl, languageCode())),
          QStringLiteral("share help"));
}

void HomeScreenController::openReleaseNotes() {
    spawn(openInBrowserTask(QPointer<HomeScreenController>(this), launcher(),
                            releaseNotesUri(BuildSettings::compiled().webSiteUrl, languageCode())),
          QStringLiteral("release notes"));
}

void HomeScreenController::openUpdate() {
    if (!services()) {
        return;
    }
    const AppUpdate* update = m_appState->appUpdate();
    if (!update->storeLink().isEmpty()) {
        const QUrl link(update->storeLink());
        if (isOpenableStoreLink(link)) {
            spawn(openInBrowserTask(QPointer<HomeScreenController>(this), launcher(), link), QStringLiteral("store"));
        }
        return;
    }
    if (!update->downloadUrl().isEmpty()) {
        if (const std::optional<QUrl> page = localizedAppsDownloadUrl(update->downloadUrl(), languageCode())) {
            spawn(openInBrowserTask(QPointer<HomeScreenController>(this), launcher(), *page),
                  QStringLiteral("download page"));
        }
    }
}

bool HomeScreenController::filterIndicator(bool hasActiveFilters, bool privateOnly, int sortField, int sortDirection) {
    return hasActiveFilters || privateOnly || sortField != static_cast<int>(LinkSortField::createdAt) ||
           sortDirection != static_cast<int>(SortDirection::descending);
}

bool HomeScreenController::readsAloud(const QString& sourceType, const QString& description, const QString& summary) {
    return hasReadAloudText(sourceType, description, summary);
}

QString HomeScreenController::clipboardPreview(const QString& url, const QString& rawText) {
    return clipboardPreviewText(url, rawText);
}

} // namespace qn
