/*
 * Turns the loess core's numbered errors and its warnings with values into English messages, and
 * turns those English strings into Chinese afterwards. Both ways of recording end in
 * loess_core_message, which gets the finished text through a "%s" format. loess_warning_chinese
 * sees only the recorded string, so the English text is the lookup key: kErrors is matched whole,
 * kAssertFailed and kValued by their beginning. The tables are constant, and the locale switched
 * to for printing a number is put back before the function returns.
 */
#include "fitting/loess_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <locale.h>

#include "fitting/loess.h"
#include "fitting/loess_core_state.h"

namespace morvex::r::loess_core {
namespace {

// english is both the message recorded for code and the key by which chinese is found again.
struct CoreText {
  int32_t code;
  const char* english;
  const char* chinese;
};

// The core's numbered errors; none stops the computation, each becomes a
// warning of the fit, so each needs a Chinese text as well.
constexpr CoreText kErrors[] = {
    {100, "wrong version number in lowesd.   Probably typo in caller.", "lowesd 的版本号不对（调用方可能写错）。"},
    {101, "d>dMAX in ehg131.  Need to recompile with increased dimensions.", "ehg131 中 d 大于 dMAX，需要加大维数重新编译。"},
    {102, "liv too small.    (Discovered by lowesd)", "liv 太小（由 lowesd 发现）。"},
    {103, "lv too small.     (Discovered by lowesd)", "lv 太小（由 lowesd 发现）。"},
    {104, "span too small.   fewer data values than degrees of freedom.", "span 太小：数据个数少于自由度。"},
    {105, "k>d2MAX in ehg136.  Need to recompile with increased dimensions.", "ehg136 中 k 大于 d2MAX，需要加大维数重新编译。"},
    {106, "lwork too small", "lwork 太小"},
    {107, "invalid value for kernel", "kernel 的值无效"},
    {108, "invalid value for ideg", "ideg 的值无效"},
    {109, "lowstt only applies when kernel=1.", "lowstt 只适用于 kernel = 1。"},
    {110, "not enough extra workspace for robustness calculation", "稳健计算的额外工作空间不足"},
    {120, "zero-width neighborhood. make span bigger", "邻域宽度为零，请加大 span"},
    {121, "all data on boundary of neighborhood. make span bigger", "所有数据都在邻域边界上，请加大 span"},
    {122, "extrapolation not allowed with blending", "混合插值时不允许外推"},
    {123, "ihat=1 (diag L) in l2fit only makes sense if z=x (eval=data).", "l2fit 中 ihat = 1（L 的对角线）只在 z = x（求值点即数据点）时有意义。"},
    {171, "lowesd must be called first.", "必须先调用 lowesd。"},
    {172, "lowesf must not come between lowesb and lowese, lowesr, or lowesl.", "lowesf 不能位于 lowesb 与 lowese、lowesr 或 lowesl 之间。"},
    {173, "lowesb must come before lowese, lowesr, or lowesl.", "lowesb 必须在 lowese、lowesr 或 lowesl 之前。"},
    {174, "lowesb need not be called twice.", "lowesb 无需调用两次。"},
    {175, "need setLf=.true. for lowesl.", "lowesl 需要 setLf 为真。"},
    {180, "nv>nvmax in cpvert.", "cpvert 中 nv 大于 nvmax。"},
    {181, "nt>20 in eval.", "eval 中 nt 大于 20。"},
    {182, "svddc failed in l2fit.", "l2fit 中 svddc 失败。"},
    {183, "didn't find edge in vleaf.", "vleaf 中没有找到边。"},
    {184, "zero-width cell found in vleaf.", "vleaf 中发现宽度为零的格元。"},
    {185, "trouble descending to leaf in vleaf.", "vleaf 中下降到叶节点时出错。"},
    {186, "insufficient workspace for lowesf.", "lowesf 的工作空间不足。"},
    {187, "insufficient stack space", "栈空间不足"},
    {188, "lv too small for computing explicit L", "lv 太小，无法显式计算 L"},
    {191, "computed trace L was negative; something is wrong!", "算得的 L 的迹为负，计算有误！"},
    {192, "computed delta was negative; something is wrong!", "算得的 delta 为负，计算有误！"},
    {193, "workspace in loread appears to be corrupted", "loread 的工作空间似乎已损坏"},
    {194, "trouble in l2fit/l2tr", "l2fit/l2tr 出错"},
    {195, "only constant, linear, or quadratic local models allowed", "局部模型只能是常数、线性或二次的"},
    {196, "degree must be at least 1 for vertex influence matrix", "顶点影响矩阵要求 degree 至少为 1"},
    {999, "not yet implemented", "尚未实现"},
};

// Returns null for a number not in the table, such as 197; loess_record_error then reports the
// bare number.
const char* error_text(int32_t code) {
  for (const CoreText& e : kErrors) {
    if (e.code == code) return e.english;
  }
  return nullptr;
}

// Used both to write the fallback message and to recognise it, so a change here keeps the two in
// step.
constexpr const char* kAssertFailed = "Assert failed; error code ";

// The core's warnings with values: the English text the numbers follow and the
// Chinese text they go into at "{}".
struct ValuedText {
  // Has to equal the start of the recorded text character for character, trailing space included.
  const char* english;
  // Must contain "{}"; only the first one is replaced.
  const char* chinese;
};
// No English text here is the beginning of another, so the order of rows does not decide the
// match. A row that extends an existing one would have to stand before it.
constexpr ValuedText kValued[] = {
    {"pseudoinverse used at", "在 {} 处使用了伪逆"},
    {"neighborhood radius", "邻域半径 {}"},
    {"reciprocal condition number ", "条件数的倒数 {}"},
    {"There are other near singularities as well.", "另有其他近似奇异之处。{}"},
    {"Chernobyl! trL<k", "L 的迹小于 k，计算异常：{}"},
    {"Chernobyl! trL>n", "L 的迹大于 n，计算异常：{}"},
    {"k-d tree limited by memory; nvmax=", "k-d 树受内存限制，nvmax = {}"},
    {"k-d tree limited by memory. ncmax=", "k-d 树受内存限制，ncmax = {}"},
    {"lowerlimit ", "下限 {}"},
    {"upperlimit ", "上限 {}"},
    {"radius ", "半径 {}"},
    {"eval ", "求值点 {}"},
    {"at ", "位于 {}"},
};

// Formats one number in the C locale, whatever the host set.
template <class T>
void append_number(char* message, size_t capacity, const char* format, T value, size_t width) {
  // width is the limit handed to snprintf and must not exceed these 30 bytes; the callers pass 30
  // and 20. The longest finite " %.5g" takes 13 characters (" -1.2346e-308"), the longest " %d"
  // 12.
  char number[30];
  // A locale with a decimal comma would print 10.5 as "10,5". uselocale switches the calling
  // thread only.
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // If newlocale fails, the number is still printed, in the locale already in force.
  locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
  std::snprintf(number, width, format, value);
  if (c != static_cast<locale_t>(0)) {
    // The thread must leave c before c is freed.
    uselocale(previous);
    freelocale(c);
  }
  const size_t used = std::strlen(message);
  // strncat writes a terminator beyond the count it is given, hence the extra 1; a number that
  // does not fit is cut at the end of the buffer.
  if (used + 1 < capacity) std::strncat(message, number, capacity - used - 1);
}

// stride counts elements: count = 2 with stride = 50 reads values[0] and values[50]. A count of
// zero adds no numbers.
template <class T>
void record_with_values(const char* text, int32_t length, const T* values, int32_t count,
                        int32_t stride, const char* format, size_t width) {
  constexpr size_t kCapacity = 4000;
  char message[kCapacity];
  // text is bounded by length and needs no terminator. The two bytes held back are for the newline
  // and the terminator; a length of zero or less gives an empty text.
  const size_t used = length > 0 ? std::min<size_t>(static_cast<size_t>(length), kCapacity - 2) : 0;
  std::memcpy(message, text, used);
  message[used] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    append_number(message, kCapacity, format, values[static_cast<int64_t>(i) * stride], width);
  }
  const size_t end = std::strlen(message);
  // Appended numbers may have filled the buffer, and then the newline is left out.
  if (end + 1 < kCapacity) {
    message[end] = '\n';
    message[end + 1] = '\0';
  }
  loess_core_message("%s", message);
}

}  // namespace

