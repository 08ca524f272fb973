/*
 * Finds the catalogue's tags that contain the typed text and ranks them as rows. A new query, a
 * change of the chosen tags or a new catalogue leads to `refresh`, which runs `match` at once or
 * in the pool and hands the result to `show`. Matches hold positions that count for both
 * `m_catalogue` and `m_lowerNames`, so the three have to belong together. Only the first rows are
 * in order to begin with; code that reads a row calls `orderUpTo` for it first.
 */
#include "screens/editor/editor_tag_suggestions_model.h"

#include "core/utils/run_in_pool.h"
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
    // Also run without a tags object: it drops the old catalogue and its rows.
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
    // Makes the next `refresh` that has enough text take the new catalogue's items; the names in
    // lower case are then made again by `match`.
    m_catalogueRead = false;
    m_catalogue.clear();
    m_lowerNames.reset();
    // The rows shown index the catalogue that goes: they go with it, whether the new matches come
    // at once or from the pool.
    if (!m_matches.empty()) {
        beginResetModel();
        m_matches.clear();
        m_ordered = 0;
        endResetModel();
        emit countChanged();
    }
    refresh();
}

// Works on its arguments alone and touches no member, which lets it run on a pool thread. Without
// `lowerNames` it makes them, and it returns them with the matches so that later queries can use
// them again.
EditorTagSuggestionsModel::Matched EditorTagSuggestionsModel::match(const QList<TagEntity>& catalogue,
                                                                    LowerNames lowerNames,
                                                                    const QList<TagEntity>& chosen,
                                                                    const QString& query) {
    Matched out;
    if (!lowerNames) {
        auto names = std::make_shared<QStringList>();
        names->reserve(catalogue.size());
        for (const TagEntity& tag : catalogue) {
            names->append(tag.name.toLower());
        }
        lowerNames = std::move(names);
    }
    // A set, so that looking up each match does not walk through all chosen tags.
    QSet<QString> chosenIds;
    chosenIds.reserve(chosen.size());
    for (const TagEntity& tag : chosen) {
        chosenIds.insert(tag.id);
    }
    const QStringList& names = *lowerNames;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (name.contains(query)) {
            out.matches.push_back(Match{chosenIds.contains(catalogue.at(i).id), name.startsWith(query), i});
        }
    }
    // Orders the first slice here, which for a large catalogue means in the pool.
    orderUpTo(out.matches, out.ordered, 0, names);
    out.lowerNames = std::move(lowerNames);
    return out;
}

void EditorTagSuggestionsModel::refresh() {
    // Counted up before any return, so that even a cleared query makes matches still on their way
    // from the pool out of date.
    const quint64 generation = ++m_generation;
    LinkEditorTags* tags = m_tags.data();
    const QString q = m_query.trimmed().toLower();
    // Nothing is suggested before two letters: the catalogue and the chosen tags are not gathered
    // for it. The catalogue is read the first time (and the rows come when it is there).
    if (tags && q.size() >= 2 && !tags->catalog()) {
        // Its notice refreshes the rows.
        tags->needCatalog();
        // The catalogue was there at once, and its notice has already run `refresh` again; going
        // on would do the work twice.
        if (tags->catalog()) {
            return;
        }
    }
    if (!tags || !tags->catalog() || q.size() < 2) {
        // Empties the rows but keeps the lower-case names for the next query.
        show(Matched{m_lowerNames, {}, 0});
        return;
    }
    if (!m_catalogueRead) {
        m_catalogueRead = true;
        m_catalogue = tags->catalog()->items();
    }
    // 3000 tags with 1999 chosen are matched here, 3000 with 2000 in the pool.
    if (m_catalogue.size() + tags->chosen().size() < kMatchedInThePool) {
        show(match(m_catalogue, m_lowerNames, tags->chosen(), q));
        return;
    }
    // The lists go to the pool as shared copies, read there only.
    (void)matchInThePool(generation, m_catalogue, m_lowerNames, tags->chosen(), q);
}

// The lists and the query are taken by value because the coroutine outlives the call that started
// it.
QCoro::Task<> EditorTagSuggestionsModel::matchInThePool(quint64 generation, QList<TagEntity> catalogue,
                                                        LowerNames lowerNames, QList<TagEntity> chosen,
                                                        QString query) {
    // The model may be deleted while the pool works, so this pointer is checked before any member
    // is read after the wait.
    QPointer<EditorTagSuggestionsModel> self(this);
    auto work = [catalogue = std::move(catalogue), lowerNames = std::move(lowerNames), chosen = std::move(chosen),
                 query = std::move(query)]() mutable {
        return std::make_shared<Matched>(match(catalogue, std::move(lowerNames), chosen, query));
    };
    const std::shared_ptr<Matched> matched = co_await runInPool(std::move(work));
    // A later refresh (another letter, a tag chosen, a new catalogue) has its own matches coming.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    self->show(std::move(*matched));
}

