#pragma once

// Shared by the files that build the composition root's services (not part of its interface).

#include "shell/app_services.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace qn {

// The documents folder as the file services and the sync layer ask for it.
std::function<QCoro::Task<QString>()> documentsFolderOf(const QString& folder);

// The title fetch of an address the user did not ask a title for (the editor's empty title, a
// shared or copied address): it never reaches this machine or its network, neither first nor
// through a redirect, unless the run's configuration names another host rule.
std::function<QCoro::Task<std::optional<QString>>(QString)> publicPageTitleFetch(const AppServices& root);

// What a builder returns when its object needs a step of its own before it is released.
template <typename Ptr>
struct WithRelease {
    Ptr object;
    std::function<void()> beforeRelease;
};

namespace wiring_detail {
template <typename T>
struct IsWithRelease : std::false_type {};
template <typename Ptr>
struct IsWithRelease<WithRelease<Ptr>> : std::true_type {};
} // namespace wiring_detail

template <typename Slot, typename Build>
Slot& AppServices::onFirstUse(Slot& slot, const char* name, Build&& build) {
    if (slot) {
        return slot;
    }
    const void* key = &slot;
    if (std::find(m_building.begin(), m_building.end(), key) != m_building.end()) {
        throw std::logic_error(std::string("The services' wiring needs ") + name + " to build itself");
    }
    m_building.push_back(key);
    std::function<void()> beforeRelease;
    try {
        auto made = build();
        if constexpr (wiring_detail::IsWithRelease<decltype(made)>::value) {
            slot = std::move(made.object);
            beforeRelease = std::move(made.beforeRelease);
        } else {
            slot = std::move(made);
        }
    } catch (...) {
        m_building.pop_back();
        // Whoever asked gets the error; the log keeps which object could not be built.
        AppLogger::error(QStringLiteral("Provider FAILED: ") + QString::fromLatin1(name), QStringLiteral("StateContainer"),
                         std::current_exception(), QStringLiteral("app"));
        throw;
    }
    m_building.pop_back();
    whenReleased([&slot, beforeRelease = std::move(beforeRelease)]() {
        if (beforeRelease) {
            beforeRelease();
        }
        slot.reset();
    });
    return slot;
}

} // namespace qn
