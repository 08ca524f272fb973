#include "quorvelin_app.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelin"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvelin"));
    window.setCentralWidget(qn::createRootView(&window));
    window.resize(1100, 760);
    window.show();
    return QApplication::exec();
}
