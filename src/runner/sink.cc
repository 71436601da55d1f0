#include "runner/sink.h"

#include "runner/fd.h"

namespace runner {

util::Status DescriptorSink::write(std::string_view bytes)
{
  return write_all(m_fd, bytes);
}

} // namespace runner
