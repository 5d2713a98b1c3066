/* Runs a command and reports what wait4 says of it, for tools/bench-floor:
 *
 *   floor_measure RESULT COMMAND [ARGUMENT...]
 *
 * writes "user_us system_us maxrss_kb minor_faults exit_status" to the file RESULT. A child keeps
 * the peak resident size of whatever it was forked from across its exec, so a child forked from the
 * Python harness would report the harness's 20 MB: this small static program starts it instead
 * (posix_spawn: the child shares our few pages until its exec). */
#define _DEFAULT_SOURCE

#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

static long Microseconds(struct timeval time) {
  return (long)time.tv_sec * 1000000L + (long)time.tv_usec;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: floor_measure RESULT COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  pid_t child;
  if (posix_spawn(&child, argv[2], NULL, NULL, argv + 2, environ) != 0) {
    perror(argv[2]);
    return 127;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 1;
  }
  FILE* result = fopen(argv[1], "w");
  if (!result) {
    perror(argv[1]);
    return 1;
  }
  fprintf(result, "%ld %ld %ld %ld %d\n", Microseconds(usage.ru_utime),
          Microseconds(usage.ru_stime), usage.ru_maxrss, usage.ru_minflt, status);
  return fclose(result) == 0 ? 0 : 1;
}
