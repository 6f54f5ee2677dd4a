// A command reaches the server's control requests only through calls that the
// accepted-reply table allows. The normal build compiles this file as it
// stands; each test of cli/CMakeLists.txt compiles it with one fault defined
// and expects the compiler to refuse it.

#include "backend/backend.h"

// Declared only: nothing here is linked.
namespace orvane::backend::compile_probe {

namespace control = orvane_core::daemon::control;

Result<control::ReplyOk::MachineTree> probe(Backend& backend) {
#if defined(ORVANE_FAULT_REPLY_NOT_LISTED)
  (void)ask<control::ReplyOk::Unit>(backend, control::ControlRequest::MachineGet{});
#elif defined(ORVANE_FAULT_SENT_REPLY_NOT_LISTED)
  (void)send<control::ReplyOk::Unit>(backend, control::ControlRequest::MachineGet{});
#elif defined(ORVANE_FAULT_ANY_SUCCESS_NOT_LISTED)
  (void)ask_any(backend, control::ControlRequest::MachineGet{});
#elif defined(ORVANE_FAULT_REQUEST_NOT_SENT)
  (void)send<control::ReplyOk::Pong>(backend, control::ControlRequest::Ping{});
#elif defined(ORVANE_FAULT_AROUND_THE_TABLE)
  (void)backend.control(control::ControlRequest{control::ControlRequest::MachineGet{}});
#endif
  return ask<control::ReplyOk::MachineTree>(backend, control::ControlRequest::MachineGet{});
}

}  // namespace orvane::backend::compile_probe
