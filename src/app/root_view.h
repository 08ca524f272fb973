#pragma once

#include <QWidget>

namespace qn {

// The application's root view. For now it shows the product name until the screens land.
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget* parent = nullptr);
};

} // namespace qn
