/*
 * Connects the QML screens to the current run: getters look run-wide objects up in the
 * screen-state factory, and factory methods build objects for a single screen. setServices
 * switches runs by releasing what was built for the former one, swapping the pointers and then
 * signalling, so bindings read again. Most factory methods pass canMake, build through m_factory
 * and hand the result to adopt, which parents it to the screen and lists it in m_screenState for
 * releaseScreenState. The sharing objects are built on first use and cached until that release.
 * Callbacks handed to built objects hold guarded pointers and test them when called, since they
 * may outlast what they refer to.
 */
#include "screens/window/app_state.h"

#include "l10n/app_localizations.h"
#include "screens/team/team_invite_channels.h"
#include "screens/team/team_invite_share.h"
// The window hands the run in (setServices); everything else comes through its screen-state
// factory.
#include "shell/app_services.h"
#include "core/config/environment_store.h"
#include "state/workspace/can_write_in_workspace.h"
#include "state/screen_state_factory.h"

#include <QQmlEngine>

namespace qn {

// Screen-held objects are children of their screens, not of AppState, so destroying the members
// alone would leave them alive. Releasing them here, in the destructor's body, lets them go while
// AppState's own members are still intact.
AppState::~AppState() { releaseScreenState(); }

// The new object has no parent and no run: until setServices is called its run-state getters
// return null and canMake refuses.
AppState* AppState::create(QQmlEngine*, QJSEngine*) {
    return new AppState();
}

void AppState::setServices(AppServices* services, SnackBarMessenger* messenger) {
    // Repeating the same pair must not disturb the screens: going on would delete the state they
    // hold and make bindings read again. A change in either pointer counts as a new run, so a new
    // messenger with the same services also releases everything.
    if (services == m_services && messenger == m_messenger) {
        return;
    }
    // Runs before the pointers change, so the destructors of the released objects still find the
    // former run in place.
    releaseScreenState();
    m_services = services;
    m_factory = services ? services->screenStateFactory() : nullptr;
    m_messenger = messenger;
    // Signalled after all the pointers are set, because bindings read the getters again at once.
    // offlineChanged follows separately: the answer may differ with the new run, and reading it
    // again is also what moves the mode connection over.
    emit servicesChanged();
    emit offlineChanged();
}

void AppState::releaseScreenState() {
    // The controllers listed here are deleted below through m_screenState. Emptying the hash first
    // means no lookup can hand one out while they go.
    m_dissolves.clear();
    // Takes the list out of the member before deleting, so a destructor that leads back into
    // AppState cannot change the list being walked.
    const QList<QPointer<QObject>> held = std::exchange(m_screenState, {});
    for (const QPointer<QObject>& object : held) {
        // Deleting one object may take another with it. If the list holds A and its child B,
        // deleting A clears B's QPointer, and the later delete of null does nothing. The same
        // covers objects that already went with their screens.
        delete object.data();
    }
    // The launcher was built with the share sheet and the file dialog, so it goes before them. The
    // other three are shared pointers: reset drops AppState's share, and an object lives on while
    // someone else holds it.
    m_linkShare.reset();
    m_shareSheet.reset();
    m_saveFileDialog.reset();
    m_shareFileDialog.reset();
}

// A run-wide object, or null while there is no run.
#define QN_RUN_STATE(type, name)                             \
    type* AppState::name() const {                           \
        return m_factory ? m_factory->run<type>() : nullptr; \
    }

// Each line expands to a const getter whose return type is also the lookup key: auth() returns
// m_factory->run<AuthStateNotifier>(), or null without a factory. A new run-wide object needs a
// line here, a declaration in the class and, for QML, a property.
QN_RUN_STATE(AuthStateNotifier, auth)
QN_RUN_STATE(LastAuthSignInErrorNotifier, lastSignInError)
QN_RUN_STATE(UserIdentities, identities)
QN_RUN_STATE(AccountMergeController, accountMerge)
QN_RUN_STATE(PendingInvite, pendingInvite)
QN_RUN_STATE(SessionScope, session)
QN_RUN_STATE(ActiveWorkspace, activeWorkspace)
QN_RUN_STATE(PersonalWorkspace, personalWorkspace)
QN_RUN_STATE(WorkspacesModel, workspaces)
QN_RUN_STATE(DefaultSaveWorkspaceNotifier, defaultSaveWorkspace)
QN_RUN_STATE(UserSettingsNotifier, userSettings)
QN_RUN_STATE(LinkListModel, linkList)
QN_RUN_STATE(LinkFilterNotifier, linkFilter)
QN_RUN_STATE(LinkSortNotifier, linkSort)
QN_RUN_STATE(PrivateLinksFilterNotifier, privateLinksFilter)
QN_RUN_STATE(FileLinksFilterNotifier, fileLinksFilter)
QN_RUN_STATE(SearchQueryNotifier, searchQuery)
QN_RUN_STATE(SearchResultsModel, searchResults)
QN_RUN_STATE(TagListModel, tagList)
QN_RUN_STATE(CategoryListModel, categoryList)
QN_RUN_STATE(AddLinkSessionNotifier, addLinkSession)
QN_RUN_STATE(OpenLinkOriginalUrlNotifier, openLinkUrl)
QN_RUN_STATE(ClipboardDetection, clipboard)
QN_RUN_STATE(HomeActions, homeActions)
QN_RUN_STATE(SaveLocationRequests, saveLocationRequests)
QN_RUN_STATE(OpenLocationRequests, openLocationRequests)
QN_RUN_STATE(SyncConflictsModel, syncConflicts)
QN_RUN_STATE(ConflictActions, conflictActions)
QN_RUN_STATE(SyncStatusState, syncStatus)
QN_RUN_STATE(SyncTriggerNotifier, syncTrigger)
QN_RUN_STATE(ConnectivityState, connectivity)
QN_RUN_STATE(AppModeState, appMode)
QN_RUN_STATE(ProcessingQueue, processingQueue)
QN_RUN_STATE(Settings, settings)
QN_RUN_STATE(AppUpdate, appUpdate)
QN_RUN_STATE(AppUpdateDismissedVersionNotifier, dismissedUpdate)
QN_RUN_STATE(ThemeModeNotifier, themeMode)
QN_RUN_STATE(ViewModeNotifier, viewMode)
QN_RUN_STATE(AppLanguageNotifier, appLanguage)
QN_RUN_STATE(FontSizeNotifier, fontSize)
QN_RUN_STATE(ShareBehaviourNotifier, shareBehaviour)
QN_RUN_STATE(AiConsentNotifier, aiConsent)
QN_RUN_STATE(AiConsentGate, aiConsentGate)

#undef QN_RUN_STATE

// Reading the mode builds it (as reading `appMode` does); its changes are followed from then on.
bool AppState::offline() const {
    // A const getter with a side effect: it moves the change connection to the mode of the run now
    // shown. That is why the followed mode and the connection are mutable, and why the connect
    // call below casts const away.
    AppModeState* mode = appMode();
    // Compares pointers, so repeated reads within one run do not connect twice, which would emit
    // offlineChanged twice per change. Without a run the mode is null: a mode followed before is
    // disconnected and nothing new is connected. Disconnecting an empty connection on the first
    // read does no harm.
    if (mode != m_followedMode) {
        QObject::disconnect(m_modeFollow);
        m_followedMode = mode;
        if (mode) {
            m_modeFollow = connect(mode, &AppModeState::modeChanged, const_cast<AppState*>(this),
                                   &AppState::offlineChanged);
        }
    }
    // No run counts as offline, so screens start in the offline state and leave it when a run with
    // an online mode is set.
    return !mode || !mode->isOnline();
}

// The gate before m_factory is dereferenced. The owner is tested first, so when both are missing
// the warning names the owner. The second argument is the phrase put into the warning text.
bool AppState::canMake(QObject* owner, const char* what) const {
    if (!owner) {
        qWarning("AppState: %s needs the screen that owns it", what);
        return false;
    }
    if (!m_factory) {
        qWarning("AppState: %s asked for while no run is shown", what);
        return false;
    }
    return true;
}

// Gives an object two possible ends, whichever comes first: its screen's, through the parent, or
// the run's, through m_screenState. The object must not be null, and the owner should have passed
// canMake. CppOwnership keeps the QML garbage collector from deleting an object that C++ already
// manages.
template <typename T>
T* AppState::adopt(QObject* owner, T* made) {
    made->setParent(owner);
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    m_screenState.append(QPointer<QObject>(made));
    // Forget the ones that went with their screens, so the list stays as long as the open screens.
    m_screenState.removeIf([](const QPointer<QObject>& held) { return held.isNull(); });
    return made;
}

// Held apart from m_screenState and left alone by releaseScreenState, so the same object serves
// across runs and ends with AppState.
FaviconIcons* AppState::favicons() {
    if (!m_favicons) {
        m_favicons = std::make_unique<FaviconIcons>();
    }
    return m_favicons.get();
}

// Differs from adopt in one step: the object is not added to m_screenState, so setServices leaves
// it alive. Use it for helpers that can cope with a run that is missing or changes under them.
template <typename T>
T* AppState::ownedByScreen(QObject* owner, T* made) {
    made->setParent(owner);
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    return made;
}

// Tests the owner alone instead of calling canMake, which would also refuse while no run is shown.
HomeScreenController* AppState::homeScreen(QObject* owner) {
    if (!owner) {
        qWarning("AppState: the home screen's controller needs the screen that owns it");
        return nullptr;
    }
    auto* made = ownedByScreen(owner, new HomeScreenController(this));
    made->setObjectName(QStringLiteral("homeController"));
    return made;
}

LinkWindowModel* AppState::linkWindowModel(QObject* owner) {
    if (!owner) {
        qWarning("AppState: a list's cards need the list that owns them");
        return nullptr;
    }
    auto* made = ownedByScreen(owner, new LinkWindowModel());
    made->setAppState(this);
    return made;
}

// The owner goes to the factory rather than through adopt, so this object is not listed in
// m_screenState and releaseScreenState does not delete it directly.
LinkDetailActionsNotifier* AppState::linkDetailActions(QObject* owner, const QString& linkId) {
    return canMake(owner, "a link's actions") ? m_factory->linkDetailActions(linkId, owner) : nullptr;
}

// Builds the sheet and both dialogs in one factory call on first use, then returns the cached
// sheet. The next call after a release builds a fresh set from the new run's factory.
std::shared_ptr<ShareSheet> AppState::shareSheet() const {
    if (!m_factory) {
        return nullptr;
    }
    if (!m_shareSheet) {
        // The callbacks below are kept by shared objects that can outlive AppState, so they hold a
        // QPointer and test it. They look the messenger and the catalogue up when they run, so a
        // later change of language or messenger takes effect, and a missing one means no note is
        // shown.
        const QPointer<AppState> self(const_cast<AppState*>(this));
        ScreenShareServices made = m_factory->makeShareServices([self]() {
            SnackBarMessenger* messenger = self ? self->m_messenger : nullptr;
            AppLocalizations* texts = self && self->m_localization ? self->m_localization->localizations() : nullptr;
            if (messenger && texts) {
                messenger->showText(texts->snackbarCopiedToClipboard());
            }
        }, [self](const QString& fileName, const QString& folder) {
            SnackBarMessenger* messenger = self ? self->m_messenger : nullptr;
            AppLocalizations* texts = self && self->m_localization ? self->m_localization->localizations() : nullptr;
            if (messenger && texts) {
                messenger->showText(texts->saveFileSavedIn(fileName, folder));
            }
        }, [self]() {
            // A file shared out is saved where the user chooses, in a dialog titled as the sheet
            // the share began in.
            AppLocalizations* texts = self && self->m_localization ? self->m_localization->localizations() : nullptr;
            return texts ? texts->linkShareSheetTitle() : QString();
        });
        // The three parts belong together and are stored together: linkShare relies on
        // m_shareFileDialog being filled once shareSheet() has returned.
        m_shareSheet = std::move(made.sheet);
        m_saveFileDialog = std::move(made.saveDialog);
        m_shareFileDialog = std::move(made.fileDialog);
    }
    return m_shareSheet;
}

std::shared_ptr<SaveFileDialog> AppState::saveFileDialog() const {
    return shareSheet() ? m_saveFileDialog : nullptr;
}

LinkShareLauncher* AppState::linkShare() const {
    if (!m_factory) {
        return nullptr;
    }
    if (!m_linkShare) {
        // The order inside the braces matters. Elements of a braced list are evaluated left to
        // right, so shareSheet() fills m_shareFileDialog before it is read as the second element.
        // Swapped, the first call would pass a null dialog.
        LinkShareServices services = m_factory->linkShareServices({shareSheet(), m_shareFileDialog, nullptr});
        LinkShareLauncher::Deps deps;
        deps.session = services.session;
        deps.links = std::move(services.links);
        deps.makeService = std::move(services.makeService);
        m_linkShare = std::make_unique<LinkShareLauncher>(std::move(deps));
        // The unique_ptr owns the launcher and it has no parent, so the QML engine is told not to
        // collect it.
        QQmlEngine::setObjectOwnership(m_linkShare.get(), QQmlEngine::CppOwnership);
    }
    return m_linkShare.get();
}

LinkDetailView* AppState::linkDetailView(QObject* owner, const QString& linkId) {
    if (!canMake(owner, "a link's detail view")) {
        return nullptr;
    }
    DetailViewServices services = m_factory->detailViewServices();
    LinkDetailView::Deps deps;
    // These three parts are built with the screen as owner, while the view that combines them is
    // adopted at the end.
    deps.detail = m_factory->linkDetail(linkId, owner);
    deps.actions = m_factory->linkDetailActions(linkId, owner);
    deps.translation = m_factory->detailTranslation(linkId, owner);
    deps.userSettings = services.userSettings;
    deps.session = services.session;
    deps.opener = m_factory->makeLinkDetailOpener();
    deps.tasks = std::move(services.tasks);
    deps.uiContentLocale = std::move(services.uiContentLocale);
    // Called later, perhaps after the run has ended, so both AppState and its factory are tested
    // at that moment. The right comes from the factory of the run then shown, and is null when
    // there is none.
    deps.writeRight = [self = QPointer<AppState>(this)](const QString& workspaceId) -> CanWriteInWorkspace* {
        return self && self->m_factory ? self->m_factory->makeCanWriteInWorkspace(workspaceId) : nullptr;
    };
    return adopt(owner, new LinkDetailView(std::move(deps)));
}

// The pattern of the short factories: the conditional evaluates canMake first, so m_factory is
// dereferenced only after it was found present, and a refused request returns null to QML with a
// warning in the log.
TeamMembersModel* AppState::teamMembers(QObject* owner, const QString& workspaceId) {
    return canMake(owner, "a team's members") ? adopt(owner, m_factory->makeTeamMembers(workspaceId)) : nullptr;
}

WorkspaceEntryCount* AppState::workspaceEntryCount(QObject* owner, const QString& workspaceId, bool legacy) {
    return canMake(owner, "an entry count") ? adopt(owner, m_factory->makeWorkspaceEntryCount(workspaceId, legacy))
                                            : nullptr;
}

TeamActions* AppState::teamActions(QObject* owner) {
    return canMake(owner, "the team actions") ? adopt(owner, m_factory->makeTeamActions()) : nullptr;
}

InviteFlowController* AppState::inviteFlow(QObject* owner, const QString& workspaceId) {
    return canMake(owner, "the invite flow") ? adopt(owner, m_factory->makeInviteFlow(workspaceId)) : nullptr;
}

InviteAcceptanceController* AppState::inviteAcceptance(QObject* owner, const QString& token, bool autoJoin) {
    return canMake(owner, "the invite acceptance") ? adopt(owner, m_factory->makeInviteAcceptance(token, autoJoin))
                                                   : nullptr;
}

TeamSettingsFlow* AppState::teamSettingsFlow(QObject* owner) {
    if (!canMake(owner, "the team settings")) {
        return nullptr;
    }
    const QPointer<AppState> self(this);
    // The flow's callbacks may run after the screen has closed, so the owner is watched through a
    // QPointer rather than captured as a plain pointer.
    const QPointer<QObject> screen(owner);
    TeamSettingsFlowWindow window;
    const TeamInviteChannels channels = withDesktopTeamInviteChannels(m_factory->teamInviteChannels());
    // The invite's words come from the window's catalogue at the moment it is handed out.
    window.email = [self, send = channels.email](QString link, std::optional<QString> name,
                                                 std::optional<QString> email, QString teamName) {
        const AppLocalizations* texts =
            self && self->m_localization ? self->m_localization->localizations() : nullptr;
        return send(std::move(link), teamInviteSenderLabel(name, email), std::move(teamName), texts);
    };
    window.share = [self, share = channels.share](QString link, QString teamName) {
        const AppLocalizations* texts =
            self && self->m_localization ? self->m_localization->localizations() : nullptr;
        // The sheet is asked for when the user shares, not when the flow is made, so opening the
        // team settings does not build it. It is null if the run has ended by then.
        return share(self ? self->shareSheet() : nullptr, std::move(link), std::move(teamName), texts);
    };
    window.showLasting = [self](QString text, QString actionLabel) {
        if (self && self->m_messenger) {
            // The action's callback is empty: the label gives the user something to press, and no
            // further work hangs on it.
            self->m_messenger->show(
                SnackBarMessenger::SnackBar{text, actionLabel, [] {}, SnackBarMessenger::kDefaultDuration});
        }
    };
    window.dissolve = [self, screen](QString workspaceId) -> WorkspaceDissolveController* {
        // Goes through workspaceDissolve, so the flow gets the same controller as any other screen
        // asking about that team. A closed screen gives null here, before canMake could warn about
        // a missing owner.
        return self && screen ? self->workspaceDissolve(screen, workspaceId) : nullptr;
    };
    return adopt(owner, m_factory->makeTeamSettingsFlow(std::move(window)));
}

QrScanFlow* AppState::qrScanFlow(QObject* owner) {
    return canMake(owner, "the QR scan") ? adopt(owner, m_factory->makeQrScanFlow()) : nullptr;
}

WorkspaceDissolveController* AppState::workspaceDissolve(QObject* owner, const QString& workspaceId) {
    if (!canMake(owner, "the dissolve flow")) {
        return nullptr;
    }
    // A missing key and a controller deleted meanwhile both read as null, and both lead to a new
    // one. Two screens asking for "a" share one controller, while asking for "b" makes a second.
    if (WorkspaceDissolveController* kept = m_dissolves.value(workspaceId)) {
        return kept;
    }
    WorkspaceDissolveController* made = m_factory->makeWorkspaceDissolve(workspaceId);
    // Has no parent on purpose, since it must outlast the screen. A parentless object returned
    // from an invokable method would otherwise pass to the QML engine, which could collect it
    // during a dissolve.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    // Released with the run's other screen state.
    m_screenState.append(QPointer<QObject>(made));
    m_dissolves.insert(workspaceId, made);
    return made;
}

LinksExportImportController* AppState::linksExportImport(QObject* owner) {
    if (!canMake(owner, "the export and import flow")) {
        return nullptr;
    }
    // The run's one controller: the page that asks only shows it, and never owns it.
    LinksExportImportController* controller = m_factory->run<LinksExportImportController>();
    // Returned from an invokable method, so ownership is stated to keep QML from collecting an
    // object the run still uses. It is also left out of m_screenState, because releasing it is not
    // AppState's job.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

LinksExportImportView* AppState::linksExportImportView(QObject* owner) {
    if (!canMake(owner, "the export and import page")) {
        return nullptr;
    }
    LinksExportImportView::Deps deps;
    // Fetched through the method above, so the page shows the run's controller. Only the view is
    // adopted: closing the page ends the view, and an export or import keeps its controller.
    deps.controller = linksExportImport(owner);
    deps.options = m_factory->makeLinksImportWorkspaceOptions();
    deps.dialogs = m_factory->makeLinksExportImportDialogs();
    deps.session = session();
    const QPointer<AppState> self(this);
    deps.snack = [self](const QString& text) {
        if (self && self->m_messenger) {
            self->m_messenger->showText(text);
        }
    };
    deps.localization = m_localization;
    return adopt(owner, new LinksExportImportView(std::move(deps)));
}

OpenFileChooser* AppState::openFileChooser(QObject* owner) {
    return canMake(owner, "choosing a file") ? adopt(owner, m_factory->makeOpenFileChooser()) : nullptr;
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
    return adopt(owner, m_factory->makeArticleReaderBar(std::move(inputs)));
}

TtsSettingsSection* AppState::ttsSettingsSection(QObject* owner) {
    return canMake(owner, "the read-aloud settings") ? adopt(owner, m_factory->makeTtsSettingsSection()) : nullptr;
}

LinkEditorController* AppState::linkEditor(QObject* owner, const RouteMatch& route) {
    if (!owner || !m_factory) {
        qWarning("AppState: the link editor needs the screen that owns it and a run");
        return nullptr;
    }
    // A route without an "id" yields an invalid QVariant, which turns into an empty string. So an
    // id of "42" passes "42" to the factory, and a route without one passes an empty linkId, the
    // case for adding a link.
    const QString linkId = route.params.value(QStringLiteral("id")).toString();
    LinkEditorController* editor = adopt(owner, m_factory->makeLinkEditor(owner, linkId, route.extra));
    // Without this the guard would not know of the editor, and the window could close without
    // asking about its input. The guard is AppState's child and stays through a change of run,
    // while the editor may be released.
    m_quitGuard->follow(editor);
    return editor;
}

MoveCopySheetState* AppState::moveCopySheet(QObject* owner, const QString& linkId, const QString& sourceWorkspaceId,
                                            bool copy, bool isPrivate, const QString& sourceType) {
    if (!owner || !m_factory) {
        qWarning("AppState: the move-or-copy sheet needs the screen that owns it and a run");
        return nullptr;
    }
    // The owner is passed twice: the factory receives it for building the sheet's state, and adopt
    // makes it the parent and lists the result for release.
    return adopt(owner,
                 m_factory->makeMoveCopySheet(owner, linkId, sourceWorkspaceId, copy, isPrivate, sourceType));
}

SignInController* AppState::signInController(QObject* owner) {
    return canMake(owner, "the sign-in flow") ? adopt(owner, m_factory->makeSignInController()) : nullptr;
}

AccountActions* AppState::accountActions(QObject* owner) {
    return canMake(owner, "the account actions") ? adopt(owner, m_factory->makeAccountActions()) : nullptr;
}

DevicePairingController* AppState::devicePairing(QObject* owner) {
    return canMake(owner, "device pairing") ? adopt(owner, m_factory->makeDevicePairing()) : nullptr;
}

AvatarPicture* AppState::avatarPicture(QObject* owner) {
    return canMake(owner, "the profile's picture") ? adopt(owner, m_factory->makeAvatarPicture()) : nullptr;
}

// Binds to the messenger of this moment, not to AppState. A change of messenger goes through
// setServices, which deletes the adopted objects holding this callback, so the next screen gets
// one for the new messenger. If the messenger is destroyed first, the text is dropped.
std::function<void(const QString&)> AppState::snackBarText() const {
    const QPointer<SnackBarMessenger> messenger(m_messenger);
    return [messenger](const QString& text) {
        if (messenger) {
            messenger->showText(text);
        }
    };
}

DevDiagLogModel* AppState::devDiagLog(QObject* owner) {
    // shareSheet() is evaluated only once canMake has confirmed a run, so a sheet is built here if
    // none exists yet, and the log shares through the same one as the other screens.
    return canMake(owner, "the diagnostic log")
               ? adopt(owner, new DevDiagLogModel(m_factory->makeDevDiagLog(shareSheet()), m_localization,
                                                  snackBarText()))
               : nullptr;
}

ProxySettingsView* AppState::proxySettings(QObject* owner) {
    // The factory supplies the run's part and the view adds the window's catalogue. The view is
    // what adopt ties to the screen and the run.
    return canMake(owner, "the proxy settings")
               ? adopt(owner, new ProxySettingsView(m_factory->makeProxySettings(), m_localization))
               : nullptr;
}

SyncStatusCardView* AppState::syncStatusCard(QObject* owner) {
    return canMake(owner, "the sync status card")
               ? adopt(owner, new SyncStatusCardView(m_factory->makeSyncStatusCard(), m_localization))
               : nullptr;
}

SettingsView* AppState::settingsView(QObject* owner) {
    return canMake(owner, "the settings")
               ? adopt(owner,
                       new SettingsView(this, m_factory->makeSettingsActions(shareSheet()), m_localization))
               : nullptr;
}

SplashFacts* AppState::splashFacts(QObject* owner) {
    if (!owner) {
        qWarning("AppState: the splash's facts need the item that shows them");
        return nullptr;
    }
    const QPointer<AppState> self(this);
    auto* facts = new SplashFacts(
        [self] {
            // Evaluated on each call, so the answer follows the run. Without one, the identity is
            // worked out directly from a fresh environment store and package info, which lets the
            // splash show something before any run exists.
            return self && self->m_factory ? self->m_factory->appIdentity()
                                           : appIdentityOf(EnvironmentStore(), AppPackageInfo());
        },
        owner);
    // The owner was given as parent in the constructor and the object is not listed in
    // m_screenState, so a change of run leaves it in place.
    QQmlEngine::setObjectOwnership(facts, QQmlEngine::CppOwnership);
    // Tells the splash to read its facts again after setServices has swapped the factory. Qt drops
    // the connection when either object is destroyed.
    connect(this, &AppState::servicesChanged, facts, &SplashFacts::changed);
    return facts;
}

} // namespace qn
