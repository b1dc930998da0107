// Fuzzes what the mail text code reads from received mail: the body composer
// over hostile bodies and headers, the tag, entity, link and subject
// routines, address lists, the rules' stored texts and clause tests, and the
// picture header readers.  Checks that no escaped text leaves its place
// (links keep their quotes, the title keeps its element, entities decode
// back to the text they encoded) and that rule texts, once read, write back
// to texts that read the same.
//
// Input: byte 0 and 1 are the composer's options, byte 2 picks format and
// charset; the rest is cut at NUL bytes into the body, From, To, CC, subject,
// signature, and (file name, Content-ID) pairs of inline parts.  The whole
// input is also read as a picture of every kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "mail/engine/address_list.h"
#include "mail/engine/body_charset.h"
#include "mail/engine/clause_matching.h"
#include "mail/engine/html_entities.h"
#include "mail/engine/html_tags.h"
#include "mail/engine/image_size.h"
#include "mail/engine/link_decorator.h"
#include "mail/engine/mail_filter.h"
#include "mail/engine/mail_text_routines.h"
#include "mail/engine/msg_body.h"

using namespace vl;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

QByteArray Field(const QList<QByteArray>& fields, qsizetype index) {
  return index < fields.size() ? fields[index] : QByteArray();
}

// Every link of escaped text has its target in quotes and nothing else does.
void CheckLinks(const QString& html) {
  const qsizetype links = html.count(QStringLiteral("<a href=\""));
  Check(html.count(u'"') == 2 * links);
  Check(html.count(u'<') == 2 * links);
}

void Composer(const QByteArray& data) {
  const auto options =
      static_cast<TMsgBodyOptions>(static_cast<std::uint8_t>(data[0]) | (static_cast<std::uint8_t>(data[1]) << 8));
  const auto mode = static_cast<std::uint8_t>(data[2]);
  const QList<QByteArray> fields = data.mid(3).split('\0');
  TMsgBody body;
  body.Options = options;
  body.Format = mode % 3;
  body.CharSet = (mode & 4) ? "utf-8" : (mode & 8) ? "iso-8859-2" : "windows-1250";
  body.QuoteStyle = static_cast<std::uint8_t>(mode >> 4);
  body.Body = Field(fields, 0).split('\n');
  body.SetFrom(Field(fields, 1));
  body.SetTo(Field(fields, 2));
  body.CC = Field(fields, 3);
  body.SetSubject(Field(fields, 4));
  body.Signature = Field(fields, 5).split('\n');
  body.Date = 45000.5;
  body.ImagesFolder = QStringLiteral("/tmp/parts");
  for (qsizetype i = 6; i + 1 < fields.size(); i += 2) {
    body.AddContentFile(DecodeBodyText(body.CharSet, fields[i]), DecodeBodyText(body.CharSet, fields[i + 1]));
  }
  const QStringList html = body.BuildHTMLText();
  Check(html.first().startsWith(u"<!DOCTYPE HTML") && html.last() == u"</HTML>");
  for (const QString& line : html) Check(!line.contains(u'\r') && !line.contains(u'\n'));
  if (body.Format == 0) {
    const QString document = html.join(u'\n');
    const qsizetype title = document.indexOf(u"<TITLE>") + 7;
    Check(!QStringView(document).mid(title, document.indexOf(u"</TITLE>") - title).contains(u'<'));
  }
  EncodeBodyHtml(body.CharSet, html.join(u'\n'));
  body.PlainText();
}

void TextRoutines(const QString& text) {
  Check(DecodeHtmlEntities(EncodeHtmlEntities(text)) == text);
  DecodeHtmlEntities(text);
  CheckLinks(LinkifyURLs(text, lpScheme | lpHost | lpPort | lpPath | lpQuery, EscapeHtml));
  CheckLinks(LinkifyEmails(text, EscapeHtml));
  MakeReplySubject(text);
  StripReplyPrefixes(text);
  MakeSafeFileName(text);
  ParseAddressList(text, true);

  QString html = text;
  SetHTMLTag(QStringLiteral("BODY"), QStringLiteral("x=1"), html);
  GetHTMLTag(QStringLiteral("A"), text);
  RemoveEveryHTMLTag(QStringLiteral("META"), html);
  RemoveIFrames(html);
  InsertHTMLBody(text, text);
  QStringList lines = text.split(u'\n');
  HTMLHasImages(lines);
  RemoveLinkTargets(lines);
  qsizetype position = 0;
  QString tag;
  while (FindNextTag(QString(), text, position, tag)) ++position;
  QStringList items;
  SplitTagItems(text, u' ', items);
  // SetHTMLAttribute may append to the list: walk a copy.
  const QStringList split = items;
  for (const QString& item : split) {
    QString name;
    QString value;
    SplitAttribute(item, name, value);
    SetHTMLAttribute(items, name, value);
  }
}

void Rules(const QString& text) {
  TFilterExpression expression;
  expression.SetText(text);
  const QString written = expression.GetText();
  TFilterExpression again;
  again.SetText(written);
  Check(again.GetText() == written);

  TMailFilterDescr rule;
  try {
    rule.SetActionText(text);
    const QString action = rule.GetActionText();
    TMailFilterDescr reread;
    reread.SetActionText(action);
    Check(reread.GetActionText() == action && reread.ActionKind == rule.ActionKind);
  } catch (const EFilterConvertError&) {
    Check(rule.ActionKind == faNone);
  }

  const TFilterClause clause = TextToClause(text.section(u'\n', 0, 0));
  const TGroupLookup lookup = [](int group, const QString& address) {
    if (group % 3 == 0) throw std::runtime_error("lookup failed");
    return address.size() % 2 == 0;
  };
  const bool wide = ClauseMatchesWide(clause, text, lookup);
  if (EncodeBodyPlain("windows-1250", text) == EncodeBodyHtml("windows-1250", text)) {
    Check(ClauseMatches(clause, EncodeBodyPlain("windows-1250", text), lookup) == wide);
  }
}

void Pictures(const QByteArray& data) {
  using Reader = TImageSize (*)(QIODevice&);
  for (Reader reader : {ReadBMPSize, ReadJPEGSize, ReadPNGSize, ReadGIFSize, ReadIconSize}) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const TImageSize size = reader(buffer);
    Check(size.Width >= 0 && size.Width <= 0xFFFF && size.Height >= 0 && size.Height <= 0xFFFF);
  }
  DetectImageType(data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  Pictures(bytes);
  if (bytes.size() < 3) return 0;
  Composer(bytes);
  const QString text = DecodeBodyText("utf-8", bytes.mid(3));
  TextRoutines(text);
  Rules(text);
  return 0;
}
