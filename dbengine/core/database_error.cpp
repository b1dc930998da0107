/*
 * Fills message patterns with up to three arguments and throws the result as EDatabaseError, so a
 * call to either raising function does not come back.
 */
#include "dbengine/core/database_error.h"

namespace orvane {

std::string FormatDatabaseMessage(std::string_view Pattern, std::string_view Arg1,
                                  std::string_view Arg2, std::string_view Arg3) {
  const std::string_view args[] = {Arg1, Arg2, Arg3};
  std::string text;
  text.reserve(Pattern.size() + Arg1.size() + Arg2.size() + Arg3.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    if (Pattern[i] == '%' && i + 1 < Pattern.size() && Pattern[i + 1] == 's') {
      // The count runs on past the third argument, so a fourth "%s" is left out of the text
      // instead of reading beyond args.
      if (next < 3) text.append(args[next]);
      ++next;
      ++i;
    } else {
      text.push_back(Pattern[i]);
    }
  }
  return text;
}

void DatabaseError(std::string_view Message) { throw EDatabaseError(std::string(Message)); }

void DatabaseErrorFmt(std::string_view Pattern, std::string_view Arg1, std::string_view Arg2,
                      std::string_view Arg3) {
  throw EDatabaseError(FormatDatabaseMessage(Pattern, Arg1, Arg2, Arg3));
}

}  // namespace orvane
