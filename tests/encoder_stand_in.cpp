// Stand-ins for the encoder module, each put under its name for the tests
// of the loading: one of another version, and one that is a library but
// no encoder module at all (built with QUENDRIK_STAND_IN_WITHOUT_ENTRY).
#include "movie/encode_module.h"

#ifdef QUENDRIK_STAND_IN_WITHOUT_ENTRY
extern "C" int quendrikStandIn() { return 1; }
#else
// Only the version is ever read from a table of another version.
extern "C" const EncoderModule* quendrikEncoderModule() {
  static const EncoderModule table = {ENCODER_MODULE_VERSION + 1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr};
  return &table;
}
#endif
