/*
 * Puts Qt's file dialogs behind the open and save interfaces. Neither task awaits anything: the
 * static dialog calls block until the user closes the window. A cancelled dialog gives an absent
 * result, while a failed write throws. The one set of dialogs is made on first use and handed out
 * by reference, so replacing a member changes it for the whole process.
 */
#include "screens/account_tools/desktop_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace qn {

namespace {

class QtOpenFileDialog : public OpenFileDialog {
public:
    QCoro::Task<std::optional<QString>> openFile(QString dialogTitle, QString extension) override {
        const QString filter = QStringLiteral("*.") + extension;
        const QString path = QFileDialog::getOpenFileName(nullptr, dialogTitle, QDir::homePath(), filter);
        if (path.isEmpty()) {
            co_return std::nullopt;
        }
        co_return path;
    }
};

class QtSaveFileDialog : public SaveFileDialog {
public:
    QCoro::Task<std::optional<QString>> saveFile(QString dialogTitle, QString suggestedName,
                                                 QByteArray bytes) override {
        const QString path =
            QFileDialog::getSaveFileName(nullptr, dialogTitle, QDir::home().filePath(suggestedName));
        if (path.isEmpty()) {
            co_return std::nullopt;
        }
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write
        // leaves an earlier file of that name as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw std::runtime_error(("Could not write " + path + ": " + file.errorString()).toStdString());
        }
        co_return path;
    }
};

} // namespace

DesktopFileDialogs& desktopFileDialogs() {
    static DesktopFileDialogs dialogs{std::make_shared<QtOpenFileDialog>(), std::make_shared<QtSaveFileDialog>()};
    return dialogs;
}

} // namespace qn
