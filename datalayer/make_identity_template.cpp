// Build step: make_identity_template <folder> writes the identity template
// "Velmo.new" and the file lists "Velmo3.lst" and "Velmo2.lst" into the
// folder (identity_template.h).
#include <exception>
#include <iostream>

#include <QString>

#include "datalayer/identity_template.h"
#include "dbengine/sql/engine_component.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_identity_template <output folder>\n";
    return 2;
  }
  int result = 0;
  try {
    vl::WriteIdentityTemplate(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& error) {
    std::cerr << "make_identity_template: " << error.what() << '\n';
    result = 1;
  }
  orvane::FinalizeEngineComponent();
  return result;
}
