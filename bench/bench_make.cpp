// Benchmark: a no-op build. Generates a tree of N up-to-date targets (each
// d<k>/f<i>.o made from d<k>/f<i>.c, fifty directories, one `all` over
// them), then times zelmake deciding that nothing needs making, beside GNU
// make on the same makefile when one is on PATH. Several N show that the
// cost grows linearly. zelmake is looked for beside this program.
// Usage: bench_make [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void touch_at(const std::string& path, long long time) {
  std::ofstream(path).put('\n');
  timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void generate(const fs::path& dir, int n) {
  fs::remove_all(dir);
  std::string all = "all:";
  std::string rules;
  for (int i = 0; i < n; ++i) {
    std::string stem = "d" + std::to_string(i % 50) + "/f" + std::to_string(i);
    fs::create_directories(dir / ("d" + std::to_string(i % 50)));
    touch_at((dir / (stem + ".c")).string(), 1'000'000'000);
    touch_at((dir / (stem + ".o")).string(), 1'000'000'100);
    all += " \\\n  " + stem + ".o";
    rules += stem + ".o: " + stem + ".c\n\ttouch " + stem + ".o\n";
  }
  std::ofstream(dir / "Makefile") << all << "\n\n" << rules;
}

// Best of three runs of a command in dir, in milliseconds; negative when it failed.
double time_command(const fs::path& dir, const std::string& command) {
  double best = -1;
  for (int run = 0; run < 3; ++run) {
    std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(line.c_str());
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) return -1;
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int largest = argc > 1 ? std::atoi(argv[1]) : 10000;
  fs::path self = fs::absolute(argv[0]);
  fs::path zelmake = self.parent_path() / "zelmake";
  if (!fs::exists(zelmake)) {
    std::fprintf(stderr, "bench_make: no zelmake beside %s\n", self.c_str());
    return 1;
  }
  bool have_gnu_make = std::system("make --version >/dev/null 2>&1") == 0;
  fs::path dir = fs::temp_directory_path() / ("bench_make." + std::to_string(getpid()));
  std::printf("no-op build of N up-to-date targets (best of 3, wall clock)\n");
  std::printf("%8s %14s %14s\n", "N", "zelmake ms", "GNU make ms");
  for (int n : {largest / 4, largest / 2, largest}) {
    if (n <= 0) continue;
    generate(dir, n);
    double ours = time_command(dir, "'" + zelmake.string() + "'");
    double gnu = have_gnu_make ? time_command(dir, "make") : -1;
    char gnu_text[32] = "-";
    if (gnu >= 0) std::snprintf(gnu_text, sizeof gnu_text, "%.1f", gnu);
    std::printf("%8d %14.1f %14s\n", n, ours, gnu_text);
  }
  fs::remove_all(dir);
  return 0;
}
