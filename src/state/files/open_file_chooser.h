#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace qn {

class OpenLocationPicker;
class TaskScope;

// Choosing one file to open in the window's open dialog, for a screen: `choose` shows the dialog
// and `chosen` tells the file picked; a cancel tells nothing.
class OpenFileChooser : public QObject {
    Q_OBJECT
public:
    OpenFileChooser(std::shared_ptr<OpenLocationPicker> picker, std::shared_ptr<TaskScope> tasks,
                    QObject* parent = nullptr);

    // Offers files with one of the extensions (without the dot).
    Q_INVOKABLE void choose(const QString& dialogTitle, const QStringList& extensions);

signals:
    void chosen(const QString& path);

private:
    std::shared_ptr<OpenLocationPicker> m_picker;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
