// Test helper: answers the next modal window.  While it lives it looks every
// few milliseconds for an active modal widget of class T and, once, runs the
// answer on it; the answer closes the window (or leaves it to a later check).
// Answered() tells whether it ran.
#pragma once

#include <functional>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace vl::test {

template <typename T>
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(T&)> Answer) : answer_(std::move(Answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
      if (window == nullptr || !window->isVisible()) return;
      timer_.stop();
      answered_ = true;
      answer_(*window);
    });
    timer_.start();
  }

  bool Answered() const { return answered_; }

 private:
  std::function<void(T&)> answer_;
  QTimer timer_;
  bool answered_ = false;
};

}  // namespace vl::test
