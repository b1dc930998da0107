/*
 * Turns the sections of an ini file into one flat list of stations and looks codes up by display
 * name. A changed country takes effect at the next load.
 */
#include "organizer/weather_locations.h"

#include "foundation/ini_document.h"

namespace vl {

bool TWeatherLocList::LoadFromFile(const QString& fileName) {
  Clear();
  CountryList_.clear();
  TVlIniDocument file;
  // Both lists are already empty here, so a failed load leaves no stale stations behind.
  if (!file.Load(fileName)) return false;
  QStringList sections;
  if (!Country_.isEmpty()) {
    sections.append(Country_);
  } else {
    CountryList_ = file.Sections();
    sections = CountryList_;
  }
  for (const QString& section : sections) {
    for (const auto& [code, name] : file.Entries(section)) {
      TWeatherLocation* location = Add();
      location->Code = code;
      location->Country = section;
      location->Name = name;
    }
  }
  return true;
}

TWeatherLocation* TWeatherLocList::Add() {
  // Stations are allocated singly, so pointers handed out stay valid when the vector grows.
  Locations_.push_back(std::make_unique<TWeatherLocation>());
  return Locations_.back().get();
}

void TWeatherLocList::Clear() { Locations_.clear(); }

QString TWeatherLocList::GetCode(const QString& name) const {
  for (const auto& location : Locations_)
    if (location->Name == name) return location->Code;
  return QString();
}

}  // namespace vl
