#pragma once

// The account tools' file dialogs for tests: an open dialog that answers a path given in advance
// and a save dialog that writes where the test says (or is cancelled), played for the runs
// started while the object lives in place of the window's dialogs; and a share sheet that reads
// the shared files while it is open, for a run's configuration.

#include "support/fake_share_desktop.h"

#include "services/share/share_sheet.h"
#include "state/files/open_location_requests.h"

#include <QFile>

namespace qn::test {

class FakeOpenFileDialog : public OpenLocationPicker {
public:
    QCoro::Task<std::optional<QString>> pickOpenLocation(QString, QStringList extensions) override {
        ++calls;
        lastExtension = extensions.join(u',');
        // A copy: co_return of a member would move it out.
        const std::optional<QString> chosen = answer;
        co_return chosen;
    }
    std::optional<QString> answer;
    QString lastExtension;
    int calls = 0;
};

class FakeSaveFileDialog : public SaveFileDialog {
public:
    QCoro::Task<std::optional<QString>> saveFile(QString dialogTitle, QString suggestedName, QByteArray bytes) override {
        ++calls;
        title = dialogTitle;
        name = suggestedName;
        written = bytes;
        if (!target) {
            co_return std::nullopt;
        }
        QFile file(*target);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        const std::optional<QString> chosen = target;
        co_return chosen;
    }
    // Where the user saves; none cancels.
    std::optional<QString> target;
    QString title;
    QString name;
    QByteArray written;
    int calls = 0;
};

class FakeShareSheet : public ShareSheet {
public:
    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> text, QList<ShareSheetFile> files) override {
        ++calls;
        sharedText = text.value_or(QString());
        sharedFiles = files;
        fileContents.clear();
        for (const ShareSheetFile& file : files) {
            QFile f(file.path);
            fileContents << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
        }
        const ShareSheetOutcome answered = outcome;
        co_return answered;
    }
    ShareSheetOutcome outcome = ShareSheetOutcome::shared;
    QString sharedText;
    QList<ShareSheetFile> sharedFiles;
    QStringList fileContents;
    int calls = 0;
};

// Plays the dialogs for the runs started while it lives (made before start()).
class InstalledDialogs {
public:
    InstalledDialogs() : m_saved(playedFileDialogs()) { playedFileDialogs() = PlayedFileDialogs{open, save}; }
    ~InstalledDialogs() { playedFileDialogs() = m_saved; }
    InstalledDialogs(const InstalledDialogs&) = delete;
    InstalledDialogs& operator=(const InstalledDialogs&) = delete;

    std::shared_ptr<FakeOpenFileDialog> open = std::make_shared<FakeOpenFileDialog>();
    std::shared_ptr<FakeSaveFileDialog> save = std::make_shared<FakeSaveFileDialog>();

private:
    PlayedFileDialogs m_saved;
};

} // namespace qn::test