void loess_record_error(const int32_t& code) {
  const char* text = error_text(code);
  if (text != nullptr) {
    loess_core_message("%s", text);
    return;
  }
  char fallback[50];
  // At most 26 characters of prefix, 11 of number, a newline and the terminator: 39 of the 50
  // bytes.
  std::snprintf(fallback, sizeof fallback, "%s%d\n", kAssertFailed, code);
  loess_core_message("%s", fallback);
}

// The format's leading space separates the values, so a text that itself ends in a space shows
// two, as in "radius  1".
void loess_record_real_warning(const char* text, const int32_t& length, const double* values,
                               const int32_t& count, const int32_t& stride) {
  record_with_values(text, length, values, count, stride, " %.5g", 30);
}

void loess_record_int_warning(const char* text, const int32_t& length, const int32_t* values,
                              const int32_t& count, const int32_t& stride) {
  record_with_values(text, length, values, count, stride, " %d", 20);
}

}  // namespace morvex::r::loess_core

namespace morvex::r {

std::string loess_warning_chinese(const std::string& warning) {
  using namespace loess_core;
  for (const CoreText& e : kErrors) {
    if (warning == e.english) return e.chinese;
  }
  const auto starts = [&](const char* prefix) { return warning.rfind(prefix, 0) == 0; };
  if (starts(kAssertFailed)) {
    return "断言失败，错误代码 " + warning.substr(std::strlen(kAssertFailed)) + "。";
  }
  for (const ValuedText& v : kValued) {
    if (!starts(v.english)) continue;
    std::string numbers = warning.substr(std::strlen(v.english));
    // Drops the blanks before the first value but keeps those between values: " 10.5 7" becomes
    // "10.5 7". With nothing after the prefix, "{}" is replaced by an empty string.
    const size_t first = numbers.find_first_not_of(' ');
    numbers = first == std::string::npos ? std::string() : numbers.substr(first);
    std::string out = v.chinese;
    out.replace(out.find("{}"), 2, numbers);
    return out;
  }
  return warning;
}

}  // namespace morvex::r
