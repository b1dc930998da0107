// The windows open beside the main window (message viewers and editors, SMS
// editors, picture and business-card viewers): a list of form references that
// owns nothing and from which a form drops out by itself when it is
// destroyed (the list listens to the form's destroyed signal, so GetCount
// falls at once, without a call of Remove).
//
// A form added twice is listed twice and drops out of both places when
// destroyed.  The list and its forms live on one thread (the main thread).
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

namespace vl {

class TFormList {
 public:
  TFormList() = default;
  ~TFormList();
  TFormList(const TFormList&) = delete;
  TFormList& operator=(const TFormList&) = delete;

  int Add(QObject* form);
  // Removes the first occurrence; its index, or -1 when the form is not listed.
  int Remove(QObject* form);
  int GetCount() const { return static_cast<int>(entries_.size()); }
  QObject* GetItem(int index) const;

 private:
  struct Entry {
    QObject* Form;
    QMetaObject::Connection Connection;
  };
  void Forget(QObject* form);

  QList<Entry> entries_;
};

}  // namespace vl
