#include "screens/account_tools/dev_diag_log_model.h"

#include "core/diagnostics/local_dev_diag_log.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/share/share_sheet.h"
#include "shell/app_services.h"
#include "shell/app_coordinator.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>

namespace qn {

struct DevDiagFlows {
    static QCoro::Task<> share(std::shared_ptr<ShareSheet> sheet, QString name, QString text) {
        // A private folder of our own; the file goes with it once the sheet is done, shared or not.
        QTemporaryDir folder;
        if (!folder.isValid()) {
            throw std::runtime_error(folder.errorString().toStdString());
        }
        const QString path = folder.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            throw std::runtime_error(("Could not write " + path + ": " + file.errorString()).toStdString());
        }
        file.close();
        QList<ShareSheetFile> files{ShareSheetFile{path, QStringLiteral("text/plain")}};
        co_await sheet->share(name, std::move(files));
    }
};

int DevDiagLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant DevDiagLogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DevDiagEntry& entry = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case EntryIdRole:
        return QVariant::fromValue<qint64>(entry.id);
    case HeaderRole:
        return entry.at.toLocalTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" · ") +
               categoryText(entry.category) + QStringLiteral(" · ") + entry.tag;
    case MessageRole:
        return entry.message;
    case DetailRole:
        return entry.detail.value_or(QString());
    case IsErrorRole:
        return entry.isError;
    case SelectedRole:
        return m_selected.contains(entry.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> DevDiagLogModel::roleNames() const {
    return {{EntryIdRole, "entryId"}, {HeaderRole, "header"},   {MessageRole, "message"},
            {DetailRole, "detail"},   {IsErrorRole, "isError"}, {SelectedRole, "selected"}};
}

void DevDiagLogModel::setAppState(AppState* state) {
    if (m_appState == state) {
        return;
    }
    if (m_appState) {
        disconnect(m_appState, nullptr, this, nullptr);
    }
    m_appState = state;
    auto follow = [this] {
        disconnect(m_logConnection);
        const std::shared_ptr<LocalDevDiagLog> current = log();
        if (current) {
            m_logConnection = connect(current.get(), &LocalDevDiagLog::changed, this, [this] { reload(); });
        }
        reload();
    };
    if (m_appState) {
        connect(m_appState, &AppState::servicesChanged, this, follow);
    }
    follow();
}

std::shared_ptr<LocalDevDiagLog> DevDiagLogModel::log() const {
    AppServices* run = m_appState ? m_appState->services() : nullptr;
    return run ? run->diagnosticLog() : nullptr;
}

bool DevDiagLogModel::enabled() const {
    const std::shared_ptr<LocalDevDiagLog> current = log();
    return current && current->isEnabled();
}

void DevDiagLogModel::reload() {
    const std::shared_ptr<LocalDevDiagLog> current = log();
    beginResetModel();
    m_all = current && current->isEnabled() ? current->entries() : std::vector<DevDiagEntry>();
    m_rows = filtered(m_all, m_category, m_query);
    endResetModel();
    emit changed();
}

void DevDiagLogModel::setQuery(const QString& text) {
    const QString query = text.trimmed().toLower();
    if (query == m_query) {
        return;
    }
    m_query = query;
    reload();
}

void DevDiagLogModel::tapCategory(int category) {
    if (category < 0 || category > static_cast<int>(DevDiagCategory::appError) || category == categoryFilter()) {
        m_category.reset();
    } else {
        m_category = static_cast<DevDiagCategory>(category);
    }
    reload();
}

QString DevDiagLogModel::categoryText(DevDiagCategory category) const {
    if (!m_localizations) {
        return devDiagCategoryName(category);
    }
    switch (category) {
    case DevDiagCategory::timer:
        return m_localizations->devDiagFilterTimer();
    case DevDiagCategory::communication:
        return m_localizations->devDiagFilterCommunication();
    case DevDiagCategory::sync:
        return m_localizations->devDiagFilterSync();
    case DevDiagCategory::share:
        return m_localizations->devDiagFilterShare();
    case DevDiagCategory::backendError:
        return m_localizations->devDiagFilterBackend();
    case DevDiagCategory::appError:
        return m_localizations->devDiagFilterApp();
    }
    return QString();
}

QString DevDiagLogModel::categoryLabel(int category) const {
    if (category < 0 || category > static_cast<int>(DevDiagCategory::appError)) {
        return m_localizations ? m_localizations->devDiagFilterAll() : QString();
    }
    return categoryText(static_cast<DevDiagCategory>(category));
}

void DevDiagLogModel::setSelectionMode(bool on) {
    m_selectionMode = on;
    if (!on) {
        m_selected.clear();
    }
    reload();
}

void DevDiagLogModel::toggleSelected(qint64 entryId) {
    if (!m_selectionMode) {
        return;
    }
    if (!m_selected.remove(entryId)) {
        m_selected.insert(entryId);
    }
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const DevDiagEntry& e) { return e.id == entryId; });
    if (found != m_rows.end()) {
        const QModelIndex at = index(static_cast<int>(found - m_rows.begin()));
        emit dataChanged(at, at, {SelectedRole});
    }
    emit changed();
}

void DevDiagLogModel::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    if (m_appState && m_appState->messenger() && m_localizations) {
        m_appState->messenger()->showText(m_localizations->devDiagCopied());
    }
}

void DevDiagLogModel::copyView() {
    if (!m_rows.empty()) {
        copyText(entriesToText(m_rows));
    }
}

void DevDiagLogModel::copySelected() {
    std::vector<DevDiagEntry> chosen;
    std::copy_if(m_rows.begin(), m_rows.end(), std::back_inserter(chosen),
                 [&](const DevDiagEntry& e) { return m_selected.contains(e.id); });
    if (!chosen.empty()) {
        copyText(entriesToText(chosen));
    }
}

void DevDiagLogModel::shareFile() {
    AppServices* run = m_appState ? m_appState->services() : nullptr;
    std::shared_ptr<ShareSheet> sheet = m_appState ? m_appState->shareSheet() : nullptr;
    if (!run || !sheet || m_rows.empty()) {
        return;
    }
    run->tasks()->spawn(DevDiagFlows::share(std::move(sheet), exportFileName(run->clock()->now().toLocalTime()),
                                            entriesToText(m_rows)),
                        QStringLiteral("DevDiagLog"), QStringLiteral("sharing the log"));
}

void DevDiagLogModel::clearLog() {
    const std::shared_ptr<LocalDevDiagLog> current = log();
    if (!current) {
        return;
    }
    m_selected.clear();
    current->clear();
    reload();
}

std::vector<DevDiagEntry> DevDiagLogModel::filtered(const std::vector<DevDiagEntry>& entries,
                                                    std::optional<DevDiagCategory> category, const QString& query) {
    std::vector<DevDiagEntry> rows;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (category && it->category != *category) {
            continue;
        }
        if (!query.isEmpty() && !it->message.toLower().contains(query) && !it->tag.toLower().contains(query) &&
            !it->detail.value_or(QString()).toLower().contains(query)) {
            continue;
        }
        rows.push_back(*it);
    }
    return rows;
}

QString DevDiagLogModel::entriesToText(const std::vector<DevDiagEntry>& entries) {
    QStringList lines;
    for (const DevDiagEntry& entry : entries) {
        lines << entry.line();
    }
    return lines.join(QStringLiteral("\n\n"));
}

QString DevDiagLogModel::exportFileName(const QDateTime& localNow) {
    QString time = localNow.toString(Qt::ISODateWithMs);
    time.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("quorvelin_dev_diag_") + time + QStringLiteral(".txt");
}

} // namespace qn
