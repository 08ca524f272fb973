#include "presentation/providers/category_list_model.h"

#include "domain/repositories/category_repository.h"
#include "presentation/providers/preference_notifiers.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

CategoryListModel::CategoryListModel(Deps deps, QObject* parent)
    : AsyncListModel({"name", "id", "linkCount", "color", "icon"}, parent), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.categories || !m_deps.language) {
        throw std::invalid_argument("CategoryListModel needs the session, the category repository and the language");
    }
    connect(m_deps.session, &SessionScope::listScopeChanged, this, &CategoryListModel::rebuild);
    connect(m_deps.language, &AppLanguageNotifier::languageChanged, this, &CategoryListModel::rebuild);
    rebuild();
}

CategoryListModel::~CategoryListModel() { m_subscription.cancel(); }

void CategoryListModel::rebuild() {
    m_subscription.cancel();
    markLoading();
    const LinkListScope scope = m_deps.session->linkListWorkspaceScope();
    Stream<QList<CategoryEntity>> source;
    try {
        source = m_deps.categories->watchAll(m_deps.session->userId(), scope.workspaceId, scope.treatNullAsPersonal);
    } catch (...) {
        markError(std::current_exception());
        return;
    }
    QPointer<CategoryListModel> self(this);
    m_subscription = source.listen(
        [self](const QList<CategoryEntity>& categories) {
            if (self) {
                self->show(categories);
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->markError(std::move(error));
            }
        });
}

void CategoryListModel::show(const QList<CategoryEntity>& categories) {
    QList<QVariantMap> rows;
    rows.reserve(categories.size());
    for (const CategoryEntity& category : categories) {
        rows.append(QVariantMap{{QStringLiteral("id"), category.id},
                                {QStringLiteral("name"), category.name},
                                {QStringLiteral("linkCount"), category.linkCount},
                                {QStringLiteral("color"), optionalText(category.color)},
                                {QStringLiteral("icon"), optionalText(category.icon)}});
    }
    m_categories = categories;
    showRows(std::move(rows));
}

} // namespace qn
