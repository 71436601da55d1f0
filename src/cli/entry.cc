#include "cli/entry.h"

namespace cli {

int deniscope_main(int, char**)
{
  return 2;
}

} // namespace cli
