/*
 * Gives connector tests access to the files that running test servers leave in their state
 * directory: serverFile() builds the path, readBytes() loads it and readJson() parses the result.
 */
#pragma once

#include "wait_until.h"

#include "core/app_error.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/workflow_graph.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/nodes/connector_nodes.h"

#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "await_task.h"
#include "cli_run_support.h"
#include "node_run_support.h"
#include "qstring_print.h"
#include "test_env.h"

namespace vantrell::test {

using Json = nlohmann::ordered_json;

// A file of a running test server (tests/servers): its certificate
// authority, ports, received mail.
inline QString serverFile(const QString& server, const QString& name) {
  return QStringLiteral(VANTRELL_SERVER_STATE "/") + server + u'/' + name;
}

// A file that can't be opened fails the test without ending it, and the caller goes on with empty
// bytes.
inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// Throws on empty or malformed text, so a missing file ends the test here.
inline Json readJson(const QString& path) { return Json::parse(readBytes(path).toStdString()); }

}  // namespace vantrell::test
