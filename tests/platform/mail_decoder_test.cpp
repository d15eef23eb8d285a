// Decoding fetched messages: subject, first sender, plain-text part.

#include "platform/mail_decoder.h"

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

TEST(MailDecoderTest, DecodesSubjectSenderAndPlainText) {
  // raw is a whole message as fetched; the other fields are the decoded results, with from as the
  // bare address, without a display name.
  struct Case {
    const char* name;
    QByteArray raw;
    QString subject, from, body;
  };
  // In the multipart case B2 is nested in B1 and its HTML comes first, so neither position nor
  // depth decides. Its base64 holds Latin-1 bytes: F6 becomes ö only if the part's charset is
  // applied after the transfer decoding. The third case takes the sender from inside a group
  // address. The last starts with the blank line that ends the headers, so everything after it is
  // body.
  const Case cases[] = {
      {"quoted-printable UTF-8 with encoded words",
       "From: =?UTF-8?Q?J=C3=BCrgen?= <juergen@example.org>, other@example.org\r\n"
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus Bonn\r\n"
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\nHallo W=C3=B6rld =E2=9C=85\r\n",
       QString::fromUtf8("Grüße aus Bonn"), "juergen@example.org", QString::fromUtf8("Hallo Wörld ✅\r\n")},
      {"multipart: the plain part, not the HTML one nor the attachment",
       "From: a@example.org\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
       "--B1\r\nContent-Type: multipart/alternative; boundary=\"B2\"\r\n\r\n"
       "--B2\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>html</p>\r\n"
       "--B2\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "U2No9m5lIEdy/N9l\r\n--B2--\r\n"
       "--B1\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=x.txt\r\n\r\nattached\r\n"
       "--B1--\r\n",
       "Report", "a@example.org", QString::fromUtf8("Schöne Grüße")},
      {"only an attachment and HTML: no plain text",
       "From: Group: m@example.org;\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
       "--B\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
       "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nfile\r\n--B--\r\n",
       "x", "m@example.org", ""},
      {"no headers to speak of", "\r\nbody only\r\n", "", "", "body only\r\n"},
  };
  for (const Case& c : cases) {
    const MailMessage m = decodeMailMessage(c.raw);
    // The case name is printed because all cases share these lines; EXPECT lets the remaining
    // fields and cases still run.
    EXPECT_EQ(m.subject, c.subject) << c.name;
    EXPECT_EQ(m.from, c.from) << c.name;
    EXPECT_EQ(m.body, c.body) << c.name;
  }
}

}  // namespace
