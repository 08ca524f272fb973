#pragma once

// The one header the host program includes: the library's entry points.

#include <QtGlobal>

class QWidget;

#if defined(QN_BUILDING_LIBRARY)
#define QN_APP_EXPORT Q_DECL_EXPORT
#else
#define QN_APP_EXPORT Q_DECL_IMPORT
#endif

namespace qn {

// Builds the application's root view inside the host's window.
QN_APP_EXPORT QWidget* createRootView(QWidget* parent);

} // namespace qn
