#include "commands/entry.h"

int main(int argc, char** argv)
{
  return cli::deniscope_main(argc, argv);
}
