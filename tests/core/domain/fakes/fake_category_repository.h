/*
 * Serves categories from a plain list that the test fills. Each watchAll call gets its own
 * controller and records the counting arguments, but the list is read only when a listener
 * arrives, so changes made between the two are seen. getById scans the same list and ignores its
 * second argument.
 */
#pragma once

#include "core/domain/repositories/category_repository.h"

namespace qn::test {

// In-memory CategoryRepository: watchAll emits the current list when listened to and again on
// every publish(); getById finds by id.
class FakeCategoryRepository : public CategoryRepository {
public:
    QList<CategoryEntity> categories;
    int watchCalls = 0;
    std::optional<QString> lastCountWorkspaceId;
    bool lastCountIncludeNullWorkspace = false;

    Stream<QList<CategoryEntity>> watchAll(QString, std::optional<QString> countWorkspaceId,
                                           bool countIncludeNullWorkspace) override {
        ++watchCalls;
        lastCountWorkspaceId = countWorkspaceId;
        lastCountIncludeNullWorkspace = countIncludeNullWorkspace;
        auto controller = std::make_shared<StreamController<QList<CategoryEntity>>>();
        // The controller stores the hook, so capturing a strong pointer there would make the
        // controller own itself.
        std::weak_ptr<StreamController<QList<CategoryEntity>>> weak = controller;
        controller->setOnListen([this, weak] {
            if (auto self = weak.lock()) {
                self->add(categories);
            }
        });
        m_controllers.push_back(controller);
        return controller->stream();
    }

    QCoro::Task<std::optional<CategoryEntity>> getById(QString categoryId, QString) override {
        for (const CategoryEntity& category : categories) {
            if (category.id == categoryId) {
                co_return category;
            }
        }
        co_return std::nullopt;
    }

private:
    // Holds each controller for the life of the fake, so the weak pointer in its hook can still be
    // locked after watchAll has returned.
    std::vector<std::shared_ptr<StreamController<QList<CategoryEntity>>>> m_controllers;
};

} // namespace qn::test