void EditorTagSuggestionsModel::show(Matched matched) {
    const int before = count();
    // Nothing shown before or after needs no reset, but the names are still kept.
    if (matched.matches.empty() && m_matches.empty()) {
        m_lowerNames = std::move(matched.lowerNames);
        return;
    }
    beginResetModel();
    // Names, matches and the ordered count change together inside the reset, since the matches
    // index the names and the count speaks of these matches.
    m_lowerNames = std::move(matched.lowerNames);
    m_matches = std::move(matched.matches);
    m_ordered = matched.ordered;
    endResetModel();
    if (count() != before) {
        emit countChanged();
    }
}

// Chosen ones first, then names starting with the text, then by lower-case name; the catalogue's
// order last, so the order is the same however the rows are reached.
bool EditorTagSuggestionsModel::before(const Match& a, const Match& b, const QStringList& lowerNames) {
    // For "no", with "piano" chosen, the order is "piano", "nose", "notes", "volcano": the chosen
    // one, the two that start with the text by name, then the rest.
    if (a.chosen != b.chosen) {
        return a.chosen;
    }
    if (a.prefix != b.prefix) {
        return a.prefix;
    }
    const int byName = lowerNames.at(a.index).compare(lowerNames.at(b.index));
    return byName != 0 ? byName < 0 : a.index < b.index;
}

// Const because `data` and the row getters call it; it changes only the mutable `m_matches` and
// `m_ordered`, and no row's final place depends on when it is called.
void EditorTagSuggestionsModel::orderUpTo(int row) const {
    if (m_lowerNames) {
        orderUpTo(m_matches, m_ordered, row, *m_lowerNames);
    }
}

void EditorTagSuggestionsModel::orderUpTo(std::vector<Match>& matches, int& ordered, int row,
                                          const QStringList& lowerNames) {
    const int count = static_cast<int>(matches.size());
    // The row is in order already, or all of them are.
    if (row < ordered || ordered >= count) {
        return;
    }
    // At least doubles the ordered part, so scrolling down row by row sorts seldom. Of 1000
    // matches the first 64 are ordered at first; row 64 then extends that to 128, and a jump to
    // row 700 to 701.
    const int to = std::min(count, std::max({row + 1, 2 * ordered, kFirstOrdered}));
    auto less = [&lowerNames](const Match& a, const Match& b) { return before(a, b, lowerNames); };
    const auto from = matches.begin() + ordered;
    const auto end = matches.begin() + to;
    if (to < count) {
        // Brings the smallest of the remaining matches into the slice, in no order yet; sorting
        // the slice alone then gives the same rows as a full sort. Matches before `ordered` are
        // not moved again.
        std::nth_element(from, end, matches.end(), less);
    }
    std::sort(from, end, less);
    ordered = to;
}

QString EditorTagSuggestionsModel::tagIdAt(int row) const {
    if (row < 0 || row >= count()) {
        return {};
    }
    // Must come before the match is read, as ordering may put another one in this row.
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
    // Rows of the earlier query stay while the pool works, and their names may lack the new text;
    // the search's -1 then becomes 0.
    const qsizetype at = std::max<qsizetype>(0, m_lowerNames->at(match.index).indexOf(q.toLower()));
    switch (role) {
    case TagIdRole: return tag.id;
    case Qt::DisplayRole:
    case NameRole: return tag.name;
    case ChosenRole: return match.chosen;
    // For "Piano Notes" and "no" the first hit is at 3, and the three parts are "Pia", "no" and "
    // Notes".
    case BeforeRole: return tag.name.left(at);
    case MatchRole: return tag.name.mid(at, q.size());
    case AfterRole: return tag.name.mid(at + q.size());
    default: return {};
    }
}

QHash<int, QByteArray> EditorTagSuggestionsModel::roleNames() const {
    // `Qt::DisplayRole` has no name here; `data` answers it with the same text as `NameRole`.
    return {{TagIdRole, "tagId"}, {NameRole, "name"},   {ChosenRole, "chosen"},
            {BeforeRole, "before"}, {MatchRole, "match"}, {AfterRole, "after"}};
}

} // namespace qn
