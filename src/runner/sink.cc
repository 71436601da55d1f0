#include "runner/sink.h"

#include "util/output.h"

namespace runner {

util::Status DescriptorSink::write(std::string_view bytes)
{
  return util::write_all(m_fd, bytes);
}

} // namespace runner
