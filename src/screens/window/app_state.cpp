#include "screens/window/app_state.h"

#include "shell/app_services.h"
#include "core/utils/app_logger.h"
#include "l10n/app_localizations.h"
#include "core/utils/content_locale.h"
#include "core/utils/media_file_resolver.h"
#include "services/files/local_file_service.h"
#include "services/launcher/url_launcher.h"
#include "services/share/desktop_share_sheet.h"
#include "services/share/link_outbound_share_service.h"
#include "shell/services_wiring.h"
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "core/config/build_settings.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/network/mobile_api_client.h"
#include "services/device/unified_device_service.h"
#include "services/identity_service.h"
#include "services/launcher/url_launcher.h"
#include "services/repositories/auth_repository_impl.h"

#include <QQmlEngine>

namespace qn {

namespace {

// The desktop's share sheet puts a text alone on the clipboard, where nothing shows that it went:
// the clipboard it writes through says so once the text is there.
class AppStateAnnouncedClipboard final : public TextClipboard {
public:
    AppStateAnnouncedClipboard(std::shared_ptr<TextClipboard> inner, std::function<void()> copied)
        : m_inner(std::move(inner)), m_copied(std::move(copied)) {}

    void setText(const QString& text) override {
        m_inner->setText(text);
        if (m_copied) {
            m_copied();
        }
    }

private:
    std::shared_ptr<TextClipboard> m_inner;
    std::function<void()> m_copied;
};

} // namespace

AppState::~AppState() { releaseScreenState(); }

AppState* AppState::create(QQmlEngine*, QJSEngine*) {
    return new AppState();
}

void AppState::setServices(AppServices* services, SnackBarMessenger* messenger) {
    if (services == m_services && messenger == m_messenger) {
        return;
    }
    releaseScreenState();
    m_services = services;
    m_messenger = messenger;
    emit servicesChanged();
}

void AppState::releaseScreenState() {
    m_dissolves.clear();
    m_writeRights.clear();
    const QList<QPointer<QObject>> held = std::exchange(m_screenState, {});
    for (const QPointer<QObject>& object : held) {
        delete object.data();
    }
    m_linkShare.reset();
    m_shareSheet.reset();
    m_saveFileDialog.reset();
}

// A run-wide object, or null while there is no run.
#define QN_RUN_STATE(type, name, expression)        \
    type* AppState::name() const {                  \
        return m_services ? (expression) : nullptr; \
    }

QN_RUN_STATE(AuthStateNotifier, auth, m_services->authState())
QN_RUN_STATE(AuthActions, authActions, m_services->state<AuthActions>())
QN_RUN_STATE(LastAuthSignInErrorNotifier, lastSignInError, m_services->state<LastAuthSignInErrorNotifier>())
QN_RUN_STATE(UserIdentities, identities, m_services->state<UserIdentities>())
QN_RUN_STATE(IdentityActions, identityActions, m_services->state<IdentityActions>())
QN_RUN_STATE(AccountMergeController, accountMerge, m_services->accountMerge())
QN_RUN_STATE(PendingInvite, pendingInvite, m_services->pendingInvite())
QN_RUN_STATE(SessionScope, session, m_services->sessionScope())
QN_RUN_STATE(ActiveWorkspace, activeWorkspace, m_services->activeWorkspace())
QN_RUN_STATE(PersonalWorkspace, personalWorkspace, m_services->personalWorkspace())
QN_RUN_STATE(WorkspacesModel, workspaces, m_services->workspaces())
QN_RUN_STATE(DefaultSaveWorkspaceNotifier, defaultSaveWorkspace, m_services->defaultSaveWorkspace())
QN_RUN_STATE(UserSettingsNotifier, userSettings, m_services->userSettings())
QN_RUN_STATE(LinkListModel, linkList, m_services->linkList())
QN_RUN_STATE(LinkFilterNotifier, linkFilter, m_services->linkFilter())
QN_RUN_STATE(LinkSortNotifier, linkSort, m_services->linkSort())
QN_RUN_STATE(PrivateLinksFilterNotifier, privateLinksFilter, m_services->privateLinksFilter())
QN_RUN_STATE(FileLinksFilterNotifier, fileLinksFilter, m_services->fileLinksFilter())
QN_RUN_STATE(SearchQueryNotifier, searchQuery, m_services->searchQuery())
QN_RUN_STATE(SearchResultsModel, searchResults, m_services->searchResults())
QN_RUN_STATE(TagListModel, tagList, m_services->tagList())
QN_RUN_STATE(CategoryListModel, categoryList, m_services->categoryList())
QN_RUN_STATE(AddLinkSessionNotifier, addLinkSession, m_services->addLinkSession())
QN_RUN_STATE(OpenLinkOriginalUrlNotifier, openLinkUrl, m_services->state<OpenLinkOriginalUrlNotifier>())
QN_RUN_STATE(ClipboardDetection, clipboard, m_services->state<ClipboardDetection>())
QN_RUN_STATE(SaveLocationRequests, saveLocationRequests, m_services->state<SaveLocationRequests>())
QN_RUN_STATE(SyncConflictsModel, syncConflicts, m_services->syncConflicts())
QN_RUN_STATE(ConflictActions, conflictActions, m_services->state<ConflictActions>())
QN_RUN_STATE(SyncStatusState, syncStatus, m_services->syncStatus())
QN_RUN_STATE(SyncTriggerNotifier, syncTrigger, m_services->syncTrigger())
QN_RUN_STATE(ConnectivityState, connectivity, m_services->connectivityState())
QN_RUN_STATE(AppModeState, appMode, m_services->appModeState())
QN_RUN_STATE(ProcessingQueue, processingQueue, m_services->processingQueue())
QN_RUN_STATE(Settings, settings, m_services->state<Settings>())
QN_RUN_STATE(AppUpdate, appUpdate, m_services->state<AppUpdate>())
QN_RUN_STATE(AppUpdateDismissedVersionNotifier, dismissedUpdate, m_services->state<AppUpdateDismissedVersionNotifier>())
QN_RUN_STATE(ShouldShowUpdateBanner, updateBanner, m_services->state<ShouldShowUpdateBanner>())
QN_RUN_STATE(ThemeModeNotifier, themeMode, m_services->themeModeNotifier())
QN_RUN_STATE(ViewModeNotifier, viewMode, m_services->viewModeNotifier())
QN_RUN_STATE(AppLanguageNotifier, appLanguage, m_services->appLanguageNotifier())
QN_RUN_STATE(FontSizeNotifier, fontSize, m_services->fontSizeNotifier())
QN_RUN_STATE(ShareBehaviourNotifier, shareBehaviour, m_services->shareBehaviourNotifier())
QN_RUN_STATE(AiConsentNotifier, aiConsent, m_services->aiConsentNotifier())
QN_RUN_STATE(AiConsentGate, aiConsentGate, m_services->state<AiConsentGate>())

#undef QN_RUN_STATE

bool AppState::canMake(QObject* owner, const char* what) const {
    if (!owner) {
        qWarning("AppState: %s needs the screen that owns it", what);
        return false;
    }
    if (!m_services) {
        qWarning("AppState: %s asked for while no run is shown", what);
        return false;
    }
    return true;
}

template <typename T>
T* AppState::adopt(QObject* owner, T* made) {
    made->setParent(owner);
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    m_screenState.append(QPointer<QObject>(made));
    // Forget the ones that went with their screens, so the list stays as long as the open screens.
    m_screenState.removeIf([](const QPointer<QObject>& held) { return held.isNull(); });
    return made;
}

LinkDetail* AppState::linkDetail(QObject* owner, const QString& linkId) {
    // The family owns each entry's detail and lets it go when its last holder goes.
    return canMake(owner, "a link detail") ? m_services->linkDetails()->linkDetail(linkId, owner) : nullptr;
}

LinkDetailActionsNotifier* AppState::linkDetailActions(QObject* owner, const QString& linkId) {
    return canMake(owner, "a link's actions") ? m_services->linkDetails()->linkDetailActions(linkId, owner) : nullptr;
}

DetailTranslationNotifier* AppState::detailTranslation(QObject* owner, const QString& linkId) {
    return canMake(owner, "a link's translation") ? m_services->linkDetails()->detailTranslation(linkId, owner)
                                                   : nullptr;
}

std::shared_ptr<ShareSheet> AppState::shareSheet() const {
    if (!m_services) {
        return nullptr;
    }
    if (!m_shareSheet) {
        const AppServicesConfig& config = m_services->config();
        std::shared_ptr<SaveLocationPicker> picker = config.saveLocationPicker;
        if (!picker) {
            // The window's save dialog; the requests object stays the run's.
            SaveLocationRequests* requests = m_services->state<SaveLocationRequests>();
            picker = std::shared_ptr<SaveLocationPicker>(requests, [](SaveLocationPicker*) {});
        }
        std::shared_ptr<TextClipboard> plain =
            config.textClipboard ? config.textClipboard : std::make_shared<QtTextClipboard>();
        const QPointer<AppState> self(const_cast<AppState*>(this));
        std::shared_ptr<TextClipboard> clipboard =
            std::make_shared<AppStateAnnouncedClipboard>(std::move(plain), [self]() {
                SnackBarMessenger* messenger = self ? self->m_messenger : nullptr;
                AppLocalizations* texts =
                    self && self->m_localization ? self->m_localization->localizations() : nullptr;
                if (messenger && texts) {
                    messenger->showText(texts->snackbarCopiedToClipboard());
                }
            });
        m_shareSheet = config.shareSheet ? config.shareSheet : std::make_shared<DesktopShareSheet>(picker, clipboard);
        m_saveFileDialog = std::make_shared<DesktopSaveFileDialog>(std::move(picker));
    }
    return m_shareSheet;
}

std::shared_ptr<SaveFileDialog> AppState::saveFileDialog() const {
    return shareSheet() ? m_saveFileDialog : nullptr;
}

LinkShareLauncher* AppState::linkShare() const {
    if (!m_services) {
        return nullptr;
    }
    if (!m_linkShare) {
        LinkShareLauncher::Deps deps;
        deps.session = m_services->sessionScope();
        deps.links = m_services->linkRepository();
        const AppServicesConfig& config = m_services->config();
        std::shared_ptr<ShareSheet> sheet = shareSheet();
        std::shared_ptr<SaveFileDialog> saveDialog = saveFileDialog();
        const QString folder = config.documentsFolder;
        const std::shared_ptr<Clock> clock = m_services->clock();
        deps.makeService = [sheet, saveDialog, folder, clock]() {
            return std::make_shared<LinkOutboundShareService>(
                std::make_shared<LocalFileService>(documentsFolderOf(folder)),
                std::make_shared<MediaFileResolver>(documentsFolderOf(folder)), sheet, saveDialog, clock);
        };
        m_linkShare = std::make_unique<LinkShareLauncher>(std::move(deps));
        QQmlEngine::setObjectOwnership(m_linkShare.get(), QQmlEngine::CppOwnership);
    }
    return m_linkShare.get();
}

LinkDetailView* AppState::linkDetailView(QObject* owner, const QString& linkId) {
    if (!canMake(owner, "a link's detail view")) {
        return nullptr;
    }
    LinkDetailView::Deps deps;
    deps.detail = m_services->linkDetails()->linkDetail(linkId, owner);
    deps.actions = m_services->linkDetails()->linkDetailActions(linkId, owner);
    deps.translation = m_services->linkDetails()->detailTranslation(linkId, owner);
    deps.userSettings = m_services->userSettings();
    const AppServicesConfig& config = m_services->config();
    deps.files = std::make_shared<LocalFileService>(documentsFolderOf(config.documentsFolder));
    deps.resolver = std::make_shared<MediaFileResolver>(documentsFolderOf(config.documentsFolder));
    deps.launcher = config.urlLauncher ? config.urlLauncher : std::make_shared<DesktopUrlLauncher>();
    deps.clipboard = config.textClipboard ? config.textClipboard : std::make_shared<QtTextClipboard>();
    deps.tasks = m_services->tasks();
    AppLanguageNotifier* language = m_services->appLanguageNotifier();
    const std::function<AppLocale()> device = config.deviceLocale ? config.deviceLocale : [] { return deviceLocale(); };
    QPointer<AppLanguageNotifier> chosen(language);
    deps.uiContentLocale = [chosen, device]() {
        const QString name = chosen ? chosen->localeName() : QString();
        return contentLocale(device(), name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    };
    return adopt(owner, new LinkDetailView(std::move(deps)));
}

TagActionsNotifier* AppState::tagActions(QObject* owner) {
    if (!canMake(owner, "the tag actions")) {
        return nullptr;
    }
    return adopt(owner, new TagActionsNotifier(m_services->tagRepository()));
}

TeamMembersModel* AppState::teamMembers(QObject* owner, const QString& workspaceId) {
    if (!canMake(owner, "a team's members")) {
        return nullptr;
    }
    return adopt(owner, new TeamMembersModel(workspaceId, m_services->authState(), m_services->workspaceRepository()));
}

CanWriteInWorkspace* AppState::canWriteInWorkspace(QObject* owner, const QString& workspaceId) {
    if (!canMake(owner, "the write right")) {
        return nullptr;
    }
    // One per screen and workspace: a binding that asks again (the screen's entry read anew) gets
    // the one it holds, not another live member list and member request.
    const std::pair<QObject*, QString> key(owner, workspaceId);
    if (const auto held = m_writeRights.constFind(key); held != m_writeRights.cend() && *held) {
        return held->data();
    }
    // The member list it reads is its own and goes with it.
    auto* members = new TeamMembersModel(workspaceId, m_services->authState(), m_services->workspaceRepository());
    auto* canWrite = new CanWriteInWorkspace(m_services->authState(), members, m_services->personalWorkspace());
    members->setParent(canWrite);
    m_writeRights.removeIf([](decltype(m_writeRights)::iterator held) { return held.value().isNull(); });
    m_writeRights.insert(key, QPointer<CanWriteInWorkspace>(canWrite));
    return adopt(owner, canWrite);
}

WorkspaceEntryCount* AppState::workspaceEntryCount(QObject* owner, const QString& workspaceId, bool legacy) {
    if (!canMake(owner, "an entry count")) {
        return nullptr;
    }
    return adopt(owner,
                 new WorkspaceEntryCount(workspaceId, legacy, m_services->authState(), m_services->linkRepository(),
                                         m_services->tasks()));
}

InviteFlowController* AppState::inviteFlow(QObject* owner) {
    if (!canMake(owner, "the invite flow")) {
        return nullptr;
    }
    return adopt(owner, new InviteFlowController(m_services->inviteRepository(), m_services->authState()));
}

WorkspaceDissolveController* AppState::workspaceDissolve(QObject* owner, const QString& workspaceId) {
    if (!canMake(owner, "the dissolve flow")) {
        return nullptr;
    }
    if (WorkspaceDissolveController* kept = m_dissolves.value(workspaceId)) {
        return kept;
    }
    WorkspaceDissolveControllerDeps deps;
    deps.workspaceId = workspaceId;
    deps.workspaces = m_services->workspaceRepository();
    deps.connectivity = m_services->connectivityService();
    deps.clock = m_services->clock();
    auto* made = new WorkspaceDissolveController(std::move(deps));
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    // Released with the run's other screen state.
    m_screenState.append(QPointer<QObject>(made));
    m_dissolves.insert(workspaceId, made);
    return made;
}

LinkMoveCopyController* AppState::linkMoveCopy(QObject* owner) {
    if (!canMake(owner, "the move and copy flow")) {
        return nullptr;
    }
    LinkMoveCopyController::Deps deps;
    deps.session = m_services->sessionScope();
    deps.connectivity = m_services->connectivityService();
    deps.links = m_services->linkRepository();
    return adopt(owner, new LinkMoveCopyController(std::move(deps)));
}

LinksExportImportController* AppState::linksExportImport(QObject* owner) {
    if (!canMake(owner, "the export and import flow")) {
        return nullptr;
    }
    // The run's one controller: the page that asks only shows it, and never owns it.
    LinksExportImportController* controller = m_services->state<LinksExportImportController>();
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

LinksImportWorkspaceOptions* AppState::linksImportWorkspaceOptions(QObject* owner) {
    if (!canMake(owner, "the import's workspaces")) {
        return nullptr;
    }
    return adopt(owner, new LinksImportWorkspaceOptions(m_services->sessionScope(), m_services->clock()));
}

ArticleReaderBar* AppState::articleReaderBar(QObject* owner, const QString& linkId, const QString& source,
                                             const QString& fallbackLocale, const QString& overlayLocale,
                                             const QVariantMap& overrides) {
    if (!canMake(owner, "a reader bar")) {
        return nullptr;
    }
    ArticleReaderBar::Inputs inputs;
    inputs.linkId = linkId;
    inputs.source = source;
    inputs.fallbackLocale = fallbackLocale;
    inputs.overlayLocale = overlayLocale;
    inputs.overrides = overrides;
    return adopt(owner, m_services->state<ReadAloud>()->makeBar(std::move(inputs)));
}

TtsSettingsSection* AppState::ttsSettingsSection(QObject* owner) {
    if (!canMake(owner, "the read-aloud settings")) {
        return nullptr;
    }
    return adopt(owner, m_services->state<ReadAloud>()->makeSettingsSection());
}

SignInFlow* AppState::signInFlow(QObject* owner) {
    if (!canMake(owner, "the sign-in flow")) {
        return nullptr;
    }
    const AppServicesConfig& config = m_services->config();
    const BuildSettings build = BuildSettings::compiled();
    SignInFlowDeps deps;
    deps.actions = authActions();
    deps.authState = m_services->authState();
    deps.lastError = lastSignInError();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    deps.launcher = config.urlLauncher ? config.urlLauncher : std::make_shared<DesktopUrlLauncher>();
    deps.hosted = m_services->hostedBackend();
    deps.appEnv = config.environment.value(QStringLiteral("APP_ENV")).value_or(QString());
    deps.appName = config.environment.value(QStringLiteral("APP_NAME")).value_or(QString());
    deps.apiBaseUrl = config.apiBaseUrl;
    deps.privacyPolicyUrl = QUrl(build.privacyPolicyUrl);
    deps.termsOfServiceUrl = QUrl(build.termsOfServiceUrl);
    return adopt(owner, new SignInFlow(std::move(deps)));
}

AccountActions* AppState::accountActions(QObject* owner) {
    if (!canMake(owner, "the account actions")) {
        return nullptr;
    }
    AccountActionsDeps deps;
    deps.actions = authActions();
    deps.identities = identities();
    deps.merge = accountMerge();
    deps.identity = m_services->identityService();
    deps.profile = m_services->profileRemote();
    deps.hosted = m_services->hostedBackend();
    deps.storage = m_services->secureStorage();
    deps.device = m_services->unifiedDeviceService();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    deps.diagnosticLogEnabled = m_services->diagnosticLog() && m_services->diagnosticLog()->isEnabled();
    return adopt(owner, new AccountActions(std::move(deps)));
}

DevicePairingController* AppState::devicePairing(QObject* owner) {
    if (!canMake(owner, "device pairing")) {
        return nullptr;
    }
    DevicePairingDeps deps;
    deps.api = m_services->mobileApi();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    return adopt(owner, new DevicePairingController(std::move(deps)));
}

} // namespace qn
