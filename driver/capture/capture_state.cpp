#include "capture/capture_state.h"

namespace veltra {

CaptureState gCapture{};

}  // namespace veltra
