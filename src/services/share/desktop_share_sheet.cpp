#include "services/share/desktop_share_sheet.h"

#include "core/utils/run_in_pool.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <stdexcept>

namespace qn {

namespace {

void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    }
}

// Copies in pieces through a save file, so a failed copy leaves the chosen place as it was.
void copyWhole(const QString& source, const QString& target) {
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        return;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot read " + source + ": " + in.errorString()).toStdString());
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(("Cannot write " + target + ": " + out.errorString()).toStdString());
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            throw std::runtime_error(("Cannot read " + source + ": " + in.errorString()).toStdString());
        }
        if (out.write(chunk) != chunk.size()) {
            throw std::runtime_error(("Cannot write " + target + ": " + out.errorString()).toStdString());
        }
    }
    if (!out.commit()) {
        throw std::runtime_error(("Cannot write " + target + ": " + out.errorString()).toStdString());
    }
}

} // namespace

void QtTextClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

DesktopShareSheet::DesktopShareSheet(std::shared_ptr<SaveLocationPicker> picker,
                                     std::shared_ptr<TextClipboard> clipboard, DialogTitle dialogTitle)
    : m_picker(std::move(picker)), m_clipboard(std::move(clipboard)), m_dialogTitle(std::move(dialogTitle)) {}

QCoro::Task<ShareSheetOutcome> DesktopShareSheet::share(std::optional<QString> text, QList<ShareSheetFile> files) {
    if (files.isEmpty()) {
        if (!text || text->isEmpty() || !m_clipboard) {
            co_return ShareSheetOutcome::unavailable;
        }
        m_clipboard->setText(*text);
        co_return ShareSheetOutcome::shared;
    }
    if (!m_picker) {
        co_return ShareSheetOutcome::unavailable;
    }
    const QString title = m_dialogTitle ? m_dialogTitle() : QString();
    for (const ShareSheetFile& file : files) {
        const QString source = file.path;
        if (!QFileInfo(source).isFile()) {
            co_return ShareSheetOutcome::unavailable;
        }
        std::optional<QString> target;
        try {
            target = co_await m_picker->pickSaveLocation(title, QFileInfo(source).fileName());
        } catch (const SaveLocationUnavailable&) {
            co_return ShareSheetOutcome::unavailable;
        }
        if (!target || target->isEmpty()) {
            co_return ShareSheetOutcome::dismissed;
        }
        const QString chosen = *target;
        co_await runInPool([source, chosen] { copyWhole(source, chosen); });
    }
    co_return ShareSheetOutcome::shared;
}

DesktopSaveFileDialog::DesktopSaveFileDialog(std::shared_ptr<SaveLocationPicker> picker)
    : m_picker(std::move(picker)) {}

QCoro::Task<std::optional<QString>> DesktopSaveFileDialog::saveFile(QString dialogTitle, QString suggestedName,
                                                                    QByteArray bytes) {
    if (!m_picker) {
        throw SaveLocationUnavailable();
    }
    const std::optional<QString> target = co_await m_picker->pickSaveLocation(dialogTitle, suggestedName);
    if (!target || target->isEmpty()) {
        co_return std::nullopt;
    }
    const QString chosen = *target;
    co_await runInPool([chosen, bytes] { writeWhole(chosen, bytes); });
    std::optional<QString> saved = chosen;
    co_return saved;
}

} // namespace qn
