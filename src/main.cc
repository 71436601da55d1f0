#include "commands/entry.h"

int main(int argc, char** argv)
{
  return commands::deniscope_main(argc, argv);
}
