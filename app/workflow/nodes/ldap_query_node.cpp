/*
 * Looks up entries in an LDAP directory and puts them out as a JSON array with one object per
 * entry. The work takes two steps on worker threads: the first connects and binds, the second
 * searches and turns the result into text. The connection handle passes from one step to the other
 * through the coroutine, which writes the log lines in between. Library error codes become
 * exceptions with readable text, and the node adds its prefix to them.
 */
#include "connector_nodes.h"
#include "connector_support.h"

#include "core/app_error.h"
#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_json.h"

#include <memory>
#include <stdexcept>

#include <ldap.h>

namespace vantrell {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kLdapsPort = 636;

// Closes the connection (unbind) on every path.
struct LdapCloser {
  // Unbinding also frees the handle, so nothing may use the pointer once the last LdapHandle is
  // gone.
  void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapHandle = std::shared_ptr<LDAP>;

// The library's text for the code, with the server's or the TLS layer's
// detail when there is one.
std::runtime_error ldapError(LDAP* ld, int code) {
  // Call it while the handle is still open, since the detail is read from it. A null handle is
  // allowed and gives just the general text for the code.
  QString text = QString::fromUtf8(ldap_err2string(code));
  char* detail = nullptr;
  if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &detail) == LDAP_OPT_SUCCESS && detail) {
    const QString extra = QString::fromUtf8(detail).trimmed();
    if (!extra.isEmpty()) text += QStringLiteral(" (") + extra + QStringLiteral(")");
    ldap_memfree(detail);
  }
  return std::runtime_error(text.toStdString());
}

QByteArray serverUri(const QString& host, int port) {
  const QString scheme = port == kLdapsPort ? QStringLiteral("ldaps") : QStringLiteral("ldap");
  const QString name = host.contains(u':') ? u'[' + host + u']' : host;
  return QStringLiteral("%1://%2:%3").arg(scheme, name).arg(port).toUtf8();
}

LdapHandle connectAndBind(const QByteArray& uri, const QByteArray& bindDn, const QByteArray& password) {
  LDAP* raw = nullptr;
  // This only prepares the handle; the network connection is opened by the bind, so an unreachable
  // server shows up there.
  const int init = ldap_initialize(&raw, uri.constData());
  if (init != LDAP_SUCCESS) {
    // No LdapHandle owns the pointer yet, so it has to be released by hand.
    if (raw) ldap_unbind_ext_s(raw, nullptr, nullptr);
    throw ldapError(nullptr, init);
  }
  LdapHandle ld(raw, LdapCloser());
  const int version = LDAP_VERSION3;
  // Has to come before the bind, because the bind request tells the server the protocol version.
  ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  // Points into the password's bytes without copying them, so the array must live until the
  // blocking bind call returns.
  berval credentials{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.constData())};
  const int bound = ldap_sasl_bind_s(ld.get(), bindDn.constData(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr,
                                     nullptr);
  if (bound != LDAP_SUCCESS) throw ldapError(ld.get(), bound);
  return ld;
}

// Directory values are octet strings: UTF-8 text stays text, anything else
// (photos, binary GUIDs) is given as Base64.
Json attributeValue(const berval* value) {
  // The round trip is the test: a byte such as 0xFF is not valid UTF-8, decodes to a replacement
  // character and encodes back to three other bytes, so the value is given as Base64.
  const QByteArray bytes(value->bv_val, static_cast<qsizetype>(value->bv_len));
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() == bytes) return Json(bytes.toStdString());
  return Json(bytes.toBase64().toStdString());
}

Json search(const LdapHandle& ld, const QByteArray& baseDn, const QByteArray& filter) {
  // "*" asks for the user attributes, which leaves out the server's operational ones. The entry's
  // DN is not an attribute and is not added to the object.
  char allUserAttributes[] = "*";
  char* attributes[] = {allUserAttributes, nullptr};
  LDAPMessage* rawResult = nullptr;
  const int rc = ldap_search_ext_s(ld.get(), baseDn.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attributes,
                                   0, nullptr, nullptr, nullptr, LDAP_NO_LIMIT, &rawResult);
  // Owned before the code is checked, because the library can hand over a result together with an
  // error, and that must be freed too.
  const std::unique_ptr<LDAPMessage, decltype(&ldap_msgfree)> result(rawResult, ldap_msgfree);
  if (rc != LDAP_SUCCESS) throw ldapError(ld.get(), rc);

  Json entries = Json::array();
  for (LDAPMessage* entry = ldap_first_entry(ld.get(), result.get()); entry;
       entry = ldap_next_entry(ld.get(), entry)) {
    Json object = Json::object();
    BerElement* rawBer = nullptr;
    for (char* name = ldap_first_attribute(ld.get(), entry, &rawBer); name;
         name = ldap_next_attribute(ld.get(), entry, rawBer)) {
      // Values are put in a list even when there is just one, as in {"cn": ["x"]}, so readers find
      // the same shape for every attribute.
      Json values = Json::array();
      berval** list = ldap_get_values_len(ld.get(), entry, name);
      for (berval** v = list; v && *v; ++v) values.push_back(attributeValue(*v));
      if (list) ldap_value_free_len(list);
      object[name] = std::move(values);
      // The library allocates each name, and it is freed only after it has served as the key.
      ldap_memfree(name);
    }
    // The 0 keeps the underlying buffer, which belongs to the message and is freed with it.
    if (rawBer) ber_free(rawBer, 0);
    entries.push_back(std::move(object));
  }
  return entries;
}

}  // namespace

QCoro::Task<NodeValues> runLdapQuery(NodeContext& ctx) {
  const QString host = ctx.settingOr(QStringLiteral("host"), QString());
  const int port = portSetting(ctx, QStringLiteral("port"), 389);
  const QByteArray bindDn = ctx.settingOr(QStringLiteral("bind_dn"), QString()).toUtf8();
  const QString baseDn = ctx.settingOr(QStringLiteral("base_dn"), QString());
  // A value that cannot be decrypted ends the node with that error as it is.
  QByteArray password = secretSetting(ctx, QStringLiteral("password")).toUtf8();

  const std::optional<QString> filter = ctx.inputOrSetting(QStringLiteral("_in_filter"), QStringLiteral("filter"));

  ctx.log(QStringLiteral("   -> 🏢 Connecting to LDAP ") + host + u':' + QString::number(port) + QStringLiteral("..."));
  JsonRows entries;
  try {
    auto binding = offThread([uri = serverUri(host, port), bindDn, password = std::move(password)] {
      return connectAndBind(uri, bindDn, password);
    });
    LdapHandle ld = co_await std::move(binding);

    ctx.log(QStringLiteral("   -> 🏢 Searching in ") + baseDn + QStringLiteral(" for: ") + filter.value_or("null"));
    // Checked only after the bind, so a wrong host or login is reported ahead of a missing filter.
    // An empty text counts as given and is passed to the server library.
    if (!filter) throw AppError(QStringLiteral("No search filter given."));
    // The handle moves to the worker, so the unbind (a network write) happens there too.
    auto searching = offThread([ld = std::move(ld), base = baseDn.toUtf8(), text = filter->toUtf8()] {
      return compactRows(search(ld, base, text));
    });
    entries = co_await std::move(searching);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("LDAP Error: ") + errorText(e));
  }
  ctx.log(QStringLiteral("   -> 🏢 LDAP query successful! ") + QString::number(entries.count) + QStringLiteral(" hits."));

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_json")), entries.text.toStdString());
  co_return outputs;
}

}  // namespace vantrell
