#pragma once

#include <QQmlEngine>

namespace qn {

// The engine's instance of a singleton of the screens' module (made on first use); null without an
// engine or when the type is not registered.
template <typename T>
T* engineSingleton(QQmlEngine* engine, const char* typeName) {
    if (!engine) {
        return nullptr;
    }
    const int typeId = qmlTypeId("Quorvelin", 1, 0, typeName);
    return typeId < 0 ? nullptr : engine->singletonInstance<T*>(typeId);
}

} // namespace qn
