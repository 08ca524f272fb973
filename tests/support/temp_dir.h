#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qn::test {

// A fixture with a fresh temporary folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString tempPath() const { return m_dir.path(); }
    QString tempFile(const QString& name) const { return m_dir.filePath(name); }
    QDir tempDir() const { return QDir(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

} // namespace qn::test
