#include "quorvelin_app.h"

#include "app/root_view.h"

namespace qn {

QWidget* createRootView(QWidget* parent) {
    return new RootView(parent);
}

} // namespace qn
