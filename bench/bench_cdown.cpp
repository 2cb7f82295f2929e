// Translation speed of cdown over generated sources of growing size: every
// kind of rewrite in each block. Prints bytes per second at each size; the
// rate stays flat when the translator is linear in its input.
#include <chrono>
#include <cstdio>
#include <string>

#include "cdown/cdown.h"

namespace {

std::string generate(int blocks) {
  std::string s;
  for (int i = 0; i < blocks; ++i) {
    std::string n = std::to_string(i);
    s += "/* block " + n + ": const void *p; f(int a); */\n";
    s += "#pragma pack(" + std::to_string(1 + i % 8) + ")\n";
    s += "int printf(const char *fmt, ...);\n";
    s += "static const unsigned long mask" + n + " = 0xFFFFul + " + n + "u;\n";
    s += "typedef int (*cmp" + n + ")(const void *a, const void *b);\n";
    s += "#ifdef VARIANT\nstatic long f" + n + "(int a, char *argv[], int (*fn)(int, int)) {\n#else\n";
    s += "static long f" + n + "(int a, char *argv[], int (*fn)(int, int))\n{\n#endif\n";
    s += "    volatile signed char c = 'x';\n    void *p = (void *)argv;\n";
    s += "    char *text = \"a string with const and /* inside\";\n";
    s += "    va_start(ap, a);\n    return fn(a, c) + 300ul + (p != 0);\n}\n\n";
  }
  return s;
}

}  // namespace

int main() {
  zel::cdown::CdownOptions options;
  std::printf("%12s %12s %10s %12s\n", "blocks", "bytes", "ms", "MB/s");
  for (int blocks = 5000; blocks <= 40000; blocks *= 2) {
    std::string source = generate(blocks);
    std::string out, diag;
    out.reserve(source.size() * 2);
    auto start = std::chrono::steady_clock::now();
    auto status = zel::cdown::translate(options, source, "bench.c", out, diag);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != zel::cdown::TranslateStatus::Ok) {
      std::printf("translation failed:\n%s", diag.c_str());
      return 1;
    }
    std::printf("%12d %12zu %10.1f %12.1f\n", blocks, source.size(), ms, source.size() / 1e3 / ms);
  }
  return 0;
}
