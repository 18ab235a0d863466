#pragma once
// The one way a caught error becomes words for the user, for the windows and
// for the runs alike.

#include <exception>
#include <string>

#include "toolkit/file_failure.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

// What went wrong, in the words of the error: a bilingual error's message
// with its key and arguments, an expression error's with its column, a
// style's failure with its own, the refusal for memory running out (never the
// library's "std::bad_alloc"), the plain description of any other error as it
// reads in every language.
toolkit::LocalizedText describedError(const std::exception& error);

// The same for an error that stopped the use of a file, named as the user or
// the document named it: a style's failure and a bilingual error keep their
// words, any other error is worded by the cause its system error number names.
toolkit::LocalizedText describedError(const std::exception& error, toolkit::FileUse use, const std::string& file);

}  // namespace kestrow::data
