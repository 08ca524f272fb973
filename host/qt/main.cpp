#include "quorvelin_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelin"));

    qn::MainWindow window;
    window.show();
    return QApplication::exec();
}
