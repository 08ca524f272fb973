#pragma once

// The save dialog's texts that depend on what happened: why the name shown is not saved (the line
// under the name: `SaveLocationTexts.nameProblem(L10n.localizations, requests.nameProblem,
// requests.problemName)`), and why a chosen place was not written, beside its folder
// (`SaveLocationTexts.notWrittenIn(L10n.localizations, failure, folder)`).

#include "core/errors/save_location_failure.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class AppLocalizations;

class SaveLocationTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SaveLocationTexts(QObject* parent = nullptr) : QObject(parent) {}

    // `problem` is a SaveLocationRequests::NameProblem; empty where nothing needs saying (no
    // problem, or nothing typed).
    Q_INVOKABLE static QString nameProblem(const qn::AppLocalizations* localizations, int problem,
                                           const QString& name);
    static QString notWritten(const AppLocalizations& localizations, SaveLocationFailure failure,
                              const QString& folder);
    // The same for the screens: `failure` is a SaveLocationFailure; empty without a catalogue.
    Q_INVOKABLE static QString notWrittenIn(const qn::AppLocalizations* localizations, int failure,
                                            const QString& folder);
};

} // namespace qn
