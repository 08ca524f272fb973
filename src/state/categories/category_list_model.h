#pragma once

#include "core/domain/entities/category_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/entity_list_model.h"
#include "state/common/session_scope.h"

#include <memory>

namespace qn {

class AppLanguageNotifier;
class CategoryRepository;

// The categories of the global catalogue (the user's categories without a workspace), each with its
// number of entries in the list scope, most used first, then by name; live from the database. The
// filter views, the category screen and the editor read it; it follows the user, the scope and the
// interface language (the catalogue's names are in that language). Any workspace's categories are
// this same list: the workspace does not narrow the catalogue.
class CategoryListModel : public QN_ENTITY_LIST_MODEL(CategoryEntity) {
    Q_OBJECT
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<CategoryRepository> categories;
        AppLanguageNotifier* language = nullptr;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit CategoryListModel(Deps deps, QObject* parent = nullptr);
    ~CategoryListModel() override;

    enum Role { IdRole = Qt::UserRole + 1, NameRole, LinkCountRole, ColorRole, IconRole };

    // Watches again (a retry after a failure).
    Q_INVOKABLE void reload() { rebuild(); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();

    Deps m_deps;
    StreamSubscription m_subscription;
};

} // namespace qn
