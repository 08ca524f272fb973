/*
 * Keeps a list model filled from the repository's live stream of categories. A change of user,
 * scope or language, or a reload, goes through rebuild(), which drops the old subscription, marks
 * the state as loading and listens anew. Lists and errors from the stream reach the rows through
 * apply() of the base class, which resets the model and tells the views.
 */
#include "state/categories/category_list_model.h"

#include "core/errors/app_exception.h"
#include "core/domain/repositories/category_repository.h"
#include "state/settings/preference_notifiers.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

// An absent text becomes an invalid QVariant, which QML reads as undefined, and so stays distinct
// from an empty string.
QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

CategoryListModel::CategoryListModel(Deps deps, QObject* parent)
    : EntityListModel<CategoryEntity>(parent), m_deps(std::move(deps)) {
    // Checked once here because rebuild() uses the session and the repository without testing
    // them.
    if (!m_deps.session || !m_deps.categories || !m_deps.language) {
        throw std::invalid_argument("CategoryListModel needs the session, the category repository and the language");
    }
    connect(m_deps.session, &SessionScope::listScopeChanged, this, &CategoryListModel::rebuild);
    connect(m_deps.language, &AppLanguageNotifier::languageChanged, this, &CategoryListModel::rebuild);
    rebuild();
}

CategoryListModel::~CategoryListModel() { m_subscription.cancel(); }

void CategoryListModel::rebuild() {
    // The old subscription ends first, so that a list for the previous user or scope does not
    // replace the rows of the new one.
    m_subscription.cancel();
    apply(state().reloading());
    const LinkListScope scope = m_deps.session->linkListWorkspaceScope();
    Stream<QList<CategoryEntity>> source;
    try {
        // The call itself may throw before there is a stream. The model then shows the error over
        // its last rows and stays without a subscription until the next rebuild.
        source = m_deps.categories->watchAll(m_deps.session->userId(), scope.workspaceId, scope.treatNullAsPersonal);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        apply(state().withError(error, describeError(error)));
        return;
    }
    QPointer<CategoryListModel> self(this);
    m_subscription = source.listen(
        [self](const QList<CategoryEntity>& categories) {
            if (self) {
                self->apply(self->state().withValue(categories));
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                // The text is made before the error is moved away; within one call the order of
                // evaluating arguments is not fixed, and the description could get an empty
                // pointer.
                const QString text = describeError(error);
                self->apply(self->state().withError(std::move(error), text));
            }
        });
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const CategoryEntity& category = itemAt(index.row());
    switch (role) {
    // Shares the name with NameRole, so plain item views show it without knowing the custom roles.
    case Qt::DisplayRole:
    case NameRole: return category.name;
    case IdRole: return category.id;
    case LinkCountRole: return category.linkCount;
    case ColorRole: return optionalText(category.color);
    case IconRole: return optionalText(category.icon);
    default: return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const {
    return {{IdRole, "id"}, {NameRole, "name"}, {LinkCountRole, "linkCount"}, {ColorRole, "color"}, {IconRole, "icon"}};
}

} // namespace qn
