#pragma once

// The C++ types of other layers as QML knows them. The state layer's classes stay free of QML; the
// screens name them here, which also tells the QML compiler their properties. None can be created
// from QML: the application builds them and hands them in.

#include "shell/root_view.h"
#include "shell/router/app_router.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/add_link_session_notifier.h"

#include <QtQml/qqml.h>

namespace qn::qml {

struct AppRouterForeign {
    Q_GADGET
    QML_FOREIGN(qn::AppRouter)
    QML_NAMED_ELEMENT(AppRouter)
    QML_UNCREATABLE("The application builds the router.")
};

struct RootViewForeign {
    Q_GADGET
    QML_FOREIGN(qn::RootView)
    QML_NAMED_ELEMENT(RootView)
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

struct AddLinkSessionNotifierForeign {
    Q_GADGET
    QML_FOREIGN(qn::AddLinkSessionNotifier)
    QML_NAMED_ELEMENT(AddLinkSessionNotifier)
    QML_UNCREATABLE("The application builds the add-link session.")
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
