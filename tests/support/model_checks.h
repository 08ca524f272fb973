#pragma once

// Every list model is watched in its tests by Qt's model tester: each change it announces and each
// answer it gives are checked against the rules of Qt's item models (row counts that match the
// announced inserts and removes, valid indexes, no data for invalid rows) while the tester lives.
// A broken rule ends the test program, naming the rule.

#include <QAbstractItemModelTester>

#include <memory>

namespace qn::test {

inline std::unique_ptr<QAbstractItemModelTester> checkModel(QAbstractItemModel* model) {
    return std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
}

} // namespace qn::test
