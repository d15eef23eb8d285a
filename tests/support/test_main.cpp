/*
 * Sets up the isolated folders before Qt starts, falls back to the offscreen platform when none is
 * chosen, then runs every registered test.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "test_env.h"

int main(int argc, char** argv) {
  vantrell::test::isolateEnvironment();
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Vantrell"));
  QCoreApplication::setApplicationName(QStringLiteral("Vantrell"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
