// TAdvertisingInf: one banner's description read from a section of an INI
// file ("Info", "Logo" or "Watermark" of the summary page's banner file).
// LoadFromFile reads the keys when Section exists and makes the object
// active; otherwise every value read from the file returns to zero or empty
// and it is inactive.  Section and LocalFolder belong to the caller.
#pragma once

#include <QString>

namespace vl {

class TAdvertisingInf {
 public:
  QString Section;
  QString LocalFolder;
  bool Active = false;
  int AdvId = 0;
  QString FileName;
  int FileSize = 0;
  bool Neighbourly = false;
  QString OnClickURL;
  QString URL;

  void LoadFromFile(const QString& IniFileName);
};

}  // namespace vl
