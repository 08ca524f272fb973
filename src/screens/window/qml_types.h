#pragma once

// The C++ types of other layers whose names QML writes (a `required property AppRouter router`)
// or whose values it reads field by field (gadgets). None can be created from QML: the application
// builds them and hands them in.
//
// A state class needs no entry here: every QObject class of the state layer is registered by its
// name from a header generated at configure time (cmake/QnScreens.cmake), and screens reach the
// objects through `AppState` (screens/window/app_state.h).

#include "shell/app_coordinator.h"
#include "shell/router/app_router.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/editor/add_link_session_notifier.h"

#include <QtQml/qqml.h>

namespace qn::qml {

struct AppRouterForeign {
    Q_GADGET
    QML_FOREIGN(qn::AppRouter)
    QML_NAMED_ELEMENT(AppRouter)
    QML_UNCREATABLE("The application builds the router.")
};

struct AppCoordinatorForeign {
    Q_GADGET
    QML_FOREIGN(qn::AppCoordinator)
    QML_NAMED_ELEMENT(AppCoordinator)
    QML_UNCREATABLE("The start-up builds the root view.")
};

struct SnackBarMessengerForeign {
    Q_GADGET
    QML_FOREIGN(qn::SnackBarMessenger)
    QML_NAMED_ELEMENT(SnackBarMessenger)
    QML_UNCREATABLE("The root view owns the messenger.")
};

struct RouteMatchForeign {
    Q_GADGET
    QML_FOREIGN(qn::RouteMatch)
    QML_VALUE_TYPE(routeMatch)
};

struct PendingAddLinkPrefillForeign {
    Q_GADGET
    QML_FOREIGN(qn::PendingAddLinkPrefill)
    QML_VALUE_TYPE(pendingAddLinkPrefill)
};

struct AppLocalizationsForeign {
    Q_GADGET
    QML_FOREIGN(qn::AppLocalizations)
    QML_NAMED_ELEMENT(AppLocalizations)
    QML_UNCREATABLE("Catalogues come from the localization scope.")
};

struct LocalizationScopeForeign {
    Q_GADGET
    QML_FOREIGN(qn::LocalizationScope)
    QML_NAMED_ELEMENT(LocalizationScope)
    QML_UNCREATABLE("The application builds the localization scope.")
};

} // namespace qn::qml
