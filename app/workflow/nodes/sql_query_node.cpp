#include "connector_nodes.h"
#include "connector_support.h"

#include "core/app_error.h"
#include "workflow/graph/workflow_json.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <memory>
#include <stdexcept>

#include <libpq-fe.h>

namespace vantrell {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPort = "5432";
constexpr const char* kConnectSeconds = "15";
// Session settings sent with the start-up packet: statement time limit, UTC,
// and text forms of dates and intervals that are already ISO 8601.
constexpr const char* kSessionOptions =
    "-c statement_timeout=300000 -c TimeZone=UTC -c DateStyle=ISO,YMD -c IntervalStyle=iso_8601";
// Used when neither PGSSLROOTCERT nor ~/.postgresql/root.crt names the
// certificates to trust, so public certificate authorities are accepted as a
// web client would.
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Type ids of the built-in types (pg_type.oid), stable across versions.
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kJson = 114,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kInterval = 1186,
  kTimeTz = 1266,
  kNumeric = 1700,
  kJsonb = 3802,
};

struct ConnectionValues {
  QByteArray host;
  QByteArray database;
  QByteArray user;
  QByteArray password;
  QByteArray query;
};

struct ConnectionCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

// libpq's messages end with a line break.
std::runtime_error clientError(const char* message) {
  return std::runtime_error(QString::fromUtf8(message).trimmed().toStdString());
}

QByteArray rootCertificate() {
  if (!qEnvironmentVariableIsEmpty("PGSSLROOTCERT")) return {};  // libpq reads it itself
  if (QFile::exists(QDir::homePath() + QStringLiteral("/.postgresql/root.crt"))) return {};
  return kSystemCaBundle;
}

// numeric: an integer when it is one that fits, a JSON number when a double
// holds its decimal digits exactly (up to 15 significant digits), else its
// exact decimal text.
Json numericValue(const QByteArray& text) {
  bool ok = false;
  const qlonglong whole = text.toLongLong(&ok);
  if (ok) return Json(static_cast<std::int64_t>(whole));
  int digits = 0;
  bool plain = true;
  bool leading = true;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (leading && c == '0') continue;
      leading = false;
      ++digits;
    } else if (c != '.' && c != '-') {
      plain = false;  // NaN, Infinity
    }
  }
  const double value = text.toDouble(&ok);
  if (ok && plain && digits <= 15 && std::isfinite(value)) return Json(value);
  return Json(text.toStdString());
}

// "2024-05-01 10:20:30+00" → "2024-05-01T10:20:30Z"; "infinity" stays.
Json timestampValue(QByteArray text, bool withZone) {
  if (text.size() < 19 || text[10] != ' ') return Json(text.toStdString());
  text[10] = 'T';
  if (withZone && text.endsWith("+00")) {
    text.chop(3);
    text.append('Z');
  }
  return Json(text.toStdString());
}

Json byteaValue(const char* text) {
  size_t length = 0;
  std::unique_ptr<unsigned char, decltype(&PQfreemem)> bytes(
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length), PQfreemem);
  if (!bytes) throw std::runtime_error("out of memory while decoding a bytea value");
  const QByteArray raw(reinterpret_cast<const char*>(bytes.get()), static_cast<qsizetype>(length));
  return Json(raw.toBase64().toStdString());
}

Json cellValue(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return Json(nullptr);
  const char* text = PQgetvalue(result, row, column);
  const QByteArray bytes(text, PQgetlength(result, row, column));
  switch (PQftype(result, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
      return Json(static_cast<std::int64_t>(bytes.toLongLong()));
    case kOid:
      return Json(static_cast<std::uint64_t>(bytes.toULongLong()));
    case kFloat4:
    case kFloat8: {
      bool ok = false;
      const double value = bytes.toDouble(&ok);
      // NaN and the infinities have no JSON number.
      if (ok && std::isfinite(value)) return Json(value);
      return Json(bytes.toStdString());
    }
    case kNumeric:
      return numericValue(bytes);
    case kBool:
      return Json(bytes == "t");
    case kJson:
    case kJsonb:
      return parseJsonText(QString::fromUtf8(bytes));
    case kBytea:
      return byteaValue(text);
    case kTimestamp:
      return timestampValue(bytes, false);
    case kTimestampTz:
      return timestampValue(bytes, true);
    case kDate:
    case kTime:
    case kTimeTz:
    case kInterval:
    default:
      return Json(bytes.toStdString());
  }
}

// Connects, runs the query and closes the connection (the holders close it
// on every path, errors included). Returns the rows as a JSON array.
Json runQuery(const ConnectionValues& v) {
  const QByteArray rootCert = rootCertificate();
  std::vector<const char*> keys{"host",          "port",      "dbname",          "user",    "password",
                                "sslmode",       "connect_timeout", "options", "client_encoding",
                                "application_name"};
  std::vector<const char*> values{v.host.constData(), kPort,         v.database.constData(), v.user.constData(),
                                  v.password.constData(), "verify-full", kConnectSeconds, kSessionOptions,
                                  "UTF8", "Vantrell"};
  if (!rootCert.isEmpty()) {
    keys.push_back("sslrootcert");
    values.push_back(rootCert.constData());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);

  const std::unique_ptr<PGconn, ConnectionCloser> connection(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!connection) throw std::runtime_error("out of memory while connecting");
  if (PQstatus(connection.get()) != CONNECTION_OK) throw clientError(PQerrorMessage(connection.get()));

  // PQexecParams speaks the extended query protocol, which takes exactly one
  // statement; no parameters are bound.
  const std::unique_ptr<PGresult, ResultClearer> result(
      PQexecParams(connection.get(), v.query.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  if (!result) throw clientError(PQerrorMessage(connection.get()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) throw clientError(PQresultErrorMessage(result.get()));

  Json rows = Json::array();
  const int rowCount = PQntuples(result.get());
  const int columnCount = PQnfields(result.get());
  for (int r = 0; r < rowCount; ++r) {
    Json row = Json::object();
    for (int c = 0; c < columnCount; ++c) row[PQfname(result.get(), c)] = cellValue(result.get(), r, c);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

QCoro::Task<NodeValues> runSqlQuery(NodeContext& ctx) {
  ConnectionValues values;
  values.host = ctx.settingOr(QStringLiteral("host"), QStringLiteral("localhost")).toUtf8();
  values.database = ctx.settingOr(QStringLiteral("db"), QString()).toUtf8();
  values.user = ctx.settingOr(QStringLiteral("user"), QStringLiteral("postgres")).toUtf8();
  // A value that cannot be decrypted ends the node with that error as it is.
  values.password = secretSetting(ctx, QStringLiteral("pass")).toUtf8();
  values.query = ctx.settingOr(QStringLiteral("query"), QString()).toUtf8();
  if (values.query.isEmpty()) throw AppError(QStringLiteral("SQL Node: No Query provided!"));

  ctx.log(QStringLiteral("   -> 🗄️ Executing SQL Query ..."));
  JsonRows rows;
  try {
    auto querying = clientCall([values = std::move(values)] { return compactRows(runQuery(values)); });
    rows = co_await std::move(querying);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("SQL Error: ") + errorText(e));
  }
  ctx.log(QStringLiteral("   -> 🗄️ SQL successful. ") + QString::number(rows.count) + QStringLiteral(" rows returned."));

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_json")), rows.text.toStdString());
  co_return outputs;
}

}  // namespace vantrell
