#include "sd/field_memory.h"

#include <unistd.h>

#include "core/error.h"
#include "gcf/printf_fixed.h"

namespace morvex::sd {

void check_field_memory(uint64_t samples, uint64_t variables, const std::string& remedy_en,
                        const std::string& remedy_zh, double memory_bytes) {
  // In doubles: the product of two 64-bit counts can overflow an integer.
  const double bytes = 16.0 * static_cast<double>(samples) * static_cast<double>(variables);
  if (!(bytes > memory_bytes)) return;
  const std::string g = gcf::printf_fixed(bytes / 1e9, 1, false);
  const std::string m = gcf::printf_fixed(memory_bytes / 1e9, 1, false);
  const std::string v = std::to_string(variables), n = std::to_string(samples);
  throw_error(MORVEX_E_INVALID_PARAMS,
              "The field step would write " + v + " variables for " + n + " samples (about " + g +
                  " GB), more than the " + m + " GB of memory of this machine: choose fewer " + remedy_en + ".",
              "尺度一步将为 " + n + " 个样本生成 " + v + " 个变量（约 " + g + " GB），超过本机 " + m +
                  " GB 内存：请减少" + remedy_zh + "。");
}

void check_field_memory(uint64_t samples, uint64_t variables, const std::string& remedy_en,
                        const std::string& remedy_zh) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return;
  check_field_memory(samples, variables, remedy_en, remedy_zh,
                     static_cast<double>(pages) * static_cast<double>(page_size));
}

}  // namespace morvex::sd
