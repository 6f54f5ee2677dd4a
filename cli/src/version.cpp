// The client's library holds every module but main; this file keeps the
// library non-empty until the first module lands.
namespace orvane {
extern const char* const VERSION;
const char* const VERSION = "0.0.2";
}  // namespace orvane
