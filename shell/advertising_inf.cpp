/*
 * Fills a banner description from one INI section. Each value read from the file is assigned on
 * every load, whether the section is found or not, so a second load leaves nothing over from the
 * first.
 */
#include "shell/advertising_inf.h"

#include "foundation/ini_document.h"

namespace vl {

namespace {

int ReadInt(const TVlIniDocument& Ini, const QString& Section, const QString& Key) {
  bool ok = false;
  // Text that is not a whole number within int range counts as 0: " 12 " gives 12, "12px" gives 0.
  const int value = Ini.ReadString(Section, Key).trimmed().toInt(&ok);
  return ok ? value : 0;
}

bool ReadBool(const TVlIniDocument& Ini, const QString& Section, const QString& Key) {
  const QString text = Ini.ReadString(Section, Key).trimmed();
  return text == QStringLiteral("1") || text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void TAdvertisingInf::LoadFromFile(const QString& IniFileName) {
  TVlIniDocument ini;
  const bool read = ini.Load(IniFileName);
  // Decided first, because each line below reads its key only when Active is true.
  Active = read && ini.Sections().contains(Section, Qt::CaseInsensitive);
  AdvId = Active ? ReadInt(ini, Section, QStringLiteral("AdvId")) : 0;
  FileName = Active ? ini.ReadString(Section, QStringLiteral("FileName")) : QString();
  FileSize = Active ? ReadInt(ini, Section, QStringLiteral("FileSize")) : 0;
  Neighbourly = Active && ReadBool(ini, Section, QStringLiteral("Neighbourly"));
  OnClickURL = Active ? ini.ReadString(Section, QStringLiteral("OnClickURL")) : QString();
  URL = Active ? ini.ReadString(Section, QStringLiteral("URL")) : QString();
}

}  // namespace vl
