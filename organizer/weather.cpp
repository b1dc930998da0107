/*
 * Stops a dying record's thread, clearing its handler first, and adds heap-held records to their
 * list.
 */
#include "organizer/weather.h"

#include "organizer/http_thread.h"

namespace vl {

TWeather::~TWeather() {
  if (Thread_ == nullptr) return;
  Thread_->OnTerminate = nullptr;
  Thread_->Terminate();
}

TWeather* TWeatherList::Add() {
  Weathers_.push_back(std::make_unique<TWeather>());
  return Weathers_.back().get();
}

}  // namespace vl
