#pragma once

// The desktop's save dialog and clipboard as tests play them.

#include "services/share/desktop_share_sheet.h"
#include "state/files/open_location_requests.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace qn::test {

// Answers every request with `answer` (absent: the user cancels), or refuses as unavailable;
// records what it was asked.
class FakeSaveLocationPicker final : public SaveLocationPicker {
public:
    QCoro::Task<std::optional<QString>> pickSaveLocation(QString dialogTitle, QString suggestedName) override {
        titles.append(dialogTitle);
        suggestedNames.append(suggestedName);
        if (unavailable) {
            throw SaveLocationUnavailable();
        }
        std::optional<QString> chosen = answer;
        co_return chosen;
    }

    std::optional<QString> answer;
    bool unavailable = false;
    QList<QString> titles;
    QList<QString> suggestedNames;
};

class FakeTextClipboard final : public TextClipboard {
public:
    void setText(const QString& value) override { texts.append(value); }
    QString text() const { return texts.isEmpty() ? QString() : texts.last(); }

    QList<QString> texts;
};

// The file dialogs a test plays for the runs it starts in place of the window's (the screen
// harness hands them to each run); none: the window's own.
struct PlayedFileDialogs {
    std::shared_ptr<OpenLocationPicker> open;
    std::shared_ptr<SaveFileDialog> save;
};

inline PlayedFileDialogs& playedFileDialogs() {
    static PlayedFileDialogs played;
    return played;
}

} // namespace qn::test
