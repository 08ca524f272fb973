#include "screens/editor/editor_tag_suggestions_model.h"

#include "state/filter/tag_list_model.h"

#include <QSet>

#include <algorithm>

namespace qn {

namespace {
// The rows ordered at once: more than a list of suggestions shows.
constexpr int kFirstOrdered = 64;
} // namespace

EditorTagSuggestionsModel::EditorTagSuggestionsModel(QObject* parent) : QAbstractListModel(parent) {}

void EditorTagSuggestionsModel::setTags(LinkEditorTags* tags) {
    if (tags == m_tags) {
        return;
    }
    for (const QMetaObject::Connection& connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_tags = tags;
    if (tags) {
        m_connections << connect(tags, &LinkEditorTags::chosenReset, this, &EditorTagSuggestionsModel::refresh)
                      << connect(tags, &LinkEditorTags::changed, this, &EditorTagSuggestionsModel::refresh)
                      << connect(tags, &LinkEditorTags::catalogChanged, this,
                                 &EditorTagSuggestionsModel::catalogueChanged);
    }
    catalogueChanged();
    emit tagsChanged();
}

void EditorTagSuggestionsModel::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    refresh();
    emit queryChanged();
}

void EditorTagSuggestionsModel::catalogueChanged() {
    m_catalogueRead = false;
    m_catalogue.clear();
    m_lowerNames.clear();
    refresh();
}

void EditorTagSuggestionsModel::refresh() {
    const int before = count();
    std::vector<Match> matches;
    LinkEditorTags* tags = m_tags.data();
    const QString q = m_query.trimmed().toLower();
    // Nothing is suggested before two letters: the catalogue and the chosen tags are not gathered
    // for it. The catalogue is read the first time (and the rows come when it is there).
    if (tags && q.size() >= 2 && !tags->catalog()) {
        // Its notice refreshes the rows.
        tags->needCatalog();
        if (tags->catalog()) {
            return;
        }
    }
    if (tags && tags->catalog() && q.size() >= 2) {
        if (!m_catalogueRead) {
            m_catalogueRead = true;
            m_catalogue = tags->catalog()->items();
            m_lowerNames.reserve(m_catalogue.size());
            for (const TagEntity& tag : std::as_const(m_catalogue)) {
                m_lowerNames.append(tag.name.toLower());
            }
        }
        QSet<QString> chosen;
        chosen.reserve(tags->chosen().size());
        for (const TagEntity& tag : tags->chosen()) {
            chosen.insert(tag.id);
        }
        for (qsizetype i = 0; i < m_lowerNames.size(); ++i) {
            const QString& name = m_lowerNames.at(i);
            if (name.contains(q)) {
                matches.push_back(Match{chosen.contains(m_catalogue.at(i).id), name.startsWith(q), i});
            }
        }
    }
    if (matches.empty() && m_matches.empty()) {
        return;
    }
    beginResetModel();
    m_matches = std::move(matches);
    m_ordered = 0;
    orderUpTo(0);
    endResetModel();
    if (count() != before) {
        emit countChanged();
    }
}

// Chosen ones first, then names starting with the text, then by lower-case name; the catalogue's
// order last, so the order is the same however the rows are reached.
bool EditorTagSuggestionsModel::before(const Match& a, const Match& b) const {
    if (a.chosen != b.chosen) {
        return a.chosen;
    }
    if (a.prefix != b.prefix) {
        return a.prefix;
    }
    const int byName = m_lowerNames.at(a.index).compare(m_lowerNames.at(b.index));
    return byName != 0 ? byName < 0 : a.index < b.index;
}

void EditorTagSuggestionsModel::orderUpTo(int row) const {
    if (row < m_ordered || m_ordered >= count()) {
        return;
    }
    const int to = std::min(count(), std::max({row + 1, 2 * m_ordered, kFirstOrdered}));
    auto less = [this](const Match& a, const Match& b) { return before(a, b); };
    const auto from = m_matches.begin() + m_ordered;
    const auto end = m_matches.begin() + to;
    if (to < count()) {
        std::nth_element(from, end, m_matches.end(), less);
    }
    std::sort(from, end, less);
    m_ordered = to;
}

QString EditorTagSuggestionsModel::tagIdAt(int row) const {
    if (row < 0 || row >= count()) {
        return {};
    }
    orderUpTo(row);
    return m_catalogue.at(m_matches.at(row).index).id;
}

bool EditorTagSuggestionsModel::chosenAt(int row) const {
    if (row < 0 || row >= count()) {
        return false;
    }
    orderUpTo(row);
    return m_matches.at(row).chosen;
}

int EditorTagSuggestionsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant EditorTagSuggestionsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    orderUpTo(index.row());
    const Match& match = m_matches.at(index.row());
    const TagEntity& tag = m_catalogue.at(match.index);
    // Where the typed text lies in the name, for the row to show it marked.
    const QString q = m_query.trimmed();
    const qsizetype at = std::max<qsizetype>(0, m_lowerNames.at(match.index).indexOf(q.toLower()));
    switch (role) {
    case TagIdRole: return tag.id;
    case Qt::DisplayRole:
    case NameRole: return tag.name;
    case ChosenRole: return match.chosen;
    case BeforeRole: return tag.name.left(at);
    case MatchRole: return tag.name.mid(at, q.size());
    case AfterRole: return tag.name.mid(at + q.size());
    default: return {};
    }
}

QHash<int, QByteArray> EditorTagSuggestionsModel::roleNames() const {
    return {{TagIdRole, "tagId"}, {NameRole, "name"},   {ChosenRole, "chosen"},
            {BeforeRole, "before"}, {MatchRole, "match"}, {AfterRole, "after"}};
}

} // namespace qn
