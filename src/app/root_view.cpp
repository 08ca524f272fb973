#include "app/root_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qn {

RootView::RootView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RootView"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Quorvelin"), this);
    title->setObjectName(QStringLiteral("productName"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
}

} // namespace qn
