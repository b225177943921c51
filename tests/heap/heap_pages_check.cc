// The program's malloc: blocks behave as the C library's, and the heap they
// come from, and blocks mapped on their own, are advised for huge pages.
// A plain program, built without the sanitizers, which bring a malloc of their own.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

// The VmFlags line of the mapping that holds P, or an empty string.
std::string vm_flags_of(const void *p) {
  std::ifstream smaps("/proc/self/smaps");
  auto where = reinterpret_cast<uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start, end;
    char dash;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= where && where < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0)
      return line;
  }
  return "";
}

bool advised(const void *p) { return vm_flags_of(p).find(" hg") != std::string::npos; }

} // namespace

int main() {
  if (!std::ifstream("/proc/self/smaps")) {
    std::puts("skipped: no /proc/self/smaps");
    return 0;
  }
  // Does this kernel take the advice at all?
  void *probe = mmap(nullptr, 4 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool kernel_takes_advice = probe != MAP_FAILED && madvise(probe, 4 << 20, MADV_HUGEPAGE) == 0;

  // Enough small blocks to grow the heap several times; each keeps its pattern.
  std::vector<unsigned char *> blocks;
  for (int i = 0; i < 3000; i++) {
    auto *b = static_cast<unsigned char *>(std::malloc(48 << 10));
    check(b != nullptr, "malloc of a small block");
    if (b == nullptr)
      return 1;
    std::memset(b, i & 0xff, 48 << 10);
    blocks.push_back(b);
  }
  for (size_t i = 0; i < blocks.size(); i++)
    check(blocks[i][0] == (i & 0xff) && blocks[i][(48 << 10) - 1] == (i & 0xff),
          "small blocks keep their contents");
  if (kernel_takes_advice)
    check(advised(blocks.back()), "the grown heap is advised for huge pages");

  auto *zeroed = static_cast<unsigned char *>(std::calloc(1000, 1000));
  check(zeroed != nullptr, "calloc");
  bool all_zero = true;
  for (int i = 0; zeroed != nullptr && i < 1000 * 1000; i++)
    all_zero = all_zero && zeroed[i] == 0;
  check(all_zero, "calloc clears its block");
  // Kept in a volatile so that the compiler cannot drop the call and assume it succeeded.
  void *volatile overflowing = std::calloc(SIZE_MAX / 2, 4);
  check(overflowing == nullptr, "calloc refuses a size that overflows");
  std::free(overflowing);

  auto *grown = static_cast<unsigned char *>(std::realloc(blocks[7], 16 << 20));
  check(grown != nullptr, "realloc to a big block");
  bool kept = true;
  for (int i = 0; grown != nullptr && i < (48 << 10); i++)
    kept = kept && grown[i] == 7;
  check(kept, "realloc keeps the contents");
  if (kernel_takes_advice && grown != nullptr)
    check(advised(grown + (8 << 20)), "a big block of its own is advised for huge pages");
  blocks[7] = grown;

  for (unsigned char *b : blocks)
    std::free(b);
  std::free(zeroed);
  return failures == 0 ? 0 : 1;
}
