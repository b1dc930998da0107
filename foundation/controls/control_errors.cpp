/*
 * Turns caught exceptions into readable text and shows messages in a modal warning box, which
 * returns only after the user has closed it.
 */
#include "foundation/controls/control_errors.h"

#include <QMessageBox>

#include "foundation/controls/dataset_model.h"
#include "foundation/vl_types.h"

namespace vl {

QString ErrorText(const std::exception& Error) {
  if (const auto* velmo = dynamic_cast<const EVelmoError*>(&Error)) return velmo->Message();
  return TDataSetModel::DecodeText(Error.what(), 1250);
}

void ReportError(QWidget* Parent, const QString& Text) {
  QMessageBox::warning(Parent, QStringLiteral("Velmo Radevadiv"), Text);
}

}  // namespace vl
