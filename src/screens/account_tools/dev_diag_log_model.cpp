/*
 * Lists the diagnostic log for its screen, with search, category filter and selection. Most
 * changes go through reload(), which copies the log's entries, filters them into the rows and
 * resets the model; toggling a single entry only refreshes its row. The selection is kept by entry
 * id and apart from the rows, so it survives a new filter. Copying and sharing work on the
 * filtered rows, not on the whole log.
 */
#include "screens/account_tools/dev_diag_log_model.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace qn {

DevDiagLogModel::DevDiagLogModel(DevDiagLogState* state, LocalizationScope* localization, Tell tell,
                                 QObject* parent)
    : QAbstractListModel(parent), m_state(state), m_localization(localization), m_tell(std::move(tell)) {
    if (m_state) {
        // The model becomes the state's parent, so the state is deleted with it.
        m_state->setParent(this);
        connect(m_state, &DevDiagLogState::changed, this, [this] { reload(); });
    }
    if (m_localization) {
        // The rows' headers name their category in the catalogue.
        connect(m_localization, &LocalizationScope::localeChanged, this, [this] { reload(); });
    }
    reload();
}

AppLocalizations* DevDiagLogModel::localizations() const {
    return m_localization ? m_localization->localizations() : nullptr;
}

int DevDiagLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant DevDiagLogModel::data(const QModelIndex& index, int role) const {
    // Also refuses a row past the end, which the unchecked access to m_rows below depends on.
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

bool DevDiagLogModel::enabled() const {
    return m_state && m_state->enabled();
}

void DevDiagLogModel::reload() {
    // Both lists are replaced between the begin and end calls, as views must not read rows while
    // they change. changed() comes after the reset, so bindings to the counts read the new values.
    beginResetModel();
    m_all = m_state ? m_state->entries() : std::vector<DevDiagEntry>();
    m_rows = filtered(m_all, m_category, m_query);
    endResetModel();
    emit changed();
}

void DevDiagLogModel::setQuery(const QString& text) {
    // Normalised before the comparison, so " Sync " after "sync" causes no reload. filtered()
    // lowers only the entry's texts and needs the query in this form.
    const QString query = text.trimmed().toLower();
    if (query == m_query) {
        return;
    }
    m_query = query;
    reload();
}

void DevDiagLogModel::tapCategory(int category) {
    // The range is checked before the cast, and the check takes appError as the last category.
    // With category 2 set, tapping 2 again or passing -1 goes back to all, while tapping 3
    // switches to 3.
    if (category < 0 || category > static_cast<int>(DevDiagCategory::appError) ||
        category == categoryFilter()) {
        m_category.reset();
    } else {
        m_category = static_cast<DevDiagCategory>(category);
    }
    reload();
}

QString DevDiagLogModel::categoryText(DevDiagCategory category) const {
    const AppLocalizations* texts = localizations();
    if (!texts) {
        // Without a catalogue the row still names its category, by the name that
        // devDiagCategoryName() gives.
        return devDiagCategoryName(category);
    }
    switch (category) {
    case DevDiagCategory::timer:
        return texts->devDiagFilterTimer();
    case DevDiagCategory::communication:
        return texts->devDiagFilterCommunication();
    case DevDiagCategory::sync:
        return texts->devDiagFilterSync();
    case DevDiagCategory::share:
        return texts->devDiagFilterShare();
    case DevDiagCategory::backendError:
        return texts->devDiagFilterBackend();
    case DevDiagCategory::appError:
        return texts->devDiagFilterApp();
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new category is not handled.
    return QString();
}

QString DevDiagLogModel::categoryLabel(int category) const {
    if (category < 0 || category > static_cast<int>(DevDiagCategory::appError)) {
        const AppLocalizations* texts = localizations();
        return texts ? texts->devDiagFilterAll() : QString();
    }
    return categoryText(static_cast<DevDiagCategory>(category));
}

void DevDiagLogModel::setSelectionMode(bool on) {
    // Leaving the mode forgets the selection. The reload then makes the views read the selected
    // role again for their rows.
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
    // remove() tells whether the id was there, so one call either deselects the entry or shows
    // that it has to be added.
    if (!m_selected.remove(entryId)) {
        m_selected.insert(entryId);
    }
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const DevDiagEntry& e) { return e.id == entryId; });
    // An entry hidden by the filter has no row to refresh, but the selected count has still
    // changed, so changed() is emitted either way.
    if (found != m_rows.end()) {
        const QModelIndex at = index(static_cast<int>(found - m_rows.begin()));
        emit dataChanged(at, at, {SelectedRole});
    }
    emit changed();
}

void DevDiagLogModel::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    const AppLocalizations* texts = localizations();
    // The text is on the clipboard by now; without a catalogue or a callback only the note is left
    // out.
    if (m_tell && texts) {
        m_tell(texts->devDiagCopied());
    }
}

void DevDiagLogModel::copyView() {
    if (!m_rows.empty()) {
        copyText(entriesToText(m_rows));
    }
}

void DevDiagLogModel::copySelected() {
    std::vector<DevDiagEntry> chosen;
    // Follows the order of the rows, not the order of the taps, and leaves out selected entries
    // that the filter hides.
    std::copy_if(m_rows.begin(), m_rows.end(), std::back_inserter(chosen),
                 [&](const DevDiagEntry& e) { return m_selected.contains(e.id); });
    if (!chosen.empty()) {
        copyText(entriesToText(chosen));
    }
}

void DevDiagLogModel::shareFile() {
    if (m_state && !m_rows.empty()) {
        m_state->shareFile(exportFileName(m_state->now().toLocalTime()), entriesToText(m_rows));
    }
}

void DevDiagLogModel::clearLog() {
    if (!m_state) {
        return;
    }
    // Emptied before the log, so a reload set off by clear() already finds no selection.
    m_selected.clear();
    m_state->clear();
    reload();
}

std::vector<DevDiagEntry> DevDiagLogModel::filtered(const std::vector<DevDiagEntry>& entries,
                                                    std::optional<DevDiagCategory> category,
                                                    const QString& query) {
    std::vector<DevDiagEntry> rows;
    // Nothing is sorted by time: walking backwards gives newest first only because the log's
    // entries come oldest first. Entries 1, 2, 3 with 2 filtered out give 3, 1.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (category && it->category != *category) {
            continue;
        }
        if (!query.isEmpty() && !it->message.toLower().contains(query) &&
            !it->tag.toLower().contains(query) && !it->detail.value_or(QString()).toLower().contains(query)) {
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
    // A colon is not allowed in Windows file names: 14:03:09.120 becomes 14-03-09.120.
    time.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("quorvelin_dev_diag_") + time + QStringLiteral(".txt");
}

} // namespace qn
