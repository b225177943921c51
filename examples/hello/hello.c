// A freestanding program: no C library, its own entry point, and the write and
// exit system calls of x86-64 Linux.
static long syscall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

static const char message[] = "Hello from a program linked by kn.\n";

__attribute__((noreturn)) void _start(void) {
  long written = syscall3(1, 1, (long)message, sizeof message - 1);
  syscall3(60, written == (long)(sizeof message - 1) ? 0 : 1, 0, 0);
  __builtin_unreachable();
}
