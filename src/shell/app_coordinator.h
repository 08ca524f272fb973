#pragma once

#include "services/share_intake/share_processing_result.h"
#include "shell/snack_bar_messenger.h"
#include "state/editor/pending_add_link_prefill.h"
#include "state/settings/preference_types.h"
#include "core/domain/entities/user_settings_entity.h"
#include "core/domain/repositories/stream.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

template <typename T>
class QPromise;

namespace qn {

class AddLinkSessionNotifier;
class AppLocalizations;
class AppRouter;
class AppServices;
class Clock;
struct AddLinkSessionState;

// The coordinator of the root view: it shows nothing itself, and keeps what frames the router's
// pages in step with the run. It keeps the theme mode and the language applied, holds the window's
// one snack-bar host, says whether the start-up splash shows (once per process), mirrors the
// synchronised user settings into the local preferences, brings the background services up after
// the first frame, and turns every result of share intake into a snack bar or into the opening of
// the add-link editor through the add-link session.
//
// Frames: the window tells it when a frame has been drawn (frameSwapped); its navigation waits
// for the end of a frame and gives up when the coordinator goes.
class AppCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool splashVisible READ splashVisible NOTIFY splashVisibleChanged)
    Q_PROPERTY(qn::SnackBarMessenger* messenger READ messenger CONSTANT)

public:
    static constexpr int kReplaceFrameLimit = 20;

    struct Options {
        // Put the theme mode and the interface locale (none: follow the device) into effect.
        std::function<void(ThemeMode)> applyThemeMode;
        std::function<void(std::optional<AppLocale>)> applyLocale;
        // The catalogue of the current locale; none while it is not available.
        std::function<AppLocalizations*()> localizations;
        // Asks for a frame to be drawn (the window's update); frames come by themselves without it.
        std::function<void()> requestFrame;
        // Asks the user whether AI processing may run (the run's consent question, which stores
        // the answer); true for yes. Without it a question never answered counts as no.
        std::function<QCoro::Task<bool>()> askAiConsent;
        // Whether the first frame brings the background services up (link health, the sync
        // engine, the sign-in observer).
        bool startBackgroundServices = true;
    };

    // The services and the router must outlive the coordinator.
    AppCoordinator(AppServices& services, AppRouter* router, Options options, QObject* parent = nullptr);
    ~AppCoordinator() override;

    SnackBarMessenger* messenger() const { return m_messenger.get(); }
    bool splashVisible() const { return m_splash; }
    bool postFrame() const { return m_postFrame; }
    // The splash overlay ran to its end: it never shows again in this process.
    Q_INVOKABLE void splashCompleted();
    // Whether the splash has run in this process.
    static bool splashShown();

    // The window drew a frame. The first one brings the background services up.
    void frameSwapped();

    void onShareResult(const ShareProcessingResult& result);

    // The editor's prefill of a share: source type "share_intent" when the share has none; the
    // editor owns the file exactly when one is given.
    static PendingAddLinkPrefill prefillFromShare(const ShareOpenPrefillDialog& share);
    // The English text of a result while the catalogue is not available; none for the others.
    static std::optional<QString> fallbackSnackText(const ShareProcessingResult& result);
    // The location is the add-link editor's ("/link/new", "/link/new?…", "/link/new/…").
    static bool isOnLinkAdd(const QString& location);
    // The add-link editor or an existing link's editor.
    static bool isOnLinkEditor(const QString& location);

signals:
    void splashVisibleChanged();

private:
    void applySettings();
    void onSessionChanged(const AddLinkSessionState& previous, const AddLinkSessionState& current);
    void showSnack(const QString& text);
    void showDuplicateSnackbar(AppLocalizations* messages, const QString& linkId, const QString& title);
    static QCoro::Task<> openAddLinkOnce(QPointer<AppCoordinator> self, PendingAddLinkPrefill prefill);
    static QCoro::Task<> replaceUnchangedEditor(QPointer<AppCoordinator> self, PendingAddLinkPrefill prefill);
    static QCoro::Task<> reprocessFromShare(QPointer<AppCoordinator> self, QString linkId);
    static QCoro::Task<> offerAiConsentAfterShare(QPointer<AppCoordinator> self);
    static QCoro::Task<bool> ensureAiConsent(QPointer<AppCoordinator> self);
    // Completes after the next frame: true, or false when the coordinator went meanwhile.
    static QCoro::Task<bool> nextFrame(QPointer<AppCoordinator> self);
    AppLocalizations* localizations() const;
    void spawn(QCoro::Task<> task, const QString& what);

    AppServices& m_services;
    QPointer<AppRouter> m_router;
    Options m_options;
    std::unique_ptr<SnackBarMessenger> m_messenger;
    AddLinkSessionNotifier* m_session;
    bool m_postFrame = false;
    bool m_splash = false;
    std::optional<UserSettingsEntity> m_lastSettings;
    StreamSubscription m_shareResults;
    std::vector<std::shared_ptr<QPromise<bool>>> m_frameWaiters;
};

} // namespace qn
