#pragma once
// The error of work stopped because the user asked: it carries no message and
// is not a failure, so the symbology, the style editor and the application can
// tell a stop apart from an error whatever else they catch.

#include <exception>

namespace kestrow::toolkit {

class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace kestrow::toolkit
