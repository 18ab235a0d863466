#pragma once
// The project store's bilingual error.

#include "toolkit/localized_text.h"

namespace kestrow::project {

class ProjectError : public toolkit::BilingualError {
 public:
  using toolkit::BilingualError::BilingualError;
};

}  // namespace kestrow::project
