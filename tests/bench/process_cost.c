/* Runs a command several times and prints what one run costs: the median
 * process time (user + system CPU, in seconds; children it waited for
 * included), the largest peak resident memory (KiB) and the median wall
 * time (seconds), as "SECONDS KIB WALL".
 *
 *   process_cost RUNS COMMAND [ARGUMENT...]
 *
 * The command is started with posix_spawn, which shares this small process's
 * memory until the exec: the figures are the command's own. (A child forked
 * from a large interpreter would count the interpreter's pages in its peak,
 * and the interpreter's work between fork and exec in its time.) Standard
 * input, output and error are /dev/null. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static int compare(const void* a, const void* b)
{
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv)
{
  if (argc < 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: process_cost RUNS COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  double* seconds = calloc((size_t)runs, sizeof *seconds);
  double* walls = calloc((size_t)runs, sizeof *walls);
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0) {
      perror(argv[2]);
      return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
      perror("wait4");
      return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    walls[i] = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    seconds[i] = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (usage.ru_maxrss > peak) {
      peak = usage.ru_maxrss;
    }
  }
  qsort(seconds, (size_t)runs, sizeof *seconds, compare);
  qsort(walls, (size_t)runs, sizeof *walls, compare);
  printf("%.6f %ld %.6f\n", seconds[runs / 2], peak, walls[runs / 2]);
  free(seconds);
  free(walls);
  return 0;
}
