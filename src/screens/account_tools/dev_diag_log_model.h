#pragma once

// The diagnostic log screen's list and its own state (search, category filter, selection), made by
// `AppState.devDiagLog(screen)`; the screen holds it. Rows are the log's entries newest first,
// narrowed by the category and the search text; the list follows the log.

#include "core/diagnostics/dev_diag_entry.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/account_tools/dev_diag_log_state.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

class DevDiagLogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.devDiagLog")
    // The window's catalogue now.
    Q_PROPERTY(qn::AppLocalizations* localizations READ localizations NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // Entries in the log, filters not applied.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    // A category's position, -1 for all.
    Q_PROPERTY(int categoryFilter READ categoryFilter NOTIFY changed)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        HeaderRole,
        MessageRole,
        DetailRole,
        IsErrorRole,
        SelectedRole
    };

    // Shows a short note to the user (the window's snack bar).
    using Tell = std::function<void(const QString&)>;

    // Holds the state it is given; a copy is told through `tell`.
    DevDiagLogModel(DevDiagLogState* state, LocalizationScope* localization, Tell tell,
                    QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    AppLocalizations* localizations() const;
    bool enabled() const;
    int totalCount() const { return static_cast<int>(m_all.size()); }
    int count() const { return static_cast<int>(m_rows.size()); }
    QString query() const { return m_query; }
    // Kept trimmed and lower-cased.
    void setQuery(const QString& text);
    int categoryFilter() const { return m_category ? static_cast<int>(*m_category) : -1; }
    bool selectionMode() const { return m_selectionMode; }
    int selectedCount() const { return static_cast<int>(m_selected.size()); }

    // A chip: the filter's own chip sets all, another sets its category (-1: all).
    Q_INVOKABLE void tapCategory(int category);
    Q_INVOKABLE QString categoryLabel(int category) const;
    Q_INVOKABLE void setSelectionMode(bool on);
    Q_INVOKABLE void toggleSelected(qint64 entryId);
    // On the clipboard, with the snack bar.
    Q_INVOKABLE void copyView();
    Q_INVOKABLE void copySelected();
    // A text file of the view for the share sheet; it goes once the sheet is done.
    Q_INVOKABLE void shareFile();
    // Empties the whole log (and the selection).
    Q_INVOKABLE void clearLog();

    // Newest first; then the category; then the query in the message, tag or detail.
    static std::vector<DevDiagEntry> filtered(const std::vector<DevDiagEntry>& entries,
                                              std::optional<DevDiagCategory> category, const QString& query);
    // The entries' lines with an empty line between them.
    static QString entriesToText(const std::vector<DevDiagEntry>& entries);
    // "quorvelin_dev_diag_<local ISO time with '-' for ':'>.txt".
    static QString exportFileName(const QDateTime& localNow);

signals:
    void changed();

private:
    void reload();
    void copyText(const QString& text);
    QString categoryText(DevDiagCategory category) const;

    QPointer<DevDiagLogState> m_state;
    QPointer<LocalizationScope> m_localization;
    Tell m_tell;
    std::vector<DevDiagEntry> m_all;
    std::vector<DevDiagEntry> m_rows;
    QString m_query;
    std::optional<DevDiagCategory> m_category;
    bool m_selectionMode = false;
    QSet<qint64> m_selected;
};

} // namespace qn
